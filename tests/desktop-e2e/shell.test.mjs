// The window shell itself in the real program under Xvfb: what the bridge refuses before a
// command runs, how the window closes, and what happens when the web process dies.

import assert from 'node:assert/strict';
import { readdirSync, readFileSync } from 'node:fs';
import { spawnSync } from 'node:child_process';
import { after, before, describe, test } from 'node:test';
import { launch, programPids, sleep, startDisplay, userFolders, windowsNamed } from './harness.mjs';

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
    assert.deepEqual(await app.invoke('client_store_write', { key: 'kilu.client.e2e-large', value }), { ok: true, value: null });
    const read = await app.executeAsync(
      `const [done] = arguments;
       window.__KILU_SHELL__.invoke('client_store_read', { key: 'kilu.client.e2e-large' }).then((value) => done(value.length));`,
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
    assert.deepEqual(await app.invoke('client_store_read', { key: 'kilu.client.e2e-absent' }), { ok: true, value: null });
  });
});

// The X window of the program's main window.
async function mainWindow() {
  const [window] = await windowsNamed(screen.display, '^Kilu Rezurod$', { timeout: 10000 });
  assert.ok(window, 'the main window is shown');
  return window;
}

// Sends the window manager's close request (WM_DELETE_WINDOW), as a title bar's close button,
// Alt+F4 or a task bar would; under Xvfb there is no window manager to do it.
function sendDeleteWindow(window) {
  const script = `
import ctypes, sys
x = ctypes.CDLL('libX11.so.6')
x.XOpenDisplay.restype = ctypes.c_void_p
x.XOpenDisplay.argtypes = [ctypes.c_char_p]
x.XInternAtom.restype = ctypes.c_ulong
x.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
x.XSendEvent.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_long, ctypes.c_void_p]
x.XFlush.argtypes = [ctypes.c_void_p]
x.XCloseDisplay.argtypes = [ctypes.c_void_p]
class ClientMessage(ctypes.Structure):
    _fields_ = [('type', ctypes.c_int), ('serial', ctypes.c_ulong), ('send_event', ctypes.c_int), ('display', ctypes.c_void_p),
                ('window', ctypes.c_ulong), ('message_type', ctypes.c_ulong), ('format', ctypes.c_int), ('data', ctypes.c_long * 5)]
class Event(ctypes.Union):
    _fields_ = [('client', ClientMessage), ('pad', ctypes.c_long * 24)]
display = x.XOpenDisplay(None)
window = int(sys.argv[1])
event = Event()
event.client.type = 33
event.client.window = window
event.client.message_type = x.XInternAtom(display, b'WM_PROTOCOLS', 0)
event.client.format = 32
event.client.data[0] = x.XInternAtom(display, b'WM_DELETE_WINDOW', 0)
event.client.data[1] = 0
assert x.XSendEvent(display, window, 0, 0, ctypes.byref(event)) != 0
x.XFlush(display)
x.XCloseDisplay(display)
`;
  const run = spawnSync('python3', ['-c', script, String(window)], { env: { ...process.env, DISPLAY: screen.display } });
  assert.equal(run.status, 0, run.stderr.toString());
}

describe('the window', () => {
  test('the window manager may close it, through the same close as the page', async () => {
    const folders = userFolders();
    const app = await launch({ display: screen.display, folders });
    try {
      sendDeleteWindow(await mainWindow());
      for (let waited = 0; programPids().length > 0; waited += 100) {
        assert.ok(waited < 15000, 'the program ended after the close request');
        await sleep(100);
      }
    } finally {
      await app.close();
      folders.remove();
    }
  });

  test('a web process that dies is replaced by a reloaded page', async () => {
    const folders = userFolders();
    const app = await launch({ display: screen.display, folders });
    try {
      await app.execute('window.__beforeCrash = true; return true;');
      const [program] = programPids();
      const children = (pid) =>
        readFileSync(`/proc/${pid}/task/${pid}/children`, 'utf8').split(' ').filter(Boolean).map(Number);
      const webProcesses = children(program).filter((pid) => {
        try {
          return readFileSync(`/proc/${pid}/cmdline`, 'utf8').includes('WebKitWebProcess');
        } catch {
          return false;
        }
      });
      assert.ok(webProcesses.length > 0, 'a web process runs');
      for (const pid of webProcesses) process.kill(pid, 'SIGKILL');

      const deadline = Date.now() + 20000;
      let state;
      for (;;) {
        state = await app
          .execute('return { ready: document.readyState, root: !!document.querySelector("#root *"), before: window.__beforeCrash === true }')
          .catch((error) => ({ error: String(error) }));
        if (state.ready === 'complete' && state.root) break;
        assert.ok(Date.now() < deadline, `the page came back: ${JSON.stringify(state)}`);
        await sleep(200);
      }
      assert.equal(state.before, false, 'a new document');
      assert.deepEqual(await app.invoke('client_store_read', { key: 'kilu.client.e2e-absent' }), { ok: true, value: null });
      assert.ok(readdirSync('/proc').includes(String(program)), 'the program still runs');
    } finally {
      await app.close();
      folders.remove();
    }
  });
});
