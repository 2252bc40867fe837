// The update flow in the real program against the development service's feed. The checked
// build is installed into a throwaway prefix and run from there, as a user's copy would be; the
// update offered is that same program with random bytes after it (so the new file tells itself
// apart), gzip-compressed and signed with this checkout's key as version 0.1.7.
//
// The happy path goes banner → dialog → download → the restart guard → install → relaunch; the
// program that comes back is the one at the installed path, and it is the primary instance.
// An update signed with another key or for another version is refused with the file left as it
// was; a download cut short is refused and downloaded again on retry; a lower version is never
// offered.

import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { randomBytes } from 'node:crypto';
import { mkdtempSync, readFileSync, readlinkSync, rmSync, statSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { after, before, describe, test } from 'node:test';
import { binary, isRunning, launch, runProgram, sleep, startDisplay, userFolders, windowsNamed } from './harness.mjs';
import { startDevService } from '../support/devservice.mjs';

const top = resolve(dirname(fileURLToPath(import.meta.url)), '../..');
const VERSION = '0.1.7';
const quoted = (words) => JSON.stringify(words);
const NOT_VERIFIED = 'Kilu could not verify the update. Your current app is unchanged.';
const NOT_INSTALLED = 'The update could not be installed. Your current app is unchanged.';
const OPEN_EDITS = 'Finish or clear your open edits before updating. Nothing has been discarded.';

let screen;
let service;
let prefix;
let installed;
let original;
let packageProgram;

before(async () => {
  screen = await startDisplay();
  // This checkout's key pair (made by the build); the service signs with its secret half.
  execFileSync(join(top, 'scripts/updater-key.sh'), { stdio: 'ignore' });
  service = await startDevService({ testControls: true, updateKey: join(top, '.keys/updater.key') });
  prefix = mkdtempSync(join(tmpdir(), 'kilu-update-prefix-'));
  execFileSync('cmake', ['--install', dirname(binary), '--prefix', prefix], { stdio: 'ignore' });
  installed = join(prefix, 'bin', 'kilu-clients-desktop');
  original = readFileSync(installed);
  packageProgram = join(prefix, 'kilu-clients-desktop-0.1.7');
  writeFileSync(packageProgram, Buffer.concat([original, randomBytes(4096)]), { mode: 0o755 });
});
after(async () => {
  await service?.stop();
  screen?.stop();
  if (prefix) rmSync(prefix, { recursive: true, force: true });
});

// The banner's texts as they change, kept by the page itself, so that short phases are seen.
const recordBanner = (app) =>
  app.execute(`
    window.__kiluBannerTexts = [];
    const note = () => {
      const banner = document.querySelector('.klc-update-banner');
      const text = banner ? banner.textContent : '';
      const seen = window.__kiluBannerTexts;
      if (seen[seen.length - 1] !== text) seen.push(text);
    };
    new MutationObserver(note).observe(document.body, { subtree: true, childList: true, characterData: true });
    note();
    return true;`);
const bannerTexts = (app) => app.execute('return window.__kiluBannerTexts;');

const bannerSays = (app, words, timeout = 60000) =>
  app.element(`//aside[contains(@class,'klc-update-banner')]//*[normalize-space()=${quoted(words)}]`, { timeout });

const clickIn = async (app, xpath) => {
  const id = await app.element(xpath, { timeout: 30000 });
  await app.command('POST', `/element/${id}/click`, {});
};
const bannerButton = (app, name) =>
  clickIn(app, `//aside[contains(@class,'klc-update-banner')]//button[not(@disabled)][normalize-space()=${quoted(name)}]`);
const confirmUpdate = async (app) => {
  await app.element(`//*[@role='dialog'][.//*[normalize-space()=${quoted(`Update Kilu Rezurod to version ${VERSION}?`)}]]`);
  await clickIn(app, `//*[@role='dialog']//button[normalize-space()='Update & reopen']`);
};

const installedUnchanged = () => assert.ok(readFileSync(installed).equals(original), 'the installed program is unchanged');

async function withInstalledProgram(run) {
  const folders = userFolders();
  const app = await launch({ display: screen.display, folders, program: installed });
  try {
    await run(app, folders);
  } finally {
    await app.close();
    folders.remove();
  }
}

describe('desktop update', () => {
  test('a lower version is not offered: no banner, and the check answers nothing', async () => {
    await service.control.publishUpdate({ variant: 'lower', version: '0.1.5', executable: packageProgram });
    await withInstalledProgram(async (app) => {
      const check = await app.invoke('updater.check', { timeout: 15000 });
      assert.deepEqual(check, { ok: true, value: null });
      await sleep(1000);
      assert.equal(await app.execute(`return document.querySelector('.klc-update-banner') !== null`), false);
    });
    installedUnchanged();
  });

  for (const variant of ['other-key', 'other-version']) {
    test(`an update ${variant === 'other-key' ? 'signed with another key' : 'signed for another version'} is refused and the program stays as it was`, async () => {
      await service.control.publishUpdate({ variant, version: VERSION, executable: packageProgram });
      await withInstalledProgram(async (app) => {
        await bannerSays(app, `Version ${VERSION} is ready.`);
        await bannerButton(app, 'Update & reopen');
        await confirmUpdate(app);
        await bannerSays(app, NOT_VERIFIED);
        await bannerSays(app, 'Try again', 1000);
      });
      installedUnchanged();
    });
  }

  test('a download cut short is refused, and trying again downloads again', async () => {
    await service.control.publishUpdate({ variant: 'cut', version: VERSION, executable: packageProgram });
    const before = await service.control.packageRequests();
    await withInstalledProgram(async (app) => {
      await bannerSays(app, `Version ${VERSION} is ready.`);
      await bannerButton(app, 'Update & reopen');
      await confirmUpdate(app);
      await bannerSays(app, NOT_INSTALLED);
      await bannerButton(app, 'Try again');
      await confirmUpdate(app);
      for (let waited = 0; waited < 60000; waited += 100) {
        if ((await service.control.packageRequests()) - before === 2) break;
        await sleep(100);
      }
      await app.waitFor(
        `return !!document.querySelector('.klc-update-banner') && document.querySelector('.klc-update-banner').textContent.includes(${quoted(NOT_INSTALLED)}) && !document.querySelector('.klc-update-shield')`,
        { timeout: 60000 },
      );
    });
    assert.equal((await service.control.packageRequests()) - before, 2);
    installedUnchanged();
  });

  test('update and reopen: stops for an open edit, then installs without downloading again and comes back as the new program', async () => {
    await service.control.publishUpdate({ variant: 'good', version: VERSION, executable: packageProgram });
    const before = await service.control.packageRequests();
    const folders = userFolders();
    const app = await launch({ display: screen.display, folders, program: installed });
    const pid = app.pid;
    try {
      await bannerSays(app, `Version ${VERSION} is ready.`);
      await recordBanner(app);
      // An edit the user has not finished: the address typed into the sign-in field.
      await app.fill('Email or mobile number', 'dana.whitfield@example.com');
      await bannerButton(app, 'Update & reopen');
      await confirmUpdate(app);
      await bannerSays(app, OPEN_EDITS);
      const seen = await bannerTexts(app);
      assert.ok(seen.some((text) => text.includes('Downloading')), `the download was shown: ${JSON.stringify(seen)}`);
      installedUnchanged();

      const field = await app.element(`//input[@id=//label[normalize-space()='Email or mobile number']/@for]`);
      await app.command('POST', `/element/${field}/clear`, {});
      await bannerButton(app, 'Try again');
      await confirmUpdate(app);

      // The program replaces itself: the same process runs the new file at the installed path.
      const unpacked = readFileSync(packageProgram);
      for (let waited = 0; waited < 120000; waited += 250) {
        if (readFileSync(installed).equals(unpacked)) break;
        await sleep(250);
      }
      assert.ok(readFileSync(installed).equals(unpacked), 'the installed file is the unpacked package');
      assert.equal(statSync(installed).mode & 0o777, 0o755);
      for (let waited = 0; waited < 60000; waited += 250) {
        if (isRunning(pid) && readlinkSync(`/proc/${pid}/exe`) === installed) break;
        await sleep(250);
      }
      assert.equal(readlinkSync(`/proc/${pid}/exe`), installed, 'the process runs the installed file, not the deleted one');
      const [window] = await windowsNamed(screen.display, '^Kilu Rezurod$', { timeout: 60000 });
      assert.ok(window, 'the window is back');
      // A second start hands over to the program that came back and ends.
      const second = await runProgram({ display: screen.display, folders, program: installed });
      assert.equal(second.code, 0, second.stderr);
      assert.ok(isRunning(pid), 'the relaunched program is still the primary instance');
      assert.equal((await service.control.packageRequests()) - before, 1);
    } finally {
      await app.close();
      if (isRunning(pid)) process.kill(pid, 'SIGKILL');
      folders.remove();
    }
  });
});
