// The service's social sign-in endpoints under /client/auth/, one function
// per call with the check of its answer beside it. Every failure reaches the
// caller as a RezurodSocialError whose code says what went wrong; nothing here
// logs or shows a token.

import { signInProblem, type ClientIdentity } from '../../core/api';
import { RezurodSocialError, SOCIAL_TIMEOUT_MS, type SocialProvider } from '../../core/session';

export const PROVIDER_NAMES: Readonly<Record<SocialProvider, string>> = {
  google: 'Google',
  apple: 'Apple',
  microsoft: 'Microsoft',
};

/** Each provider's published authorization endpoint: origin and path, nothing else. */
const AUTHORIZE_ENDPOINTS: Readonly<Record<SocialProvider, string>> = {
  google: 'https://accounts.google.com/o/oauth2/v2/auth',
  apple: 'https://appleid.apple.com/auth/authorize',
  microsoft: 'https://login.microsoftonline.com/common/oauth2/v2.0/authorize',
};

export const SOCIAL_FALLBACK = 'Sign-in could not finish. Try again, or use an email code.';

/** What the social block says about a failure: the social sentence, else the sign-in wording. */
export function socialProblem(error: unknown, fallback: string = SOCIAL_FALLBACK): string {
  return error instanceof RezurodSocialError ? error.message : signInProblem(error, fallback);
}

export interface SocialInvitation {
  readonly businessName: string;
  readonly brandIconDataUrl?: string;
}

export interface SocialStart {
  readonly id: string;
  readonly authorizeUrl: string;
  readonly expiresAt: number;
}

export type SocialFinish =
  | { readonly status: 'pending' }
  | {
      readonly status: 'verify_email';
      readonly suggestedEmail: string;
      readonly invitation?: { readonly businessName: string };
    }
  | { readonly status: 'signed_in'; readonly token: string; readonly identity: ClientIdentity };

export interface SocialStartInput {
  readonly provider: SocialProvider;
  readonly verifier: string;
  readonly sessionToken: string;
  readonly surface: 'native' | 'web';
  readonly invitation?: { readonly tenantId: string; readonly code: string };
}

export interface SocialFinishInput {
  readonly id: string;
  readonly verifier: string;
  readonly sessionToken: string;
  readonly emailProof?: string;
}

export interface SocialClient {
  /** The service origin the calls go to. */
  readonly origin: string;
  providers(): Promise<SocialProvider[]>;
  invitation(tenantId: string, code: string): Promise<SocialInvitation>;
  start(input: SocialStartInput): Promise<SocialStart>;
  finish(input: SocialFinishInput): Promise<SocialFinish>;
  cancel(id: string, verifier: string): Promise<void>;
}

export type SocialFetch = (input: string, init: RequestInit) => Promise<Response>;

export interface SocialClientOptions {
  readonly fetch?: SocialFetch;
  readonly timeoutMs?: number;
}

const invalid = (): never => {
  throw new RezurodSocialError('AUTH_INVALID');
};

/** The service origin of an API base: https, no credentials, query, fragment or path beyond /v1. */
export function socialOrigin(base: string): string {
  let url: URL;
  try {
    url = new URL(base);
  } catch {
    return invalid();
  }
  const path = url.pathname.replace(/\/$/, '');
  if (
    url.protocol !== 'https:' ||
    url.username !== '' ||
    url.password !== '' ||
    url.search !== '' ||
    url.hash !== '' ||
    base.includes('?') ||
    base.includes('#') ||
    (path !== '' && path !== '/v1')
  ) {
    return invalid();
  }
  return url.origin;
}

type Json = Readonly<Record<string, unknown>>;

function isRecord(value: unknown): value is Json {
  return typeof value === 'object' && value !== null && !Array.isArray(value);
}

const UUID = /^[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}$/i;

export function isSocialProvider(value: unknown): value is SocialProvider {
  return value === 'google' || value === 'apple' || value === 'microsoft';
}

const PNG_PREFIX = 'data:image/png;base64,iVBORw0KGgo';
const DATA_PREFIX_LENGTH = 'data:image/png;base64,'.length;

/** A brand icon is kept only as a bounded PNG data URL with a well-formed Base64 body. */
export function acceptableBrandIcon(value: unknown): value is string {
  if (typeof value !== 'string' || !value.startsWith(PNG_PREFIX) || value.length > 100_000)
    return false;
  const body = value.slice(DATA_PREFIX_LENGTH);
  return body.length % 4 === 0 && /^[A-Za-z0-9+/]+={0,2}$/.test(body);
}

function providersOf(body: unknown): SocialProvider[] {
  if (!isRecord(body) || !Array.isArray(body.providers)) return invalid();
  const list: unknown[] = body.providers;
  if (!list.every(isSocialProvider)) return invalid();
  return [...new Set(list)];
}

function invitationOf(body: unknown): SocialInvitation {
  if (!isRecord(body) || typeof body.businessName !== 'string' || body.businessName.length > 120)
    return invalid();
  return acceptableBrandIcon(body.brandIconDataUrl)
    ? { businessName: body.businessName, brandIconDataUrl: body.brandIconDataUrl }
    : { businessName: body.businessName };
}

/** The authorize address must be the provider's endpoint and return to this service only. */
export function acceptableAuthorizeUrl(
  value: unknown,
  provider: SocialProvider,
  origin: string,
): value is string {
  if (typeof value !== 'string') return false;
  let url: URL;
  try {
    url = new URL(value);
  } catch {
    return false;
  }
  return (
    `${url.origin}${url.pathname}` === AUTHORIZE_ENDPOINTS[provider] &&
    url.username === '' &&
    url.password === '' &&
    url.hash === '' &&
    !value.includes('#') &&
    url.searchParams.getAll('redirect_uri').length === 1 &&
    url.searchParams.get('redirect_uri') === `${origin}/client/auth/callback/${provider}`
  );
}

function startOf(body: unknown, provider: SocialProvider, origin: string): SocialStart {
  if (
    !isRecord(body) ||
    typeof body.id !== 'string' ||
    !UUID.test(body.id) ||
    !acceptableAuthorizeUrl(body.authorizeUrl, provider, origin) ||
    typeof body.expiresAt !== 'number' ||
    !Number.isFinite(body.expiresAt)
  ) {
    return invalid();
  }
  return { id: body.id, authorizeUrl: body.authorizeUrl, expiresAt: body.expiresAt };
}

const shortText = (value: unknown): value is string =>
  typeof value === 'string' && value.length <= 254;

function identityOf(value: unknown): ClientIdentity {
  if (
    !isRecord(value) ||
    value.realm !== 'client' ||
    typeof value.id !== 'string' ||
    !UUID.test(value.id) ||
    !shortText(value.name) ||
    !shortText(value.email) ||
    !shortText(value.phone)
  ) {
    return invalid();
  }
  return {
    realm: 'client',
    id: value.id,
    name: value.name,
    email: value.email,
    phone: value.phone,
  };
}

function finishOf(body: unknown, sessionToken: string): SocialFinish {
  if (!isRecord(body)) return invalid();
  switch (body.status) {
    case 'pending':
      return { status: 'pending' };
    case 'verify_email': {
      if (!shortText(body.suggestedEmail)) return invalid();
      if (body.invitation === undefined)
        return { status: 'verify_email', suggestedEmail: body.suggestedEmail };
      const invitation = body.invitation;
      if (
        !isRecord(invitation) ||
        typeof invitation.businessName !== 'string' ||
        invitation.businessName.length > 120
      )
        return invalid();
      return {
        status: 'verify_email',
        suggestedEmail: body.suggestedEmail,
        invitation: { businessName: invitation.businessName },
      };
    }
    case 'signed_in':
      // The service activates the token the client made; any other token is not ours to install.
      if (body.token !== sessionToken) return invalid();
      return { status: 'signed_in', token: sessionToken, identity: identityOf(body.identity) };
    default:
      return invalid();
  }
}

export function createSocialClient(base: string, options: SocialClientOptions = {}): SocialClient {
  const origin = socialOrigin(base);
  const send = options.fetch ?? ((input, init) => fetch(input, init));
  const timeoutMs = options.timeoutMs ?? SOCIAL_TIMEOUT_MS;

  async function call(name: string, body?: Json): Promise<unknown> {
    const controller = new AbortController();
    const timer = setTimeout(() => {
      controller.abort();
    }, timeoutMs);
    let response: Response;
    try {
      response = await send(`${origin}/client/auth/${name}`, {
        method: body === undefined ? 'GET' : 'POST',
        headers:
          body === undefined
            ? { Accept: 'application/json' }
            : { Accept: 'application/json', 'Content-Type': 'application/json' },
        ...(body === undefined ? {} : { body: JSON.stringify(body) }),
        redirect: 'error',
        credentials: 'omit',
        signal: controller.signal,
      });
    } catch {
      throw new RezurodSocialError('AUTH_UNAVAILABLE');
    } finally {
      clearTimeout(timer);
    }
    if (response.redirected || (response.status >= 300 && response.status < 400))
      throw new RezurodSocialError('AUTH_UNAVAILABLE');
    let parsed: unknown = undefined;
    let readable = true;
    try {
      const text = await response.text();
      parsed = text === '' ? undefined : JSON.parse(text);
    } catch {
      readable = false;
    }
    if (!response.ok) {
      const code = isRecord(parsed) && typeof parsed.code === 'string' ? parsed.code : '';
      throw new RezurodSocialError(code === '' ? 'AUTH_UNAVAILABLE' : code);
    }
    if (!readable) return invalid();
    return parsed;
  }

  return {
    origin,
    providers: async () => providersOf(await call('providers')),
    invitation: async (tenantId, code) =>
      invitationOf(await call('invitation', { tenantId, code })),
    start: async (input) =>
      startOf(
        await call('start', {
          provider: input.provider,
          verifier: input.verifier,
          sessionToken: input.sessionToken,
          surface: input.surface,
          ...(input.invitation === undefined ? {} : { invitation: input.invitation }),
        }),
        input.provider,
        origin,
      ),
    finish: async (input) =>
      finishOf(
        await call('finish', {
          id: input.id,
          verifier: input.verifier,
          sessionToken: input.sessionToken,
          ...(input.emailProof === undefined ? {} : { emailProof: input.emailProof }),
        }),
        input.sessionToken,
      ),
    cancel: async (id, verifier) => {
      await call('cancel', { id, verifier });
    },
  };
}
