// Links in the real program under Xvfb: deep links at launch and from a second launch, the
// desktop entry's registration, outside addresses, new windows and downloads.

import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import { mkdirSync, readdirSync, readFileSync } from 'node:fs';
import { after, before, describe, test } from 'node:test';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import {
  answerBrowserConfirmation,
  binary,
  browserConfirmations,
  launch,
  recordingBrowser,
  runOnDisplay,
  runProgram,
  sleep,
  startDisplay,
  userFolders,
} from './harness.mjs';

const here = dirname(fileURLToPath(import.meta.url));
const settings = JSON.parse(readFileSync(join(here, '../../build-settings.json'), 'utf8'));
const trustedHost = settings.partnerHosts[0];

let screen;
before(async () => {
  screen = await startDisplay();
});
after(() => screen?.stop());

const location = (app) => app.execute('return location.pathname + location.search');

// Every file name under a folder, however deep.
function filesUnder(folder) {
  const names = [];
  for (const entry of readdirSync(folder, { withFileTypes: true })) {
    const path = join(folder, entry.name);
    if (entry.isDirectory()) names.push(...filesUnder(path));
    else names.push(path);
  }
  return names;
}

describe('deep links', () => {
  test('a launch link waits for the page, which takes it once', async () => {
    const folders = userFolders();
    const app = await launch({ display: screen.display, folders, args: ['kilu-client://auth?attempt=abc'] });
    try {
      // The page's first poll took the route and followed it.
      await app.waitFor(`return location.pathname + location.search === '/auth/return?attempt=abc'`);
      const next = await app.invoke('client_pending_link');
      assert.deepEqual(next, { ok: true, value: null });
    } finally {
      await app.close();
      folders.remove();
    }
  });

  test('a second launch with a join link hands it to the running window and exits', async () => {
    const folders = userFolders();
    const app = await launch({ display: screen.display, folders });
    try {
      await app.waitFor(`return location.pathname === '/'`);
      const link = `https://${settings.appWebHost}/join?code=HARBOR-7`;
      const second = await runProgram({ display: screen.display, folders, args: [link] });
      assert.equal(second.code, 0, second.stderr);
      assert.equal(second.stderr, '');
      // Nobody is signed in, so the join screen sends the link on to sign-in, which returns to it.
      const signIn = `/?next=${encodeURIComponent('/join?code=HARBOR-7')}`;
      await app.waitFor(`return location.pathname + location.search === ${JSON.stringify(signIn)}`);

      // A link the intake refuses changes nothing.
      const refused = await runProgram({ display: screen.display, folders, args: [`http://${settings.appWebHost}/claim`] });
      assert.equal(refused.code, 0, refused.stderr);
      await sleep(1500);
      assert.equal(await location(app), signIn);
    } finally {
      await app.close();
      folders.remove();
    }
  });

  test('the installed desktop entry opens kilu-client links in the running program', async () => {
    const folders = userFolders();
    const prefix = join(folders.root, 'prefix');
    mkdirSync(prefix);
    const install = spawnSync('cmake', ['--install', dirname(binary), '--prefix', prefix], { encoding: 'utf8' });
    assert.equal(install.status, 0, install.stderr);
    const app = await launch({ display: screen.display, folders });
    try {
      await app.waitFor(`return location.pathname === '/'`);
      // The desktop's own opener finds the handler through the installed entry and starts the
      // installed program, which hands the link to the one already running.
      const opened = spawnSync('gio', ['open', 'kilu-client://auth?attempt=from-the-desktop'], {
        encoding: 'utf8',
        env: { ...process.env, ...folders.env, DISPLAY: screen.display, XDG_DATA_DIRS: join(prefix, 'share') },
        timeout: 15000,
      });
      assert.equal(opened.status, 0, opened.stderr);
      await app.waitFor(`return location.pathname + location.search === '/auth/return?attempt=from-the-desktop'`, {
        timeout: 15000,
      });
    } finally {
      await app.close();
      folders.remove();
    }
  });
});

describe('outside addresses, new windows and downloads', () => {
  let folders;
  let app;
  let browser;
  before(async () => {
    folders = userFolders();
    browser = recordingBrowser(folders);
    app = await launch({ display: screen.display, folders });
    await app.waitFor(`return location.pathname === '/'`);
  });
  after(async () => {
    await app?.close();
    folders?.remove();
  });

  // Puts a link into the page and clicks it the way a user would.
  async function clickLink(attributes) {
    await app.execute(
      `const link = document.createElement('a');
       for (const [name, value] of Object.entries(arguments[0])) link.setAttribute(name, value);
       link.id = 'test-link';
       link.textContent = 'test link';
       // Above the app's own screen, where a pointer can reach it.
       link.style.cssText = 'position:fixed;top:300px;left:300px;z-index:2147483647;padding:8px;background:#fff';
       document.getElementById('test-link')?.remove();
       document.body.prepend(link);
       return true;`,
      [attributes],
    );
    const id = await app.element(`//a[@id='test-link']`);
    await app.command('POST', `/element/${id}/click`, {});
  }

  const dialogs = (options) => browserConfirmations(screen.display, options);
  const answerDialog = (keys) => answerBrowserConfirmation(screen.display, keys);

  test('a page link to an outside address does nothing at all', async () => {
    const before = await app.execute('return location.href');
    await clickLink({ href: 'https://example.com/elsewhere' });
    await sleep(1000);
    assert.equal(await app.execute('return location.href'), before);
    assert.deepEqual(await dialogs({ timeout: 0 }), []);
    assert.deepEqual(browser.opened(), []);
  });

  test('a download link writes nothing and asks nothing', async () => {
    // A file of the app origin that the web view cannot show, so following the link reaches its
    // download decision; the other links carry a download attribute.
    const font = '/fonts/UrbanistLatin.woff2';
    const served = await app.executeAsync(
      `const [path, done] = arguments;
       fetch(path).then((response) => done([response.status, response.headers.get('Content-Type')]), (error) => done(String(error)));`,
      [font],
    );
    assert.deepEqual(served, [200, 'font/woff2'], 'the app origin serves the file');
    const before = filesUnder(folders.root);
    await clickLink({ href: font });
    await clickLink({ href: '/index.html', download: 'copy-of-the-page.html' });
    await clickLink({ href: 'data:text/plain,hello', download: 'hello.txt' });
    await app.execute(
      `const url = URL.createObjectURL(new Blob(['hello'], { type: 'application/octet-stream' }));
       const link = document.createElement('a');
       link.href = url; link.download = 'blob.bin'; document.body.append(link); link.click();
       return true;`,
    );
    await sleep(1500);
    const written = filesUnder(folders.root).filter((path) => !before.includes(path));
    const downloads = written.filter((path) => /Urbanist|copy-of-the-page|hello\.txt|blob\.bin/.test(path));
    assert.deepEqual(downloads, []);
    assert.deepEqual(await dialogs({ timeout: 0 }), []);
    assert.equal(await location(app), '/');
  });

  test('a new window to a trusted host goes straight to the browser', async () => {
    await clickLink({ href: `https://${trustedHost.toUpperCase()}/c/pay?session=1`, target: '_blank' });
    for (let waited = 0; browser.opened().length === 0; waited += 100) {
      assert.ok(waited < 10000, 'the browser was handed the address');
      await sleep(100);
    }
    assert.deepEqual(browser.opened(), [`https://${trustedHost}/c/pay?session=1`]);
    assert.deepEqual(await dialogs({ timeout: 0 }), []);
    assert.equal(await location(app), '/');
  });

  test('a new window to another site asks first, and Cancel opens nothing', async () => {
    const opened = browser.opened().length;
    await clickLink({ href: 'https://Example.com:8443/invoice', target: '_blank' });
    const [id] = await dialogs();
    assert.ok(id, 'the confirmation dialog is shown');
    const title = await runOnDisplay(screen.display, 'xdotool', ['getwindowname', id]);
    assert.equal(title.trim(), 'Open example.com:8443 in your browser?');
    // Return presses the default button, "Cancel".
    await answerDialog(['Return']);
    await sleep(500);
    assert.equal(browser.opened().length, opened);
  });

  test('client_open_url answers false for Cancel and true for Open, which hands the address on', async () => {
    const declined = app.invoke('client_open_url', { url: 'https://example.org/doc' });
    await answerDialog(['Escape']);
    assert.deepEqual(await declined, { ok: true, value: false });

    const accepted = app.invoke('client_open_url', { url: 'https://example.org/doc?x=1#part' });
    await answerDialog(['Tab', 'space']);
    assert.deepEqual(await accepted, { ok: true, value: true });
    for (let waited = 0; !browser.opened().includes('https://example.org/doc?x=1#part'); waited += 100) {
      assert.ok(waited < 10000, `the browser was handed the address: ${JSON.stringify(browser.opened())}`);
      await sleep(100);
    }

    const refused = await app.invoke('client_open_url', { url: 'http://example.org/doc' });
    assert.deepEqual(refused, { ok: false, reason: 'Kilu refused an unsafe web address.', type: 'string' });
  });
});
