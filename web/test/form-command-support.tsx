// A signed-in session and the command environment over a fake service, for tests of the
// screens' form sends and of the earlier form request panel. Only the service is a fake; the
// command hook, its journal and the store behind it are the real ones.

import type { ReactNode } from 'react';
import { vi } from 'vitest';
import { rezurodStandardPartition } from '../core/api/cells';
import { createHttpApi } from '../core/api/http-api';
import { memoryStore, type Store } from '../core/desktop';
import { CommandEnvironmentContext, Outbox, type CommandEnvironment } from '../core/outbox';
import { SessionContext, type SessionValue } from '../core/session/context';
import { fakeService, type FakeHandler } from './fake-service';
import { fakeLocks } from './fake-locks';

export const FORM_BASE = 'https://api.kilu.test/v1';
export const FORM_TENANT = '0b7c6f1e-3d4a-4c2b-9e8f-1a2b3c4d5e6f';
export const FORM_TOKEN = `kilu_client_${'c'.repeat(43)}`;
const IDENTITY = 'cli_dana';

export const COMMANDS = `POST ${FORM_BASE}/client/commands`;
export const INTENT_STATUS = `POST ${FORM_BASE}/client/command-intents/status`;
export const INTENT_CANCEL = `POST ${FORM_BASE}/client/command-intents/cancel`;

// One page life per test file: the window's lock is taken once and kept.
const locks = fakeLocks();

/**
 * The connection drops before the answer arrives, so the outcome of the send is unknown. (A
 * failed connection rather than a time-out, so that a slow test machine cannot turn an answer
 * that was meant to arrive into one that did not.)
 */
export const connectionDrops: FakeHandler = () => Promise.reject(new TypeError('Failed to fetch'));

export interface FormCommandSetUp {
  readonly wrapper: (props: { children: ReactNode }) => ReactNode;
  readonly service: ReturnType<typeof fakeService>;
  readonly store: Store;
  /** The session the screens see (its `reportSessionEnded` is a spy). */
  readonly session: SessionValue;
  /** The idempotency keys of the commands sent, in order. */
  readonly keys: () => (string | null)[];
  /** The bodies of the commands sent, in order. */
  readonly commands: () => unknown[];
}

export function setUpFormCommands(
  routes: Record<string, FakeHandler>,
  store: Store = memoryStore(),
): FormCommandSetUp {
  const service = fakeService(routes);
  const api = createHttpApi({
    baseUrl: FORM_BASE,
    token: FORM_TOKEN,
    fetch: service.fetch,
    timeoutMs: 10_000,
  });
  const partition = rezurodStandardPartition(IDENTITY, api.origin);
  const outbox = new Outbox({ store });
  outbox.setSession(FORM_TOKEN, null, () => partition, [partition]);
  const session: SessionValue = {
    ready: true,
    session: { token: FORM_TOKEN, mode: 'live' },
    api,
    identityId: IDENTITY,
    notice: '',
    pushNotice: '',
    signIn: () => Promise.resolve(),
    signInCell: () => Promise.resolve(),
    retireUnadopted: () => Promise.resolve(),
    signOut: () => Promise.resolve(),
    sessionEnded: false,
    reportSessionEnded: vi.fn(),
  };
  const environment: CommandEnvironment = {
    outbox,
    store,
    cacheGeneration: () => 0,
    windowSeams: { locks, sessionStorage: window.sessionStorage },
  };
  const wrapper = ({ children }: { children: ReactNode }) => (
    <SessionContext.Provider value={session}>
      <CommandEnvironmentContext.Provider value={environment}>
        {children}
      </CommandEnvironmentContext.Provider>
    </SessionContext.Provider>
  );
  const sent = () => service.requests.filter((r) => `${r.method} ${r.url}` === COMMANDS);
  return {
    wrapper,
    service,
    store,
    session,
    keys: () => sent().map((request) => request.headers.get('Idempotency-Key')),
    commands: () => sent().map((request) => (request.json as { command: unknown }).command),
  };
}
