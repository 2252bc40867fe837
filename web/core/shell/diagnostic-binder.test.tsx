import { render, waitFor } from '@testing-library/react';
import { createMemoryRouter, Outlet, RouterProvider } from 'react-router';
import { describe, expect, it, vi } from 'vitest';
import { createHttpApi } from '../api/http-api';
import type { DiagnosticSession } from '../logging';
import { SessionContext, type Session, type SessionValue } from '../session/context';
import { DiagnosticSessionBinder } from './diagnostic-binder';

const TOKEN = `kilu_client_${'a'.repeat(43)}`;
const TENANT = '0b5cf3a2-7d1e-4a8b-9c6d-2e4f6a8b0c1d';
const BASE = 'https://api.kilu.example/v1';

function renderAt(path: string, session: Session | null) {
  const bind = vi.fn<(session: DiagnosticSession | null) => void>();
  const value = {
    session,
    api: createHttpApi({ baseUrl: BASE }),
  } as unknown as SessionValue;
  const router = createMemoryRouter(
    [
      {
        path: '/',
        element: (
          <SessionContext.Provider value={value}>
            <DiagnosticSessionBinder base={BASE} bind={bind} />
            <Outlet />
          </SessionContext.Provider>
        ),
        children: [
          { path: 'home', element: <p>home</p> },
          { path: 'b/:tenantId', element: <p>business</p> },
        ],
      },
    ],
    { initialEntries: [path] },
  );
  const view = render(<RouterProvider router={router} />);
  return { bind, router, view };
}

describe('the diagnostic-session binder', () => {
  it('binds the live session, with the business of the screen below it', async () => {
    const { bind, router } = renderAt(`/b/${TENANT}`, { token: TOKEN, mode: 'live' });
    await waitFor(() => {
      expect(bind).toHaveBeenLastCalledWith({ base: BASE, token: TOKEN, tenantId: TENANT });
    });
    await router.navigate('/home');
    await waitFor(() => {
      expect(bind).toHaveBeenLastCalledWith({ base: BASE, token: TOKEN });
    });
  });

  it.each<[string, Session | null]>([
    ['signed out', null],
    ['a preview session', { token: 'preview-lzfdrdj-ciqod', mode: 'preview' }],
  ])('leaves the log unbound when %s', async (_name, session) => {
    const { bind } = renderAt('/home', session);
    await new Promise((resolve) => setTimeout(resolve, 10));
    expect(bind.mock.calls.every(([answer]) => answer === null)).toBe(true);
  });

  it('unbinds when the layout goes', async () => {
    const { bind, view } = renderAt('/home', { token: TOKEN, mode: 'live' });
    await waitFor(() => {
      expect(bind).toHaveBeenLastCalledWith({ base: BASE, token: TOKEN });
    });
    view.unmount();
    expect(bind).toHaveBeenLastCalledWith(null);
  });
});
