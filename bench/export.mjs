// Export benchmark: "Download records and original files" in a release program that WebDriver
// may drive and that carries the test-only export route, signed in as the sample client Dana
// against the local development service with 90 MiB of bulk originals in Harbor & Pine's files.
// The export reads the records, fetches every original, writes the ZIP and saves it through the
// save dialog; the page times it itself, leaving out the time the dialog waits for its answer:
// from the click until the save asks for a destination, plus from the answer until the result
// line. Beside it, `zip -0` of the same files (the bulk originals and the small samples, written
// to disk first), then an fsync of the archive, as the program's save ends with one.
// Medians of several runs, MiB/s and the ratio are printed.
//
// usage: node bench/export.mjs [program built with KILU_ALLOW_AUTOMATION=ON and KILU_WEB_TEST_ROUTES=ON] [runs]

import assert from 'node:assert/strict';
import { execFileSync, spawnSync } from 'node:child_process';
import { closeSync, fsyncSync, mkdtempSync, openSync, rmSync, statSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';

const program = resolve(process.argv[2] ?? 'build-bench-save/kilu-clients-desktop');
const runs = Math.max(3, Number(process.argv[3] ?? 5));
const MiB = 1_048_576;
const BULK_MIB = 90;
const DANA = 'dana.whitfield@example.com';
const here = dirname(fileURLToPath(import.meta.url));

// The harness reads the program's path when it loads.
process.env.KILU_DESKTOP_BINARY = program;
const { answerSaveDialog, launch, signInWithCode, startDisplay, userFolders } = await import(
  '../tests/desktop-e2e/harness.mjs'
);
const { startDevService } = await import('../tests/support/devservice.mjs');

const median = (values) => {
  const sorted = [...values].sort((a, b) => a - b);
  return sorted[Math.floor(sorted.length / 2)];
};

/** Every original the service serves Dana, as name and bytes, made by the service's own code. */
function servedFiles() {
  const script = `
    (async () => {
    const { bulkOriginals, bulkOriginalBytes, sampleOriginal } = await import('./src/originals.ts');
    const { mkdirSync, writeFileSync } = await import('node:fs');
    const folder = process.argv[1];
    mkdirSync(folder, { recursive: true });
    const samples = ['document-2041-furnace-sizing-report', 'document-2042-thermostat-wiring-photo',
      'document-2043-airflow-readings', 'document-3012-kitchen-plans-rev-c'];
    for (const id of samples) writeFileSync(folder + '/' + id, sampleOriginal(id).bytes);
    for (const file of bulkOriginals(${BULK_MIB})) writeFileSync(folder + '/' + file.name, bulkOriginalBytes(file));
    })();
  `;
  const folder = join(baselineRoot, 'files');
  execFileSync(process.execPath, ['--import', 'tsx', '-e', script, folder], {
    cwd: join(here, '../devservice'),
    stdio: ['ignore', 'ignore', 'inherit'],
  });
  return folder;
}

/** One `zip -0` of the folder, then an fsync of the archive; answers milliseconds. */
function zipStored(folder, output) {
  rmSync(output, { force: true });
  const started = performance.now();
  const zipped = spawnSync('zip', ['-0', '-q', '-r', '-X', output, '.'], { cwd: folder });
  const handle = openSync(output, 'r+');
  fsyncSync(handle);
  closeSync(handle);
  const ms = performance.now() - started;
  assert.equal(zipped.status, 0, String(zipped.stderr));
  return ms;
}

// Times one export in the page: the click, the save's request for a destination and its answer
// (seen by wrapping fetch, which the desktop bridge sends its commands through), and the moment
// the result line is written.
const INSTRUMENT = `
  const marks = (window.__benchMarks = {});
  if (!window.__benchFetch) {
    window.__benchFetch = window.fetch;
    window.fetch = function (input, init) {
      const url = String(input && input.url ? input.url : input);
      const asking = url.startsWith('kilu-ipc://localhost/begin_original_save');
      if (asking) window.__benchMarks.asked = performance.now();
      const answer = window.__benchFetch.call(this, input, init);
      if (asking) answer.finally(() => { window.__benchMarks.answered = performance.now(); });
      return answer;
    };
  }
  const output = document.querySelector('output[aria-label="Export result"]');
  output.textContent = '';
  new MutationObserver((changes, observer) => {
    if (output.textContent === '') return;
    marks.result = performance.now();
    observer.disconnect();
  }).observe(output, { childList: true, characterData: true, subtree: true });
  const button = [...document.querySelectorAll('button')].find(
    (b) => b.textContent === 'Download records and original files');
  marks.clicked = performance.now();
  button.click();
  return true;`;

async function pageExport(app, display, path) {
  await app.execute(INSTRUMENT);
  await answerSaveDialog(display, path, { timeout: 120000 });
  const marks = await app.waitFor(
    `const marks = window.__benchMarks; return marks.result === undefined ? null : marks;`,
    { timeout: 120000 },
  );
  const line = await app.execute(
    `return document.querySelector('output[aria-label="Export result"]').textContent;`,
  );
  assert.match(line, /^Download started for kilu-/, line);
  assert.ok(marks.asked !== undefined && marks.answered !== undefined, JSON.stringify(marks));
  return marks.asked - marks.clicked + (marks.result - marks.answered);
}

const baselineRoot = mkdtempSync(join(tmpdir(), 'kilu-export-bench-'));
const screen = await startDisplay();
const service = await startDevService({ bulkOriginalsMiB: BULK_MIB });
const folders = userFolders();
const app = await launch({ display: screen.display, folders });
try {
  await signInWithCode(app, service, DANA);
  await app.execute(`window.location.assign('/__test/export'); return true;`);
  await app.element(`//button[normalize-space()='Download records and original files']`, {
    timeout: 15000,
  });

  const files = servedFiles();
  const exports = [];
  const zips = [];
  let exportBytes = 0;
  let zipBytes = 0;
  for (let run = 0; run < runs; run++) {
    const saved = join(folders.root, `export-${run}.zip`);
    exports.push(await pageExport(app, screen.display, saved));
    exportBytes = statSync(saved).size;
    execFileSync('unzip', ['-tq', saved]);
    rmSync(saved);
    const baseline = join(baselineRoot, 'baseline.zip');
    zips.push(zipStored(files, baseline));
    zipBytes = statSync(baseline).size;
  }
  const exported = median(exports);
  const zipped = median(zips);
  const rate = (bytes, ms) => (bytes / MiB / (ms / 1000)).toFixed(1);
  console.log(`export of records and ${BULK_MIB} MiB of originals, ${runs} runs (medians):`);
  console.log(`  export to disk:   ${exported.toFixed(0)} ms for ${(exportBytes / MiB).toFixed(1)} MiB (${rate(exportBytes, exported)} MiB/s)`);
  console.log(`  zip -0 and fsync: ${zipped.toFixed(0)} ms for ${(zipBytes / MiB).toFixed(1)} MiB (${rate(zipBytes, zipped)} MiB/s)`);
  console.log(`  export / zip -0:  ${(exported / zipped).toFixed(2)}x`);
} finally {
  await app.close();
  await service.stop();
  screen.stop();
  folders.remove();
  rmSync(baselineRoot, { recursive: true, force: true });
}
