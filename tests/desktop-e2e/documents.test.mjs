// Shared documents in the real program under Xvfb against the local development service: the
// sample client Dana saves an original through the save dialog, answered with the keyboard;
// a name already taken is refused with a sentence and the file left as it was; a dismissed
// dialog writes nothing; a PDF found under Files is read page by page with its text; and a PDF
// steps aside while another window has the focus, keeping its page and the screen its scroll.

import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { existsSync, readFileSync, readdirSync, statSync } from 'node:fs';
import { after, before, describe, test } from 'node:test';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { launch, runOnDisplay, sleep, startDisplay, userFolders, windowsNamed } from './harness.mjs';
import { startDevService } from '../support/devservice.mjs';

const here = dirname(fileURLToPath(import.meta.url));
const HARBOR = 'a3c1e7d2-5b84-4f6a-9d20-7e1f3b5c8a46';
const PHOTO = 'document-2042-thermostat-wiring-photo';
const SIZING = 'document-2041-furnace-sizing-report';
const EXISTS = 'A file with this name is already there. Choose another name or folder.';
const BEHIND = 'Bring Kilu Rezurod to the front to read this PDF.';

/** The bytes the development service serves as this document's original. */
function servedOriginal(documentId) {
  const base64 = execFileSync(
    process.execPath,
    [
      '--import',
      'tsx',
      '-e',
      `import('./src/originals.ts').then((m) => process.stdout.write(Buffer.from(m.sampleOriginal(${JSON.stringify(documentId)}).bytes).toString('base64')))`,
    ],
    { cwd: join(here, '../../devservice'), encoding: 'utf8' },
  );
  return Buffer.from(base64, 'base64');
}

let screen;
let service;
before(async () => {
  screen = await startDisplay();
  service = await startDevService();
});
after(() => {
  service?.stop();
  screen?.stop();
});

const quoted = (words) => JSON.stringify(words);
const go = (app, path) =>
  app.execute(
    `history.pushState(null, '', arguments[0]); dispatchEvent(new PopStateEvent('popstate')); return true;`,
    [path],
  );

async function signIn(app) {
  const address = 'dana.whitfield@example.com';
  await app.fill('Email or mobile number', address);
  service.clearCodes();
  await app.clickButton('Send me a code');
  await app.fill('Code', await service.codeFor(address));
  await app.clickButton('Sign in');
  await app.waitFor(`return location.pathname === '/home'`, { timeout: 15000 });
}

/** The save dialog, once shown, with the focus moved to it. */
async function saveDialog() {
  const [dialog] = await windowsNamed(screen.display, '^Save original$', { timeout: 15000 });
  assert.ok(dialog, 'the save dialog is shown');
  await runOnDisplay(screen.display, 'xdotool', ['windowfocus', '--sync', dialog]);
  await sleep(200);
  return dialog;
}

async function answerWithPath(path) {
  await saveDialog();
  await runOnDisplay(screen.display, 'xdotool', ['key', '--clearmodifiers', 'ctrl+a']);
  await runOnDisplay(screen.display, 'xdotool', ['type', '--delay', '5', path]);
  await sleep(200);
  await runOnDisplay(screen.display, 'xdotool', ['key', '--clearmodifiers', 'Return']);
}

async function waitUntilGone(display) {
  const deadline = Date.now() + 15000;
  while (Date.now() < deadline) {
    const open = await windowsNamed(display, '^Save original$', { timeout: 200 }).catch(() => []);
    if (open.length === 0) return;
    await sleep(100);
  }
  throw new Error('the save dialog stayed open');
}

describe('shared documents in the program', () => {
  test('Download original saves the served bytes; a taken name and a dismissed dialog write nothing', async () => {
    const folders = userFolders();
    const app = await launch({ display: screen.display, folders });
    try {
      await signIn(app);
      await go(app, `/b/${HARBOR}/document/${PHOTO}`);
      await app.element(`//img[starts-with(@src, 'blob:')]`, { timeout: 15000 });
      const target = join(folders.root, 'Saved wiring photo.png');
      const expected = servedOriginal(PHOTO);

      await app.clickButton('Download original');
      await answerWithPath(target);
      await app.waitFor(
        `return [...document.querySelectorAll('button')].some((b) => b.textContent === 'Download original' && !b.disabled)`,
        { timeout: 15000 },
      );
      assert.ok(readFileSync(target).equals(expected), 'the saved file is the served original');
      const placed = statSync(target).mtimeMs;

      // The same name again: the native save never replaces a file, and the page says why.
      await app.clickButton('Download original');
      await answerWithPath(target);
      await app.element(`//*[normalize-space()=${quoted(EXISTS)}]`, { timeout: 15000 });
      assert.ok(readFileSync(target).equals(expected));
      assert.equal(statSync(target).mtimeMs, placed);

      // Escape closes the dialog: nothing is written and nothing is reported.
      const before = readdirSync(folders.root).sort();
      await app.clickButton('Try again');
      await saveDialog();
      await runOnDisplay(screen.display, 'xdotool', ['key', '--clearmodifiers', 'Escape']);
      await waitUntilGone(screen.display);
      await app.waitFor(
        `return [...document.querySelectorAll('button')].some((b) => b.textContent === 'Download original' && !b.disabled)`,
        { timeout: 15000 },
      );
      assert.deepEqual(readdirSync(folders.root).sort(), before);
      assert.equal(
        await app.execute(`return document.body.innerText.includes(arguments[0])`, [EXISTS]),
        false,
        'a dismissed dialog clears the earlier refusal and reports nothing',
      );
    } finally {
      await app.close();
      folders.remove();
    }
  });

  test('from Files to a PDF original read page by page in the reader frame', async () => {
    const folders = userFolders();
    const app = await launch({ display: screen.display, folders });
    try {
      await signIn(app);
      await go(app, `/b/${HARBOR}?s=document`);
      const link = await app.element(`//a[contains(normalize-space(), 'Furnace sizing report')]`, {
        timeout: 15000,
      });
      await app.command('POST', `/element/${link}/click`, {});
      await app.waitFor(`return location.pathname === arguments[0]`, {
        args: [`/b/${HARBOR}/document/${SIZING}`],
        timeout: 15000,
      });
      const framed = `//iframe[@title='PDF: Furnace sizing report.pdf']`;
      await app.element(framed, { timeout: 15000 });
      // Into the reader's own document, as a person's clicks reach it.
      const frame = await app.command('POST', '/element', { using: 'xpath', value: framed });
      await app.command('POST', '/frame', { id: frame });
      try {
        const page = (words) =>
          app.waitFor(`return document.getElementById('pdf-page')?.textContent === arguments[0]`, {
            args: [words],
            timeout: 30000,
          });
        await page('Page 1 of 3');
        await app.clickButton('Next PDF page');
        await page('Page 2 of 3');
        const summary = await app.element(`//details[@id='pdf-text']/summary`, { timeout: 15000 });
        // Scrolled into view by hand, as a person would: the driver does not scroll the page
        // around a frame of another origin (the sandboxed reader's) to reach into it.
        await app.execute(`document.querySelector('#pdf-text summary').scrollIntoView(); return true;`);
        await app.command('POST', '/frame/parent', {});
        await app.execute(`document.querySelector('iframe').scrollIntoView({ block: 'end' }); return true;`);
        await app.command('POST', '/frame', { id: frame });
        await app.command('POST', `/element/${summary}/click`, {});
        const text = await app.waitFor(
          `const text = document.getElementById('pdf-text');
           return text.open && !text.hidden ? document.getElementById('pdf-text-body').textContent : null;`,
          { timeout: 15000 },
        );
        assert.match(text, /Heat loss/);
      } finally {
        await app.command('POST', '/frame/parent', {});
      }
    } finally {
      await app.close();
      folders.remove();
    }
  });

  test('a PDF steps aside while another window has the focus, and comes back on its page and scroll', async () => {
    const folders = userFolders();
    const app = await launch({ display: screen.display, folders });
    try {
      await signIn(app);
      await go(app, `/b/${HARBOR}/document/${SIZING}`);
      const framed = `//iframe[@title='PDF: Furnace sizing report.pdf']`;
      await app.element(framed, { timeout: 15000 });
      const inReader = async (work) => {
        const frame = await app.command('POST', '/element', { using: 'xpath', value: framed });
        await app.command('POST', '/frame', { id: frame });
        try {
          return await work();
        } finally {
          await app.command('POST', '/frame/parent', {});
        }
      };
      const onPage = (words) =>
        app.waitFor(`return document.getElementById('pdf-page')?.textContent === arguments[0]`, {
          args: [words],
          timeout: 30000,
        });
      await inReader(async () => {
        await onPage('Page 1 of 3');
        await app.clickButton('Next PDF page');
        await onPage('Page 2 of 3');
      });
      // The screen scrolled down to the button under the reader.
      const scrolled = await app.execute(
        `const main = document.querySelector('main');
         main.scrollTop = main.scrollHeight;
         return main.scrollTop;`,
      );
      assert.ok(scrolled > 0, 'the screen scrolls');
      await app.execute(`document.querySelector('iframe').dataset.mark = 'first'; return true;`);

      // The save dialog is another window: while it has the focus the reader is covered.
      await app.clickButton('Download original');
      await saveDialog();
      await app.element(`//*[normalize-space()=${quoted(BEHIND)}]`, { timeout: 15000 });
      assert.equal(existsSync(join(folders.root, 'Furnace sizing report.pdf')), false);
      await runOnDisplay(screen.display, 'xdotool', ['key', '--clearmodifiers', 'Escape']);
      await waitUntilGone(screen.display);
      await app.waitFor(
        `return !document.body.innerText.includes(arguments[0])`,
        { args: [BEHIND], timeout: 15000 },
      );

      // Back in front: the same reader on the same page, the screen where it was.
      assert.equal(await app.execute(`return document.querySelector('iframe').dataset.mark ?? null`), 'first');
      assert.equal(await app.execute(`return document.querySelector('main').scrollTop`), scrolled);
      await inReader(() => onPage('Page 2 of 3'));
    } finally {
      await app.close();
      folders.remove();
    }
  });

});
