// The page side of the bridge (native/platform/gtk/bridge.js), run in a context of its own with a
// fetch that holds each request open until the test ends it: how `invokeBytes` hands its bytes to
// the web view.

import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { describe, test } from 'node:test';
import { fileURLToPath } from 'node:url';
import vm from 'node:vm';

const source = readFileSync(join(dirname(fileURLToPath(import.meta.url)), '../../native/platform/gtk/bridge.js'), 'utf8');

// A fresh bridge over a fetch whose requests stay open until `end` or `fail` is called on them.
function bridge() {
  const requests = [];
  const context = {
    window: {},
    setTimeout,
    clearTimeout,
    fetch: (url, init) =>
      new Promise((resolve, reject) => {
        requests.push({
          url,
          body: init.body,
          end: () => resolve({ ok: true, text: async () => 'null' }),
          fail: () => reject(new TypeError('Load failed')),
        });
      }),
  };
  vm.runInNewContext(source, context);
  return { shell: context.window.__KILU_SHELL__, requests };
}

// Lets the promise callbacks of an ended request run.
const settle = () => new Promise((done) => setImmediate(done));

const pattern = (length, seed) => Uint8Array.from({ length }, (_, i) => (i * 7 + seed) % 256);

describe('the page side of the bridge', () => {
  test('slices in flight at once each travel in a buffer of their own, which is reused only once its request has ended', async () => {
    const { shell, requests } = bridge();
    const size = 4096;
    const whole = new Uint8Array(4 * size);
    for (let slice = 0; slice < 4; slice++) whole.set(pattern(size, slice + 1), slice * size);
    const slice = (k) => whole.subarray(k * size, (k + 1) * size);

    const answers = [0, 1, 2].map((k) => shell.invokeBytes('write_original_save', { sessionId: 's' }, slice(k)));
    const [first, second, third] = requests.map((request) => request.body);
    assert.equal(new Set([first.buffer, second.buffer, third.buffer, whole.buffer]).size, 4);
    // The web view may read a body after fetch has returned: what it reads is each slice as sent.
    assert.deepEqual([first, second, third].map((body) => [...body]), [0, 1, 2].map((k) => [...slice(k)]));

    requests[0].end();
    await answers[0];
    await settle();
    void shell.invokeBytes('write_original_save', { sessionId: 's' }, slice(3));
    assert.equal(requests[3].body, first, 'the ended request gives its buffer to the next slice');
    assert.deepEqual([...requests[3].body], [...slice(3)]);
    assert.deepEqual([...second], [...slice(1)], 'a buffer still in flight is left alone');
    assert.deepEqual([...third], [...slice(2)]);

    // A failed request has ended too.
    requests[1].fail();
    await assert.rejects(answers[1]);
    await settle();
    void shell.invokeBytes('write_original_save', { sessionId: 's' }, slice(0));
    assert.equal(requests[4].body, second);
    assert.deepEqual([...requests[4].body], [...slice(0)]);
    assert.deepEqual([...third], [...slice(2)]);
  });

  test('bytes that fill their own buffer are sent as they are, and a copy fits its slice', async () => {
    const { shell, requests } = bridge();
    const own = pattern(1000, 3);
    void shell.invokeBytes('write_original_save', { sessionId: 's' }, own);
    assert.equal(requests[0].body, own);

    const larger = pattern(3000, 5);
    const tail = larger.subarray(2500);
    void shell.invokeBytes('write_original_save', { sessionId: 's' }, tail);
    assert.notEqual(requests[1].body.buffer, larger.buffer);
    assert.equal(requests[1].body.byteLength, 500);
    assert.deepEqual([...requests[1].body], [...tail]);
    assert.equal(requests[1].url, 'kilu-ipc://localhost/write_original_save?arguments=%7B%22sessionId%22%3A%22s%22%7D');
  });
});
