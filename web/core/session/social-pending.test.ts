import { describe, expect, it } from 'vitest';
import { checkedStore, memoryStore } from '../desktop';
import {
  cancelSocialAttempt,
  RezurodSocialError,
  RezurodSocialPendingStore,
  type SocialAttempt,
} from './social-pending';
import { CLIENT_SOCIAL_PENDING_KEY } from './tokens';

const attempt: SocialAttempt = {
  id: '0f8fad5b-d9cb-469f-a165-70867728950e',
  provider: 'google',
  verifier: 'v'.repeat(43),
  sessionToken: `kilu_client_${'S'.repeat(43)}`,
  expiresAt: 1_700_000_000_000,
  base: 'https://api.kilu.test',
  next: '/join?t=abc&code=xyz',
};
const another: SocialAttempt = {
  ...attempt,
  id: '7c9e6679-7425-40de-944b-e07fc1f90ae7',
  verifier: 'w'.repeat(43),
};

function setup(initial: Record<string, string> = {}) {
  const raw = memoryStore(initial);
  return { raw, pending: new RezurodSocialPendingStore(checkedStore(raw)) };
}

async function code(work: Promise<unknown>): Promise<string> {
  try {
    await work;
  } catch (error) {
    if (error instanceof RezurodSocialError) return error.code;
    throw error;
  }
  throw new Error('expected a social sign-in error');
}

describe('pending social store', () => {
  it('refuses a second attempt while one is stored, and keeps the first', async () => {
    const { pending } = setup();
    await pending.save(attempt);
    expect(await code(pending.save(another))).toBe('AUTH_STORAGE_UNAVAILABLE');
    expect(await pending.read()).toEqual(attempt);
  });

  it('saves the same attempt again, for example with its e-mail proof', async () => {
    const { pending } = setup();
    await pending.save(attempt);
    const proved = { ...attempt, emailProof: `kilu_client_${'P'.repeat(43)}` };
    await pending.save(proved);
    expect(await pending.read()).toEqual(proved);
  });

  it('clears only the attempt it is given', async () => {
    const { pending, raw } = setup();
    await pending.save(attempt);
    await pending.clear(another);
    expect(await pending.read()).toEqual(attempt);
    await pending.clear({ id: attempt.id, verifier: 'x'.repeat(43) });
    expect(await pending.read()).toEqual(attempt);
    await pending.clear(attempt);
    expect(await raw.get(CLIENT_SOCIAL_PENDING_KEY)).toBeNull();
    expect(await pending.read()).toBeNull();
  });

  it.each<[string, unknown]>([
    ['not JSON', '{'],
    ['an id that is not a UUID', { ...attempt, id: 'abc' }],
    ['an unknown provider', { ...attempt, provider: 'github' }],
    ['a short verifier', { ...attempt, verifier: 'v'.repeat(42) }],
    ['a session token that is not verified', { ...attempt, sessionToken: 'preview-lzfdrdj-ciqod' }],
    ['an expiry that is not finite', { ...attempt, expiresAt: 'soon' }],
    ['a base over http', { ...attempt, base: 'http://api.kilu.test' }],
    ['a base with a path', { ...attempt, base: 'https://api.kilu.test/v1' }],
    ['a base with a user name', { ...attempt, base: 'https://me@api.kilu.test' }],
    ['an unsafe next', { ...attempt, next: '//evil.example' }],
    ['a switch flag that is not a boolean', { ...attempt, switchAccount: 'yes' }],
    ['an e-mail proof that is not verified', { ...attempt, emailProof: 'proof' }],
  ])('reports a stored attempt with %s as unavailable storage', async (_, stored) => {
    const { pending } = setup({
      [CLIENT_SOCIAL_PENDING_KEY]: typeof stored === 'string' ? stored : JSON.stringify(stored),
    });
    expect(await code(pending.read())).toBe('AUTH_STORAGE_UNAVAILABLE');
    expect(await code(pending.save(attempt))).toBe('AUTH_STORAGE_UNAVAILABLE');
  });

  it('gives each code its sentence and any other code the general one', () => {
    expect(new RezurodSocialError('AUTH_STORAGE_UNAVAILABLE').message).toBe(
      'Kilu could not safely save this sign-in. Unlock the phone and try again.',
    );
    for (const other of ['AUTH_INVALID', 'AUTH_EMAIL_PROOF_REQUIRED', 'SOMETHING_ELSE', 'toString'])
      expect(new RezurodSocialError(other).message).toBe(
        'Sign-in could not finish. Try again or use an email code.',
      );
  });
});

describe('cancelSocialAttempt', () => {
  it('posts the id and verifier to its service, refusing redirects', async () => {
    const calls: { url: string; init: RequestInit }[] = [];
    await cancelSocialAttempt(attempt, (url, init) => {
      calls.push({ url, init });
      return Promise.resolve(new Response(null, { status: 204 }));
    });
    expect(calls).toHaveLength(1);
    expect(calls[0]?.url).toBe('https://api.kilu.test/client/auth/cancel');
    expect(calls[0]?.init).toMatchObject({ method: 'POST', redirect: 'error' });
    expect(JSON.parse(calls[0]?.init.body as string)).toEqual({
      id: attempt.id,
      verifier: attempt.verifier,
    });
  });

  it.each([
    [
      'a refusal with a code',
      () => Promise.resolve(Response.json({ code: 'AUTH_EXPIRED' }, { status: 410 })),
      'AUTH_EXPIRED',
    ],
    [
      'a refusal without one',
      () => Promise.resolve(new Response('oops', { status: 500 })),
      'AUTH_UNAVAILABLE',
    ],
    ['no answer', () => Promise.reject(new TypeError('Failed to fetch')), 'AUTH_UNAVAILABLE'],
  ])('answers %s as its code', async (_, answer, expected) => {
    expect(await code(cancelSocialAttempt(attempt, answer))).toBe(expected);
  });
});
