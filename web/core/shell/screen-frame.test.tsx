import { fireEvent, render, screen } from '@testing-library/react';
import { createMemoryRouter, RouterProvider } from 'react-router';
import { describe, expect, it, vi } from 'vitest';
import { DESKTOP_PREVIEW_KEY } from './desktop-layout';
import { ScreenFrame, SESSION_ENDED_NOTICE } from './screen-frame';
import { ShellSessionContext, type ShellSession } from '../session/shell-session';

function renderFrame(session: Partial<ShellSession>, desktop: boolean) {
  // A tab on this machine turns the desktop layout on by asking for the desktop preview.
  if (desktop) window.sessionStorage.setItem(DESKTOP_PREVIEW_KEY, '1');
  else window.sessionStorage.removeItem(DESKTOP_PREVIEW_KEY);
  const value: ShellSession = { signedIn: true, preview: false, unreadReplies: false, ...session };
  const router = createMemoryRouter(
    [
      {
        path: '*',
        element: (
          <ShellSessionContext.Provider value={value}>
            <ScreenFrame title="Home">
              <p>Screen body</p>
            </ScreenFrame>
          </ShellSessionContext.Provider>
        ),
      },
    ],
    { initialEntries: ['/home'] },
  );
  render(<RouterProvider router={router} />);
}

describe('the session-ended banner', () => {
  it.each([true, false])('offers to sign in again (desktop layout: %s)', (desktop) => {
    const signOut = vi.fn(() => Promise.resolve());
    renderFrame({ sessionEnded: true, signOut }, desktop);
    expect(document.querySelector('.klc-desktop') !== null).toBe(desktop);
    const banner = screen.getByRole('alert');
    expect(banner.textContent).toContain('Your session has ended');
    expect(banner.textContent).toContain('Sign in again to finish what you were doing.');
    fireEvent.click(screen.getByRole('button', { name: 'Sign in again' }));
    expect(signOut).toHaveBeenCalledWith(SESSION_ENDED_NOTICE);
    expect(SESSION_ENDED_NOTICE).toBe('Your session has ended. Sign in again to continue.');
  });

  it('is absent while the session lasts', () => {
    renderFrame({ sessionEnded: false, signOut: () => Promise.resolve() }, true);
    expect(screen.getByText('Screen body')).toBeTruthy();
    expect(screen.queryByRole('button', { name: 'Sign in again' })).toBeNull();
  });
});
