import { describe, expect, it } from 'vitest';
import { createHttpApi } from '../../core/api';
import {
  acceptableAuthorizeUrl,
  acceptableBrandIcon,
  createSocialClient,
  socialOrigin,
} from './social-client';
import {
  JOIN_CLOSED_MESSAGE,
  JOIN_UNVERIFIED_MESSAGE,
  joinCodeOf,
  readJoinTarget,
} from './join-target';
import {
  ATTEMPT,
  fakeService,
  OTHER_TOKEN,
  SERVICE,
  type Exchange,
} from '../../test/sign-in-fixture';

const callback = encodeURIComponent(`${SERVICE}/client/auth/callback/google`);

describe('social sign-in answers', () => {
  it.each([
    [`https://accounts.google.com/o/oauth2/v2/auth?redirect_uri=${callback}`, true],
    [`https://accounts.google.com/o/oauth2/v2/auth?redirect_uri=${callback}#x`, false],
    [`https://user:pw@accounts.google.com/o/oauth2/v2/auth?redirect_uri=${callback}`, false],
    [`https://accounts.google.com.evil.example/o/oauth2/v2/auth?redirect_uri=${callback}`, false],
    [`https://accounts.google.com/o/oauth2/auth?redirect_uri=${callback}`, false],
    [`https://accounts.google.com/o/oauth2/v2/auth?redirect_uri=${callback}x`, false],
    [`https://accounts.google.com/o/oauth2/v2/auth?redirect_uri=${callback}&redirect_uri=x`, false],
    [`https://appleid.apple.com/auth/authorize?redirect_uri=${callback}`, false],
  ])('authorize address %s accepted: %s', (url, accepted) => {
    expect(acceptableAuthorizeUrl(url, 'google', SERVICE)).toBe(accepted);
  });

  it.each([
    ['https://api.kilu.test/v1', SERVICE],
    ['https://api.kilu.test', SERVICE],
    ['http://api.kilu.test/v1', undefined],
    ['https://api.kilu.test/v2', undefined],
    ['https://api.kilu.test/v1?x=1', undefined],
    ['https://u:p@api.kilu.test/v1', undefined],
  ])('service base %s gives origin %s', (base, origin) => {
    if (origin === undefined) expect(() => socialOrigin(base)).toThrow();
    else expect(socialOrigin(base)).toBe(origin);
  });

  it('keeps a brand icon only as a bounded PNG data URL', () => {
    const png = 'data:image/png;base64,iVBORw0KGgoAAAAA';
    expect(acceptableBrandIcon(png)).toBe(true);
    expect(acceptableBrandIcon(`${png}A`)).toBe(false);
    expect(acceptableBrandIcon('data:image/svg+xml;base64,iVBORw0KGgoAAAA')).toBe(false);
    expect(acceptableBrandIcon(png + 'A'.repeat(100_000))).toBe(false);
  });

  it.each<[string, Exchange, string]>([
    [
      'a token other than the attempt token',
      { body: { status: 'signed_in', token: OTHER_TOKEN } },
      'AUTH_INVALID',
    ],
    ['an unknown status', { body: { status: 'done' } }, 'AUTH_INVALID'],
    ['a refusal with a code', { status: 410, body: { code: 'AUTH_EXPIRED' } }, 'AUTH_EXPIRED'],
    ['a refusal without a code', { status: 500, body: {} }, 'AUTH_UNAVAILABLE'],
  ])('a finish answer with %s fails with its code', async (_name, answer, code) => {
    const service = fakeService({ 'POST /client/auth/finish': () => answer });
    const client = createSocialClient(`${SERVICE}/v1`, { fetch: service.fetch });
    await expect(
      client.finish({
        id: ATTEMPT.id,
        verifier: ATTEMPT.verifier,
        sessionToken: ATTEMPT.sessionToken,
      }),
    ).rejects.toMatchObject({ code });
  });

  it('drops duplicate providers and refuses unknown ones', async () => {
    let providers: unknown = ['apple', 'apple', 'google'];
    const service = fakeService({ 'GET /client/auth/providers': () => ({ body: { providers } }) });
    const client = createSocialClient(`${SERVICE}/v1`, { fetch: service.fetch });
    expect(await client.providers()).toEqual(['apple', 'google']);
    providers = ['apple', 'myspace'];
    await expect(client.providers()).rejects.toMatchObject({ code: 'AUTH_INVALID' });
  });
});

describe('join link destination', () => {
  const TENANT = '7a1c2e3f-4b5d-4e6f-8a9b-0c1d2e3f4a5b';
  const CELL = 'https://eu.kilu.test';
  const entry = {
    tenantId: TENANT,
    cell: { id: 'eu', class: 'standard', status: 'active', version: 1, origin: CELL },
  };

  function sources(routes: Record<string, () => Exchange>, allowed: readonly string[]) {
    const service = fakeService(routes);
    const at = (base: string) => createHttpApi({ baseUrl: base, fetch: service.fetch });
    return {
      standard: at(`${SERVICE}/v1`),
      standardOrigin: SERVICE,
      allowedOrigins: () => allowed,
      at,
    };
  }
  const page =
    (overrides: Record<string, unknown> = {}) =>
    () => ({
      body: {
        open: true,
        tenantId: TENANT,
        businessName: 'Fixit',
        joinCode: 'fixit',
        ...overrides,
      },
    });

  it.each([
    ['/j/fixit', 'fixit'],
    ['/j/fixit?x=1', 'fixit'],
    ['/j/fi', undefined],
    ['/j/Fixit', undefined],
    ['/j/fixit/more', undefined],
  ])('return path %s names join code %s', (next, code) => {
    expect(joinCodeOf(next)).toBe(code);
  });

  it('answers the verified cell when its own join page confirms the business', async () => {
    const destination = await readJoinTarget(
      'fixit',
      sources(
        {
          'GET /v1/public/join/fixit/cell': () => ({ body: entry }),
          'GET /v1/public/join/fixit': page(),
        },
        [SERVICE, CELL],
      ),
    );
    expect(destination?.origin).toBe(CELL);
  });

  it('stays on the standard base when the link has no cell and its page is open', async () => {
    const destination = await readJoinTarget(
      'fixit',
      sources(
        {
          'GET /v1/public/join/fixit/cell': () => ({ status: 404, body: { code: 'NOT_FOUND' } }),
          'GET /v1/public/join/fixit': page(),
        },
        [SERVICE],
      ),
    );
    expect(destination).toBeNull();
  });

  it.each([
    ['a cell outside the allowed origins', [SERVICE], page(), JOIN_UNVERIFIED_MESSAGE],
    ['a closed page on the cell', [SERVICE, CELL], page({ open: false }), JOIN_CLOSED_MESSAGE],
    [
      'a page naming another business',
      [SERVICE, CELL],
      page({ tenantId: ATTEMPT.id }),
      JOIN_CLOSED_MESSAGE,
    ],
  ])('refuses %s', async (_name, allowed, cellPage, message) => {
    await expect(
      readJoinTarget(
        'fixit',
        sources(
          {
            'GET /v1/public/join/fixit/cell': () => ({ body: entry }),
            'GET /v1/public/join/fixit': cellPage,
          },
          allowed,
        ),
      ),
    ).rejects.toThrow(message);
  });

  it('reports a failed pointer read as a closed link', async () => {
    await expect(
      readJoinTarget(
        'fixit',
        sources({ 'GET /v1/public/join/fixit/cell': () => ({ status: 503, body: {} }) }, [SERVICE]),
      ),
    ).rejects.toThrow(JOIN_CLOSED_MESSAGE);
  });
});
