import assert from 'node:assert/strict';
import { chmod, writeFile } from 'node:fs/promises';
import { networkInterfaces } from 'node:os';
import { join } from 'node:path';
import { describe, test, type TestContext } from 'node:test';
import { gunzipSync } from 'node:zlib';
import { startDevService } from '../src/service';
import { UpdateSetupError, platformOfArch, type UpdateOptions } from '../src/updates';
import { assertRefused, call, startTestService, type Answer, type TestService } from './helpers';
import { keyPair, programFile, testFolder, trustedCommentOf, verify } from './minisign';

const PLATFORM = 'linux-x86_64';

interface Feed {
  readonly version: string;
  readonly platform: string;
  readonly url: string;
  readonly size: number;
  readonly signature: string;
}

interface Published {
  readonly version: string;
  readonly size: number;
  readonly url: string;
}

/** The service's own address, without /v1. */
const originOf = (service: TestService): string => service.url.replace(/\/v1$/, '');

/** What the feed answers the program at this version and platform. */
async function askFeed(
  service: TestService,
  version = '1.0.0',
  platform = PLATFORM,
): Promise<Response> {
  const query = new URLSearchParams({ version, platform });
  return fetch(`${originOf(service)}/rezurod-updates?${query}`);
}

async function offered(service: TestService, version?: string): Promise<Feed> {
  const answer = await askFeed(service, version);
  assert.equal(answer.status, 200);
  assert.equal(answer.headers.get('content-type'), 'application/json');
  return (await answer.json()) as Feed;
}

async function download(url: string): Promise<{ response: Response; bytes: Buffer }> {
  const response = await fetch(url);
  return { response, bytes: Buffer.from(await response.arrayBuffer()) };
}

/** A test control of the service, by path after /test-control/. */
function control(
  service: TestService,
  action: string,
  options: { json?: unknown; method?: string; headers?: Record<string, string> } = {},
): Promise<Answer> {
  return call(originOf(service), `/test-control/${action}`, options);
}

function bodyOf<T>(answer: Answer): T {
  assert.equal(answer.status, 200, JSON.stringify(answer.body));
  return answer.body as T;
}

async function packageRequests(service: TestService): Promise<number> {
  return bodyOf<{ packageRequests: number }>(await control(service, 'updates/package-requests'))
    .packageRequests;
}

/** A service with the test controls on, signing with a new key pair, for the platform above. */
async function signingService(t: TestContext, updates: Omit<UpdateOptions, 'secretKeyFile'> = {}) {
  const keys = await keyPair(t);
  const service = await startTestService(t, {
    testControls: true,
    updates: { platform: PLATFORM, secretKeyFile: keys.secretKey, ...updates },
  });
  return { service, keys };
}

describe('the update feed', { timeout: 30_000 }, () => {
  test('answers 204 when nothing is published for the asker platform', async (t) => {
    const keys = await keyPair(t);
    const program = await programFile(t);
    const cases: { readonly name: string; readonly updates?: UpdateOptions; platform: string }[] = [
      { name: 'no key', platform: PLATFORM },
      {
        name: 'a key, nothing offered',
        updates: { secretKeyFile: keys.secretKey },
        platform: PLATFORM,
      },
      {
        name: 'offered for another platform',
        updates: {
          secretKeyFile: keys.secretKey,
          platform: 'linux-aarch64',
          offer: { version: '1.4.0', executable: program.path },
        },
        platform: PLATFORM,
      },
    ];
    for (const { name, updates, platform } of cases) {
      const service = await startTestService(t, updates === undefined ? {} : { updates });
      const answer = await askFeed(service, '1.0.0', platform);
      assert.equal(answer.status, 204, name);
      assert.equal(await answer.text(), '', name);
    }
  });

  test('the default platform is the machine Linux architecture as the program names it', () => {
    assert.equal(platformOfArch('x64'), 'linux-x86_64');
    assert.equal(platformOfArch('arm64'), 'linux-aarch64');
  });

  test('an offered update names its version, platform, own package address, size and signature', async (t) => {
    const program = await programFile(t);
    const { service, keys } = await signingService(t, {
      offer: { version: '1.4.0', executable: program.path },
    });
    // The feed answers what is published even to a program that is already newer.
    const feed = await offered(service, '9.0.0');
    assert.deepEqual(Object.keys(feed).sort(), ['platform', 'signature', 'size', 'url', 'version']);
    assert.equal(feed.version, '1.4.0');
    assert.equal(feed.platform, PLATFORM);
    assert.match(feed.url, /^http:\/\/127\.0\.0\.1:\d+\/rezurod-updates\/packages\/[^/]+$/);
    assert.ok(feed.url.startsWith(`${originOf(service)}/`));
    assert.deepEqual(service.service.offeredUpdate(), feed);

    const { response, bytes } = await download(feed.url);
    assert.equal(response.status, 200);
    assert.equal(response.headers.get('content-type'), 'application/gzip');
    assert.equal(response.headers.get('content-length'), String(feed.size));
    assert.equal(bytes.byteLength, feed.size);
    assert.deepEqual(gunzipSync(bytes), program.bytes);

    const verified = await verify(t, keys.publicKey, bytes, feed.signature);
    assert.equal(verified.code, 0, verified.stderr);
    assert.match(verified.stdout, /^Trusted comment: kilu-clients-desktop 1\.4\.0 linux-x86_64$/m);
    assert.equal(trustedCommentOf(feed.signature), 'kilu-clients-desktop 1.4.0 linux-x86_64');
    // A prehashed signature: its algorithm bytes are "ED", the form the program checks.
    const signatureLine = feed.signature.split('\n')[1] ?? '';
    assert.equal(Buffer.from(signatureLine, 'base64').toString('latin1', 0, 2), 'ED');
    // The same package with one byte changed does not verify.
    const changed = Buffer.from(bytes);
    changed[changed.byteLength - 1] = (changed[changed.byteLength - 1] ?? 0) ^ 1;
    assert.notEqual((await verify(t, keys.publicKey, changed, feed.signature)).code, 0);
  });

  test('package addresses answer only the published name, and every request is counted', async (t) => {
    const program = await programFile(t);
    const { service } = await signingService(t, {
      offer: { version: '1.4.0', executable: program.path },
    });
    const feed = await offered(service);
    const packages = `${originOf(service)}/rezurod-updates/packages/`;
    assert.equal(await packageRequests(service), 0);
    assert.equal((await download(feed.url)).response.status, 200);
    for (const name of ['kilu-clients-desktop-1.4.1-linux-x86_64.gz', '..%2Fupdate.key', '']) {
      const answer = await call(packages.slice(0, -1), `/${name}`);
      assertRefused(answer, 404, 'NOT_FOUND');
    }
    assert.equal(await packageRequests(service), 4);
    assert.equal((await fetch(feed.url, { method: 'POST' })).status, 405);
    assert.equal(await packageRequests(service), 5);
    // Asking the feed is not a package request.
    await offered(service);
    assert.equal(await packageRequests(service), 5);
  });

  test('the feed needs the asker version and platform and takes only GET', async (t) => {
    const service = await startTestService(t);
    const feed = `${originOf(service)}/rezurod-updates`;
    assertRefused(await call(feed, '?platform=linux-x86_64'), 400, 'INVALID_REQUEST');
    assertRefused(await call(feed, '?version=1.0.0'), 400, 'INVALID_REQUEST');
    const posted = await call(feed, '?version=1.0.0&platform=linux-x86_64', { json: {} });
    assertRefused(posted, 405, 'METHOD_NOT_ALLOWED');
    assert.equal(posted.headers.get('allow'), 'GET');
    assertRefused(await call(feed, '/elsewhere'), 404, 'NOT_FOUND');
  });
});

describe('the update options', { timeout: 30_000 }, () => {
  test('a key, executable or platform the service cannot use stops the start-up with a clear message', async (t) => {
    const keys = await keyPair(t);
    const locked = await keyPair(t, 'a password');
    const program = await programFile(t);
    const folder = await testFolder(t);
    const plain = join(folder, 'plain');
    await writeFile(plain, 'not a program');
    await chmod(plain, 0o644);
    const notAKey = join(folder, 'not-a-key');
    await writeFile(notAKey, 'untrusted comment: hello\nnot base64 at all\n');
    const offer = (version: string, executable = program.path) => ({
      secretKeyFile: keys.secretKey,
      offer: { version, executable },
    });
    const cases: [UpdateOptions, RegExp][] = [
      [offer('1.2'), /"1\.2" is not a version x\.y\.z/],
      [offer('01.2.3'), /"01\.2\.3" is not a version x\.y\.z/],
      [offer('v1.2.3'), /"v1\.2\.3" is not a version x\.y\.z/],
      [offer('1.2.3-beta'), /"1\.2\.3-beta" is not a version x\.y\.z/],
      [offer('1.2.3', join(folder, 'missing')), /^--offer-update: there is no file at .*missing$/],
      [offer('1.2.3', folder), /^--offer-update: there is no file at /],
      [offer('1.2.3', plain), /^--offer-update: .*plain is not executable$/],
      [{ offer: { version: '1.2.3', executable: program.path } }, /needs --update-key/],
      [{ secretKeyFile: join(folder, 'missing.key') }, /no readable key file at .*missing\.key$/],
      [{ secretKeyFile: notAKey }, /not-a-key is not a minisign secret key$/],
      [{ secretKeyFile: keys.publicKey }, /update\.pub is not a minisign secret key$/],
      [{ secretKeyFile: locked.secretKey }, /has a password; make one without \(minisign -G -W\)$/],
      [{ platform: 'Linux x86' }, /"Linux x86" is not a platform tag/],
    ];
    for (const [updates, message] of cases) {
      await assert.rejects(
        startDevService({ host: '127.0.0.1', port: 0, log: () => undefined, updates }),
        (error: unknown) => error instanceof UpdateSetupError && message.test(error.message),
        message.source,
      );
    }
  });
});

describe('the update test controls', { timeout: 60_000 }, () => {
  test('publish each variant, replacing what was published', async (t) => {
    const program = await programFile(t);
    const { service, keys } = await signingService(t, {
      offer: { version: '1.4.0', executable: program.path },
    });
    const publish = async (variant: string, version: string): Promise<Published> => {
      const published = bodyOf<Published>(
        await control(service, 'updates', {
          json: { variant, version, executable: program.path },
        }),
      );
      assert.deepEqual(Object.keys(published).sort(), ['size', 'url', 'version']);
      const feed = await offered(service);
      assert.deepEqual(published, { version: feed.version, size: feed.size, url: feed.url });
      assert.equal(feed.version, version);
      return published;
    };
    const startUp = await offered(service);

    // Good: signed with the service's key for its version; the start-up offer is gone.
    const good = await publish('good', '1.5.0');
    assert.equal((await download(startUp.url)).response.status, 404);
    const goodFeed = await offered(service);
    const goodPackage = (await download(good.url)).bytes;
    assert.deepEqual(gunzipSync(goodPackage), program.bytes);
    assert.equal((await verify(t, keys.publicKey, goodPackage, goodFeed.signature)).code, 0);
    assert.equal(trustedCommentOf(goodFeed.signature), 'kilu-clients-desktop 1.5.0 linux-x86_64');

    // Another key: a well-formed signature that the service's public key does not verify.
    await publish('other-key', '1.5.0');
    const otherKey = await offered(service);
    const otherPackage = (await download(otherKey.url)).bytes;
    assert.deepEqual(gunzipSync(otherPackage), program.bytes);
    const refused = await verify(t, keys.publicKey, otherPackage, otherKey.signature);
    assert.notEqual(refused.code, 0);
    assert.match(refused.stderr, /key id/i);
    assert.equal(trustedCommentOf(otherKey.signature), 'kilu-clients-desktop 1.5.0 linux-x86_64');

    // Another version: the right key, but the comment names the next patch version.
    await publish('other-version', '1.5.0');
    const otherVersion = await offered(service);
    const otherVersionPackage = (await download(otherVersion.url)).bytes;
    const verified = await verify(t, keys.publicKey, otherVersionPackage, otherVersion.signature);
    assert.equal(verified.code, 0, verified.stderr);
    assert.equal(
      trustedCommentOf(otherVersion.signature),
      'kilu-clients-desktop 1.5.1 linux-x86_64',
    );

    // Cut: the feed's size is the whole package, whose signature is good; the address answers
    // the first half, with a length to match.
    const cut = await publish('cut', '1.5.0');
    const cutFeed = await offered(service);
    assert.equal(cut.size, goodPackage.byteLength);
    const { response, bytes: half } = await download(cut.url);
    assert.equal(response.status, 200);
    assert.equal(response.headers.get('content-length'), String(Math.floor(cut.size / 2)));
    assert.deepEqual(half, goodPackage.subarray(0, Math.floor(cut.size / 2)));
    assert.equal((await verify(t, keys.publicKey, goodPackage, cutFeed.signature)).code, 0);
    assert.notEqual((await verify(t, keys.publicKey, half, cutFeed.signature)).code, 0);

    // Lower: as good, for the older version the test asks for.
    const lower = await publish('lower', '0.9.0');
    const lowerFeed = await offered(service, '1.0.0');
    const lowerPackage = (await download(lower.url)).bytes;
    assert.equal((await verify(t, keys.publicKey, lowerPackage, lowerFeed.signature)).code, 0);
    assert.equal(trustedCommentOf(lowerFeed.signature), 'kilu-clients-desktop 0.9.0 linux-x86_64');
    assert.equal((await download(good.url)).response.status, 404);

    // Withdrawn: the feed offers nothing and the package is gone.
    const deleted = await control(service, 'updates', { method: 'DELETE' });
    assert.deepEqual(bodyOf(deleted), { published: false });
    assert.equal((await askFeed(service)).status, 204);
    assert.equal((await download(lower.url)).response.status, 404);
    assert.equal(service.service.offeredUpdate(), undefined);
  });

  test('refuse what they cannot publish', async (t) => {
    const program = await programFile(t);
    const folder = await testFolder(t);
    const plain = join(folder, 'not-executable');
    await writeFile(plain, 'data');
    await chmod(plain, 0o644);
    const { service } = await signingService(t);
    const good = { variant: 'good', version: '1.5.0', executable: program.path };
    for (const [what, json] of [
      ['an unknown variant', { ...good, variant: 'broken' }],
      ['a version with two numbers', { ...good, version: '1.5' }],
      ['a version with a leading zero', { ...good, version: '1.05.0' }],
      ['a version with a suffix', { ...good, version: '1.5.0-beta' }],
      ['a relative path', { ...good, executable: 'kilu-clients-desktop' }],
      ['a missing file', { ...good, executable: join(folder, 'missing') }],
      ['a folder', { ...good, executable: folder }],
      ['a file that is not executable', { ...good, executable: plain }],
      ['no executable', { variant: 'good', version: '1.5.0' }],
    ] as const) {
      assertRefused(await control(service, 'updates', { json }), 400, 'INVALID_REQUEST');
      assert.equal((await askFeed(service)).status, 204, what);
    }

    // Without a key the service cannot sign, whatever the variant.
    const unsigned = await startTestService(t, { testControls: true });
    for (const variant of ['good', 'other-key']) {
      const answer = await control(unsigned, 'updates', { json: { ...good, variant } });
      assertRefused(answer, 409, 'NO_UPDATE_KEY');
    }
  });

  test('are not there without --test-controls, and refuse pages', async (t) => {
    const program = await programFile(t);
    const keys = await keyPair(t);
    const publish = { json: { variant: 'good', version: '1.5.0', executable: program.path } };
    const off = await startTestService(t, { updates: { secretKeyFile: keys.secretKey } });
    assertRefused(await control(off, 'updates', publish), 404, 'NOT_FOUND');
    assertRefused(await control(off, 'updates/package-requests'), 404, 'NOT_FOUND');
    assertRefused(await control(off, 'updates', { method: 'DELETE' }), 404, 'NOT_FOUND');

    const { service: on } = await signingService(t);
    const page = { Origin: 'http://127.0.0.1:5173' };
    assertRefused(await control(on, 'updates', { ...publish, headers: page }), 403, 'FORBIDDEN');
    assertRefused(
      await control(on, 'updates/package-requests', { headers: page }),
      403,
      'FORBIDDEN',
    );
    assertRefused(
      await control(on, 'updates', { method: 'DELETE', headers: page }),
      403,
      'FORBIDDEN',
    );
    assert.equal((await askFeed(on)).status, 204);
  });

  test('refuse a caller from another machine', async (t) => {
    const address = Object.values(networkInterfaces())
      .flat()
      .find((entry) => entry !== undefined && entry.family === 'IPv4' && !entry.internal)?.address;
    if (address === undefined) {
      t.skip('this machine has no address other than loopback');
      return;
    }
    const program = await programFile(t);
    const keys = await keyPair(t);
    const service = await startDevService({
      testControls: true,
      host: '0.0.0.0',
      port: 0,
      log: () => undefined,
      updates: { secretKeyFile: keys.secretKey },
    });
    t.after(() => service.close());
    const port = new URL(service.url).port;
    const publish = { json: { variant: 'good', version: '1.5.0', executable: program.path } };
    for (const [path, options] of [
      ['/test-control/updates', publish],
      ['/test-control/updates/package-requests', {}],
      ['/test-control/updates', { method: 'DELETE' }],
    ] as const) {
      assertRefused(await call(`http://${address}:${port}`, path, options), 403, 'FORBIDDEN');
    }
    assert.equal(service.offeredUpdate(), undefined);
    const local = await call(`http://127.0.0.1:${port}`, '/test-control/updates', publish);
    assert.equal(local.status, 200, JSON.stringify(local.body));
  });
});
