// Protected-drafts benchmark, in a release program that WebDriver may drive and that carries the
// test-only drafts probe, signed in as the sample client Dana against the local development
// service, with the drafts journal writing through the native sealed store:
//   (a) one journal save of a 4 KiB draft while 31 drafts of 64 KiB are kept, beside one bare
//       `client_store_write` of 4 KiB into the same store;
//   (b) 20 changes to one 4 KiB draft made within one second, timed from the last change until
//       it is durable, beside the same bare write.
// The page times each step itself (performance.now around the awaited call). Medians of several
// runs and the ratios are printed.
//
// usage: node bench/drafts.mjs [program built with KILU_ALLOW_AUTOMATION=ON and KILU_WEB_TEST_ROUTES=ON] [runs]

import assert from 'node:assert/strict';
import { resolve } from 'node:path';

const program = resolve(process.argv[2] ?? 'build-bench-save/kilu-clients-desktop');
const runs = Math.max(5, Number(process.argv[3] ?? 7));

// The harness reads the program's path when it loads.
process.env.KILU_DESKTOP_BINARY = program;
const { launch, signInWithCode, startDisplay, userFolders } = await import('../tests/desktop-e2e/harness.mjs');
const { startDevService } = await import('../tests/support/devservice.mjs');

// Harbor & Pine allows local drafts (web/core/preview/sample-world.ts).
const HARBOR = 'a3c1e7d2-5b84-4f6a-9d20-7e1f3b5c8a46';
const DANA = 'dana.whitfield@example.com';

const median = (values) => {
  const sorted = [...values].sort((a, b) => a - b);
  return sorted[Math.floor(sorted.length / 2)];
};

// Presses a probe button and answers the number the report gives after `prefix`.
async function probe(app, button, prefix, fields = {}) {
  for (const [label, value] of Object.entries(fields)) await app.fill(label, value);
  await app.execute(`document.querySelector('output[aria-label="Drafts report"]').textContent = ''; return true;`);
  await app.clickButton(button);
  const report = await app.waitFor(
    `const text = document.querySelector('output[aria-label="Drafts report"]').textContent;
     return text === '' ? null : text;`,
    { timeout: 120000 },
  );
  assert.ok(report.startsWith(prefix), report);
  return Number(report.slice(prefix.length));
}

const screen = await startDisplay();
const service = await startDevService();
const folders = userFolders();
const app = await launch({ display: screen.display, folders });
try {
  await signInWithCode(app, service, DANA);
  await app.execute(`window.location.assign(arguments[0]); return true;`, [`/__test/drafts?tenant=${HARBOR}`]);
  await app.element(`//p[normalize-space()='Business ${HARBOR}']`, { timeout: 15000 });

  assert.equal(await probe(app, 'Fill drafts', 'filled: ', { KiB: '64', Count: '31' }), 31);
  await app.fill('KiB', '4');
  await app.fill('Record', 'bench-draft');

  const saves = [];
  const bares = [];
  for (let run = 0; run < runs; run++) {
    saves.push(await probe(app, 'Time save', 'save ms: '));
    bares.push(await probe(app, 'Time bare write', 'bare ms: '));
  }
  const bursts = [];
  const burstBares = [];
  for (let run = 0; run < runs; run++) {
    bursts.push(await probe(app, 'Time burst', 'burst ms: '));
    burstBares.push(await probe(app, 'Time bare write', 'bare ms: '));
  }

  const save = median(saves);
  const bare = median(bares);
  const burst = median(bursts);
  const burstBare = median(burstBares);
  console.log(`protected drafts in the native sealed store, median of ${runs} runs`);
  console.log(`  (a) journal save, 4 KiB draft beside 31 × 64 KiB: ${save.toFixed(1)} ms`);
  console.log(`      bare client_store_write of 4 KiB:           ${bare.toFixed(1)} ms  save/bare ${(save / bare).toFixed(2)}×`);
  console.log(`  (b) 20 changes within 1 s, last change → durable: ${burst.toFixed(1)} ms`);
  console.log(`      bare client_store_write of 4 KiB:           ${burstBare.toFixed(1)} ms  burst/bare ${(burst / burstBare).toFixed(2)}×`);
} finally {
  await app.close();
  folders.remove();
  await service.stop();
  screen.stop();
}
