// The window shell itself in the real program under Xvfb: what the bridge refuses before a
// command runs, how the window closes, and what happens when the web process dies.

import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { spawnSync } from 'node:child_process';
import { after, before, describe, test } from 'node:test';
import { isRunning, launch, sleep, startDisplay, userFolders, windowsNamed } from './harness.mjs';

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

  test('a frame of another origin cannot run a bridge command', async () => {
    // A sandboxed frame has an opaque origin ("null") and is the one foreign page the window
    // will show: the main window refuses every other origin.
    await app.execute(
      `const frame = document.createElement('iframe');
       frame.id = 'foreign';
       frame.sandbox = 'allow-scripts';
       frame.srcdoc = '<p>foreign</p>';
       document.body.appendChild(frame);
       return true;`,
    );
    const frame = await app.element("//iframe[@id='foreign']");
    await app.command('POST', '/frame', { id: { 'element-6066-11e4-a52e-4f735466cecf': frame } });
    let origin;
    let attempt;
    try {
      await app.waitFor('return document.readyState === "complete"');
      origin = await app.execute('return self.origin');
      attempt = await app.executeAsync(
        `const [done] = arguments;
         fetch('kilu-ipc://localhost/client_store_write', {
           method: 'POST',
           body: JSON.stringify({ key: 'kilu.client.e2e-foreign', value: 'written' }),
         }).then((response) => done('answered ' + response.status), (error) => done('failed: ' + error));`,
      );
    } finally {
      await app.command('POST', '/frame/parent', {});
    }
    assert.equal(origin, 'null');
    assert.ok(attempt, 'the request was made');
    assert.deepEqual(await app.invoke('client_store_read', { key: 'kilu.client.e2e-foreign' }), { ok: true, value: null });
    await app.execute(`document.getElementById('foreign').remove(); return true;`);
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

// Whether the window manager may offer to close the window, as the Motif hints GTK sets say:
// with the "all" bit the listed functions are the ones taken away, otherwise the ones offered.
function offersClose(window) {
  const run = spawnSync('xprop', ['-id', String(window), '_MOTIF_WM_HINTS'], { env: { ...process.env, DISPLAY: screen.display } });
  const text = run.stdout.toString();
  const values = text.includes('=') ? text.split('=')[1].split(',').map((n) => Number(n.trim())) : [];
  if (values.length === 0 || !(values[0] & 1)) return true;
  const functions = values[1];
  const close = 0x20;
  return functions & 1 ? !(functions & close) : !!(functions & close);
}

describe('the window', () => {
  test('the window manager may close it, through the same close as the page', async () => {
    const folders = userFolders();
    const app = await launch({ display: screen.display, folders });
    try {
      const window = await mainWindow();
      assert.ok(offersClose(window), 'the window manager may close the window');
      sendDeleteWindow(window);
      for (let waited = 0; isRunning(app.pid); waited += 100) {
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
      const program = app.pid;
      const window = await mainWindow();
      const webProcesses = () =>
        readFileSync(`/proc/${program}/task/${program}/children`, 'utf8')
          .split(' ')
          .filter(Boolean)
          .map(Number)
          .filter((pid) => {
            try {
              return readFileSync(`/proc/${pid}/cmdline`, 'utf8').includes('WebKitWebProcess');
            } catch {
              return false;
            }
          });
      const killed = webProcesses();
      assert.ok(killed.length > 0, 'a web process runs');
      for (const pid of killed) process.kill(pid, 'SIGKILL');

      // The driver's session ends with the page it drove, so the program is watched from
      // outside: a web process starts only for a page being loaded, and a new one serving the
      // window is the page loading again.
      let fresh = [];
      for (let waited = 0; fresh.length === 0; waited += 200) {
        assert.ok(waited < 30000, 'a new web process serves the window');
        await sleep(200);
        fresh = webProcesses().filter((pid) => !killed.includes(pid));
      }
      await sleep(2000);
      assert.deepEqual(webProcesses(), fresh, 'the new web process keeps running');
      assert.deepEqual(await windowsNamed(screen.display, '^Kilu Rezurod$'), [window], 'the window is still shown');
      assert.ok(isRunning(program), 'the program still runs');
    } finally {
      await app.close();
      folders.remove();
    }
  });
});
