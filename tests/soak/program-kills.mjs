// Program-kill soak: the real program under Xvfb is killed with SIGKILL in the middle of an
// original save, again and again, and started once more after each kill; that start, once
// checked, takes the next save. The kills land at random points of the save, in turn: while
// the slices are being written, once every slice is written but before finish is asked for,
// and during finish (spread over its measured time, so some land before the file is placed,
// some after, and some once the save has ended).
//
// After each kill no file may stand under the final name unless it holds every byte; the next
// start must then either remove each leftover (the staging file and its record), or refuse to
// start with the program's message and leave the leftovers as they were. Anything else is a
// failure. The counts are printed at the end; the exit status is 1 when anything failed.
//
// usage: node tests/soak/program-kills.mjs [program built with KILU_ALLOW_AUTOMATION=ON] [kills] [seed]
// (inside scripts/with-secret-service.sh, as the desktop tests run)

import assert from 'node:assert/strict';
import { existsSync, mkdirSync, readdirSync, readFileSync, statSync } from 'node:fs';
import { join, resolve } from 'node:path';

const program = resolve(process.argv[2] ?? 'build-check/kilu-clients-desktop');
const kills = Number(process.argv[3] ?? 200);
const seed = Number(process.argv[4] ?? Date.now() % 2 ** 32);
if (!Number.isInteger(kills) || kills < 1) throw new Error(`the number of kills must be a positive whole number, not ${process.argv[3]}`);
if (!Number.isInteger(seed) || seed < 0) throw new Error(`the seed must be a whole number, not ${process.argv[4]}`);

// The harness reads the program's path when it loads.
process.env.KILU_DESKTOP_BINARY = program;
const { launch, sleep, startDisplay, userFolders } = await import('../desktop-e2e/harness.mjs');
const { beginSave, invokeSaved, journalOf, killProgram, MiB, pattern, writeSlices } = await import('../desktop-e2e/original-saves.mjs');

// Five slices, the last one short.
const length = 4 * MiB + 123;
const expected = Buffer.from(pattern(length));
const finalName = 'killed.bin';
const stagingName = /^\.kilu-original-[0-9a-f]{32}\.part$/;
const refusal = 'Kilu Rezurod set-up failed: A previous file save needs recovery before Rezurod can start.';

// A small seeded generator, so that a run can be repeated with the seed it printed.
function generator(state) {
  return () => {
    state = (state + 0x6d2b79f5) >>> 0;
    let t = state;
    t = Math.imul(t ^ (t >>> 15), t | 1);
    t ^= t + Math.imul(t ^ (t >>> 7), t | 61);
    return ((t ^ (t >>> 14)) >>> 0) / 2 ** 32;
  };
}
const random = generator(seed);

const seconds = (ms) => (ms / 1000).toFixed(1);

// What a killed save left on disk.
function leftovers(folders, dest) {
  const names = readdirSync(dest).sort();
  const journal = journalOf(folders);
  return {
    names,
    staging: names.filter((name) => stagingName.test(name)),
    records: existsSync(journal) ? readdirSync(journal).sort() : [],
    placed: names.includes(finalName),
  };
}

// Problems with the files in the save's folder: only staging files and the final name belong
// there, and a file under the final name holds every byte of the save.
function problemsIn(dest, left) {
  const problems = [];
  for (const name of left.names) {
    if (name !== finalName && !stagingName.test(name)) problems.push(`an unexpected file ${name}`);
  }
  if (left.placed) {
    const saved = readFileSync(join(dest, finalName));
    if (!saved.equals(expected)) problems.push(`${finalName} holds ${saved.length} bytes that are not the whole save`);
  }
  return problems;
}

// Where in the save the kill landed, read from what it left.
function landing(dest, left) {
  if (left.staging.length === 1 && !left.placed) {
    return statSync(join(dest, left.staging[0])).size < length ? 'in the slices' : 'every slice written, not placed';
  }
  if (left.placed && (left.staging.length > 0 || left.records.length > 0)) return 'placed, not yet cleaned up';
  if (left.placed) return 'after the save had ended';
  return `with ${left.staging.length} staging files and ${left.records.length} records, nothing placed`;
}

// A program started in a run's private folders, with its output kept. A program that stops at
// set-up never answers the driver, so its report line ends the wait, as does a start that
// takes far longer than any start should.
async function start(display, folders) {
  const log = join(folders.root, 'program-output.txt');
  const seen = existsSync(log) ? statSync(log).size : 0;
  const output = () => (existsSync(log) ? readFileSync(log).subarray(seen).toString('utf8') : '');
  const giveUp = new AbortController();
  const deadline = Date.now() + 180_000;
  const watch = setInterval(() => {
    if (output().includes('Kilu Rezurod set-up failed:') || Date.now() > deadline) giveUp.abort();
  }, 200);
  try {
    return { app: await launch({ display, folders, output: true, signal: giveUp.signal }) };
  } catch (error) {
    return { error, output: output() };
  } finally {
    clearInterval(watch);
  }
}

// Two whole saves in a running program: answers the milliseconds the slices and the finish take
// as the soak sees them (WebDriver's round trips included), the longer of the two.
async function measureSave(display, { folders, app }) {
  const dest = join(folders.root, 'measured');
  mkdirSync(dest);
  const times = [];
  for (const name of ['first.bin', 'second.bin']) {
    await beginSave(app, display, join(dest, name), length);
    let started = performance.now();
    assert.deepEqual(await writeSlices(app, 0, length), { ok: true });
    const write = performance.now() - started;
    started = performance.now();
    assert.deepEqual(await invokeSaved(app, 'finish_original_save'), { ok: true, value: join(dest, name) });
    times.push({ write, finish: performance.now() - started });
    assert.ok(readFileSync(join(dest, name)).equals(expected), 'the measured save is whole');
  }
  return { write: Math.max(...times.map((t) => t.write)), finish: Math.max(...times.map((t) => t.finish)) };
}

// Starts a save in the running program, kills it at a random point of `phase`, then starts the
// program again in the same folders. Answers where the kill landed, what the next start did,
// and the program that start left running (none when it was refused); throws what failed.
async function killAndRestart(display, phase, spans, { folders, app }, dest) {
  let pending;
  try {
    await beginSave(app, display, join(dest, finalName), length);
    if (phase === 'slices') {
      pending = writeSlices(app, 0, length);
      await sleep(random() * spans.write * 1.1);
    } else {
      assert.deepEqual(await writeSlices(app, 0, length), { ok: true });
      if (phase === 'finish') {
        pending = invokeSaved(app, 'finish_original_save');
        await sleep(random() * spans.finish * 1.25);
      }
    }
  } catch (error) {
    await app.close();
    throw new Error(`the save did not start: ${error.message}`);
  }
  // The kill takes the page's pending request with it.
  pending?.catch(() => {});
  await killProgram(app);

  const left = leftovers(folders, dest);
  const landed = landing(dest, left);
  const problems = problemsIn(dest, left).map((problem) => `after the kill: ${problem}`);
  if (problems.length > 0) throw new Error(problems.join('; '));
  const leftSomething = left.staging.length > 0 || left.records.length > 0;

  const next = await start(display, folders);
  if (next.error) {
    // A refused start leaves everything as it was and says why.
    const reports = next.output.split('\n').filter((line) => line.startsWith('Kilu Rezurod'));
    if (!reports.includes(refusal)) throw new Error(`the next start failed without the recovery message: ${next.error.message}\n${next.output}`);
    if (!leftSomething) throw new Error('the next start was refused with nothing left to recover');
    assert.deepEqual(leftovers(folders, dest), left, 'a refused start leaves the leftovers as they were');
    return { landed, outcome: 'refused' };
  }

  const now = leftovers(folders, dest);
  const after = problemsIn(dest, now).map((problem) => `after the next start: ${problem}`);
  if (now.staging.length > 0) after.push(`the staging file ${now.staging.join(', ')} is still there`);
  if (now.records.length > 0) after.push(`the record ${now.records.join(', ')} is still there`);
  if (now.placed !== left.placed) after.push('the next start changed the saved file');
  if (after.length > 0) {
    await next.app.close();
    throw new Error(after.join('; '));
  }
  return { landed, outcome: leftSomething ? 'cleaned' : 'nothing to clean', app: next.app };
}

// The program that a start after a kill left running takes the next save, so that each kill
// costs one start; a run's folders are only set aside (and fresh ones made) after a refusal or
// a failure, whose leftovers would meet every later start.
async function freshRun(display) {
  const folders = userFolders();
  const started = await start(display, folders);
  if (started.error) {
    folders.remove();
    throw new Error(`the program did not start: ${started.error.message}\n${started.output}`);
  }
  return { folders, app: started.app };
}

const screen = await startDisplay();
const counts = { landed: {}, outcome: { cleaned: 0, refused: 0, 'nothing to clean': 0, failed: 0 } };
const began = performance.now();
let run;
try {
  run = await freshRun(screen.display);
  const spans = await measureSave(screen.display, run);
  console.log(
    `program kills: ${kills}, seed ${seed}; a save of ${length} bytes takes ${Math.round(spans.write)} ms of slices ` +
      `and ${Math.round(spans.finish)} ms of finish here`,
  );
  const phases = ['slices', 'before finish', 'finish'];
  for (let round = 0; round < kills; round++) {
    const phase = phases[round % phases.length];
    try {
      run ??= await freshRun(screen.display);
      const dest = join(run.folders.root, `save-${round + 1}`);
      mkdirSync(dest);
      const { landed, outcome, app } = await killAndRestart(screen.display, phase, spans, run, dest);
      const where = `${phase}: ${landed}`;
      counts.landed[where] = (counts.landed[where] ?? 0) + 1;
      counts.outcome[outcome]++;
      if (app) {
        run.app = app;
      } else {
        run.folders.remove();
        run = undefined;
      }
    } catch (error) {
      counts.outcome.failed++;
      console.log(`kill ${round + 1} (${phase}) FAILED: ${error.message}`);
      // The program, if any is left, was closed where the failure was found.
      run?.folders.remove();
      run = undefined;
    }
    if ((round + 1) % 10 === 0 || round + 1 === kills) {
      const each = (performance.now() - began) / (round + 1);
      console.log(`  ${round + 1}/${kills} kills, ${seconds(each)} s each so far`);
    }
  }
} finally {
  if (run) {
    await run.app.close();
    run.folders.remove();
  }
  screen.stop();
}

console.log(`where the ${kills} kills landed (the phase asked for: what the kill left):`);
for (const [where, count] of Object.entries(counts.landed).sort()) console.log(`  ${where}: ${count}`);
const { cleaned, refused, failed } = counts.outcome;
console.log(
  `next start: ${cleaned} cleaned, ${refused} refused with the recovery message, ` +
    `${counts.outcome['nothing to clean']} with nothing to clean, ${failed} failures ` +
    `(${seconds(performance.now() - began)} s in all)`,
);
process.exitCode = failed === 0 ? 0 : 1;
