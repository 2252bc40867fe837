// The desktop update flow in Debian's Chromium. In a plain browser there is no banner and none of
// its code is fetched; with the desktop shell's globals and a small stand-in for its bridge
// injected before the page's scripts run, the banner, its dialog and the update controls draw
// and pass the accessibility check at the desktop size and at the compact one.

import assert from 'node:assert/strict';
import { describe, test } from 'node:test';
import { assertAccessible, shot, webAppForTests } from '../support/web-app.mjs';

const app = webAppForTests();

const COMPACT = { width: 390, height: 844 };

/**
 * Runs in the page before its scripts: the desktop shell's globals and a bridge that answers the
 * store, link and updater commands. A download and an install wait for the test to release them
 * (`__updateTest.release('download')`), unless `__updateTest.instant` is set; a restart is refused.
 */
function desktopShell() {
  window.__KILU_CLIENT_DESKTOP__ = true;
  window.__KILU_CLIENT_DESKTOP_UPDATES__ = true;
  window.__KILU_CLIENT_DESKTOP_VERSION__ = '0.1.6';
  const listeners = new Map();
  const gates = new Map();
  const test = {
    calls: [],
    instant: false,
    release(name) {
      gates.get(name)?.();
    },
  };
  window.__updateTest = test;
  const hold = (name) => (test.instant ? Promise.resolve() : new Promise((resolve) => gates.set(name, resolve)));
  const emit = (event, payload) => {
    for (const handler of listeners.get(event) ?? []) handler({ event, payload });
  };
  const answers = {
    client_store_read: () => null,
    client_store_write: () => null,
    client_store_remove: () => null,
    client_pending_link: () => null,
    client_open_url: () => true,
    'updater.check': () => ({ rid: 41, version: '2.0.0' }),
    'updater.download': async ({ rid }) => {
      emit('updater:download', { rid, event: 'Started', data: { contentLength: 4000 } });
      emit('updater:download', { rid, event: 'Progress', data: { chunkLength: 1000 } });
      // Another handle's events are not this download's.
      emit('updater:download', { rid: rid + 1, event: 'Progress', data: { chunkLength: 3000 } });
      await hold('download');
      emit('updater:download', { rid, event: 'Progress', data: { chunkLength: 3000 } });
      emit('updater:download', { rid, event: 'Finished' });
      return null;
    },
    'updater.install': async () => {
      await hold('install');
      return null;
    },
    'resource.close': () => null,
    'process.restart': () => {
      throw 'The test shell cannot restart.';
    },
  };
  window.__KILU_SHELL__ = Object.freeze({
    async invoke(command, args = {}) {
      test.calls.push(command);
      const answer = answers[command];
      if (answer === undefined) throw `The test shell has no command ${command}.`;
      return JSON.parse(JSON.stringify((await answer(args)) ?? null));
    },
    async listen(event, handler) {
      const set = listeners.get(event) ?? new Set();
      set.add(handler);
      listeners.set(event, set);
      return async () => {
        set.delete(handler);
      };
    },
  });
}

async function desktopPage(viewport) {
  const tab = await app.newPage(viewport);
  await tab.page.addInitScript(desktopShell);
  return tab;
}

const bannerOf = (page) => page.getByRole('status', { name: 'Kilu Rezurod update' });
const calls = (page) => page.evaluate(() => window.__updateTest.calls);
const release = (page, name) => page.evaluate((step) => window.__updateTest.release(step), name);
const frameInert = (page) => page.locator('.klc-desktop').evaluate((frame) => frame.hasAttribute('inert'));

describe('the update flow', () => {
  test('a browser shows no banner, fetches none of its code, and the test route shows no controls', async () => {
    const { page, errors, close } = await app.newPage();
    try {
      const scripts = [];
      page.on('response', (response) => {
        if (/\.js$/.test(new URL(response.url()).pathname)) scripts.push(response);
      });
      await page.goto(app.at('/no/such/page'));
      await page.getByRole('heading', { name: "This link doesn't go anywhere" }).waitFor();
      assert.ok(scripts.length > 0);
      for (const script of scripts) {
        assert.doesNotMatch(await script.text(), /klc-update-banner|updater\.check/, script.url());
      }
      assert.equal(await bannerOf(page).count(), 0);

      await page.goto(app.at('/__test/update-controls'));
      await page.getByRole('heading', { name: 'App & updates' }).waitFor();
      assert.equal(await page.getByRole('region', { name: 'App updates' }).count(), 0);
      assert.equal(await page.getByRole('button', { name: 'Check for updates' }).count(), 0);
      assert.deepEqual(errors, []);
    } finally {
      await close();
    }
  });

  test('in the desktop app the banner asks, downloads behind a shield, installs, and asks to reopen when the restart fails', async () => {
    const { page, errors, close } = await desktopPage();
    try {
      await page.goto(app.at('/no/such/page'));
      await page.locator('.klc-desktop').waitFor();
      const banner = bannerOf(page);
      await banner.getByText('Version 2.0.0 is ready.').waitFor();
      assert.match(await banner.textContent(), /REZUROD UPDATE/);
      const box = await banner.boundingBox();
      assert.equal(Math.round(1440 - (box.x + box.width)), 24);
      assert.equal(Math.round(940 - (box.y + box.height)), 24);
      assert.ok(box.width <= 320);
      await assertAccessible(page, 'update banner, desktop size');
      await shot(page, 'update-banner-ready');

      // The dialog: focus on its first button, Tab kept inside, the frame inert, Escape closes.
      await banner.getByRole('button', { name: 'Update & reopen' }).click();
      const dialog = page.getByRole('dialog', { name: 'Update Kilu Rezurod to version 2.0.0?' });
      await dialog.waitFor();
      const focused = () => page.evaluate(() => document.activeElement?.textContent);
      assert.equal(await focused(), 'Cancel');
      await page.keyboard.press('Shift+Tab');
      assert.equal(await focused(), 'Update & reopen');
      await page.keyboard.press('Tab');
      assert.equal(await focused(), 'Cancel');
      assert.equal(await frameInert(page), true);
      await assertAccessible(page, 'update dialog, desktop size');
      await shot(page, 'update-dialog');
      await page.keyboard.press('Escape');
      await dialog.waitFor({ state: 'detached' });
      assert.equal(await frameInert(page), false);
      assert.equal(await focused(), 'Update & reopen');

      await banner.getByRole('button', { name: 'Update & reopen' }).click();
      await dialog.getByRole('button', { name: 'Update & reopen' }).click();
      await banner.getByText('Downloading · 25%').waitFor();
      const shield = page.locator('.klc-update-shield');
      assert.equal(await shield.evaluate((element) => getComputedStyle(element).cursor), 'progress');
      assert.equal(await frameInert(page), true);
      await assertAccessible(page, 'update banner downloading');
      await shot(page, 'update-downloading');

      await release(page, 'download');
      await banner.getByText('Verifying and installing…').waitFor();
      await shot(page, 'update-installing');

      await release(page, 'install');
      await banner.getByText('Version 2.0.0 is installed.').waitFor();
      await banner.getByText('Update installed, but Kilu could not reopen. Reopen it manually.').waitFor();
      await banner.getByRole('button', { name: 'Reopen Rezurod' }).waitFor();
      assert.equal(await shield.count(), 0);
      assert.equal(await frameInert(page), false);
      assert.deepEqual(
        (await calls(page)).filter((command) => !command.startsWith('client_')),
        ['updater.check', 'updater.download', 'updater.install', 'process.restart'],
      );
      await assertAccessible(page, 'update banner after a failed restart, desktop size');
      await shot(page, 'update-restart-error');

      await page.setViewportSize(COMPACT);
      await assertAccessible(page, 'update banner after a failed restart, compact size');
      await shot(page, 'update-restart-error');
      assert.deepEqual(errors, []);
    } finally {
      await close();
    }
  });

  test('at the compact size the banner and the dialog fit the window and pass the check', async () => {
    const { page, errors, close } = await desktopPage(COMPACT);
    try {
      await page.goto(app.at('/no/such/page'));
      const banner = bannerOf(page);
      await banner.getByText('Version 2.0.0 is ready.').waitFor();
      const box = await banner.boundingBox();
      assert.ok(box.x >= 24 && box.x + box.width <= COMPACT.width - 24 + 0.5, JSON.stringify(box));
      await assertAccessible(page, 'update banner, compact size');
      await shot(page, 'update-banner-ready');
      await banner.getByRole('button', { name: 'Update & reopen' }).click();
      await page.getByRole('dialog').waitFor();
      await assertAccessible(page, 'update dialog, compact size');
      await shot(page, 'update-dialog');
      assert.deepEqual(errors, []);
    } finally {
      await close();
    }
  });

  test('the update controls check on request, link to the downloads and say when the app must be reopened', async () => {
    for (const viewport of [undefined, COMPACT]) {
      const { page, errors, close } = await desktopPage(viewport);
      try {
        await page.goto(app.at('/__test/update-controls'));
        const controls = page.getByRole('region', { name: 'App updates' });
        const status = controls.getByRole('status');
        await status.getByText('Version 2.0.0 is ready. Use the update notice to install it.').waitFor();
        await controls.getByRole('button', { name: 'Check for updates' }).click();
        await status.getByText('Version 2.0.0 is ready. Use the update notice to install it.').waitFor();
        assert.equal((await calls(page)).filter((command) => command === 'updater.check').length, 2);
        await controls.getByRole('link', { name: 'Rezurod downloads ↗' }).click();
        await page.waitForFunction(() => window.__updateTest.calls.includes('client_open_url'));
        assert.equal(new URL(page.url()).pathname, '/__test/update-controls');
        await assertAccessible(page, `update controls, ${viewport ? 'compact' : 'desktop'} size`);
        await shot(page, 'update-controls');

        await page.evaluate(() => {
          window.__updateTest.instant = true;
        });
        const banner = bannerOf(page);
        await banner.getByRole('button', { name: 'Update & reopen' }).click();
        await page.getByRole('dialog').getByRole('button', { name: 'Update & reopen' }).click();
        await status.getByText('The update is installed. Reopen Kilu Rezurod to finish.').waitFor();
        await banner.getByRole('button', { name: 'Reopen Rezurod' }).waitFor();
        await assertAccessible(page, `update controls after a failed restart, ${viewport ? 'compact' : 'desktop'} size`);
        await shot(page, 'update-controls-reopen');
        assert.deepEqual(errors, []);
      } finally {
        await close();
      }
    }
  });
});
