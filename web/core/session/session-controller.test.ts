import { afterEach, describe, expect, it, vi } from 'vitest';
import { fakeService, json, type FakeHandler, type FakeRequest } from '../../test/fake-service';
import { checkedStore, memoryStore, type Store } from '../desktop';
import { warmPreviewEngine } from '../preview/lazy';
import { JournalReadError, parseJournal } from './journal';
import {
  CELL_ACCOUNT_MISMATCH_MESSAGE,
  RECONNECT_SERVICES_NOTICE,
  SESSION_UNREADABLE_NOTICE,
  SIGN_IN_CANCELLED_MESSAGE,
  SIGN_IN_REFUSED_MESSAGE,
  SIGN_OUT_RETRYING_NOTICE,
  SIGN_OUT_STORAGE_NOTICE,
  SOCIAL_ELSEWHERE_MESSAGE,
  SessionController,
  type SessionControllerOptions,
} from './session-controller';
import type { SocialAttempt } from './social-pending';
import {
  CELL_SESSIONS_KEY,
  CLIENT_SOCIAL_PENDING_KEY,
  PENDING_SIGN_OUT_KEY,
  SESSION_IDENTITY_KEY,
  SESSION_KEY,
  sessionTag,
} from './tokens';

const STANDARD = 'https://api.kilu.test';
const EU = 'https://eu.kilu.test';
const BASE = `${STANDARD}/v1`;
const EU_BASE = `${EU}/v1`;
const token = (fill: string) => `kilu_client_${fill.repeat(43)}`;
const A = token('A');
const B = token('B');
const C = token('C');
const NOW = Date.parse('2030-05-01T10:00:00.000Z');
const AT = '2030-05-01T09:00:00.000Z';

const identity = (id: string, email = 'jane@example.com') => ({
  realm: 'client',
  id,
  name: 'Jane',
  email,
  phone: '',
});
const home = (id: string, email?: string): FakeHandler => {
  return () =>
    json(200, { identity: identity(id, email), connections: [], items: [], invites: [] });
};

interface Setup {
  readonly initial?: Record<string, string>;
  readonly routes?: Record<string, FakeHandler>;
  readonly raw?: Store;
  readonly options?: Partial<SessionControllerOptions>;
}

// The preview's engine is a script chunk; here only whether it is asked for early matters.
vi.mock('../preview/lazy', async (original) => ({
  ...(await original<typeof import('../preview/lazy')>()),
  warmPreviewEngine: vi.fn(),
}));

function setup({ initial = {}, routes = {}, raw = memoryStore(initial), options = {} }: Setup) {
  const service = fakeService({
    [`POST ${BASE}/client/sign-out`]: () => json(200, { ok: true }),
    [`POST ${EU_BASE}/client/sign-out`]: () => json(200, { ok: true }),
    ...routes,
  });
  const cancelSocial = vi.fn(() => Promise.resolve());
  const clearResources = vi.fn();
  const controller = new SessionController({
    store: checkedStore(raw),
    base: BASE,
    allowedOrigins: [STANDARD, EU],
    fetch: service.fetch,
    now: () => NOW,
    clearResources,
    cancelSocial,
    ...options,
  });
  return { raw, service, controller, cancelSocial, clearResources };
}

/** The tokens signed out on the service, in order. */
const signedOut = (requests: readonly FakeRequest[]) =>
  requests
    .filter((request) => request.url.endsWith('/client/sign-out'))
    .map((request) => request.headers.get('X-Kilu-Client-Session'));

async function started(controller: SessionController): Promise<void> {
  controller.start();
  await vi.waitFor(() => {
    expect(controller.snapshot().ready).toBe(true);
  });
}

async function journal(raw: Store) {
  return parseJournal(await raw.get(PENDING_SIGN_OUT_KEY));
}

afterEach(() => {
  vi.useRealTimers();
  vi.mocked(warmPreviewEngine).mockClear();
});

describe('restore at start', () => {
  it.each(['garbage', 'preview-someone-else', 'kilu_client_short'])(
    'removes a stored session %j that is not an accepted token and stays signed out',
    async (stored) => {
      const { controller, raw } = setup({ initial: { [SESSION_KEY]: stored } });
      await started(controller);
      await vi.waitFor(async () => {
        expect(await raw.get(SESSION_KEY)).toBeNull();
      });
      expect(controller.snapshot().session).toBeNull();
    },
  );

  it('restores a preview session by its sample token', async () => {
    const { controller } = setup({ initial: { [SESSION_KEY]: 'preview-uizgqwy-zws' } });
    await started(controller);
    expect(controller.snapshot().session).toEqual({
      token: 'preview-uizgqwy-zws',
      mode: 'preview',
    });
    expect(controller.snapshot().api.mode).toBe('preview');
  });

  it.each([
    ['a preview session', 'preview-uizgqwy-zws', 1],
    ['a service session', A, 0],
  ])('starts fetching the preview engine while restoring %s only', async (_, stored, times) => {
    const { controller } = setup({ initial: { [SESSION_KEY]: stored } });
    await started(controller);
    expect(warmPreviewEngine).toHaveBeenCalledTimes(times);
  });

  it('reads the cell sessions and the identity record at once', async () => {
    const raw = memoryStore({
      [SESSION_KEY]: A,
      [SESSION_IDENTITY_KEY]: JSON.stringify({ tag: sessionTag(A), identityId: 'person-1' }),
    });
    const asked: string[] = [];
    let answerCells: () => void = () => undefined;
    const get = (key: string) => {
      asked.push(key);
      if (key !== CELL_SESSIONS_KEY) return raw.get(key);
      return new Promise<null>((resolve) => {
        answerCells = () => {
          resolve(null);
        };
      });
    };
    const slow: Store = { ...raw, get, getRequired: get };
    const { controller } = setup({ raw: slow });
    controller.start();
    await vi.waitFor(() => {
      expect(asked).toContain(CELL_SESSIONS_KEY);
      expect(asked).toContain(SESSION_IDENTITY_KEY);
    });
    expect(controller.snapshot().ready).toBe(false);
    answerCells();
    await vi.waitFor(() => {
      expect(controller.snapshot().ready).toBe(true);
    });
    expect(controller.snapshot().session).toEqual({ token: A, mode: 'live' });
  });

  const cell = (cellId: string, origin: string, cellToken: string) => ({
    cellId,
    origin,
    identityId: `person-${cellId}`,
    token: cellToken,
  });

  it('restores the cell sessions of the stored token', async () => {
    const cells = [cell('standard', STANDARD, A), cell('eu-1', EU, B)];
    const { controller } = setup({
      initial: {
        [SESSION_KEY]: A,
        [CELL_SESSIONS_KEY]: JSON.stringify({ primaryToken: A, cells }),
      },
    });
    await started(controller);
    expect(controller.snapshot().session).toEqual({ token: A, mode: 'live', cells });
    expect(controller.snapshot().notice).toBe('');
  });

  it.each([
    ['another primary token', { primaryToken: C, cells: [cell('standard', STANDARD, C)] }],
    ['a first cell without the token', { primaryToken: A, cells: [cell('eu-1', EU, B)] }],
    [
      'a cell outside the allowed origins',
      { primaryToken: A, cells: [cell('standard', STANDARD, A), cell('x', 'https://x.test', B)] },
    ],
    ['too many cells', { primaryToken: A, cells: Array(33).fill(cell('standard', STANDARD, A)) }],
    ['cells that are not a list', { primaryToken: A, cells: 'all' }],
  ])('ignores cell sessions with %s and restores a single-service session', async (_, record) => {
    const { controller } = setup({
      initial: { [SESSION_KEY]: A, [CELL_SESSIONS_KEY]: JSON.stringify(record) },
      routes: { [`GET ${BASE}/client/home`]: home('person-a') },
    });
    await started(controller);
    expect(controller.snapshot().session).toEqual({ token: A, mode: 'live' });
    expect(controller.snapshot().notice).toBe(RECONNECT_SERVICES_NOTICE);
  });

  it('uses a stored identity of the same token without asking the service', async () => {
    const { controller, service } = setup({
      initial: {
        [SESSION_KEY]: A,
        [SESSION_IDENTITY_KEY]: JSON.stringify({ tag: sessionTag(A), identityId: 'person-a' }),
      },
    });
    await started(controller);
    expect(controller.snapshot().identityId).toBe('person-a');
    expect(service.requests).toEqual([]);
  });

  it('ignores an identity record of another token and looks the identity up again from home', async () => {
    const { controller, raw } = setup({
      initial: {
        [SESSION_KEY]: A,
        [SESSION_IDENTITY_KEY]: JSON.stringify({ tag: sessionTag(B), identityId: 'person-b' }),
      },
      routes: { [`GET ${BASE}/client/home`]: home('person-a') },
    });
    await started(controller);
    await vi.waitFor(() => {
      expect(controller.snapshot().identityId).toBe('person-a');
    });
    await vi.waitFor(async () => {
      expect(JSON.parse((await raw.get(SESSION_IDENTITY_KEY)) ?? 'null')).toEqual({
        tag: sessionTag(A),
        identityId: 'person-a',
      });
    });
  });

  it('reports storage that cannot be read and still becomes ready', async () => {
    const raw = memoryStore();
    const broken: Store = {
      ...raw,
      getRequired: () => Promise.reject(new Error('locked')),
    };
    const { controller } = setup({ raw: broken });
    const notices: string[] = [];
    controller.subscribe(() => {
      const { ready, notice } = controller.snapshot();
      if (ready && notices.at(-1) !== notice) notices.push(notice);
    });
    await started(controller);
    expect(controller.snapshot().session).toBeNull();
    // The journal cannot be read either, so the drain that follows says so too.
    await vi.waitFor(() => {
      expect(notices).toEqual([SESSION_UNREADABLE_NOTICE, SIGN_OUT_RETRYING_NOTICE]);
    });
  });
});

describe('identity binding', () => {
  it('retries after 3 s, 10 s, 30 s and then every 60 s, and stops at a 401', async () => {
    vi.useFakeTimers();
    let answer = 500;
    const { controller, service } = setup({
      initial: { [SESSION_KEY]: A },
      routes: { [`GET ${BASE}/client/home`]: () => json(answer, { code: 'DOWN' }) },
    });
    const reads = () => service.requests.filter((r) => r.url.endsWith('/client/home')).length;
    controller.start();
    await vi.advanceTimersByTimeAsync(0);
    expect(reads()).toBe(1);
    for (const [wait, expected] of [
      [2_999, 1],
      [1, 2],
      [10_000, 3],
      [30_000, 4],
      [60_000, 5],
      [60_000, 6],
    ] as const) {
      await vi.advanceTimersByTimeAsync(wait);
      expect(reads()).toBe(expected);
    }
    answer = 401;
    await vi.advanceTimersByTimeAsync(60_000);
    expect(reads()).toBe(7);
    await vi.advanceTimersByTimeAsync(600_000);
    expect(reads()).toBe(7);
    expect(controller.snapshot().identityId).toBe('');
    controller.stop();
  });
});

describe('sign-in', () => {
  it('refuses a token that is not an accepted token, touching nothing', async () => {
    const { controller, raw, clearResources } = setup({});
    await expect(controller.signIn('preview-someone-else')).rejects.toThrow(
      SIGN_IN_REFUSED_MESSAGE,
    );
    expect(await raw.get(SESSION_KEY)).toBeNull();
    expect(clearResources).not.toHaveBeenCalled();
  });

  it('cancels an earlier sign-in that is still writing and signs its token out', async () => {
    const raw = memoryStore();
    let release: () => void = () => undefined;
    const gate = new Promise<void>((resolve) => {
      release = resolve;
    });
    const gated: Store = {
      ...raw,
      setRequired: async (key, value) => {
        if (key === SESSION_KEY && value === A) await gate;
        await raw.setRequired(key, value);
      },
    };
    const { controller, service } = setup({
      raw: gated,
      routes: { [`GET ${BASE}/client/home`]: home('person-b') },
    });
    await started(controller);
    const callback = vi.fn();
    const earlier = controller.signIn(A, callback);
    const later = controller.signIn(B);
    release();
    await expect(earlier).rejects.toThrow(SIGN_IN_CANCELLED_MESSAGE);
    await later;
    expect(callback).not.toHaveBeenCalled();
    expect(controller.snapshot().session).toEqual({ token: B, mode: 'live' });
    expect(await raw.get(SESSION_KEY)).toBe(B);
    await vi.waitFor(() => {
      expect(signedOut(service.requests)).toEqual([A]);
    });
    await vi.waitFor(async () => {
      expect(await raw.get(PENDING_SIGN_OUT_KEY)).toBeNull();
    });
  });

  it('settles the same token found in the sign-out journal without a call', async () => {
    const { controller, raw, service } = setup({
      initial: {
        [PENDING_SIGN_OUT_KEY]: JSON.stringify([
          { base: BASE, token: A, at: AT },
          { base: EU_BASE, token: C, at: AT },
        ]),
      },
      routes: { [`GET ${BASE}/client/home`]: home('person-a') },
    });
    const callback = vi.fn();
    await controller.signIn(A, callback);
    expect(callback).toHaveBeenCalledOnce();
    expect(await controller.drain()).toBe(true);
    // The other entry was signed out, so the drain did run; A was only dropped.
    expect(signedOut(service.requests)).toEqual([C]);
    expect(await raw.get(PENDING_SIGN_OUT_KEY)).toBeNull();
  });

  it('gives up the previous session and clears the stored cells and identity', async () => {
    const { controller, raw, service, clearResources } = setup({
      initial: {
        [SESSION_KEY]: A,
        [SESSION_IDENTITY_KEY]: JSON.stringify({ tag: sessionTag(A), identityId: 'person-a' }),
      },
      routes: { [`GET ${BASE}/client/home`]: home('person-b') },
    });
    await started(controller);
    await controller.signIn(B);
    expect(clearResources).toHaveBeenCalledOnce();
    await vi.waitFor(() => {
      expect(signedOut(service.requests)).toEqual([A]);
    });
    await vi.waitFor(() => {
      expect(controller.snapshot().identityId).toBe('person-b');
    });
    expect(await raw.get(SESSION_KEY)).toBe(B);
  });

  it('retires the new token when storage fails, and keeps the old session', async () => {
    const raw = memoryStore({ [SESSION_KEY]: A });
    const failing: Store = {
      ...raw,
      setRequired: (key, value) =>
        key === SESSION_KEY ? Promise.reject(new Error('full')) : raw.setRequired(key, value),
    };
    const { controller, service } = setup({ raw: failing });
    // With the identity known, the only requests are sign-outs.
    await raw.set(SESSION_IDENTITY_KEY, JSON.stringify({ tag: sessionTag(A), identityId: 'p' }));
    await started(controller);
    await expect(controller.signIn(B)).rejects.toThrow('full');
    expect(controller.snapshot().session).toEqual({ token: A, mode: 'live' });
    await vi.waitFor(() => {
      expect(signedOut(service.requests)).toEqual([B]);
    });
  });
});

describe('settling a pending social attempt', () => {
  const attempt: SocialAttempt = {
    id: '0f8fad5b-d9cb-469f-a165-70867728950e',
    provider: 'apple',
    verifier: 'v'.repeat(43),
    sessionToken: C,
    expiresAt: NOW + 600_000,
    base: EU,
    next: '/home',
    emailProof: token('P'),
  };

  it('cancels an attempt for another token and signs out its tokens at its service', async () => {
    const { controller, raw, service, cancelSocial } = setup({
      initial: { [CLIENT_SOCIAL_PENDING_KEY]: JSON.stringify(attempt) },
      routes: { [`GET ${BASE}/client/home`]: home('person-a') },
    });
    await controller.signIn(A);
    expect(cancelSocial).toHaveBeenCalledWith(attempt);
    expect(await raw.get(CLIENT_SOCIAL_PENDING_KEY)).toBeNull();
    await vi.waitFor(() => {
      expect(new Set(signedOut(service.requests))).toEqual(new Set([C, token('P')]));
    });
    expect(service.requests.filter((r) => r.url.endsWith('/sign-out')).map((r) => r.url)).toEqual([
      `${EU_BASE}/client/sign-out`,
      `${EU_BASE}/client/sign-out`,
    ]);
  });

  it('keeps the token the attempt made when that is the token signed in', async () => {
    const { controller, raw, service, cancelSocial } = setup({
      initial: { [CLIENT_SOCIAL_PENDING_KEY]: JSON.stringify(attempt) },
      routes: { [`GET ${BASE}/client/home`]: home('person-c') },
    });
    await controller.signIn(C);
    expect(cancelSocial).not.toHaveBeenCalled();
    expect(await raw.get(CLIENT_SOCIAL_PENDING_KEY)).toBeNull();
    await vi.waitFor(() => {
      expect(signedOut(service.requests)).toEqual([token('P')]);
    });
  });

  it('refuses to settle an attempt of a service outside the allowed origins', async () => {
    const elsewhere = { ...attempt, base: 'https://elsewhere.test' };
    const { controller, raw } = setup({
      initial: { [CLIENT_SOCIAL_PENDING_KEY]: JSON.stringify(elsewhere) },
    });
    await expect(controller.signIn(A)).rejects.toThrow(SOCIAL_ELSEWHERE_MESSAGE);
    expect(await raw.get(SESSION_KEY)).toBeNull();
    expect(await raw.get(CLIENT_SOCIAL_PENDING_KEY)).not.toBeNull();
  });
});

describe('sign-in to a further service instance', () => {
  const eu = { cellId: 'eu-1', origin: EU };

  it('adds the cell to the session of the same person', async () => {
    const { controller, raw, service } = setup({
      initial: {
        [SESSION_KEY]: A,
        [SESSION_IDENTITY_KEY]: JSON.stringify({ tag: sessionTag(A), identityId: 'person-a' }),
      },
      routes: {
        [`GET ${BASE}/client/home`]: home('person-a'),
        [`GET ${EU_BASE}/client/home`]: home('person-eu'),
      },
    });
    await started(controller);
    await controller.signInCell(eu, B, 'person-eu');
    const cells = [
      { cellId: 'standard', origin: STANDARD, identityId: 'person-a', token: A },
      { cellId: 'eu-1', origin: EU, identityId: 'person-eu', token: B },
    ];
    expect(controller.snapshot().session).toEqual({ token: A, mode: 'live', cells });
    expect(JSON.parse((await raw.get(CELL_SESSIONS_KEY)) ?? 'null')).toEqual({
      primaryToken: A,
      cells,
    });
    expect(await raw.get(SESSION_KEY)).toBe(A);
    expect(await raw.get(SESSION_IDENTITY_KEY)).toBeNull();
    expect(await controller.drain()).toBe(true);
    expect(signedOut(service.requests)).toEqual([]);
  });

  it('replaces the session of another person and signs its token out', async () => {
    const { controller, service } = setup({
      initial: { [SESSION_KEY]: A },
      routes: {
        [`GET ${BASE}/client/home`]: home('person-a', 'someone@example.com'),
        [`GET ${EU_BASE}/client/home`]: home('person-eu'),
      },
    });
    await started(controller);
    await controller.signInCell(eu, B, 'person-eu');
    expect(controller.snapshot().session).toEqual({
      token: B,
      mode: 'live',
      cells: [{ cellId: 'eu-1', origin: EU, identityId: 'person-eu', token: B }],
    });
    await vi.waitFor(() => {
      expect(signedOut(service.requests)).toEqual([A]);
    });
  });

  it('refuses a token of another account and signs it out at its cell', async () => {
    const { controller, service, raw } = setup({
      routes: { [`GET ${EU_BASE}/client/home`]: home('someone-else') },
    });
    await expect(controller.signInCell(eu, B, 'person-eu')).rejects.toThrow(
      CELL_ACCOUNT_MISMATCH_MESSAGE,
    );
    expect(controller.snapshot().session).toBeNull();
    expect(await raw.get(SESSION_KEY)).toBeNull();
    await vi.waitFor(() => {
      expect(service.requests.filter((r) => r.url === `${EU_BASE}/client/sign-out`)).toHaveLength(
        1,
      );
    });
  });

  it('refuses a destination outside the allowed origins before any request', async () => {
    const { controller, service } = setup({});
    await expect(
      controller.signInCell({ cellId: 'x-1', origin: 'https://x.test' }, B, 'p'),
    ).rejects.toThrow('Reconnect with a verified business sign-in.');
    expect(service.requests).toEqual([]);
  });
});

describe('sign-out and the journal', () => {
  it('shows the signed-out state at once while offline, and retries at 5 s, 30 s, 2 min, then every 10 min', async () => {
    vi.useFakeTimers();
    let online = false;
    const { controller, raw, service } = setup({
      initial: {
        [SESSION_KEY]: A,
        [SESSION_IDENTITY_KEY]: JSON.stringify({ tag: sessionTag(A), identityId: 'person-a' }),
      },
      routes: {
        [`POST ${BASE}/client/sign-out`]: () => {
          if (!online) throw new TypeError('Failed to fetch');
          return json(200, { ok: true });
        },
      },
    });
    controller.start();
    await vi.advanceTimersByTimeAsync(0);
    expect(controller.snapshot().session).not.toBeNull();

    const signingOut = controller.signOut();
    expect(controller.snapshot()).toMatchObject({ session: null, ready: true, notice: '' });
    await signingOut;
    await vi.advanceTimersByTimeAsync(0);
    expect(await raw.get(SESSION_KEY)).toBeNull();
    expect(await journal(raw)).toEqual([{ base: BASE, token: A, at: new Date(NOW).toISOString() }]);
    const attempts = () => signedOut(service.requests).length;
    expect(attempts()).toBe(1);

    for (const [wait, expected] of [
      [4_999, 1],
      [1, 2],
      [30_000, 3],
      [120_000, 4],
      [600_000, 5],
      [599_999, 5],
      [1, 6],
    ] as const) {
      await vi.advanceTimersByTimeAsync(wait);
      expect(attempts()).toBe(expected);
    }

    online = true;
    await vi.advanceTimersByTimeAsync(600_000);
    expect(attempts()).toBe(7);
    expect(await raw.get(PENDING_SIGN_OUT_KEY)).toBeNull();
    await vi.advanceTimersByTimeAsync(3_600_000);
    expect(attempts()).toBe(7);
    controller.stop();
  });

  it('finishes a sign-out whose storage work failed at the next drain', async () => {
    const raw = memoryStore({ [SESSION_KEY]: A });
    let refuse = true;
    const flaky: Store = {
      ...raw,
      removeRequired: (key) =>
        refuse && key === SESSION_KEY ? Promise.reject(new Error('busy')) : raw.removeRequired(key),
    };
    const drafts = vi.fn(() => Promise.resolve());
    const { controller, service } = setup({
      raw: flaky,
      options: { signOutCleanups: drafts },
    });
    await raw.set(SESSION_IDENTITY_KEY, JSON.stringify({ tag: sessionTag(A), identityId: 'p' }));
    await started(controller);
    const signingOut = controller.signOut();
    await expect(signingOut).rejects.toThrow('busy');
    expect(drafts).toHaveBeenCalledOnce();
    expect(controller.snapshot().session).toBeNull();
    expect(controller.snapshot().notice).toBe(SIGN_OUT_STORAGE_NOTICE);
    refuse = false;
    expect(await controller.drain()).toBe(true);
    expect(await raw.get(SESSION_KEY)).toBeNull();
    expect(signedOut(service.requests)).toEqual([A]);
    expect(controller.snapshot().notice).toBe('');
  });

  it('keeps a sign-out notice and marks a sign-out without one as deliberate', async () => {
    const { controller } = setup({});
    const { signedOutDeliberately } = await import('./deliberate');
    await controller.signOut('Your session has ended. Sign in again to continue.');
    expect(controller.snapshot().notice).toBe('Your session has ended. Sign in again to continue.');
    expect(signedOutDeliberately()).toBe(false);
    await controller.signOut();
    expect(signedOutDeliberately()).toBe(true);
    await controller.signIn('preview-lzfdrdj-ciqod');
    expect(signedOutDeliberately()).toBe(false);
  });

  it('reads the stored journal strictly and asks the user to keep the app open', async () => {
    const { controller, service } = setup({
      initial: { [PENDING_SIGN_OUT_KEY]: JSON.stringify([{ base: BASE, token: 'A', at: AT }]) },
    });
    expect(await controller.drain()).toBe(false);
    expect(controller.snapshot().notice).toBe(SIGN_OUT_RETRYING_NOTICE);
    expect(service.requests).toEqual([]);
  });

  it.each<[string, unknown, string]>([
    ['an object', { base: BASE, token: A, at: AT }, 'Invalid sign-out recovery journal.'],
    ['an entry without a base', [{ token: A, at: AT }], 'Invalid sign-out recovery entry.'],
    [
      'a token that is not verified',
      [{ base: BASE, token: 'x', at: AT }],
      'Invalid sign-out recovery entry.',
    ],
    [
      'an unreadable time',
      [{ base: BASE, token: A, at: 'soon' }],
      'Invalid sign-out recovery entry.',
    ],
    ['an entry that is not a record', [null], 'Invalid sign-out recovery entry.'],
  ])('refuses a journal that is %s', (_, value, reason) => {
    let failure: unknown;
    try {
      parseJournal(JSON.stringify(value));
    } catch (error) {
      failure = error;
    }
    expect(failure).toBeInstanceOf(JournalReadError);
    expect(failure).toMatchObject({
      reason,
      message:
        'Saved sign-out recovery could not be read. Keep this app installed and retry storage.',
    });
  });

  it('retires an unadopted token but never a token of the current session', async () => {
    const { controller, service } = setup({
      initial: {
        [SESSION_KEY]: A,
        [SESSION_IDENTITY_KEY]: JSON.stringify({ tag: sessionTag(A), identityId: 'p' }),
      },
    });
    await started(controller);
    await controller.retireUnadopted({ base: BASE, token: A });
    await controller.retireUnadopted({ base: EU_BASE, token: B });
    await vi.waitFor(() => {
      expect(signedOut(service.requests)).toEqual([B]);
    });
    expect(controller.snapshot().session?.token).toBe(A);
  });
});

describe('session ended', () => {
  it('holds for the token it was reported for only', async () => {
    const { controller } = setup({ initial: { [SESSION_KEY]: 'preview-lzfdrdj-ciqod' } });
    await started(controller);
    controller.reportSessionEnded();
    expect(controller.snapshot().sessionEnded).toBe(true);
    await controller.signIn('preview-uizgqwy-zws');
    expect(controller.snapshot().sessionEnded).toBe(false);
  });
});
