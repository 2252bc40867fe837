// Original saves in the real program under Xvfb: the page announces a file, the save dialog is
// answered with the keyboard, the bytes cross the bridge, and the file on disk is checked byte
// for byte. Then the ways a save can end early: the window closing, the program being killed,
// and a start that finds a save it cannot clean up.

import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import { chmodSync, mkdirSync, readdirSync, readFileSync, renameSync, statSync, writeFileSync } from 'node:fs';
import { after, before, describe, test } from 'node:test';
import { join } from 'node:path';
import { isRunning, launch, runProgram, sleep, startDisplay, userFolders } from './harness.mjs';
import { beginSave as beginSaveOn, invokeSaved, journalOf, killProgram, MiB, pattern, writeSlices } from './original-saves.mjs';

let screen;
before(async () => {
  screen = await startDisplay();
});
after(() => screen?.stop());

const beginSave = (app, path, length) => beginSaveOn(app, screen.display, path, length);

describe('original saves', () => {
  test('a 3 MiB file crosses the bridge and lands byte for byte under the chosen name', async () => {
    const folders = userFolders();
    const dest = join(folders.root, 'Documents');
    mkdirSync(dest);
    const app = await launch({ display: screen.display, folders });
    try {
      const length = 3 * MiB + 123;
      await beginSave(app, join(dest, 'report.bin'), length);
      const staged = readdirSync(dest);
      assert.equal(staged.length, 1);
      assert.match(staged[0], /^\.kilu-original-[0-9a-f]{32}\.part$/);
      assert.deepEqual(readdirSync(journalOf(folders)), [`${staged[0]}.json`]);

      assert.deepEqual(await writeSlices(app, 0, length), { ok: true });
      const finished = await invokeSaved(app, 'finish_original_save');
      assert.deepEqual(finished, { ok: true, value: join(dest, 'report.bin') });
      assert.deepEqual(await invokeSaved(app, 'abort_original_save'), { ok: true, value: null });

      const saved = readFileSync(join(dest, 'report.bin'));
      assert.equal(saved.length, length);
      assert.ok(saved.equals(Buffer.from(pattern(length))), 'the saved bytes are the page bytes');
      assert.deepEqual(readdirSync(dest), ['report.bin']);
      assert.deepEqual(readdirSync(journalOf(folders)), []);
    } finally {
      await app.close();
      folders.remove();
    }
  });

  test('closing the window during a save removes its staging file and record', async () => {
    const folders = userFolders();
    const dest = join(folders.root, 'Documents');
    mkdirSync(dest);
    const app = await launch({ display: screen.display, folders });
    try {
      await beginSave(app, join(dest, 'half.bin'), 2 * MiB);
      assert.deepEqual(await writeSlices(app, 0, MiB), { ok: true });
      assert.equal(readdirSync(dest).length, 1);
      await app.execute(`window.__KILU_SHELL__.window.close(); return true;`).catch(() => {});
    } finally {
      await app.close();
    }
    try {
      assert.deepEqual(readdirSync(dest), []);
      assert.deepEqual(readdirSync(journalOf(folders)), []);
    } finally {
      folders.remove();
    }
  });

  test('closing the window during a save whose clean-up fails tells the page before it goes', async () => {
    const folders = userFolders();
    const dest = join(folders.root, 'Documents');
    mkdirSync(dest);
    const app = await launch({ display: screen.display, folders, output: true });
    let staging;
    try {
      await beginSave(app, join(dest, 'kept.bin'), 2 * MiB);
      assert.deepEqual(await writeSlices(app, 0, MiB), { ok: true });
      [staging] = readdirSync(dest);
      // The page listens; the test build notes each event it hands to a live page with a
      // listener, since the page itself is gone once the window has closed.
      await app.executeAsync(
        `const [done] = arguments;
         window.__KILU_SHELL__.listen('kilu:original-save-recovery', () => {}).then(() => done(true));`,
      );
      // Another file takes the staging file's name, so the clean-up must leave it and say so.
      writeFileSync(join(dest, 'replacement'), 'theirs');
      renameSync(join(dest, 'replacement'), join(dest, staging));
      await app.execute(`window.__KILU_SHELL__.window.close(); return true;`).catch(() => {});
      for (let waited = 0; isRunning(app.pid); waited += 100) {
        assert.ok(waited < 15000, 'the program ended after the close');
        await sleep(100);
      }
    } finally {
      await app.close();
    }
    try {
      const marker = 'kilu test build: event kilu:original-save-recovery sent to the page: ';
      const line = app.output().split('\n').find((text) => text.includes(marker));
      assert.ok(line, `the page was sent the recovery event; the program wrote:\n${app.output()}`);
      const record = join(journalOf(folders), `${staging}.json`);
      assert.deepEqual(JSON.parse(line.slice(line.indexOf(marker) + marker.length).trim()), [
        `Partial cleanup could not complete. Recovery record retained at ${record}.`,
      ]);
      assert.equal(readFileSync(join(dest, staging), 'utf8'), 'theirs');
      assert.deepEqual(readdirSync(journalOf(folders)), [`${staging}.json`]);
    } finally {
      folders.remove();
    }
  });

  test('a program killed in the middle of a save is cleaned up at its next start', async () => {
    const folders = userFolders();
    const dest = join(folders.root, 'Documents');
    mkdirSync(dest);
    const app = await launch({ display: screen.display, folders });
    try {
      await beginSave(app, join(dest, 'killed.bin'), 3 * MiB);
      assert.deepEqual(await writeSlices(app, 0, 2 * MiB), { ok: true });
    } catch (error) {
      await app.close();
      throw error;
    }
    await killProgram(app);
    try {
      const left = readdirSync(dest);
      assert.equal(left.length, 1, 'the staging file outlived the program');
      assert.equal(statSync(join(dest, left[0])).size, 2 * MiB);
      assert.equal(readdirSync(journalOf(folders)).length, 1);

      // The next start finds the dead writer's record and removes what it describes.
      const again = await launch({ display: screen.display, folders });
      await again.close();
      assert.deepEqual(readdirSync(dest), [], 'no partial file under any name');
      assert.deepEqual(readdirSync(journalOf(folders)), []);
    } finally {
      folders.remove();
    }
  });

  test('a save that cannot be cleaned up safely stops the start before any window', async () => {
    const folders = userFolders();
    const dest = join(folders.root, 'Documents');
    mkdirSync(dest);
    try {
      // A record of a dead writer whose staging file was replaced by another file.
      const journal = journalOf(folders);
      mkdirSync(journal, { recursive: true, mode: 0o700 });
      const staging = `.kilu-original-${'ab'.repeat(16)}.part`;
      writeFileSync(join(dest, staging), 'the original staging file');
      const original = statSync(join(dest, staging), { bigint: true });
      const dead = spawnSync('sh', ['-c', 'echo $$']);
      const pid = Number(dead.stdout.toString().trim());
      const record = `{"version":1,"parent":${JSON.stringify(dest)},"parent_device":${statSync(dest, { bigint: true }).dev},"parent_inode":${statSync(dest, { bigint: true }).ino},"temporary":"${staging}","file_device":${original.dev},"file_inode":${original.ino},"writer_pid":${pid}}`;
      writeFileSync(join(journal, `${staging}.json`), record, { mode: 0o600 });
      chmodSync(join(journal, `${staging}.json`), 0o600);
      // Made while the original still exists, so that it cannot reuse its inode number.
      writeFileSync(join(dest, 'replacement'), 'someone else put this here');
      renameSync(join(dest, 'replacement'), join(dest, staging));

      const run = await runProgram({ display: screen.display, folders });
      assert.equal(run.code, 1);
      const reports = run.stderr.split('\n').filter((line) => line.startsWith('Kilu Rezurod'));
      assert.deepEqual(reports, ['Kilu Rezurod set-up failed: A previous file save needs recovery before Rezurod can start.']);
      assert.equal(readFileSync(join(dest, staging), 'utf8'), 'someone else put this here');
      assert.deepEqual(readdirSync(journal), [`${staging}.json`]);
    } finally {
      folders.remove();
    }
  });
});
