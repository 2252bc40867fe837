// Original saves driven from the page of a running program: the desktop saves test and the
// program-kill soak run (tests/soak/program-kills.mjs) both start, feed, finish and kill saves
// through these.

import assert from 'node:assert/strict';
import { existsSync } from 'node:fs';
import { join } from 'node:path';
import { answerSaveDialog, sleep } from './harness.mjs';

export const MiB = 1_048_576;

// The same bytes on both sides: the page makes them, the test checks them.
export const patternSource = `(length) => Uint8Array.from({ length }, (_, i) => (i * 31 + 7) % 251)`;
export const pattern = eval(patternSource);

// Where the program keeps the records of saves in progress, in one run's private folders.
export const journalOf = (folders) => join(folders.env.XDG_CACHE_HOME, 'com.kilu.rezurod', 'original-save-recovery-v1');

// Starts a save of `length` pattern bytes in the page and answers the dialog on `display` by
// typing `path`. Leaves the session id in `window.__save`.
export async function beginSave(app, display, path, length) {
  const begun = app.executeAsync(
    `const [length, done] = arguments;
     const bytes = (${patternSource})(length);
     window.__saveBytes = bytes;
     crypto.subtle.digest('SHA-256', bytes).then((digest) => {
       const sha256 = Array.from(new Uint8Array(digest), (b) => b.toString(16).padStart(2, '0')).join('');
       return window.__KILU_SHELL__.invoke('begin_original_save', { name: 'suggested.bin', sha256, byteLength: length });
     }).then((id) => { window.__save = id; done({ ok: true, id }); }, (reason) => done({ ok: false, reason: String(reason) }));`,
    [length],
  );
  await answerSaveDialog(display, path, { title: '^Save original$' });
  const answer = await begun;
  assert.equal(answer.ok, true, answer.reason);
  assert.match(answer.id, /^[0-9a-f]{32}$/);
  return answer.id;
}

// Sends slices [from, to) of the page's bytes as raw request bodies.
export function writeSlices(app, from, to) {
  return app.executeAsync(
    `const [from, to, done] = arguments;
     (async () => {
       for (let at = from; at < to; at += ${MiB}) {
         await window.__KILU_SHELL__.invokeBytes('write_original_save', { sessionId: window.__save }, window.__saveBytes.subarray(at, Math.min(at + ${MiB}, to)));
       }
     })().then(() => done({ ok: true }), (reason) => done({ ok: false, reason: String(reason) }));`,
    [from, to],
  );
}

// Runs a command on the page's save session and answers { ok, value } or { ok: false, reason }.
export function invokeSaved(app, command) {
  return app.executeAsync(
    `const [command, done] = arguments;
     window.__KILU_SHELL__.invoke(command, { sessionId: window.__save }).then(
       (value) => done({ ok: true, value }), (reason) => done({ ok: false, reason: String(reason) }));`,
    [command],
  );
}

// Kills the program with SIGKILL, ends its driver session, and waits until the process is gone
// for good. The start-up scan leaves the records of a writer that still exists, and a killed
// process exists until its parent has collected it.
export async function killProgram(app) {
  const pid = app.pid;
  try {
    process.kill(pid, 'SIGKILL');
  } finally {
    await app.close();
  }
  for (let waited = 0; existsSync(`/proc/${pid}`); waited += 100) {
    assert.ok(waited < 20000, `process ${pid} was never collected`);
    await sleep(100);
  }
}
