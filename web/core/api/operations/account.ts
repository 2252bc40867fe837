// Sign-in, sessions and the client's own account.

import { ApiError } from '../api-error';
import { isUuidV4 } from '../ids';
import { fail, invalidAnswer, type ApiTransport } from '../transport';
import type {
  HomeSnapshot,
  JsonRecord,
  PushRegistration,
  SignInChannel,
  SignInCompletion,
  SignInMethods,
  SignInStart,
  SessionListEntry,
} from '../types';
import {
  homeSnapshot,
  isClientIdentity,
  isNonEmptyString,
  isRecord,
  isTimeText,
  normalizeSessions,
} from '../validators';
import { okAnswer, refusedHere } from './shared';

/** The sign-in channels the service offers: "email" and "sms" only. */
export function signInChannelsOf(body: unknown, status: number): SignInChannel[] {
  if (!isRecord(body) || !Array.isArray(body.channels)) throw invalidAnswer(status);
  const channels = (body.channels as unknown[]).filter(
    (channel): channel is SignInChannel => channel === 'email' || channel === 'sms',
  );
  return [...new Set(channels)];
}

export async function signInChannels(api: ApiTransport): Promise<SignInChannel[]> {
  let answer;
  try {
    answer = await api.request('/client/sign-in', { session: false });
  } catch (error) {
    if (error instanceof ApiError && error.status === 404) return [];
    throw error;
  }
  if (answer.status === 404) return [];
  if (!answer.ok) fail(answer.status, answer.body);
  return signInChannelsOf(answer.body, answer.status);
}

export function signInStartOf(body: unknown, status: number): SignInStart {
  if (!isRecord(body)) throw invalidAnswer(status);
  return { channel: body.channel === 'sms' ? 'sms' : 'email' };
}

export async function startSignIn(api: ApiTransport, address: string): Promise<SignInStart> {
  const answer = await okAnswer(api, '/client/sign-in/start', {
    method: 'POST',
    json: { address },
    session: false,
  });
  return signInStartOf(answer.body, answer.status);
}

/** A completed sign-in counts only with a token; the identity comes along when the service sends one. */
export function signInCompletionOf(body: unknown, status: number): SignInCompletion {
  if (!isRecord(body) || !isNonEmptyString(body.token)) {
    throw invalidAnswer(status, 'Sign-in did not finish. Try again.', 'INVALID_SIGN_IN');
  }
  return isClientIdentity(body.identity)
    ? { token: body.token, identity: body.identity }
    : { token: body.token };
}

export async function completeSignIn(
  api: ApiTransport,
  address: string,
  code: string,
  deviceLabel?: string,
): Promise<SignInCompletion> {
  const json = deviceLabel === undefined ? { address, code } : { address, code, deviceLabel };
  const answer = await okAnswer(api, '/client/sign-in/complete', {
    method: 'POST',
    json,
    session: false,
  });
  return signInCompletionOf(answer.body, answer.status);
}

export async function sessions(api: ApiTransport): Promise<SessionListEntry[]> {
  const body = await api.get('/client/sessions', { session: false, optional: true });
  return normalizeSessions(isRecord(body) ? body.sessions : body);
}

export async function restoreSample(api: ApiTransport, token: string): Promise<JsonRecord> {
  const answer = await okAnswer(api, '/client/sessions/restore', {
    method: 'POST',
    json: { token },
    session: false,
  });
  if (!isRecord(answer.body)) throw invalidAnswer(answer.status);
  return answer.body;
}

/** The home snapshot; a 404 means this service has no client routes. */
export async function home(api: ApiTransport): Promise<HomeSnapshot> {
  return homeSnapshot(await api.get('/client/home', { optional: true }), 200);
}

/**
 * Signs this token out on the service. It fails only when the service may
 * not have done it (no answer, a server error or a rate limit), so that the
 * sign-out journal keeps the token and tries again.
 */
export async function signOutRemote(api: ApiTransport): Promise<void> {
  if (api.token === undefined || api.token === '') return;
  let answer;
  try {
    answer = await api.request('/client/sign-out', { method: 'POST', json: {} });
  } catch (error) {
    if (error instanceof ApiError && error.status > 0 && error.status < 500 && error.status !== 429)
      return;
    throw error;
  }
  if (answer.status >= 500 || answer.status === 429) fail(answer.status, answer.body);
}

/** A success that counts only with `ok` = true in the answer. */
function confirmed(body: unknown, status: number): void {
  if (!isRecord(body) || body.ok !== true) throw invalidAnswer(status);
}

export async function signOutEverywhere(api: ApiTransport): Promise<void> {
  const answer = await okAnswer(api, '/client/sign-out-all', { method: 'POST', json: {} });
  confirmed(answer.body, answer.status);
}

const PUSH_STATES: readonly PushRegistration[] = ['registered', 'unconfirmed', 'held', 'refused'];

export function pushRegistrationOf(body: unknown): PushRegistration {
  const stated = isRecord(body) ? body.status : undefined;
  return PUSH_STATES.find((state) => state === stated) ?? 'registered';
}

/** Registers a push token; the outcome is a state, never an error. */
export async function registerPush(
  api: ApiTransport,
  token: string,
  platform: string,
): Promise<PushRegistration> {
  try {
    const answer = await api.request('/client/push-token', {
      method: 'POST',
      json: { token, platform },
    });
    if (answer.ok) return pushRegistrationOf(answer.body);
    return answer.status === 429 || answer.status >= 500 ? 'unconfirmed' : 'refused';
  } catch {
    return 'unconfirmed';
  }
}

export async function updateName(api: ApiTransport, name: string): Promise<void> {
  const answer = await okAnswer(api, '/client/profile', { method: 'POST', json: { name } });
  confirmed(answer.body, answer.status);
}

export function accountDeletionOf(body: unknown, status: number): { readonly message: string } {
  if (!isRecord(body) || body.ok !== true || typeof body.message !== 'string')
    throw invalidAnswer(status);
  return { message: body.message };
}

export async function deleteAccount(
  api: ApiTransport,
  key: string,
): Promise<{ readonly message: string }> {
  const answer = await okAnswer(api, '/client/account', {
    method: 'POST',
    json: { command: { type: 'client.account.delete', confirm: true }, idempotencyKey: key },
    idempotencyKey: key,
  });
  return accountDeletionOf(answer.body, answer.status);
}

const METHOD_ID = /^[0-9a-f]{64}$/;
const PROVIDERS = new Set(['google', 'apple', 'microsoft']);
const METHODS_UNVERIFIED = 'Your linked sign-ins could not be verified. Try again.';

export function signInMethodsOf(body: unknown): SignInMethods {
  const unverified = (): never => {
    throw new ApiError('server', METHODS_UNVERIFIED, 503, 'INVALID_SIGN_IN_METHODS');
  };
  if (!isRecord(body) || !Array.isArray(body.methods) || !isRecord(body.recovery))
    return unverified();
  const methods = body.methods as unknown[];
  const { email, sms } = body.recovery;
  if (methods.length > 16 || typeof email !== 'boolean' || typeof sms !== 'boolean')
    return unverified();
  const ids = new Set<string>();
  for (const method of methods) {
    if (
      !isRecord(method) ||
      typeof method.id !== 'string' ||
      !METHOD_ID.test(method.id) ||
      ids.has(method.id) ||
      typeof method.provider !== 'string' ||
      !PROVIDERS.has(method.provider) ||
      typeof method.current !== 'boolean' ||
      typeof method.canUnlink !== 'boolean' ||
      !isTimeText(method.linkedAt)
    ) {
      return unverified();
    }
    ids.add(method.id);
  }
  return { methods: methods as SignInMethods['methods'], recovery: { email, sms } };
}

export async function signInMethods(api: ApiTransport): Promise<SignInMethods> {
  return signInMethodsOf(await api.get('/client/auth/methods'));
}

export async function unlinkSignInMethod(
  api: ApiTransport,
  id: string,
  key: string,
): Promise<void> {
  if (!METHOD_ID.test(id) || !isUuidV4(key)) {
    throw refusedHere(
      'invalid',
      'This sign-in action could not be verified. Refresh and try again.',
    );
  }
  const answer = await okAnswer(api, '/client/auth/methods/unlink', {
    method: 'POST',
    json: { id, key },
  });
  if (!isRecord(answer.body) || answer.body.unlinked !== true) throw invalidAnswer(answer.status);
}
