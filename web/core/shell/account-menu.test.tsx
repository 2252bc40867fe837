import { fireEvent, render, screen } from '@testing-library/react';
import { createMemoryRouter, RouterProvider } from 'react-router';
import { describe, expect, it } from 'vitest';
import { AccountMenu, initialsOf, SIGN_OUT_FAILED } from './account-menu';
import { ShellSessionContext, type ShellSession } from '../session/shell-session';

function renderMenu(session: Partial<ShellSession>) {
  const value: ShellSession = { signedIn: true, preview: false, unreadReplies: false, ...session };
  const router = createMemoryRouter(
    [
      {
        path: '*',
        element: (
          <ShellSessionContext.Provider value={value}>
            <AccountMenu />
            <button type="button">Elsewhere</button>
          </ShellSessionContext.Provider>
        ),
      },
    ],
    { initialEntries: ['/home'] },
  );
  render(<RouterProvider router={router} />);
  return router;
}

const focused = () => document.activeElement?.textContent;

describe('account menu', () => {
  it.each([
    ['Ada Lovelace King', 'AL'],
    ['  ada  ', 'A'],
    ['élodie durand', 'ÉD'],
    ['', ''],
    [undefined, ''],
  ])('initials of %j are %j', (name, initials) => {
    expect(initialsOf(name)).toBe(initials);
  });

  it('moves through its items with the keyboard and returns focus on Escape', () => {
    renderMenu({ name: 'Ada Lovelace', contact: 'ada@example.com' });
    const avatar = screen.getByRole('button', { name: 'Your account' });
    expect(avatar.textContent).toBe('AL');
    fireEvent.click(avatar);
    const menu = screen.getByRole('menu', { name: 'Your account' });
    expect(menu.textContent).toContain('ada@example.com');
    expect(focused()).toBe('Profile & settings');
    fireEvent.keyDown(menu, { key: 'ArrowUp' });
    expect(focused()).toBe('Sign out');
    fireEvent.keyDown(menu, { key: 'ArrowDown' });
    expect(focused()).toBe('Profile & settings');
    fireEvent.keyDown(menu, { key: 'End' });
    expect(focused()).toBe('Sign out');
    fireEvent.keyDown(menu, { key: 'Home' });
    fireEvent.keyDown(menu, { key: 'ArrowDown' });
    expect(focused()).toBe('Connected businesses');
    fireEvent.keyDown(menu, { key: 'Escape' });
    expect(screen.queryByRole('menu')).toBeNull();
    expect(document.activeElement).toBe(avatar);
  });

  it('replaces the route with the chosen item and closes', async () => {
    const router = renderMenu({});
    fireEvent.click(screen.getByRole('button', { name: 'Your account' }));
    expect(screen.getByRole('menu').textContent).toContain('Kilu Rezurod');
    fireEvent.click(screen.getByRole('menuitem', { name: 'App & updates' }));
    await Promise.resolve();
    expect(router.state.location.pathname + router.state.location.search).toBe(
      '/profile?section=app',
    );
    expect(screen.queryByRole('menu')).toBeNull();
  });

  it('closes on a pointer press outside', () => {
    renderMenu({});
    fireEvent.click(screen.getByRole('button', { name: 'Your account' }));
    fireEvent.pointerDown(screen.getByRole('button', { name: 'Elsewhere' }));
    expect(screen.queryByRole('menu')).toBeNull();
  });

  it('keeps the account open and says so when signing out fails', async () => {
    const router = renderMenu({ signOut: () => Promise.reject(new Error('offline')) });
    fireEvent.click(screen.getByRole('button', { name: 'Your account' }));
    fireEvent.click(screen.getByRole('menuitem', { name: 'Sign out' }));
    expect((await screen.findByRole('alert')).textContent).toBe(SIGN_OUT_FAILED);
    expect(router.state.location.pathname).toBe('/home');
  });

  it('signs out and goes to the sign-in screen', async () => {
    let signedOut = false;
    const router = renderMenu({
      signOut: () => {
        signedOut = true;
        return Promise.resolve();
      },
    });
    fireEvent.click(screen.getByRole('button', { name: 'Your account' }));
    fireEvent.click(screen.getByRole('menuitem', { name: 'Sign out' }));
    await screen.findByRole('button', { name: 'Your account' });
    await new Promise((done) => setTimeout(done, 0));
    expect(signedOut).toBe(true);
    expect(router.state.location.pathname).toBe('/');
  });
});
