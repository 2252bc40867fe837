import { act, cleanup, fireEvent, render, screen } from '@testing-library/react';
import type { ReactNode } from 'react';
import { createMemoryRouter, RouterProvider } from 'react-router';
import { describe, expect, it, vi } from 'vitest';
import { DESKTOP_PREVIEW_KEY } from './desktop-layout';
import { AccessPart, DesktopPart, ScreenFrame } from './screen-frame';
import { SESSION_ENDED_NOTICE } from '../session';
import { ShellSessionContext, type ShellSession } from '../session/shell-session';

function renderFrame(
  session: Partial<ShellSession>,
  desktop: boolean,
  frame: ReactNode = (
    <ScreenFrame title="Home">
      <p>Screen body</p>
    </ScreenFrame>
  ),
) {
  // A tab on this machine turns the desktop layout on by asking for the desktop preview.
  if (desktop) window.sessionStorage.setItem(DESKTOP_PREVIEW_KEY, '1');
  else window.sessionStorage.removeItem(DESKTOP_PREVIEW_KEY);
  const value: ShellSession = { signedIn: true, preview: false, unreadReplies: false, ...session };
  const router = createMemoryRouter(
    [
      {
        path: '*',
        element: <ShellSessionContext.Provider value={value}>{frame}</ShellSessionContext.Provider>,
      },
    ],
    { initialEntries: ['/home'] },
  );
  render(<RouterProvider router={router} />);
  return router;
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

describe('swipe-back', () => {
  it.each([true, false])(
    'is off only while the screen asks, and on again after (desktop layout: %s)',
    (desktop) => {
      const root = document.documentElement;
      const frame = (swipeBack: boolean) => (
        <ScreenFrame title="Estimate" swipeBack={swipeBack}>
          <p>Screen body</p>
        </ScreenFrame>
      );
      renderFrame({}, desktop, frame(true));
      expect(root.style.overscrollBehaviorX).toBe('');
      expect(root.dataset.swipeBack).toBeUndefined();
      cleanup();
      renderFrame({}, desktop, frame(false));
      expect(root.style.overscrollBehaviorX).toBe('none');
      expect(root.dataset.swipeBack).toBe('off');
      cleanup();
      expect(root.style.overscrollBehaviorX).toBe('');
      expect(root.dataset.swipeBack).toBeUndefined();
    },
  );
});

describe('the desktop header on access screens', () => {
  const access = (
    <ScreenFrame title="Sign in" desktopAccess>
      <p>Sign-in form</p>
    </ScreenFrame>
  );

  it('offers "Help ↗", which opens support in the browser host', async () => {
    const router = renderFrame({ signedIn: false }, true, access);
    const help = screen.getByRole('button', { name: 'Help ↗' });
    expect(help.closest('.klc-header')).not.toBeNull();
    fireEvent.click(help);
    await vi.waitFor(() => {
      expect(router.state.location.pathname).toBe('/legal/support');
    });
  });

  it.each([
    ['a signed-in screen', { signedIn: true }, true, undefined],
    ['the compact layout', { signedIn: false }, false, access],
  ])('has no "Help ↗" on %s', (_name, session, desktop, frame) => {
    renderFrame(session, desktop, frame);
    expect(screen.queryByRole('button', { name: 'Help ↗' })).toBeNull();
  });
});

describe('desktop parts', () => {
  const parts = (
    <ScreenFrame title="Sign in" desktopAccess>
      <AccessPart area="intro">
        <h1>Welcome</h1>
      </AccessPart>
      <AccessPart area="form">
        <p>The form</p>
      </AccessPart>
      <DesktopPart name="summary">
        <p>The summary</p>
      </DesktopPart>
    </ScreenFrame>
  );

  it('wrap their children in a block named after the area in the desktop layout', () => {
    renderFrame({ signedIn: false }, true, parts);
    expect(screen.getByRole('heading', { name: 'Welcome' }).parentElement?.className).toBe(
      'klc-access-intro',
    );
    expect(screen.getByText('The form').parentElement?.className).toBe('klc-access-form');
    const section = screen.getByText('The summary').parentElement;
    expect(section?.tagName).toBe('SECTION');
    expect(section?.className).toBe('klc-summary');
  });

  it('leave their children unwrapped in the compact layout', () => {
    renderFrame({ signedIn: false }, false, parts);
    expect(document.querySelector('[class^="klc-"]')).toBeNull();
    const main = screen.getByRole('main');
    expect(screen.getByText('The form').parentElement).toBe(main);
    expect(screen.getByText('The summary').parentElement).toBe(main);
  });
});

describe('the detail pane', () => {
  function resizeTo(width: number) {
    act(() => {
      Object.defineProperty(window, 'innerWidth', { configurable: true, value: width });
      window.dispatchEvent(new Event('resize'));
    });
  }

  it('is the window width less 456 px, at least 320, and follows the window as it resizes', () => {
    resizeTo(1440);
    renderFrame(
      { signedIn: true },
      true,
      <ScreenFrame title="Messages" detail={<p>Detail</p>}>
        <p>List</p>
      </ScreenFrame>,
    );
    const grid = () =>
      document.querySelector<HTMLElement>('.klc-detail')?.style.gridTemplateColumns;
    expect(screen.getByText('List').parentElement?.className).toBe('klc-detail-list');
    expect(screen.getByText('Detail').parentElement?.className).toBe('klc-detail-main');
    expect(grid()).toBe('1fr 984px');
    resizeTo(1800);
    expect(grid()).toBe('1fr 1344px');
    resizeTo(700);
    expect(grid()).toBe('1fr 320px');
  });
});
