// A fake service at the transport boundary and a way to render the sign-in
// screens inside a router and a session value of the test's making.

import { render, screen } from '@testing-library/react';
import { createMemoryRouter, RouterProvider, useLocation } from 'react-router';
import { vi, type Mock } from 'vitest';
import { createHttpApi, type ClientApi } from '../core/api';
import { checkedStore, memoryStore } from '../core/desktop';
import {
  CLIENT_SOCIAL_PENDING_KEY,
  RezurodSocialPendingStore,
  SessionContext,
  type SessionValue,
  type SocialAttempt,
} from '../core/session';
import { ReturnScreen, type ReturnScreenProps } from '../features/sign-in/return-screen';
import { SignInScreen, type SignInScreenProps } from '../features/sign-in/sign-in-screen';
import { createSocialClient } from '../features/sign-in/social-client';
import type { PendingSocialStore } from '../features/sign-in/social-sign-in';

export const SERVICE = 'https://api.kilu.test';

export interface Exchange {
  readonly status?: number;
  readonly body?: unknown;
}
type Handler = (body: unknown) => Exchange | Promise<Exchange>;

/**
 * A service that answers only the requests a test names ("POST /v1/client/sign-in/start");
 * anything else fails the request loudly.
 */
export function fakeService(routes: Readonly<Record<string, Handler>>) {
  const calls: { route: string; body: unknown }[] = [];
  const fetch = vi.fn(async (input: string, init: RequestInit): Promise<Response> => {
    const url = new URL(input);
    const route = `${init.method ?? 'GET'} ${url.pathname}`;
    const body: unknown = typeof init.body === 'string' ? JSON.parse(init.body) : undefined;
    calls.push({ route, body });
    const handler = routes[route];
    if (handler === undefined) throw new Error(`unexpected request ${route}`);
    const answer = await handler(body);
    return new Response(answer.body === undefined ? '' : JSON.stringify(answer.body), {
      status: answer.status ?? 200,
      headers: { 'Content-Type': 'application/json' },
    });
  });
  const routesCalled = (route: string) => calls.filter((call) => call.route === route);
  return { fetch, calls, routesCalled };
}

export const TOKEN = `kilu_client_${'A'.repeat(43)}`;
export const OTHER_TOKEN = `kilu_client_${'B'.repeat(43)}`;

/** A session value whose actions are mocks the test can inspect. */
export type FakeSession = Omit<
  SessionValue,
  'signIn' | 'signInCell' | 'retireUnadopted' | 'signOut'
> & {
  readonly signIn: Mock<SessionValue['signIn']>;
  readonly signInCell: Mock<SessionValue['signInCell']>;
  readonly retireUnadopted: Mock<SessionValue['retireUnadopted']>;
  readonly signOut: Mock<SessionValue['signOut']>;
};

export function sessionValue(
  api: ClientApi,
  overrides: Partial<
    Omit<SessionValue, 'signIn' | 'signInCell' | 'retireUnadopted' | 'signOut'>
  > & {
    signIn?: Mock<SessionValue['signIn']>;
  } = {},
): FakeSession {
  return {
    ready: true,
    session: null,
    api,
    identityId: '',
    notice: '',
    pushNotice: '',
    signIn: vi.fn<SessionValue['signIn']>((_token, callback) => {
      callback?.();
      return Promise.resolve();
    }),
    signInCell: vi.fn<SessionValue['signInCell']>(() => Promise.resolve()),
    retireUnadopted: vi.fn<SessionValue['retireUnadopted']>(() => Promise.resolve()),
    signOut: vi.fn<SessionValue['signOut']>(() => Promise.resolve()),
    sessionEnded: false,
    reportSessionEnded: vi.fn(),
    ...overrides,
  };
}

export function liveApi(fetch: ReturnType<typeof fakeService>['fetch']): ClientApi {
  return createHttpApi({ baseUrl: `${SERVICE}/v1`, fetch });
}

/** Where the router went, for tests that follow a replaced route. */
function Landed() {
  const location = useLocation();
  return <p data-testid="landed">{`${location.pathname}${location.search}`}</p>;
}

export function landedAt(): string | null {
  return screen.queryByTestId('landed')?.textContent ?? null;
}

export function pendingStore(attempt?: SocialAttempt) {
  const memory = memoryStore(
    attempt === undefined ? {} : { [CLIENT_SOCIAL_PENDING_KEY]: JSON.stringify(attempt) },
  );
  return { memory, store: new RezurodSocialPendingStore(checkedStore(memory)) };
}

/** The screen's outside seams, all answered by the fake service and a store in memory. */
export function seams(
  service: ReturnType<typeof fakeService>,
  store: PendingSocialStore = pendingStore().store,
  openAuthorize: (url: string) => Promise<boolean> = () => Promise.resolve(true),
): SignInScreenProps {
  return {
    apiAt: (base) => createHttpApi({ baseUrl: base, fetch: service.fetch }),
    socialClient: (base) => createSocialClient(base, { fetch: service.fetch }),
    socialStore: store,
    openAuthorize,
  };
}

export function renderScreens(
  url: string,
  session: SessionValue,
  props: SignInScreenProps = {},
  returnStore?: ReturnScreenProps['store'],
) {
  const router = createMemoryRouter(
    [
      { path: '/', element: <SignInScreen {...props} /> },
      {
        path: '/auth/return',
        element: <ReturnScreen {...(returnStore === undefined ? {} : { store: returnStore })} />,
      },
      { path: '*', element: <Landed /> },
    ],
    { initialEntries: [url] },
  );
  render(
    <SessionContext.Provider value={session}>
      <RouterProvider router={router} />
    </SessionContext.Provider>,
  );
  return router;
}

export const ATTEMPT: SocialAttempt = {
  id: '0b6f1b7e-2a51-4c55-9d4b-3f0a7c1e9d21',
  provider: 'google',
  verifier: 'v'.repeat(43),
  sessionToken: TOKEN,
  expiresAt: 1_900_000_000_000,
  base: SERVICE,
  next: '/home',
};

/** The first of a list the test knows is not empty. */
export function first<T>(list: readonly T[]): T {
  const [head] = list;
  if (head === undefined) throw new Error('expected at least one');
  return head;
}
