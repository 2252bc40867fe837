import 'fake-indexeddb/auto';
import { act, render, screen, waitFor } from '@testing-library/react';
import { useEffect, useState } from 'react';
import { createMemoryRouter, RouterProvider } from 'react-router';
import { describe, expect, it, onTestFinished, vi } from 'vitest';
import { fakeService, json } from '../../test/fake-service';
import { checkedStore, memoryStore } from '../desktop';
import { clearDraftsOnSignOut, openProtectedDrafts } from '../drafts';
import { useShellSession } from './shell-session';
import { useSession, type SessionValue } from './context';
import { SessionProvider, useSignedIn } from './session-provider';
import { SESSION_KEY } from './tokens';

const BASE = 'https://api.kilu.test/v1';
const PREVIEW = 'preview-lzfdrdj-ciqod';
const OTHER_PREVIEW = 'preview-uizgqwy-zws';

let latest: SessionValue | null = null;

function Screen() {
  const value = useSignedIn('/t/abc/appointments?view=week');
  useEffect(() => {
    latest = value;
  });
  const shell = useShellSession();
  const [visits, setVisits] = useState(0);
  return (
    <div>
      <p>{value.session?.token ?? 'nobody'}</p>
      <p>{shell.signedIn ? 'shell signed in' : 'shell signed out'}</p>
      <button
        type="button"
        onClick={() => {
          setVisits((count) => count + 1);
        }}
      >
        Visits {visits}
      </button>
    </div>
  );
}

function renderApp(initial: Record<string, string>) {
  const service = fakeService({ [`POST ${BASE}/client/sign-out`]: () => json(200, {}) });
  const options = {
    store: checkedStore(memoryStore(initial)),
    base: BASE,
    allowedOrigins: ['https://api.kilu.test'],
    fetch: service.fetch,
    clearResources: vi.fn(),
    bindLog: vi.fn(),
  };
  const router = createMemoryRouter(
    [
      { path: '/', element: <p>Sign-in screen</p> },
      { path: '*', element: <Screen /> },
    ],
    { initialEntries: ['/t/abc/appointments'] },
  );
  render(
    <SessionProvider options={options}>
      <RouterProvider router={router} />
    </SessionProvider>,
  );
  return { router, options };
}

const session = (): SessionValue => {
  if (latest === null) throw new Error('the screen has not rendered');
  return latest;
};

describe('session provider', () => {
  it('fails outside the provider', () => {
    function Lonely() {
      useSession();
      return null;
    }
    vi.spyOn(console, 'error').mockImplementation(() => undefined);
    expect(() => render(<Lonely />)).toThrow('useSession outside SessionProvider');
  });

  it('sends a signed-out visitor to sign-in with the way back', async () => {
    const { router } = renderApp({});
    await waitFor(() => {
      expect(router.state.location.pathname).toBe('/');
    });
    expect(router.state.location.search).toBe(
      `?next=${encodeURIComponent('/t/abc/appointments?view=week')}`,
    );
  });

  it('re-mounts the screens when the account changes and sends a deliberate sign-out to plain sign-in', async () => {
    const { router, options } = renderApp({ [SESSION_KEY]: PREVIEW });
    await screen.findByText(PREVIEW);
    expect(screen.getByText('shell signed in')).toBeTruthy();
    act(() => {
      screen.getByRole('button', { name: 'Visits 0' }).click();
    });
    expect(screen.getByRole('button', { name: 'Visits 1' })).toBeTruthy();

    await act(() => session().signIn(OTHER_PREVIEW));
    expect(await screen.findByText(OTHER_PREVIEW)).toBeTruthy();
    expect(screen.getByRole('button', { name: 'Visits 0' })).toBeTruthy();
    expect(options.clearResources).toHaveBeenCalledOnce();

    await act(() => session().signOut());
    await waitFor(() => {
      expect(router.state.location.pathname).toBe('/');
    });
    expect(router.state.location.search).toBe('');
    expect(await options.store.get(SESSION_KEY)).toBeNull();
  });

  it('clears the protected drafts on sign-out, and a screen still open writes none after it', async () => {
    const authority = {
      identityId: 'client-1',
      tenantId: 'tenant-1',
      grantId: 'grant-1',
      capabilityVersion: 1,
      recordId: 'request:kitchen',
    };
    const scope = JSON.stringify(['https://api.kilu.test', authority, 'v1']);
    // As the app does when it starts.
    onTestFinished(clearDraftsOnSignOut());
    const open = await openProtectedDrafts();
    await open.save(scope, authority, 'answers');
    expect(await (await openProtectedDrafts()).load(scope)).toBe('answers');

    renderApp({ [SESSION_KEY]: PREVIEW });
    await screen.findByText(PREVIEW);
    await act(() => session().signOut());

    await open.save(scope, authority, 'typed after sign-out');
    expect(await (await openProtectedDrafts()).load(scope)).toBeNull();
  });
});
