// The window shell itself in the real program under Xvfb: what the bridge refuses before a
// command runs.

import assert from 'node:assert/strict';
import { after, before, describe, test } from 'node:test';
import { launch, startDisplay, userFolders } from './harness.mjs';

const MiB = 1_048_576;

let screen;
before(async () => {
  screen = await startDisplay();
});
after(() => screen?.stop());

// Posts a raw body to the bridge from the page and answers { status, text } or { failed }.
function post(app, path, body) {
  return app.executeAsync(
    `const [path, body, done] = arguments;
     const bytes = typeof body === 'string' ? body : new Uint8Array(body);
     fetch('kilu-ipc://localhost/' + path, { method: 'POST', body: bytes, cache: 'no-store' })
       .then(async (response) => done({ status: response.status, text: await response.text() }), (error) => done({ failed: String(error) }));`,
    [path, body],
  );
}

describe('the bridge', () => {
  let app;
  let folders;
  before(async () => {
    folders = userFolders();
    app = await launch({ display: screen.display, folders });
  });
  after(async () => {
    await app?.close();
    folders?.remove();
  });

  test('a body past the largest legitimate one is refused before it is parsed', async () => {
    const refused = await app.executeAsync(
      `const [size, done] = arguments;
       window.__KILU_SHELL__.invokeBytes('write_original_save', { sessionId: '0'.repeat(32) }, new Uint8Array(size))
         .then((value) => done({ ok: true, value }), (reason) => done({ ok: false, reason: String(reason) }));`,
      [17 * MiB],
    );
    assert.equal(refused.ok, false);
    assert.match(refused.reason, /^The command's arguments are larger than the \d+ bytes the desktop bridge takes\.$/);
    // A store value may fill the whole store, so a body of several mebibytes is still taken.
    const value = 'v'.repeat(3 * MiB);
    assert.deepEqual(await app.invoke('client_store_write', { key: 'large', value }), { ok: true, value: null });
    const read = await app.executeAsync(
      `const [done] = arguments;
       window.__KILU_SHELL__.invoke('client_store_read', { key: 'large' }).then((value) => done(value.length));`,
    );
    assert.equal(read, value.length);
  });

  test('arguments that are not a JSON object are answered with an error and the program carries on', async () => {
    const notObject = 'Command client_store_read received arguments that are not a JSON object.';
    const cases = [
      ['client_store_read', '{', notObject],
      ['client_store_read', '[1]', notObject],
      ['client_store_read', '{"key": "\\ud800"}', notObject],
      ['client_store_read', [0x7b, 0x22, 0x6b, 0x22, 0x3a, 0x22, 0xff, 0xfe, 0x22, 0x7d], notObject],
      ['client_store_read', '['.repeat(200000) + ']'.repeat(200000), notObject],
      ['client_store_read?arguments=%7B', '', notObject],
      ['client_store_read?other=1', '', 'Command client_store_read received a query that is not its arguments.'],
    ];
    for (const [path, body, message] of cases) {
      assert.deepEqual(await post(app, path, body), { status: 400, text: message }, `${path} ${String(body).slice(0, 20)}`);
    }
    assert.deepEqual(await app.invoke('client_store_read', { key: 'absent' }), { ok: true, value: null });
  });
});
