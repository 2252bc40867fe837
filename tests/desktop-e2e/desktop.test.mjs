// The real program under Xvfb, driven through WebKitGTK's WebDriver.

import assert from 'node:assert/strict';
import { readdirSync, readFileSync, writeFileSync } from 'node:fs';
import { spawn } from 'node:child_process';
import { after, before, describe, test } from 'node:test';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { startDevService } from '../support/devservice.mjs';
import { eachProcess, launch, programPainting, runOnDisplay, runProgram, sleep, startDisplay, userFolders } from './harness.mjs';

const here = dirname(fileURLToPath(import.meta.url));
const settings = JSON.parse(readFileSync(join(here, '../../build-settings.json'), 'utf8'));
const apiOrigin = new URL(settings.apiBase).origin;
const expectedPolicy =
  "default-src 'self'; worker-src 'self'; script-src 'self'; style-src 'self' 'unsafe-inline'; " +
  "img-src 'self' data: blob:; font-src 'self' data:; media-src 'self' blob:; " +
  `connect-src 'self' kilu-ipc://localhost http://kilu-ipc.localhost ${apiOrigin}; ` +
  "frame-src 'self' blob:; object-src 'none'; base-uri 'self'; form-action 'none'; frame-ancestors 'none'";

let screen;
before(async () => {
  screen = await startDisplay();
});
after(() => screen?.stop());

describe('a running program', () => {
  let folders;
  let app;
  before(async () => {
    folders = userFolders();
    app = await launch({ display: screen.display, folders });
  });
  after(async () => {
    await app?.close();
    folders?.remove();
  });

  test('the desktop globals are set before page script and cannot be changed', async () => {
    const globals = await app.execute(`
      const names = ['__KILU_CLIENT_DESKTOP__', '__KILU_CLIENT_DESKTOP_VERSION__', '__KILU_CLIENT_DESKTOP_UPDATES__'];
      const descriptors = names.map((name) => Object.getOwnPropertyDescriptor(window, name));
      window.__KILU_CLIENT_DESKTOP__ = false;
      window.__KILU_CLIENT_DESKTOP_VERSION__ = '9.9.9';
      let deleted;
      try { deleted = delete window.__KILU_CLIENT_DESKTOP__; } catch { deleted = 'threw'; }
      return {
        desktop: window.__KILU_CLIENT_DESKTOP__,
        version: window.__KILU_CLIENT_DESKTOP_VERSION__,
        updates: window.__KILU_CLIENT_DESKTOP_UPDATES__,
        controls: window.__KILU_CLIENT_WINDOW_CONTROLS__,
        deleted,
        descriptors: descriptors.map((d) => [d.writable, d.enumerable, d.configurable]),
      };`);
    assert.equal(globals.desktop, true);
    assert.equal(globals.version, '0.1.6');
    assert.equal(globals.updates, true);
    assert.equal(globals.controls, true);
    assert.equal(globals.deleted, false);
    assert.deepEqual(globals.descriptors, [
      [false, false, false],
      [false, false, false],
      [false, false, false],
    ]);
  });

  test('the page draws the desktop layout with its own window controls', async () => {
    // The program opens the host page; the app starts at its sign-in screen once the saved
    // session has been read.
    await app.waitFor(`return !!document.querySelector(".klc-desktop") && document.title === 'Sign in · Kilu Rezurod'`);
    const shown = await app.execute(`return {
      marker: document.documentElement.getAttribute('data-kilu-client-desktop'),
      title: document.title,
      controls: Array.from(document.querySelectorAll('[data-clients-window-controls] button')).map((b) => b.getAttribute('aria-label')),
      group: document.querySelector('[data-clients-window-controls]')?.getAttribute('aria-label'),
      drag: !!document.querySelector('.klc-window-drag[aria-hidden="true"]'),
    };`);
    assert.equal(shown.marker, 'native');
    assert.equal(shown.group, 'Window controls');
    assert.deepEqual(shown.controls, ['Close window', 'Minimize window', 'Enter full screen']);
    assert.equal(shown.drag, true);
  });

  test('the page is served from the app origin with the exact content security policy', async () => {
    const page = await app.executeAsync(`
      const done = arguments[0];
      fetch('/index.html').then(async (response) => done({
        url: location.href,
        title: document.title,
        policy: response.headers.get('content-security-policy'),
        type: response.headers.get('content-type'),
        html: await response.text(),
      }));`);
    assert.equal(page.url, 'kilu://localhost/');
    assert.match(page.html, /<title>Kilu for Rezurod<\/title>/);
    assert.equal(page.policy, expectedPolicy);
    assert.equal(page.type, 'text/html');
    assert.match(page.html, /<noscript>You need to enable JavaScript to run this app\.<\/noscript>/);
  });

  test('a command resolves with JSON and a failure rejects with one plain string', async () => {
    assert.deepEqual(await app.invoke('window.is_fullscreen'), { ok: true, value: false });
    const listened = await app.invoke('event.listen', { event: 'window:resized' });
    assert.equal(listened.ok, true);
    assert.equal(typeof listened.value, 'number');
    assert.deepEqual(await app.invoke('event.unlisten', { event: 'window:resized', eventId: listened.value }), {
      ok: true,
      value: null,
    });

    assert.deepEqual(await app.invoke('client_store_read', {}), {
      ok: false,
      reason: 'Command client_store_read needs the argument key as a string.',
      type: 'string',
    });
    assert.deepEqual(await app.invoke('write_original_save', { sessionId: 's', bytes: [1, 256] }), {
      ok: false,
      reason: 'Command write_original_save needs the argument bytes as an array of integers from 0 to 255.',
      type: 'string',
    });
    assert.deepEqual(await app.invoke('finish_original_save', { sessionId: 's' }), {
      ok: false,
      reason: 'Original save session is no longer available.',
      type: 'string',
    });
    assert.deepEqual(await app.invoke('abort_original_save', { sessionId: 's' }), { ok: true, value: null });
    assert.deepEqual(await app.invoke('client_pending_link', {}), { ok: true, value: null });
  });

  test('the page writes, reads back and removes a value in the sealed store', async () => {
    const key = 'kilu.client.e2e';
    const value = 'séance ✓ "quoted"\n';
    assert.deepEqual(await app.invoke('client_store_read', { key }), { ok: true, value: null });
    assert.deepEqual(await app.invoke('client_store_write', { key, value }), { ok: true, value: null });
    assert.deepEqual(await app.invoke('client_store_read', { key }), { ok: true, value });
    assert.deepEqual(await app.invoke('client_store_remove', { key }), { ok: true, value: null });
    assert.deepEqual(await app.invoke('client_store_read', { key }), { ok: true, value: null });

    for (const bad of ['kilu.session', 'kilu.clientkey.slug', 'kilu.client.\t']) {
      assert.deepEqual(
        await app.invoke('client_store_write', { key: bad, value }),
        { ok: false, reason: 'Invalid client storage key.', type: 'string' },
        bad,
      );
    }

    // Only the sealed file holds the value; nothing of it is on disk in the clear.
    const store = join(folders.env.XDG_DATA_HOME, 'com.kilu.rezurod');
    assert.deepEqual(readdirSync(store).sort(), ['rezurod.lock', 'rezurod.sealed']);
    await app.invoke('client_store_write', { key, value: 'plain-text-marker' });
    assert.equal(readFileSync(join(store, 'rezurod.sealed')).includes('plain-text-marker'), false);
    assert.equal(readFileSync(join(store, 'rezurod.sealed')).subarray(0, 4).toString(), 'KLWC');
  });

  test("the app's own store goes through the native sealed store", async () => {
    const key = 'kilu.client.test-store-probe';
    await app.execute(`window.location.assign('/__test/store')`);
    await app.waitFor(`return document.querySelector('output[aria-label="Store report"]') !== null`);
    const element = async (selector) =>
      Object.values(await app.command('POST', '/element', { using: 'css selector', value: selector }))[0];
    const press = async (name) => {
      const button = await app.command('POST', '/element', {
        using: 'xpath',
        value: `//button[normalize-space()='${name}']`,
      });
      await app.command('POST', `/element/${Object.values(button)[0]}/click`, {});
    };
    const reportAfter = async (name, prefix) => {
      await press(name);
      return app.waitFor(
        `const text = document.querySelector('output[aria-label="Store report"]').textContent;
         return text.startsWith(arguments[0]) || text.startsWith('failed') ? text : null;`,
        { args: [prefix] },
      );
    };

    const value = 'from the bundle ✓';
    await app.command('POST', `/element/${await element('input')}/value`, { text: value });
    assert.equal(await reportAfter('Store', 'stored'), `stored: ${JSON.stringify(value)}`);
    // The native store holds it, and the page's own storage does not.
    assert.deepEqual(await app.invoke('client_store_read', { key }), { ok: true, value });
    assert.equal(await app.execute(`return window.localStorage.getItem(arguments[0])`, [key]), null);

    await app.invoke('client_store_write', { key, value: 'written natively' });
    assert.equal(await reportAfter('Read', 'read'), 'read: "written natively"');
    assert.equal(await reportAfter('Remove', 'removed'), 'removed: null');
    assert.deepEqual(await app.invoke('client_store_read', { key }), { ok: true, value: null });
  });

  test('commands outside the permission set are refused before they run', async () => {
    for (const command of ['window.hide', 'process.exit', 'updater.download_and_install', 'Client_Store_Read', 'no_such_command']) {
      assert.deepEqual(
        await app.invoke(command, {}),
        { ok: false, reason: `Command ${command} is not allowed in this window.`, type: 'string' },
        command,
      );
    }
    assert.equal(await app.execute('return document.visibilityState'), 'visible', 'the window is still shown');
  });

  test('the policy blocks fetches to outside origins and lets the API origin through', async () => {
    const outcome = await app.executeAsync(
      `const [apiOrigin, done] = arguments;
       const violations = [];
       document.addEventListener('securitypolicyviolation', (event) => violations.push([event.blockedURI, event.violatedDirective]));
       const attempt = (url) => fetch(url, { cache: 'no-store' }).then(() => 'loaded', (error) => String(error));
       Promise.all([attempt('https://example.com/data.json'), attempt(apiOrigin + '/v1/client/home')])
         .then(async (results) => { await new Promise((r) => setTimeout(r, 200)); done({ results, violations }); });`,
      [apiOrigin],
    );
    assert.match(outcome.results[0], /TypeError/);
    assert.deepEqual(
      outcome.violations.map(([, directive]) => directive),
      ['connect-src'],
      `only the outside fetch breaks the policy: ${JSON.stringify(outcome.violations)}`,
    );
    assert.match(outcome.violations[0][0], /^https:\/\/example\.com/);
  });

  test('the page cannot navigate away from the app origin', async () => {
    const before = await app.execute('return location.href');
    assert.match(before, /^kilu:\/\/localhost\//);
    await app.execute("location.assign('https://example.com/'); return true;");
    await sleep(500);
    assert.equal(await app.execute('return location.href'), before);
    await app.execute("location.assign('/home'); return true;");
    await app.waitFor("return location.href === 'kilu://localhost/home' && document.readyState === 'complete'");
    assert.equal(await app.execute('return window.__KILU_CLIENT_DESKTOP__'), true, 'start-up scripts run on every page');
  });
});

// Against the local development service on the port the test build's API base names.
describe('signing in', () => {
  let service;
  before(async () => {
    service = await startDevService();
  });
  after(() => service?.stop());

  const path = (app) => app.execute('return location.pathname');
  const text = (app, words) => app.element(`//*[normalize-space()=${JSON.stringify(words)}]`, { timeout: 15000 });

  // Home with the sample businesses and their unread reply; the inbox with their conversations.
  async function homeAndInbox(app) {
    await text(app, 'Harbor & Pine Home Services');
    await text(app, 'Northfield Builders');
    const messages = await app.element(`//a[@aria-label='Messages, unread replies']`, { timeout: 15000 });
    await app.command('POST', `/element/${messages}/click`, {});
    await app.waitFor(`return location.pathname === '/inbox'`);
    for (const conversation of ['Furnace replacement', 'Scheduling and billing', 'Kitchen addition']) {
      await text(app, conversation);
    }
    const home = await app.element(`//nav//a[normalize-space()='Home']`);
    await app.command('POST', `/element/${home}/click`, {});
    await app.waitFor(`return location.pathname === '/home'`);
  }
  const signedIn = (app) => app.element(`//button[@aria-label='Your account']`, { timeout: 15000 });

  test('with a one-time code, still signed in after a reload, then signed out to the sign-in screen', async () => {
    const folders = userFolders();
    const app = await launch({ display: screen.display, folders });
    try {
      const address = 'dana.whitfield@example.com';
      await app.fill('Email or mobile number', address);
      service.clearCodes();
      await app.clickButton('Send me a code');
      await app.fill('Code', await service.codeFor(address));
      await app.clickButton('Sign in');
      await signedIn(app);
      assert.equal(await path(app), '/home');
      await homeAndInbox(app);

      // A fresh page has nothing but the sealed store to restore the session from.
      await app.execute('location.reload()');
      await app.waitFor(`return document.readyState === 'complete'`);
      await signedIn(app);
      assert.equal(await path(app), '/home');
      const stored = await app.invoke('client_store_read', { key: 'kilu.client.session' });
      assert.match(stored.value, /^kilu_client_[A-Za-z0-9_-]{43}$/);

      await app.clickButton('Your account');
      await app.clickButton('Sign out');
      await app.element(`//label[normalize-space()='Email or mobile number']`);
      assert.equal(await path(app), '/');
      // The screen changes at once; the stored session is removed right after.
      for (let tries = 0; ; tries++) {
        const left = await app.invoke('client_store_read', { key: 'kilu.client.session' });
        if (left.ok && left.value === null) break;
        assert.ok(tries < 100, `the stored session is still there: ${JSON.stringify(left)}`);
        await sleep(100);
      }
    } finally {
      await app.close();
      folders.remove();
    }
  });

  test('the product preview chooser signs in as a sample person', async () => {
    const folders = userFolders();
    const app = await launch({ display: screen.display, folders });
    try {
      await app.clickButton('Explore product preview');
      await app.clickButton('Preview as Dana Whitfield');
      await signedIn(app);
      assert.equal(await path(app), '/home');
      assert.ok(await app.element(`//*[normalize-space()='Product preview · nothing is sent']`));
      await homeAndInbox(app);
    } finally {
      await app.close();
      folders.remove();
    }
  });
});

// The environment of the web content processes started for the profile under `root`.
function webProcessEnvironments(root) {
  return eachProcess((pid) => {
    if (!readFileSync(`/proc/${pid}/cmdline`, 'utf8').includes('WebKitWebProcess')) return undefined;
    const environment = readFileSync(`/proc/${pid}/environ`, 'utf8').split('\0');
    return environment.includes(`HOME=${join(root, 'home')}`) ? environment : undefined;
  });
}

describe('web content painting', () => {
  const painting = ['WEBKIT_SKIA_ENABLE_CPU_RENDERING', 'WEBKIT_DISABLE_COMPOSITING_MODE'];
  // Painted on the CPU, and composited only where a GPU can do it, unless the environment
  // chooses.
  for (const [given, expected] of [
    [{}, programPainting()],
    [
      { WEBKIT_SKIA_ENABLE_CPU_RENDERING: '0', WEBKIT_DISABLE_COMPOSITING_MODE: '0' },
      { WEBKIT_SKIA_ENABLE_CPU_RENDERING: '0', WEBKIT_DISABLE_COMPOSITING_MODE: '0' },
    ],
  ]) {
    test(`is chosen for the machine unless the environment chooses (${JSON.stringify(given)})`, async () => {
      const folders = userFolders();
      Object.assign(folders.env, given);
      const saved = Object.fromEntries(painting.map((name) => [name, process.env[name]]));
      for (const name of painting) delete process.env[name];
      const app = await launch({ display: screen.display, folders });
      try {
        const environments = webProcessEnvironments(folders.root);
        assert.ok(environments.length > 0, 'no web content process found');
        for (const environment of environments) {
          for (const name of painting) {
            const found = environment.find((entry) => entry.startsWith(`${name}=`));
            assert.equal(found, expected[name] === undefined ? undefined : `${name}=${expected[name]}`, environment.join(' '));
          }
        }
      } finally {
        for (const name of painting) if (saved[name] !== undefined) process.env[name] = saved[name];
        await app.close();
        folders.remove();
      }
    });
  }
});

describe('the main window', () => {
  test('opens at 1440 × 940 and cannot be made smaller than 1280 × 800', async () => {
    const folders = userFolders();
    const app = await launch({ display: screen.display, folders });
    try {
      const opened = await app.windowRect();
      assert.deepEqual([opened.width, opened.height], [1440, 940]);
      assert.deepEqual(await app.execute('return [innerWidth, innerHeight]'), [1440, 940]);

      const shrunk = await app.setWindowRect({ width: 900, height: 500 });
      assert.deepEqual([shrunk.width, shrunk.height], [1280, 800]);
      await app.waitFor('return innerWidth === 1280 && innerHeight === 800');

      const grown = await app.setWindowRect({ width: 1600, height: 1000 });
      assert.deepEqual([grown.width, grown.height], [1600, 1000]);
    } finally {
      await app.close();
      folders.remove();
    }
  });

  test('a second launch focuses the first window and exits', async () => {
    const folders = userFolders();
    const app = await launch({ display: screen.display, folders });
    const other = spawn('xmessage', ['-geometry', '+1500+20', 'another program'], {
      env: { ...process.env, DISPLAY: screen.display },
      stdio: 'ignore',
    });
    try {
      await app.waitFor('return document.hasFocus()');
      await sleep(300);
      const ids = (await runOnDisplay(screen.display, 'xdotool', ['search', '--sync', '--name', 'xmessage'])).trim().split('\n');
      await runOnDisplay(screen.display, 'xdotool', ['windowfocus', '--sync', ids[0]]);
      await app.waitFor('return !document.hasFocus()');

      // Without a link the running window only comes to the front.
      const second = await runProgram({ display: screen.display, folders });
      assert.equal(second.code, 0, second.stderr);
      assert.equal(second.stderr, '');
      await app.waitFor('return document.hasFocus()');
      await sleep(1500);
      assert.equal(await app.execute('return location.href'), 'kilu://localhost/', 'the first window kept its page');
    } finally {
      other.kill('SIGTERM');
      await app.close();
      folders.remove();
    }
  });
});

describe('start-up failures', () => {
  test('without a display the program says it could not start', async () => {
    const folders = userFolders();
    try {
      const run = await runProgram({ display: undefined, folders });
      assert.equal(run.code, 1);
      assert.equal(run.stderr, 'Kilu Rezurod could not start: no display is available\n');
    } finally {
      folders.remove();
    }
  });

  test('a failing set-up step ends the process with its report before any window is used', async () => {
    const folders = userFolders();
    try {
      // The application cache folder cannot be made inside a regular file.
      const blocker = join(folders.root, 'not-a-folder');
      writeFileSync(blocker, '');
      const run = await runProgram({ display: screen.display, folders, extraEnv: { XDG_CACHE_HOME: blocker } });
      assert.equal(run.code, 1);
      // The toolkit's own libraries may warn about the display before the report; the
      // program's words are the report line alone.
      const reports = run.stderr.split('\n').filter((line) => line.startsWith('Kilu Rezurod'));
      assert.deepEqual(reports, [
        `Kilu Rezurod set-up failed: The per-user folder ${blocker}/com.kilu.rezurod could not be created: Not a directory.`,
      ]);
      assert.ok(run.stderr.endsWith('Not a directory.\n'), run.stderr);
    } finally {
      folders.remove();
    }
  });
});
