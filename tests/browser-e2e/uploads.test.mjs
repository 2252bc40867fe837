// File uploads on Harbor & Pine's thermostat photo ask in Debian's Chromium, signed in as the
// sample client Dana against the development service: a 3 MiB photo and a small PDF chosen
// through the file input, sent in chunks and named on the answered card, with every byte counted
// once by the service; a chunk whose answer was lost and the send pressed again, which resumes
// at the service's next offset. The picked, uploading and answered states pass the accessibility
// check in both layouts.

import assert from 'node:assert/strict';
import { afterEach, beforeEach, describe, test } from 'node:test';
import { startDevService } from '../support/devservice.mjs';
import { MiB, jpegBytes, pdfBytes } from '../support/upload-files.mjs';
import { assertAccessible, shot, signInWithCode, webAppForTests } from '../support/web-app.mjs';

const app = webAppForTests();
const DANA = 'dana.whitfield@example.com';
const HARBOR = 'a3c1e7d2-5b84-4f6a-9d20-7e1f3b5c8a46';
const ASK = 'ask-hp-thermostat-photos';
const TITLE = 'Send photos of your thermostat wiring';
const CHUNKS = '/client/t/:tenant/assignments/:assignment/work/:work/media/uploads/:upload/chunks';

const DESKTOP = { name: 'desktop', preview: 1, viewport: { width: 1440, height: 940 } };
const COMPACT = { name: 'compact', preview: 0, viewport: { width: 390, height: 844 } };

// A photo that ends in a short chunk, and a PDF well under one chunk.
const PHOTO = { name: 'wiring.jpg', mimeType: 'image/jpeg', buffer: jpegBytes(3 * MiB + 4321) };
const PANEL = { name: 'panel.pdf', mimeType: 'application/pdf', buffer: pdfBytes() };

/** Signs in and opens the ask, waiting until uploads are known to be available. */
async function openAsk(service, layout) {
  const opened = await app.newPage(layout.viewport);
  const { page } = opened;
  await page.goto(app.at(`/?desktopPreview=${layout.preview}`));
  await signInWithCode(page, service, DANA, { landing: app.at('/home') });
  await page.goto(app.at(`/b/${HARBOR}/ask/${ASK}`));
  await page.getByRole('heading', { name: TITLE }).waitFor();
  await notice(page, /Uploads available$/).waitFor();
  return opened;
}

/** The offsets of the chunks the page sent, per upload id, in order. */
function chunkOffsets(page) {
  const sent = new Map();
  page.on('request', (request) => {
    const path = new URL(request.url()).pathname;
    const found = /\/media\/uploads\/([^/]+)\/chunks$/.exec(path);
    if (request.method() !== 'POST' || found === null) return;
    const offsets = sent.get(found[1]) ?? [];
    offsets.push(Number(request.headers()['x-kilu-upload-offset']));
    sent.set(found[1], offsets);
  });
  return sent;
}

/** The service's count for each of the files, by name, checking that each was created once. */
async function countsByName(service, files) {
  const counts = Object.entries(await service.control.uploadByteCounts());
  assert.deepEqual(
    counts.map(([, count]) => count.name).sort(),
    files.map((file) => file.name).sort(),
    'one upload for each file',
  );
  return Object.fromEntries(counts.map(([uploadId, count]) => [count.name, { uploadId, ...count }]));
}

/** A notice of the page (its tone's mark comes before the words). */
const notice = (page, words) => page.getByRole('status').filter({ hasText: words });

const sendButton = (page) => page.getByRole('button', { name: /^Send (files|\d+ files?)$/ });

/** The names the answered card lists under "Files you sent", once it shows them. */
async function sentNames(page) {
  const heading = page.getByRole('heading', { name: 'Files you sent', exact: true });
  await heading.waitFor({ timeout: 30_000 });
  return heading.locator('xpath=..').getByRole('listitem').allTextContents();
}

describe('file uploads in the browser', () => {
  let service;
  beforeEach(async () => {
    service = await startDevService({ testControls: true });
  });
  afterEach(() => service?.stop());

  for (const layout of [DESKTOP, COMPACT]) {
    test(`${layout.name} layout: a photo and a PDF are chunked, sent once each and listed`, async () => {
      const { page, errors, close } = await openAsk(service, layout);
      const offsets = chunkOffsets(page);
      try {
        await page.getByTestId('upload-input').setInputFiles([PHOTO, PANEL]);
        for (const file of [PHOTO, PANEL]) {
          await page.getByRole('button', { name: `Remove ${file.name}` }).waitFor();
        }
        await page.getByText('2 of 3 added', { exact: true }).waitFor();
        await assertAccessible(page, `picked files, ${layout.name} layout`);
        await shot(page, `upload-picked-${layout.name}`);

        // The chunks wait at the service, so the progress line holds still to be looked at.
        await service.control.holdAnswers('POST', CHUNKS);
        await page.getByRole('button', { name: 'Send 2 files', exact: true }).click();
        await service.control.untilHeld(1);
        await notice(page, /Uploading wiring\.jpg · \d+%$/).waitFor();
        await assertAccessible(page, `upload in progress, ${layout.name} layout`);
        await shot(page, `upload-progress-${layout.name}`);
        await service.control.releaseAnswers();

        assert.deepEqual(await sentNames(page), [PHOTO.name, PANEL.name]);
        await assertAccessible(page, `answered upload ask, ${layout.name} layout`);
        await shot(page, `upload-answered-${layout.name}`);

        const counts = await countsByName(service, [PHOTO, PANEL]);
        for (const file of [PHOTO, PANEL]) {
          assert.equal(counts[file.name].expectedBytes, file.buffer.length, file.name);
          assert.equal(counts[file.name].receivedBytes, file.buffer.length, file.name);
        }
        // Four chunks of the photo, the last one short, each sent once and in order.
        assert.deepEqual(offsets.get(counts[PHOTO.name].uploadId), [0, MiB, 2 * MiB, 3 * MiB]);
        assert.deepEqual(errors, []);
      } finally {
        await close();
      }
    });
  }

  for (const layout of [DESKTOP, COMPACT]) {
    test(`${layout.name} layout: after a reload the saved attempt is offered, and the same file resumes it`, async () => {
      const { page, errors, close } = await openAsk(service, layout);
      const offsets = chunkOffsets(page);
      try {
        await page.getByTestId('upload-input').setInputFiles([PHOTO]);
        await page.getByRole('button', { name: `Remove ${PHOTO.name}` }).waitFor();
        await service.control.loseNextChunkAnswer();
        await page.getByRole('button', { name: 'Send 1 file', exact: true }).click();
        await notice(page, /^.?\s*Kilu isn't answering, so wiring\.jpg may not have arrived\./).waitFor();
        const { uploadId } = (await countsByName(service, [PHOTO]))[PHOTO.name];

        // The page goes away with the file it held; the attempt stays in the device's drafts.
        await page.reload();
        await page.getByRole('heading', { name: TITLE }).waitFor();
        await notice(
          page,
          'An earlier upload attempt is saved. Choose the same original files to resume acknowledged parts, then select Send files. Nothing sends automatically.',
        ).waitFor();
        assert.equal(await page.getByRole('button', { name: `Remove ${PHOTO.name}` }).count(), 0);
        await assertAccessible(page, `saved upload attempt, ${layout.name} layout`);
        await shot(page, `upload-recovery-${layout.name}`);

        await page.getByTestId('upload-input').setInputFiles([PHOTO]);
        await sendButton(page).click();
        assert.deepEqual(await sentNames(page), [PHOTO.name]);
        const counts = await countsByName(service, [PHOTO]);
        assert.equal(counts[PHOTO.name].uploadId, uploadId);
        assert.equal(counts[PHOTO.name].receivedBytes, PHOTO.buffer.length);
        assert.deepEqual(offsets.get(uploadId), [0, MiB, 2 * MiB, 3 * MiB]);
        assert.deepEqual(errors, []);
      } finally {
        await close();
      }
    });
  }

  test('a chunk stored but its answer lost: Send files again resumes after it and counts each byte once', async () => {
    const { page, errors, close } = await openAsk(service, DESKTOP);
    const offsets = chunkOffsets(page);
    try {
      await page.getByTestId('upload-input').setInputFiles([PHOTO]);
      await page.getByRole('button', { name: `Remove ${PHOTO.name}` }).waitFor();

      await service.control.loseNextChunkAnswer();
      await page.getByRole('button', { name: 'Send 1 file', exact: true }).click();
      await notice(
        page,
        "Kilu isn't answering, so wiring.jpg may not have arrived. Your files are still selected. Select Send files again when you're back online.",
      ).waitFor();
      // The service kept the first chunk; the file stays chosen.
      let counts = await countsByName(service, [PHOTO]);
      const { uploadId } = counts[PHOTO.name];
      assert.equal(counts[PHOTO.name].receivedBytes, MiB);
      assert.deepEqual(offsets.get(uploadId), [0]);
      await page.getByRole('button', { name: `Remove ${PHOTO.name}` }).waitFor();

      await sendButton(page).click();
      assert.deepEqual(await sentNames(page), [PHOTO.name]);
      counts = await countsByName(service, [PHOTO]);
      // The same upload, resumed at the service's next offset: the stored chunk is not sent again.
      assert.equal(counts[PHOTO.name].uploadId, uploadId);
      assert.equal(counts[PHOTO.name].expectedBytes, PHOTO.buffer.length);
      assert.equal(counts[PHOTO.name].receivedBytes, PHOTO.buffer.length);
      assert.deepEqual(offsets.get(uploadId), [0, MiB, 2 * MiB, 3 * MiB]);
      assert.deepEqual(errors, []);
    } finally {
      await close();
    }
  });
});
