// Upload benchmark: a 100 MiB MP4 sent through Harbor & Pine's thermostat photo ask in a release
// program that WebDriver may drive, signed in as the sample client Dana against the local
// development service: chosen through the page's file input, then timed in the page from the
// click on "Send 1 file" until the answered card lists it (digest, create, 100 chunks of 1 MiB
// with their own digests, finish, status, and the answer naming the upload). Beside it:
//   (a) the same file's 1 MiB chunks POSTed one after another by the page with plain fetch to
//       the service's counting sink: the page and the connection alone;
//   (b) curl of the whole file to the same sink.
// Each run starts a fresh service and program, as an answered ask takes no second upload.
// Medians, MiB/s and both ratios are printed; and the web process's peak memory during the
// 100 MiB send beside its peak during a send of one byte, as a multiple of the file.
//
// usage: node bench/upload.mjs [program built with KILU_ALLOW_AUTOMATION=ON] [runs]

import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import { mkdtempSync, rmSync, statSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join, resolve } from 'node:path';

const program = resolve(process.argv[2] ?? 'build-bench-save/kilu-clients-desktop');
const runs = Math.max(3, Number(process.argv[3] ?? 5));
const MiB = 1_048_576;
const length = 100 * MiB;
const DANA = 'dana.whitfield@example.com';
const HARBOR = 'a3c1e7d2-5b84-4f6a-9d20-7e1f3b5c8a46';
const ASK = 'ask-hp-thermostat-photos';
const WEB_PROCESS = 'WebKitWebProces';

// The harness reads the program's path when it loads.
process.env.KILU_DESKTOP_BINARY = program;
const { launch, signInWithCode, startDisplay, userFolders } = await import('../tests/desktop-e2e/harness.mjs');
const { startDevService } = await import('../tests/support/devservice.mjs');
const { peakMemoryMiB, resetPeakMemory } = await import('../tests/support/memory.mjs');
const { jpegBytes, mp4Bytes } = await import('../tests/support/upload-files.mjs');

const median = (values) => {
  const sorted = [...values].sort((a, b) => a - b);
  return sorted[Math.floor(sorted.length / 2)];
};
const rate = (ms) => (length / MiB / (ms / 1000)).toFixed(1);

/** Hands the file at `path` to the file input the CSS selector finds. */
async function choose(app, selector, path) {
  const [input] = Object.values(await app.command('POST', '/element', { using: 'css selector', value: selector }));
  await app.command('POST', `/element/${input}/value`, { text: path });
}

// Clicks the send button and notes, in the page, when it was clicked and when the answered card
// first lists the file.
const TIME_SEND = `
  const [name] = arguments;
  const marks = (window.__benchMarks = {});
  // The upload's own steps, seen by wrapping fetch, which the API client sends through.
  if (!window.__benchFetch) {
    window.__benchFetch = window.fetch;
    window.fetch = function (input, init) {
      const url = String(input && input.url ? input.url : input);
      const step = /\\/media\\/uploads\\/[^/]+\\/(chunks|finish)$/.exec(new URL(url, location.href).pathname)?.[1];
      const m = window.__benchMarks;
      if (step === 'chunks' && m.firstChunk === undefined) m.firstChunk = performance.now();
      const answer = window.__benchFetch.call(this, input, init);
      if (step === 'finish') answer.finally(() => { m.finished = performance.now(); });
      return answer;
    };
  }
  const listed = () => [...document.querySelectorAll('*')].some(
    (node) => node.childElementCount === 0 && node.textContent.trim() === 'Files you sent') &&
    [...document.querySelectorAll('li, p, span')].some((node) => node.textContent.trim() === name);
  new MutationObserver((changes, observer) => {
    if (!listed()) return;
    marks.listed = performance.now();
    observer.disconnect();
  }).observe(document.body, { childList: true, characterData: true, subtree: true });
  const button = [...document.querySelectorAll('button')].find((b) => b.textContent.trim() === 'Send 1 file');
  if (!button || button.disabled) return false;
  marks.clicked = performance.now();
  button.click();
  return true;`;

/**
 * One send through the ask in a fresh service and program; answers the page's milliseconds, the
 * web process's peak memory during the send, and (when `baseline`) the page's plain-fetch time for
 * the same chunks to the sink and curl's time for the whole file.
 */
async function oneRun(screen, file, name, { baseline }) {
  const service = await startDevService({ testControls: true });
  const folders = userFolders();
  const app = await launch({ display: screen.display, folders });
  try {
    await signInWithCode(app, service, DANA);
    await app.execute(`window.location.assign(arguments[0]); return true;`, [`/b/${HARBOR}/ask/${ASK}`]);
    await app.element(`//*[@role='status'][contains(normalize-space(), 'Uploads available')]`, { timeout: 30000 });
    await choose(app, '[data-testid="upload-input"]', file);
    await app.element(`//button[not(@disabled)][normalize-space()='Send 1 file']`, { timeout: 30000 });

    resetPeakMemory();
    assert.equal(await app.execute(TIME_SEND, [name]), true, 'the send button was there to press');
    const marks = await app.waitFor(
      `const marks = window.__benchMarks; return marks.listed === undefined ? null : marks;`,
      { timeout: 300000 },
    );
    const peak = peakMemoryMiB(WEB_PROCESS);
    const counts = Object.values(await service.control.uploadByteCounts());
    assert.equal(counts.length, 1);
    assert.equal(counts[0].receivedBytes, counts[0].expectedBytes);

    let plain;
    let curl;
    if (baseline) {
      // A file input of the bench's own, so that the page reads the same file from disk.
      await app.execute(
        `const input = document.createElement('input');
         input.type = 'file'; input.id = 'bench-file'; input.hidden = true;
         document.body.append(input); return true;`,
      );
      await choose(app, '#bench-file', file);
      const sink = `${new URL(service.url).origin}/test-control/upload-sink`;
      const before = await service.control.sinkBytes();
      const answer = await app.executeAsync(
        `const [sink, chunk, done] = arguments;
         const file = document.getElementById('bench-file').files[0];
         (async () => {
           const started = performance.now();
           for (let at = 0; at < file.size; at += chunk) {
             const response = await fetch(sink, {
               method: 'POST',
               headers: { 'Content-Type': 'application/octet-stream' },
               body: file.slice(at, at + chunk),
             });
             if (!response.ok) throw new Error('sink answered ' + response.status);
             await response.arrayBuffer();
           }
           return performance.now() - started;
         })().then(done, (reason) => done('failed: ' + reason));`,
        [sink, MiB],
      );
      assert.equal(typeof answer, 'number', String(answer));
      assert.equal((await service.control.sinkBytes()) - before, length);
      plain = answer;
      curl = curlToSink(service, file);
      assert.equal((await service.control.sinkBytes()) - before, 2 * length);
    }
    // A file of one chunk or less is sent whole.
    const chunked = statSync(file).size > MiB;
    assert.equal(marks.firstChunk !== undefined && marks.finished !== undefined, chunked, JSON.stringify(marks));
    return {
      ms: marks.listed - marks.clicked,
      parts: {
        before: marks.firstChunk - marks.clicked,
        chunks: marks.finished - marks.firstChunk,
        after: marks.listed - marks.finished,
      },
      peak,
      plain,
      curl,
    };
  } finally {
    await app.close();
    folders.remove();
    await service.stop();
  }
}

function curlToSink(service, file) {
  const sink = `${new URL(service.url).origin}/test-control/upload-sink`;
  const started = process.hrtime.bigint();
  const run = spawnSync('curl', [
    '-sS', '-o', '/dev/null', '-w', '%{http_code}',
    '-H', 'Content-Type: application/octet-stream',
    '--data-binary', `@${file}`, sink,
  ]);
  const ms = Number(process.hrtime.bigint() - started) / 1e6;
  assert.equal(run.status, 0, String(run.stderr));
  assert.equal(String(run.stdout), '200');
  return ms;
}

const folder = mkdtempSync(join(tmpdir(), 'kilu-upload-bench-'));
const big = join(folder, 'walkthrough.mp4');
const tiny = join(folder, 'dot.jpg');
writeFileSync(big, mp4Bytes(length));
writeFileSync(tiny, jpegBytes(1));
const screen = await startDisplay();
try {
  const sends = [];
  const parts = [];
  const plains = [];
  const curls = [];
  const bigPeaks = [];
  const tinyPeaks = [];
  for (let run = 0; run < runs; run++) {
    const result = await oneRun(screen, big, 'walkthrough.mp4', { baseline: true });
    sends.push(result.ms);
    parts.push(result.parts);
    plains.push(result.plain);
    curls.push(result.curl);
    bigPeaks.push(result.peak);
    tinyPeaks.push((await oneRun(screen, tiny, 'dot.jpg', { baseline: false })).peak);
  }

  const send = median(sends);
  const plain = median(plains);
  const curl = median(curls);
  const bigPeak = median(bigPeaks);
  const tinyPeak = median(tinyPeaks);
  const multiple = (bigPeak - tinyPeak) / (length / MiB);
  const aim = (met) => (met ? 'met' : 'not met');
  console.log(`upload of a 100 MiB MP4 through the ask, median of ${runs} runs`);
  console.log(`  ask pipeline:              ${send.toFixed(0)} ms  (${rate(send)} MiB/s)`);
  const part = (name) => median(parts.map((p) => p[name])).toFixed(0);
  console.log(`    of which: before the first chunk ${part('before')} ms (file read, digest, create, status, resume), chunks and finish ${part('chunks')} ms (${rate(Number(part('chunks')))} MiB/s), safety check, answer and read ${part('after')} ms`);
  console.log(`  (a) page fetch to sink:    ${plain.toFixed(0)} ms  (${rate(plain)} MiB/s)  pipeline speed ${(plain / send).toFixed(2)}× of plain fetch`);
  console.log(`  (b) curl to sink:          ${curl.toFixed(0)} ms  (${rate(curl)} MiB/s)  pipeline time ${(send / curl).toFixed(2)}× of curl`);
  console.log(`  web process peak: ${bigPeak.toFixed(0)} MiB for 100 MiB, ${tinyPeak.toFixed(0)} MiB for 1 byte: ${multiple.toFixed(2)}× the file above`);
  // The transfer alone: the chunks and the finish, which is what the plain fetch does too.
  const transfer = Number(part('chunks'));
  console.log(`  transfer (chunks and finish) against plain fetch: ${(plain / transfer).toFixed(2)}×`);
  console.log(`  aims: speed ≥ 0.8× plain fetch ${aim(plain / send >= 0.8)} (the transfer alone ${aim(plain / transfer >= 0.8)}); ≤ 2× curl time ${aim(send / curl <= 2)}; peak ≤ 1.3× the file ${aim(multiple <= 1.3)}`);
} finally {
  screen.stop();
  rmSync(folder, { recursive: true, force: true });
}
