// Original-save benchmark: 100 MiB saved from the page through the bridge (1 MiB slices as raw
// request bodies, then the verified placement), timed from the first slice to the saved path,
// beside
//   (a) the same slices sent to a write that finds no session and drops them: the bridge alone;
//   (b) `dd conv=fsync` of the same bytes plus two SHA-256 passes with `openssl dgst`: the disk
//       and digest work a save cannot avoid.
// Medians of several runs, MiB/s and the ratios are printed.
//
// usage: node bench/save.mjs [program built with KILU_ALLOW_AUTOMATION=ON] [runs]

import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import { mkdirSync, rmSync, writeFileSync } from 'node:fs';
import { join, resolve } from 'node:path';

const program = resolve(process.argv[2] ?? 'build-bench-save/kilu-clients-desktop');
const runs = Math.max(5, Number(process.argv[3] ?? 5));
const MiB = 1_048_576;
const length = 100 * MiB;

// The harness reads the program's path when it loads.
process.env.KILU_DESKTOP_BINARY = program;
const { answerSaveDialog, launch, startDisplay, userFolders } = await import('../tests/desktop-e2e/harness.mjs');

const median = (values) => {
  const sorted = [...values].sort((a, b) => a - b);
  return sorted[Math.floor(sorted.length / 2)];
};
const rate = (ms) => (length / MiB / (ms / 1000)).toFixed(1);

// One save through the four commands; answers the milliseconds from the first slice to the
// saved path.
async function pageSave(app, display, path) {
  const begun = app.executeAsync(
    `const [done] = arguments;
     window.__KILU_SHELL__.invoke('begin_original_save', { name: 'bench.bin', sha256: window.__benchDigest, byteLength: window.__benchBytes.length })
       .then((id) => { window.__benchSession = id; done(id); }, (reason) => done('failed: ' + reason));`,
  );
  await answerSaveDialog(display, path, { title: '^Save original$' });
  const id = await begun;
  assert.match(id, /^[0-9a-f]{32}$/, id);
  const result = await app.executeAsync(
    `const [done] = arguments;
     const shell = window.__KILU_SHELL__;
     const bytes = window.__benchBytes;
     const sessionId = window.__benchSession;
     (async () => {
       const started = performance.now();
       for (let at = 0; at < bytes.length; at += ${MiB}) await shell.invokeBytes('write_original_save', { sessionId }, bytes.subarray(at, at + ${MiB}));
       const saved = await shell.invoke('finish_original_save', { sessionId });
       return { ms: performance.now() - started, saved };
     })().then(done, (reason) => done({ failed: String(reason) }));`,
  );
  assert.equal(result.saved, path, JSON.stringify(result));
  return result.ms;
}

// The same slices to a write that has no session: read, handed to the command, dropped.
async function pageDiscard(app) {
  const result = await app.executeAsync(
    `const [done] = arguments;
     const shell = window.__KILU_SHELL__;
     const bytes = window.__benchBytes;
     (async () => {
       const started = performance.now();
       for (let at = 0; at < bytes.length; at += ${MiB}) {
         await shell.invokeBytes('write_original_save', { sessionId: 'none' }, bytes.subarray(at, at + ${MiB})).catch(() => {});
       }
       return performance.now() - started;
     })().then(done, (reason) => done('failed: ' + reason));`,
  );
  assert.equal(typeof result, 'number', String(result));
  return result;
}

function diskAndDigests(source, target) {
  const started = process.hrtime.bigint();
  for (const [command, args] of [
    ['dd', [`if=${source}`, `of=${target}`, 'bs=1M', 'conv=fsync', 'status=none']],
    ['openssl', ['dgst', '-sha256', target]],
    ['openssl', ['dgst', '-sha256', target]],
  ]) {
    const run = spawnSync(command, args);
    assert.equal(run.status, 0, `${command}: ${run.stderr}`);
  }
  return Number(process.hrtime.bigint() - started) / 1e6;
}

const screen = await startDisplay();
const folders = userFolders();
const dest = join(folders.root, 'saves');
mkdirSync(dest);
const app = await launch({ display: screen.display, folders });
try {
  await app.executeAsync(
    `const [done] = arguments;
     const bytes = new Uint8Array(${length});
     for (let i = 0; i < bytes.length; i++) bytes[i] = (i * 31 + 7) % 251;
     window.__benchBytes = bytes;
     crypto.subtle.digest('SHA-256', bytes).then((digest) => {
       window.__benchDigest = Array.from(new Uint8Array(digest), (b) => b.toString(16).padStart(2, '0')).join('');
       done(true);
     });`,
  );
  const source = join(folders.root, 'source.bin');
  writeFileSync(source, Uint8Array.from({ length }, (_, i) => (i * 31 + 7) % 251));

  const saves = [];
  const discards = [];
  const baselines = [];
  for (let run = 0; run < runs; run++) {
    const path = join(dest, `run-${run}.bin`);
    saves.push(await pageSave(app, screen.display, path));
    rmSync(path);
    discards.push(await pageDiscard(app));
    const target = join(dest, `dd-${run}.bin`);
    baselines.push(diskAndDigests(source, target));
    rmSync(target);
  }

  const save = median(saves);
  const discard = median(discards);
  const baseline = median(baselines);
  console.log(`original save of 100 MiB, median of ${runs} runs`);
  console.log(`  page → saved file:             ${save.toFixed(0)} ms  (${rate(save)} MiB/s)`);
  console.log(`  (a) bridge alone, discarded:    ${discard.toFixed(0)} ms  (${rate(discard)} MiB/s)  save/bridge ${(save / discard).toFixed(2)}×`);
  console.log(`  (b) dd conv=fsync + 2 × SHA-256: ${baseline.toFixed(0)} ms  (${rate(baseline)} MiB/s)  save/baseline ${(save / baseline).toFixed(2)}×`);
  console.log(`  aim: at least 60 MiB/s and within 3× of (b): ${Number(rate(save)) >= 60 && save / baseline <= 3 ? 'met' : 'not met'}`);
} finally {
  await app.close();
  folders.remove();
  screen.stop();
}
