// The pending social sign-in attempt: a sign-in with an outside account that
// was started and not yet finished. It lives in the checked application
// store so that the attempt's secrets survive the trip through the browser,
// and only one attempt may be pending at a time.

import { appStore, checkedStore, type CheckedStore } from '../desktop';
import { isUuidText, isVerifiedClientToken } from '../api/ids';
import { CLIENT_SOCIAL_PENDING_KEY, safeClientReturn } from './tokens';

export type SocialProvider = 'google' | 'apple' | 'microsoft';
export const SOCIAL_PROVIDERS: readonly SocialProvider[] = Object.freeze([
  'google',
  'apple',
  'microsoft',
]);

export interface SocialAttempt {
  /** The service's attempt id (UUID text form). */
  readonly id: string;
  readonly provider: SocialProvider;
  /** A 43-character secret made by the client. */
  readonly verifier: string;
  /** A verified client token made by the client; the service activates it on success. */
  readonly sessionToken: string;
  /** When the attempt expires, in service time. */
  readonly expiresAt: number;
  /** The https origin of the service the attempt was started at. */
  readonly base: string;
  /** The in-app path to return to. */
  readonly next: string;
  readonly switchAccount?: boolean;
  /** A verified client token that proves the invited e-mail address. */
  readonly emailProof?: string;
}

export type SocialErrorCode =
  | 'AUTH_EXPIRED'
  | 'AUTH_PROVIDER_FAILED'
  | 'AUTH_PROVIDER_UNAVAILABLE'
  | 'AUTH_RATE_LIMITED'
  | 'AUTH_INVITATION_UNAVAILABLE'
  | 'AUTH_INVITE_ADDRESS_MISMATCH'
  | 'AUTH_PROVIDER_ALREADY_LINKED'
  | 'AUTH_SESSION_ENDED'
  | 'AUTH_STORAGE_UNAVAILABLE'
  | 'AUTH_UNAVAILABLE'
  | 'AUTH_INVALID'
  | 'AUTH_EMAIL_PROOF_REQUIRED';

const SOCIAL_MESSAGES: Readonly<Record<string, string>> = {
  AUTH_EXPIRED: 'This sign-in expired. Choose your sign-in method again.',
  AUTH_PROVIDER_FAILED: 'Sign-in did not finish. Try again, or use an email code.',
  AUTH_PROVIDER_UNAVAILABLE: 'This sign-in method is unavailable. Use an email code.',
  AUTH_RATE_LIMITED: 'Too many sign-in attempts. Wait a few minutes and try again.',
  AUTH_INVITATION_UNAVAILABLE:
    'This invitation is no longer available. Ask the business for a new one.',
  AUTH_INVITE_ADDRESS_MISMATCH:
    'Use the email address the business invited. Your sign-in method will be connected after you verify it.',
  AUTH_PROVIDER_ALREADY_LINKED:
    'This sign-in method already belongs to another Kilu client account. Use that account or sign in with the invited email.',
  AUTH_SESSION_ENDED: 'This sign-in ended. Choose your sign-in method again.',
  AUTH_STORAGE_UNAVAILABLE:
    'Kilu could not safely save this sign-in. Unlock the phone and try again.',
};
const SOCIAL_FALLBACK = 'Sign-in could not finish. Try again or use an email code.';

/** The sentence shown for a social sign-in code; any code not listed gets the general one. */
export function socialErrorMessage(code: string): string {
  return Object.hasOwn(SOCIAL_MESSAGES, code)
    ? (SOCIAL_MESSAGES[code] ?? SOCIAL_FALLBACK)
    : SOCIAL_FALLBACK;
}

/** A failure of social sign-in: a machine code (also a service's own code) and its sentence. */
export class RezurodSocialError extends Error {
  readonly code: string;

  constructor(code: SocialErrorCode | (string & {}), options?: { cause?: unknown }) {
    super(socialErrorMessage(code), options);
    this.name = 'RezurodSocialError';
    this.code = code;
  }
}

const SECRET = /^[A-Za-z0-9_-]{43}$/;

/** An https origin exactly as URL writes it: no user name, password, path, query or fragment. */
function isHttpsOrigin(value: unknown): value is string {
  if (typeof value !== 'string') return false;
  try {
    const url = new URL(value);
    return url.protocol === 'https:' && url.origin === value;
  } catch {
    return false;
  }
}

/** True when the value satisfies every rule of a social attempt. */
export function isSocialAttempt(value: unknown): value is SocialAttempt {
  if (typeof value !== 'object' || value === null || Array.isArray(value)) return false;
  const attempt = value as Record<string, unknown>;
  return (
    isUuidText(attempt.id) &&
    SOCIAL_PROVIDERS.some((provider) => provider === attempt.provider) &&
    typeof attempt.verifier === 'string' &&
    SECRET.test(attempt.verifier) &&
    isVerifiedClientToken(attempt.sessionToken) &&
    typeof attempt.expiresAt === 'number' &&
    Number.isFinite(attempt.expiresAt) &&
    isHttpsOrigin(attempt.base) &&
    typeof attempt.next === 'string' &&
    safeClientReturn(attempt.next) === attempt.next &&
    (attempt.switchAccount === undefined || typeof attempt.switchAccount === 'boolean') &&
    (attempt.emailProof === undefined || isVerifiedClientToken(attempt.emailProof))
  );
}

/** Only the fields of an attempt, so that nothing else is ever written. */
function attemptRecord(attempt: SocialAttempt): SocialAttempt {
  return {
    id: attempt.id,
    provider: attempt.provider,
    verifier: attempt.verifier,
    sessionToken: attempt.sessionToken,
    expiresAt: attempt.expiresAt,
    base: attempt.base,
    next: attempt.next,
    ...(attempt.switchAccount === undefined ? {} : { switchAccount: attempt.switchAccount }),
    ...(attempt.emailProof === undefined ? {} : { emailProof: attempt.emailProof }),
  };
}

const sameAttempt = (a: SocialAttempt, b: Pick<SocialAttempt, 'id' | 'verifier'>): boolean =>
  a.id === b.id && a.verifier === b.verifier;

const storageUnavailable = (cause?: unknown): RezurodSocialError =>
  new RezurodSocialError('AUTH_STORAGE_UNAVAILABLE', cause === undefined ? undefined : { cause });

/**
 * The store of the one pending attempt. A stored value that breaks any rule
 * is reported rather than ignored: it may hold a token that still has to be
 * signed out.
 */
export class RezurodSocialPendingStore {
  readonly #store: CheckedStore;

  constructor(store: CheckedStore = checkedStore(appStore)) {
    this.#store = store;
  }

  /** The pending attempt, or null when none is stored. */
  async read(): Promise<SocialAttempt | null> {
    let raw: string | null;
    try {
      raw = await this.#store.get(CLIENT_SOCIAL_PENDING_KEY);
    } catch (cause) {
      throw storageUnavailable(cause);
    }
    if (raw === null) return null;
    let parsed: unknown;
    try {
      parsed = JSON.parse(raw);
    } catch (cause) {
      throw storageUnavailable(cause);
    }
    if (!isSocialAttempt(parsed)) throw storageUnavailable();
    return attemptRecord(parsed);
  }

  /**
   * Saves the attempt. The same attempt (same id and verifier) may be saved
   * again, for example with its e-mail proof; a different one is refused
   * while another is pending.
   */
  async save(attempt: SocialAttempt): Promise<void> {
    if (!isSocialAttempt(attempt)) throw new RezurodSocialError('AUTH_INVALID');
    const stored = await this.read();
    if (stored !== null && !sameAttempt(stored, attempt)) throw storageUnavailable();
    try {
      await this.#store.set(CLIENT_SOCIAL_PENDING_KEY, JSON.stringify(attemptRecord(attempt)));
    } catch (cause) {
      throw storageUnavailable(cause);
    }
  }

  /** Removes the stored attempt when it is the given one; another attempt is left alone. */
  async clear(attempt: Pick<SocialAttempt, 'id' | 'verifier'>): Promise<void> {
    const stored = await this.read();
    if (stored === null || !sameAttempt(stored, attempt)) return;
    try {
      await this.#store.remove(CLIENT_SOCIAL_PENDING_KEY);
    } catch (cause) {
      throw storageUnavailable(cause);
    }
  }
}

export const SOCIAL_TIMEOUT_MS = 20_000;

/**
 * Cancels an attempt on the service it was started at. Redirects are
 * errors and the whole exchange has a time limit; a failure answers a
 * social error with the service's code, or AUTH_UNAVAILABLE.
 */
export async function cancelSocialAttempt(
  attempt: Pick<SocialAttempt, 'id' | 'verifier' | 'base'>,
  fetchLike: (input: string, init: RequestInit) => Promise<Response> = (input, init) =>
    fetch(input, init),
): Promise<void> {
  if (!isHttpsOrigin(attempt.base)) throw new RezurodSocialError('AUTH_INVALID');
  const controller = new AbortController();
  const timer = setTimeout(() => {
    controller.abort();
  }, SOCIAL_TIMEOUT_MS);
  try {
    let response: Response;
    try {
      response = await fetchLike(`${attempt.base}/client/auth/cancel`, {
        method: 'POST',
        headers: { 'Content-Type': 'application/json', Accept: 'application/json' },
        body: JSON.stringify({ id: attempt.id, verifier: attempt.verifier }),
        redirect: 'error',
        credentials: 'omit',
        signal: controller.signal,
      });
    } catch (cause) {
      throw new RezurodSocialError('AUTH_UNAVAILABLE', { cause });
    }
    if (response.ok) return;
    let code = 'AUTH_UNAVAILABLE';
    try {
      const body: unknown = await response.json();
      if (typeof body === 'object' && body !== null) {
        const stated = (body as { code?: unknown }).code;
        if (typeof stated === 'string' && stated !== '') code = stated;
      }
    } catch {
      // A refusal without a readable body keeps the general code.
    }
    throw new RezurodSocialError(code);
  } finally {
    clearTimeout(timer);
  }
}
