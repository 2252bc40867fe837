// Start-up benchmark, for the program and for a blank WebKitGTK window serving a blank page from
// the same custom scheme (once as WebKitGTK paints by default, once painted as the program
// chooses to on this machine), run alternately on one virtual display:
//   - launch to first painted frame, on a fresh profile (the program shows its sign-in screen);
//   - launch to Home interactive: a product-preview session saved in the sealed store by an
//     earlier run, timed until Home's figures are painted with data;
//   - the proportional set size of the program with its WebKit processes once the page shows.
// The medians, their ratios and where the program's start-up goes (from the page's own clock)
// are printed.
//
// usage: scripts/with-secret-service.sh node bench/startup.mjs \
//          [build folder with KILU_BENCH_MARKS=ON] [runs] [program built with KILU_ALLOW_AUTOMATION=ON]
// The automation build only signs in to the preview once, to save the session; every timed
// launch is of the benchmark build. Without it the Home figure is left out.

import { spawn } from 'node:child_process';
import { readFileSync } from 'node:fs';
import { join, resolve } from 'node:path';

const buildDir = resolve(process.argv[2] ?? 'build-bench');
const runs = Number(process.argv[3] ?? 7);
const driven = process.argv[4] ? resolve(process.argv[4]) : undefined;
// The harness reads the program it drives when it loads.
if (driven) process.env.KILU_DESKTOP_BINARY = driven;
const { eachProcess, launch, programPainting, sleep, startDisplay, userFolders } = await import('../tests/desktop-e2e/harness.mjs');

const program = { name: 'kilu-clients-desktop', binary: join(buildDir, 'kilu-clients-desktop') };
const blank = { name: 'blank WebKitGTK window', binary: join(buildDir, 'kilu-bench-blank-window') };
// The same window with the painting the program chooses for this machine (on the CPU, and not
// composited without a GPU): what is left between this and the program is the program's own.
const blankAlike = { ...blank, name: 'blank window painted alike', env: programPainting() };

// Every process descended from `pid`, from one walk over /proc.
function descendants(pid) {
  const parents = eachProcess((entry) => {
    const stat = readFileSync(`/proc/${entry}/stat`, 'utf8');
    return [Number(entry), Number(stat.slice(stat.lastIndexOf(')') + 2).split(' ')[1])];
  });
  const found = [];
  for (let at = [pid]; at.length > 0; ) {
    at = parents.filter(([, parent]) => at.includes(parent)).map(([child]) => child);
    found.push(...at);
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

// One launch: milliseconds to the first frame (and to Home interactive when `home`), the page's
// own timings, and the memory once the page shows. `folders` is a profile to start from; a
// fresh one is made (and removed) when none is given.
async function measure(subject, display, { folders, home = false } = {}) {
  // Existing per-user folders, as a user has them: missing ones send the toolkit's caches hunting.
  const profile = folders ?? userFolders();
  const env = { ...process.env, ...profile.env, ...subject.env, DISPLAY: display };
  delete env.WAYLAND_DISPLAY;
  const started = process.hrtime.bigint();
  const child = spawn(subject.binary, [], { env, stdio: ['ignore', 'pipe', 'ignore'] });
  const elapsed = () => Number(process.hrtime.bigint() - started) / 1e6;
  try {
    const marks = await new Promise((done, fail) => {
      const timer = setTimeout(() => fail(new Error(`${subject.name} did not get there within 60 s`)), 60000);
      const found = {};
      let text = '';
      child.stdout.on('data', (chunk) => {
        text += chunk;
        if (found.firstFrameMs === undefined && text.includes('first-frame\n')) found.firstFrameMs = elapsed();
        if (found.homeMs === undefined && text.includes('home-interactive\n')) found.homeMs = elapsed();
        const timing = /^page-timing (.*)$/m.exec(text);
        if (timing && !found.page) found.page = JSON.parse(timing[1]);
        if (found.firstFrameMs !== undefined && found.page && (!home || found.homeMs !== undefined)) {
          clearTimeout(timer);
          done(found);
        }
      });
      child.on('exit', (code) => fail(new Error(`${subject.name} ended with ${code}`)));
    });
    // Let the processes settle before reading their memory.
    await sleep(1000);
    const pids = [child.pid, ...descendants(child.pid)];
    const pss = pids.reduce((sum, pid) => sum + pssKiB(pid), 0);
    return { ...marks, pssMiB: pss / 1024, processes: pids.length };
  } finally {
    child.kill('SIGTERM');
    await new Promise((done) => (child.exitCode !== null ? done() : child.on('exit', done)));
    if (!folders) profile.remove();
  }
}

// Signs in to the product preview once through the automation build, so the session is in the
// sealed store of `folders` for the timed launches.
async function savePreviewSession(display, folders) {
  const app = await launch({ display, folders });
  try {
    await app.clickButton('Explore product preview');
    await app.clickButton('Preview as Dana Whitfield');
    await app.waitFor('return !!document.querySelector(\'ul[aria-label="Your overview"] li\')', { timeout: 30000 });
  } finally {
    await app.close();
  }
}

const median = (values) => {
  const sorted = [...values].sort((a, b) => a - b);
  const middle = Math.floor(sorted.length / 2);
  return sorted.length % 2 ? sorted[middle] : (sorted[middle - 1] + sorted[middle]) / 2;
};
const ms = (value) => `${value.toFixed(0).padStart(6)} ms`;

// Where a launch's time went, from outside (launch to the page's time origin) and from the
// page's own clock.
function breakdown(results) {
  const steps = [
    ['process, web process and navigation start', (r) => r.firstFrameMs - r.page.now],
    ['host page received', (r) => r.page.responseEnd],
    ['entry script parsed and run (DOMContentLoaded)', (r) => r.page.domContentLoaded],
    ['first contentful paint', (r) => r.page.entries.find((e) => e.name === 'first-contentful-paint')?.start ?? NaN],
    ['loaded, root drawn', (r) => r.page.ready],
    ['next animation frame', (r) => r.page.frame],
    ['second animation frame (the first frame)', (r) => r.page.now],
  ];
  return steps.map(([label, read]) => [label, median(results.map(read).filter((v) => !Number.isNaN(v)))]);
}

const screen = await startDisplay();
const profile = driven ? userFolders() : undefined;
try {
  if (profile) await savePreviewSession(screen.display, profile);
  const plan = [
    { key: 'program', subject: program },
    { key: 'blank', subject: blank },
    { key: 'alike', subject: blankAlike },
    ...(profile ? [{ key: 'home', subject: program, options: { folders: profile, home: true } }] : []),
  ];
  const results = Object.fromEntries(plan.map((step) => [step.key, []]));
  // One warm-up run each, not counted, so all start from the same file cache.
  for (const step of plan) await measure(step.subject, screen.display, step.options);
  for (let run = 0; run < runs; run++) {
    for (const step of plan) results[step.key].push(await measure(step.subject, screen.display, step.options));
  }

  const summary = (key) => ({
    firstFrameMs: median(results[key].map((r) => r.firstFrameMs)),
    pssMiB: median(results[key].map((r) => r.pssMiB)),
    processes: results[key][0].processes,
  });
  const [mine, base, alike] = [summary('program'), summary('blank'), summary('alike')];
  console.log(`start-up, median of ${runs} runs each (after one warm-up run)`);
  for (const [name, row] of [
    [program.name, mine],
    [blank.name, base],
    [blankAlike.name, alike],
  ]) {
    console.log(
      `  ${name.padEnd(26)} first frame ${ms(row.firstFrameMs)}   PSS ${row.pssMiB.toFixed(1).padStart(7)} MiB in ${row.processes} processes`,
    );
  }
  const ratios = (than) =>
    `first frame ${(mine.firstFrameMs / than.firstFrameMs).toFixed(2)}×, PSS ${(mine.pssMiB / than.pssMiB).toFixed(2)}×`;
  console.log(`  ratio program / baseline: ${ratios(base)}`);
  console.log(`  ratio program / blank window painted alike: ${ratios(alike)}`);
  if (profile) {
    const home = median(results.home.map((r) => r.homeMs));
    const homePss = median(results.home.map((r) => r.pssMiB));
    console.log(
      `  Home interactive (saved preview session) ${ms(home)}: ${(home / base.firstFrameMs).toFixed(2)}× the blank window's first frame ` +
        `(${(home / alike.firstFrameMs).toFixed(2)}× painted alike); PSS ${homePss.toFixed(1)} MiB (${(homePss / base.pssMiB).toFixed(2)}×)`,
    );
  }
  for (const [key, name] of [
    ['program', program.name],
    ['blank', blank.name],
    ['alike', blankAlike.name],
  ]) {
    console.log(`  where ${name}'s first frame went (medians, ms since launch / since the page's time origin):`);
    for (const [label, value] of breakdown(results[key])) console.log(`    ${label.padEnd(48)} ${ms(value)}`);
  }
} finally {
  profile?.remove();
  screen.stop();
}
