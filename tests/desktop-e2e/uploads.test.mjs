// File uploads in the real program under Xvfb against the local development service, signed in
// as the sample client Dana on Harbor & Pine's thermostat photo ask: a file chosen through the
// page's file input (WebDriver hands the input a path, as the system chooser would) is sent and
// named on the answered card; and a program killed while its upload is half-way, started again
// on the same profile, finds its saved attempt, and with the same file chosen again resumes at
// the service's next offset, so that every byte reaches the service once.

import assert from 'node:assert/strict';
import { writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { afterEach, before, after, beforeEach, describe, test } from 'node:test';
import { launch, saveProgramShot, signInWithCode, sleep, startDisplay, userFolders } from './harness.mjs';
import { killProgram } from './original-saves.mjs';
import { startDevService } from '../support/devservice.mjs';
import { MiB, jpegBytes } from '../support/upload-files.mjs';

const HARBOR = 'a3c1e7d2-5b84-4f6a-9d20-7e1f3b5c8a46';
const ASK = 'ask-hp-thermostat-photos';
const TITLE = 'Send photos of your thermostat wiring';
const DANA = 'dana.whitfield@example.com';
const CHUNKS = '/client/t/:tenant/assignments/:assignment/work/:work/media/uploads/:upload/chunks';
const RECOVERY_NOTICE =
  'An earlier upload attempt is saved. Choose the same original files to resume acknowledged parts, then select Send files. Nothing sends automatically.';

const quoted = (words) => JSON.stringify(words);

let screen;
before(async () => {
  screen = await startDisplay();
});
after(() => screen?.stop());

/** Opens the ask in the program, waiting until uploads are known to be available. */
async function openAsk(app) {
  await app.execute(`window.location.assign(arguments[0]); return true;`, [`/b/${HARBOR}/ask/${ASK}`]);
  await app.element(`//h1[normalize-space()=${quoted(TITLE)}]`, { timeout: 20000 });
  await app.element(`//*[@role='status'][contains(normalize-space(), 'Uploads available')]`, { timeout: 20000 });
}

/** Chooses the files at these paths through the page's file input. */
async function choose(app, paths) {
  const [input] = Object.values(
    await app.command('POST', '/element', { using: 'css selector', value: '[data-testid="upload-input"]' }),
  );
  await app.command('POST', `/element/${input}/value`, { text: paths.join('\n') });
}

/**
 * Records, in the page, the offset of every chunk it sends (the web app sends through the
 * window's fetch); `sentOffsets` reads them back.
 */
const recordChunks = (app) =>
  app.execute(`
    window.__chunkOffsets = [];
    const send = window.fetch;
    window.fetch = function (input, init) {
      const url = String(input && input.url ? input.url : input);
      if (/\\/media\\/uploads\\/[^/]+\\/chunks$/.test(new URL(url, location.href).pathname)) {
        const headers = new Headers((init && init.headers) || (input && input.headers));
        window.__chunkOffsets.push(Number(headers.get('X-Kilu-Upload-Offset')));
      }
      return send.call(this, input, init);
    };
    return true;`);
const sentOffsets = (app) => app.execute('return window.__chunkOffsets;');

/** The service's single upload's count, checking that the file was created once. */
async function onlyCount(service, name) {
  const counts = Object.entries(await service.control.uploadByteCounts());
  assert.deepEqual(
    counts.map(([, count]) => count.name),
    [name],
    'one upload',
  );
  const [[uploadId, count]] = counts;
  return { uploadId, ...count };
}

/** The names the answered card lists under "Files you sent", once it shows them. */
async function sentNames(app) {
  const list = `//*[normalize-space()='Files you sent']/following-sibling::ul`;
  await app.element(list, { timeout: 60000 });
  return app.execute(
    `const list = document.evaluate(arguments[0], document, null, XPathResult.FIRST_ORDERED_NODE_TYPE, null).singleNodeValue;
     return [...list.querySelectorAll('li')].map((item) => item.textContent);`,
    [list],
  );
}

describe('file uploads in the program', () => {
  let service;
  let folders;
  beforeEach(async () => {
    service = await startDevService({ testControls: true });
    folders = userFolders();
  });
  afterEach(async () => {
    await service?.stop();
    folders?.remove();
  });

  test('a photo chosen through the file input is sent in chunks and listed on the answered card', async () => {
    const photo = jpegBytes(2 * MiB + 77, 3);
    const path = join(folders.root, 'wiring.jpg');
    writeFileSync(path, photo);
    const app = await launch({ display: screen.display, folders });
    try {
      await signInWithCode(app, service, DANA);
      await openAsk(app);
      await choose(app, [path]);
      await app.element(`//button[@aria-label='Remove wiring.jpg' or normalize-space()='Remove wiring.jpg']`);
      await saveProgramShot(app, screen.display, 'upload-picked');
      await recordChunks(app);
      await app.clickButton('Send 1 file');
      assert.deepEqual(await sentNames(app), ['wiring.jpg']);
      await saveProgramShot(app, screen.display, 'upload-answered');

      const count = await onlyCount(service, 'wiring.jpg');
      assert.equal(count.expectedBytes, photo.length);
      assert.equal(count.receivedBytes, photo.length);
      assert.deepEqual(await sentOffsets(app), [0, MiB, 2 * MiB]);
    } finally {
      await app.close();
    }
  });

  test('killed mid-upload and started again: the same file resumes at the next offset, each byte once', async () => {
    const photo = jpegBytes(5 * MiB + 300, 5);
    const path = join(folders.root, 'terminals.jpg');
    writeFileSync(path, photo);
    let app = await launch({ display: screen.display, folders });
    try {
      await signInWithCode(app, service, DANA);
      await openAsk(app);
      await choose(app, [path]);
      await app.element(`//button[@aria-label='Remove terminals.jpg' or normalize-space()='Remove terminals.jpg']`);
      // The first chunk is stored and its answer held back: the program is killed while it waits.
      await service.control.holdNextAnswer('POST', CHUNKS);
      await app.clickButton('Send 1 file');
      await service.control.untilHeld(1, 30000);
      for (let waited = 0; (await onlyCount(service, 'terminals.jpg').catch(() => null))?.receivedBytes !== MiB; waited += 100) {
        assert.ok(waited < 30000, 'the first chunk never arrived');
        await sleep(100);
      }
      await killProgram(app);
    } catch (error) {
      await app.close();
      throw error;
    }
    await service.control.releaseAnswers();
    const { uploadId } = await onlyCount(service, 'terminals.jpg');

    app = await launch({ display: screen.display, folders });
    try {
      // The session comes back from the sealed store of the same profile.
      await app.element(`//button[@aria-label='Your account']`, { timeout: 20000 });
      await openAsk(app);
      await app.element(`//*[@role='status'][contains(normalize-space(), ${quoted(RECOVERY_NOTICE)})]`, { timeout: 20000 });
      await saveProgramShot(app, screen.display, 'upload-recovery');
      await choose(app, [path]);
      await app.element(`//button[@aria-label='Remove terminals.jpg' or normalize-space()='Remove terminals.jpg']`);
      await recordChunks(app);
      await app.clickButton('Send 1 file');
      assert.deepEqual(await sentNames(app), ['terminals.jpg']);

      const count = await onlyCount(service, 'terminals.jpg');
      assert.equal(count.uploadId, uploadId, 'the upload made before the kill');
      assert.equal(count.expectedBytes, photo.length);
      assert.equal(count.receivedBytes, photo.length);
      assert.deepEqual(await sentOffsets(app), [MiB, 2 * MiB, 3 * MiB, 4 * MiB, 5 * MiB]);
    } finally {
      await app.close();
    }
  });
});
