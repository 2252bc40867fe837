// Renders the application's screens the way the app does: the real session
// and live providers over an API that talks to a fake service through its
// transport, a memory store that already holds a live session, and the route
// files of app/. Only the service answers and the live stream are fakes.

import { render } from '@testing-library/react';
import {
  Outlet,
  createMemoryRouter,
  RouterProvider,
  useLocation,
  type RouteObject,
} from 'react-router';
import { onTestFinished, vi } from 'vitest';
import HomeRoute from '../app/home';
import InboxRoute from '../app/inbox';
import { fakeService, json, type FakeHandler, type FakeService } from './fake-service';
import { fakeLocks } from './fake-locks';
import { checkedStore, memoryStore } from '../core/desktop';
import { fakeStream, type FakeStream } from './fake-stream';
import { LiveProvider, type LiveOutbox } from '../core/live';
import { resources } from '../core/resources';
import { CommandEnvironmentContext, Outbox, type CommandEnvironment } from '../core/outbox';
import { SESSION_KEY, SessionProvider } from '../core/session';
import { DESKTOP_PREVIEW_KEY } from '../core/shell';

export const BASE = 'https://api.kilu.test/v1';
export const ORIGIN = 'https://api.kilu.test';
export const TOKEN = `kilu_client_${'A'.repeat(43)}`;

/** Answers by "METHOD /path" under the API base ("GET /client/home"). */
export type ServiceAnswers = Readonly<Record<string, FakeHandler>>;

export interface RenderAppOptions {
  /** The desktop layout instead of the compact one. */
  readonly desktop?: boolean;
  /** Start signed out. */
  readonly signedOut?: boolean;
  /** Further screens under the same providers, for probes of the hooks screens use. */
  readonly routes?: readonly RouteObject[];
}

export interface RenderedApp {
  readonly service: FakeService;
  readonly router: ReturnType<typeof createMemoryRouter>;
  /** The requests made to one "METHOD /path". */
  requestsTo(route: string): FakeService['requests'];
  /** Replaces the answer of one "METHOD /path". */
  answer(route: string, handler: FakeHandler): void;
  /** The outbox the screens' commands use; unbound until a test binds it to a session. */
  readonly outbox: Outbox;
  /** The live stream's connections, for tests that take the connection away. */
  readonly stream: FakeStream;
}

/** Where the router went, for routes outside this helper's screens. */
function Elsewhere() {
  const location = useLocation();
  return <p data-testid="elsewhere">{`${location.pathname}${location.search}`}</p>;
}

function quietOutbox(): LiveOutbox {
  return {
    load: () => Promise.resolve(),
    setSession: () => undefined,
    drain: () => Promise.resolve(),
    clearPartition: () => undefined,
    clearTenant: () => undefined,
    clearSession: () => undefined,
    onSent: () => () => undefined,
  };
}

// One page life per test file: the window's lock is taken once and kept.
const locks = fakeLocks();

const full = (route: string): string => {
  const space = route.indexOf(' ');
  return `${route.slice(0, space)} ${BASE}${route.slice(space + 1)}`;
};

export function renderApp(
  route: string,
  answers: ServiceAnswers,
  options: RenderAppOptions = {},
): RenderedApp {
  if (options.desktop === true) window.sessionStorage.setItem(DESKTOP_PREVIEW_KEY, '1');
  else window.sessionStorage.removeItem(DESKTOP_PREVIEW_KEY);
  resources.clear();

  const service = fakeService({
    [full('POST /client/sign-out')]: () => json(200, {}),
    ...Object.fromEntries(Object.entries(answers).map(([key, handler]) => [full(key), handler])),
  });
  // The app takes the fake service's refusal of an undeclared request like any failed read, so
  // the screen alone may not show it; the test fails when it finishes instead, naming each one.
  onTestFinished(() => {
    if (service.unexpected.length === 0) return;
    const named = service.unexpected.map((request) => request.replace(` ${BASE}`, ' '));
    throw new Error(
      `The fake service saw requests no answer was declared for: ${named.join(', ')}`,
    );
  });
  const sessionOptions = {
    store: checkedStore(memoryStore(options.signedOut === true ? {} : { [SESSION_KEY]: TOKEN })),
    base: BASE,
    allowedOrigins: [ORIGIN],
    fetch: service.fetch,
    bindLog: vi.fn(),
  };
  const stream = fakeStream();
  const commandStore = memoryStore();
  const commands: CommandEnvironment = {
    outbox: new Outbox({ store: commandStore }),
    store: commandStore,
    cacheGeneration: () => resources.generation,
    windowSeams: { locks, sessionStorage: window.sessionStorage },
  };

  const router = createMemoryRouter(
    [
      {
        path: '/',
        element: (
          <SessionProvider options={sessionOptions}>
            <LiveProvider outbox={quietOutbox()} transport={stream.transport} base={BASE}>
              <CommandEnvironmentContext.Provider value={commands}>
                <Outlet />
              </CommandEnvironmentContext.Provider>
            </LiveProvider>
          </SessionProvider>
        ),
        children: [
          { path: 'home', element: <HomeRoute /> },
          { path: 'inbox', element: <InboxRoute /> },
          ...(options.routes ?? []),
          { path: '*', element: <Elsewhere /> },
          { index: true, element: <Elsewhere /> },
        ],
      },
    ],
    { initialEntries: [route] },
  );
  render(<RouterProvider router={router} />);

  return {
    service,
    router,
    outbox: commands.outbox,
    stream,
    requestsTo: (key) => {
      const [method, path] = full(key).split(' ');
      return service.requests.filter(
        (request) => request.method === method && request.url.split('?')[0] === path,
      );
    },
    answer: (key, handler) => {
      service.route(full(key), handler);
    },
  };
}

/** Where a route outside Home and the inbox led, or null while one of them shows. */
export function elsewhere(): string | null {
  return document.querySelector('[data-testid="elsewhere"]')?.textContent ?? null;
}
