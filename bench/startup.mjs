// Start-up benchmark: launch to first painted frame, and the proportional set size of the
// program with its WebKit processes once the page shows, for the program and for a blank
// WebKitGTK window serving a blank page from the same custom scheme. Both run alternately on
// one virtual display; the medians and their ratios are printed.
//
// usage: node bench/startup.mjs [build folder with KILU_BENCH_MARKS=ON] [runs]

import { spawn } from 'node:child_process';
import { readFileSync, readdirSync } from 'node:fs';
import { join, resolve } from 'node:path';
import { sleep, startDisplay, userFolders } from '../tests/desktop-e2e/harness.mjs';

const buildDir = resolve(process.argv[2] ?? 'build-bench');
const runs = Number(process.argv[3] ?? 7);
const subjects = [
  { name: 'kilu-clients-desktop', binary: join(buildDir, 'kilu-clients-desktop') },
  { name: 'blank WebKitGTK window', binary: join(buildDir, 'kilu-bench-blank-window') },
];

function children(pid) {
  const found = [];
  for (const entry of readdirSync('/proc')) {
    if (!/^\d+$/.test(entry)) continue;
    try {
      const stat = readFileSync(`/proc/${entry}/stat`, 'utf8');
      const parent = Number(stat.slice(stat.lastIndexOf(')') + 2).split(' ')[1]);
      if (parent === pid) found.push(Number(entry), ...children(Number(entry)));
    } catch {
      // The process ended while we looked.
    }
  }
  return found;
}

function pssKiB(pid) {
  try {
    const rollup = readFileSync(`/proc/${pid}/smaps_rollup`, 'utf8');
    return Number(/^Pss:\s+(\d+) kB/m.exec(rollup)?.[1] ?? 0);
  } catch {
    return 0;
  }
}

async function measure(subject, display) {
  // Existing per-user folders, as a user has them: missing ones send the toolkit's caches hunting.
  const folders = userFolders();
  const env = { ...process.env, ...folders.env, DISPLAY: display };
  delete env.WAYLAND_DISPLAY;
  const started = process.hrtime.bigint();
  const child = spawn(subject.binary, [], { env, stdio: ['ignore', 'pipe', 'ignore'] });
  try {
    const firstFrameMs = await new Promise((done, fail) => {
      const timer = setTimeout(() => fail(new Error(`${subject.name} showed no frame within 30 s`)), 30000);
      let text = '';
      child.stdout.on('data', (chunk) => {
        text += chunk;
        if (text.includes('first-frame\n')) {
          clearTimeout(timer);
          done(Number(process.hrtime.bigint() - started) / 1e6);
        }
      });
      child.on('exit', (code) => fail(new Error(`${subject.name} ended with ${code}`)));
    });
    // Let the processes settle before reading their memory.
    await sleep(1000);
    const pids = [child.pid, ...children(child.pid)];
    const pss = pids.reduce((sum, pid) => sum + pssKiB(pid), 0);
    return { firstFrameMs, pssMiB: pss / 1024, processes: pids.length };
  } finally {
    child.kill('SIGTERM');
    await new Promise((done) => (child.exitCode !== null ? done() : child.on('exit', done)));
    folders.remove();
  }
}

const median = (values) => {
  const sorted = [...values].sort((a, b) => a - b);
  const middle = Math.floor(sorted.length / 2);
  return sorted.length % 2 ? sorted[middle] : (sorted[middle - 1] + sorted[middle]) / 2;
};

const screen = await startDisplay();
try {
  const results = subjects.map(() => []);
  // One warm-up run each, not counted, so both start from the same file cache.
  for (const subject of subjects) await measure(subject, screen.display);
  for (let run = 0; run < runs; run++) {
    for (const [index, subject] of subjects.entries()) results[index].push(await measure(subject, screen.display));
  }

  const summary = subjects.map((subject, index) => ({
    name: subject.name,
    firstFrameMs: median(results[index].map((r) => r.firstFrameMs)),
    pssMiB: median(results[index].map((r) => r.pssMiB)),
    processes: results[index][0].processes,
  }));
  console.log(`start-up, median of ${runs} runs each (after one warm-up run)`);
  for (const row of summary) {
    console.log(
      `  ${row.name.padEnd(24)} first frame ${row.firstFrameMs.toFixed(0).padStart(6)} ms   ` +
        `PSS ${row.pssMiB.toFixed(1).padStart(7)} MiB in ${row.processes} processes`,
    );
  }
  const [program, baseline] = summary;
  console.log(
    `  ratio program / baseline: first frame ${(program.firstFrameMs / baseline.firstFrameMs).toFixed(2)}×, ` +
      `PSS ${(program.pssMiB / baseline.pssMiB).toFixed(2)}×`,
  );
} finally {
  screen.stop();
}
