// Renders a piece of a screen inside a memory router and a session value
// whose sign-out the test can inspect; the sign-in route shows where the
// user landed.

import { render } from '@testing-library/react';
import type { ReactNode } from 'react';
import { createMemoryRouter, RouterProvider, useLocation } from 'react-router';
import { vi, type Mock } from 'vitest';
import type { ClientApi } from '../core/api';
import { SessionContext, type SessionValue } from '../core/session';
import { DESKTOP_PREVIEW_KEY } from '../core/shell';

export function setDesktopLayout(on: boolean): void {
  if (on) window.sessionStorage.setItem(DESKTOP_PREVIEW_KEY, '1');
  else window.sessionStorage.removeItem(DESKTOP_PREVIEW_KEY);
}

function SignInPlace() {
  const location = useLocation();
  return <p data-testid="sign-in">{`${location.pathname}${location.search}`}</p>;
}

export interface Rendered {
  readonly signOut: Mock<SessionValue['signOut']>;
  readonly router: ReturnType<typeof createMemoryRouter>;
}

export function renderInSession(
  ui: ReactNode,
  signOut: Mock<SessionValue['signOut']> = vi.fn(() => Promise.resolve()),
): Rendered {
  const value: SessionValue = {
    ready: true,
    session: { token: 'token', mode: 'live' },
    api: {} as ClientApi,
    identityId: '',
    notice: '',
    pushNotice: '',
    signIn: vi.fn(),
    signInCell: vi.fn(),
    retireUnadopted: vi.fn(),
    signOut,
    sessionEnded: false,
    reportSessionEnded: vi.fn(),
  };
  const router = createMemoryRouter(
    [
      { path: '/', element: <SignInPlace /> },
      { path: '/home', element: <p>Home screen</p> },
      { path: '*', element: ui },
    ],
    { initialEntries: ['/home', '/b/tenant-1'], initialIndex: 1 },
  );
  render(
    <SessionContext.Provider value={value}>
      <RouterProvider router={router} />
    </SessionContext.Provider>,
  );
  return { signOut, router };
}
