import assert from 'node:assert/strict';
import { describe, test } from 'node:test';
import { createHttpApi } from './client';
import {
  DANA,
  DANA_IDENTITY,
  HARBOR,
  MARCUS,
  assertRefused,
  call,
  codeFor,
  signIn,
  startTestService,
} from './helpers';

const otherCode = (code: string): string => String((Number(code) + 1) % 1_000_000).padStart(6, '0');

describe('sign-in with a one-time code', () => {
  test('a sample person signs in with the code printed on the console and reads home', async (t) => {
    const service = await startTestService(t);
    const api = createHttpApi({ baseUrl: service.url });

    assert.deepEqual(await api.signInChannels(), ['email', 'sms']);
    assert.deepEqual(await api.startSignIn(`  ${DANA.toUpperCase()} `), { channel: 'email' });
    const code = codeFor(service.lines, DANA);
    const signedIn = await api.completeSignIn(DANA, code, 'Web browser');

    assert.match(signedIn.token, /^kilu_client_[A-Za-z0-9_-]{43}$/);
    assert.equal(signedIn.identity?.email, DANA);
    const home = await createHttpApi({ baseUrl: service.url, token: signedIn.token }).home();
    assert.equal(home.identity.id, signedIn.identity?.id);
    assert.ok(home.connections.some((connection) => connection.tenantId === HARBOR));
    assert.equal(service.lines.filter((line) => line.includes(code)).length, 1);
  });

  test('a mobile number signs in the person with that number, by text message', async (t) => {
    const service = await startTestService(t);
    const api = createHttpApi({ baseUrl: service.url });

    const phone = DANA_IDENTITY.phone;
    assert.deepEqual(await api.startSignIn(phone.replace(/ /g, '-')), { channel: 'sms' });
    const code = codeFor(service.lines, phone.replace(/[^+\d]/g, ''));
    const signedIn = await api.completeSignIn(phone, code);
    assert.equal(signedIn.identity?.email, DANA);
  });

  test('an unknown address gets a new person, connected to nothing, the same one each time', async (t) => {
    const service = await startTestService(t);
    const first = await signIn(service, 'new.client@example.org');
    const second = await signIn(service, 'New.Client@example.org');

    const home = await createHttpApi({ baseUrl: service.url, token: first }).home();
    assert.equal(home.identity.email, 'new.client@example.org');
    assert.deepEqual(home.connections, []);
    const again = await createHttpApi({ baseUrl: service.url, token: second }).home();
    assert.equal(again.identity.id, home.identity.id);
    assert.notEqual(first, second);
  });

  test('a code works once, expires, and is dropped after five wrong tries', async (t) => {
    let now = Date.parse('2026-03-02T09:00:00Z');
    const service = await startTestService(t, { now: () => now });
    const complete = (address: string, code: string) =>
      call(service.url, '/client/sign-in/complete', { json: { address, code } });
    const start = (address: string) =>
      call(service.url, '/client/sign-in/start', { json: { address } });

    await start(DANA);
    const used = codeFor(service.lines, DANA);
    assert.equal((await complete(DANA, used)).status, 200);
    assertRefused(await complete(DANA, used), 400, 'SIGN_IN_CODE_INVALID');

    await start(MARCUS);
    now += 10 * 60_000;
    assertRefused(
      await complete(MARCUS, codeFor(service.lines, MARCUS)),
      400,
      'SIGN_IN_CODE_EXPIRED',
    );

    await start('guessed@example.org');
    const right = codeFor(service.lines, 'guessed@example.org');
    for (let attempt = 1; attempt < 5; attempt += 1) {
      assertRefused(
        await complete('guessed@example.org', otherCode(right)),
        400,
        'SIGN_IN_CODE_INVALID',
      );
    }
    assertRefused(await complete('guessed@example.org', otherCode(right)), 429, 'RATE_LIMITED');
    assertRefused(await complete('guessed@example.org', right), 400, 'SIGN_IN_CODE_INVALID');
  });

  test('an address gets at most five codes in fifteen minutes', async (t) => {
    let now = Date.parse('2026-03-02T09:00:00Z');
    const service = await startTestService(t, { now: () => now });
    const start = () => call(service.url, '/client/sign-in/start', { json: { address: MARCUS } });

    for (let sent = 0; sent < 5; sent += 1) assert.equal((await start()).status, 200);
    assertRefused(await start(), 429, 'RATE_LIMITED');
    now += 15 * 60_000;
    assert.equal((await start()).status, 200);
  });

  test('malformed sign-in requests are refused with a reason', async (t) => {
    const service = await startTestService(t);
    const cases: [string, unknown, string][] = [
      ['/client/sign-in/start', { address: 'not an address' }, 'ADDRESS_INVALID'],
      ['/client/sign-in/start', { address: 'someone@localhost' }, 'ADDRESS_INVALID'],
      ['/client/sign-in/start', { address: '555-01' }, 'ADDRESS_INVALID'],
      ['/client/sign-in/start', { address: '+1 312 555 0142 ext 9' }, 'ADDRESS_INVALID'],
      ['/client/sign-in/start', { address: 42 }, 'INVALID_REQUEST'],
      ['/client/sign-in/start', {}, 'INVALID_REQUEST'],
      ['/client/sign-in/start', ['dana'], 'INVALID_REQUEST'],
      ['/client/sign-in/complete', { address: DANA, code: '12345' }, 'SIGN_IN_CODE_INVALID'],
      ['/client/sign-in/complete', { address: DANA, code: 123456 }, 'INVALID_REQUEST'],
      ['/client/sign-in/complete', { address: DANA }, 'INVALID_REQUEST'],
      [
        '/client/sign-in/complete',
        { address: DANA, code: '123456', deviceLabel: 7 },
        'INVALID_REQUEST',
      ],
    ];
    for (const [path, json, code] of cases) {
      assertRefused(await call(service.url, path, { json }), 400, code);
    }
    assert.deepEqual(service.lines, []);
  });
});

describe('sessions', () => {
  test("signing out ends that session only; signing out everywhere ends all of the person's", async (t) => {
    const service = await startTestService(t);
    const first = await signIn(service, DANA);
    const second = await signIn(service, DANA);
    const marcus = await signIn(service, MARCUS);
    const home = (token: string) => call(service.url, '/client/home', { token });

    await createHttpApi({ baseUrl: service.url, token: first }).signOutRemote();
    assertRefused(await home(first), 401, 'SESSION_REQUIRED');
    assert.equal((await home(second)).status, 200);

    const third = await signIn(service, DANA);
    await createHttpApi({ baseUrl: service.url, token: second }).signOutEverywhere();
    assertRefused(await home(second), 401, 'SESSION_REQUIRED');
    assertRefused(await home(third), 401, 'SESSION_REQUIRED');
    assert.equal((await home(marcus)).status, 200);
  });

  test('a deleted account ends its sessions, and its tokens say so', async (t) => {
    const service = await startTestService(t);
    const token = await signIn(service, DANA);
    const other = await signIn(service, DANA);
    const api = createHttpApi({ baseUrl: service.url, token });

    const closed = await api.deleteAccount('delete-0123456789abcdef0123456789abcdef');
    assert.notEqual(closed.message, '');
    assertRefused(
      await call(service.url, '/client/home', { token: other }),
      401,
      'ACCOUNT_DELETED',
    );
    await assert.rejects(api.deleteAccount('delete-0123456789abcdef0123456789abcdef'), {
      name: 'ApiError',
      status: 401,
      code: 'ACCOUNT_DELETED',
    });
  });
});
