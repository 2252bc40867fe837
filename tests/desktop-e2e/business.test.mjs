// A business's page and joining one, in the real program under Xvfb against the local
// development service: the sample client Dana opens her home-services business, and Marcus
// follows his invitation link from a launch into the business's welcome.

import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { after, before, describe, test } from 'node:test';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { launch, startDisplay, userFolders } from './harness.mjs';
import { startDevService } from '../support/devservice.mjs';

const here = dirname(fileURLToPath(import.meta.url));
const settings = JSON.parse(readFileSync(join(here, '../../build-settings.json'), 'utf8'));

const HARBOR = 'a3c1e7d2-5b84-4f6a-9d20-7e1f3b5c8a46';
const GREENLEAF = 'e1a5cb06-9fc8-4dae-b164-bc5d7f9ace8a';

let screen;
let service;
before(async () => {
  screen = await startDisplay();
  service = await startDevService();
});
after(() => {
  service?.stop();
  screen?.stop();
});

const location = (app) => app.execute('return location.pathname + location.search');
const quoted = (words) => JSON.stringify(words);
const text = (app, words, timeout = 15000) =>
  app.element(`//*[normalize-space()=${quoted(words)}]`, { timeout });
const click = async (app, xpath) => {
  const id = await app.element(xpath, { timeout: 15000 });
  await app.command('POST', `/element/${id}/click`, {});
};
// Moves the page to an in-app path the way the router hears a history change.
const go = (app, path) =>
  app.execute(
    `history.pushState(null, '', arguments[0]); dispatchEvent(new PopStateEvent('popstate')); return true;`,
    [path],
  );

async function signIn(app, address) {
  await app.fill('Email or mobile number', address);
  service.clearCodes();
  await app.clickButton('Send me a code');
  await app.fill('Code', await service.codeFor(address));
  await app.clickButton('Sign in');
}

describe("a business's page", () => {
  test('Dana opens her business: sections, a file, learning and a question', async () => {
    const folders = userFolders();
    const app = await launch({ display: screen.display, folders });
    try {
      await signIn(app, 'dana.whitfield@example.com');
      await click(app, `//a[.//*[normalize-space()='Harbor & Pine Home Services']]`);
      await app.waitFor(`return location.pathname === '/b/${HARBOR}'`);
      // The chooser shows every group, and the sections with something waiting say how much.
      await app.element(`//nav[@aria-label='Business sections']//button`, { timeout: 15000 });
      const waiting = await app.execute(
        `return [...document.querySelectorAll('nav[aria-label="Business sections"] button')]
           .map((button) => button.textContent).filter((words) => /\\d/.test(words));`,
      );
      assert.ok(waiting.length > 0, 'some sections show a waiting count');

      await go(app, `/b/${HARBOR}?s=document`);
      await app.waitFor(
        `return document.querySelector('nav[aria-label="Business sections"] button[aria-pressed="true"]')?.textContent.startsWith('Files')`,
      );
      await click(app, `//main//a[starts-with(@href, '/b/${HARBOR}/document/')]`);
      await app.waitFor(`return location.pathname.startsWith('/b/${HARBOR}/document/')`);

      await go(app, `/b/${HARBOR}`);
      await app.clickButton('Learning');
      await app.waitFor(`return location.pathname === '/b/${HARBOR}/learning'`);
      await click(app, `(//button[normalize-space()='Read guide'] | //a[normalize-space()='Read guide'])[1]`);
      await app.clickButton('All guides');
      await text(app, 'Read guide');

      await go(app, `/b/${HARBOR}`);
      await click(app, `//button[starts-with(normalize-space(), 'Ask about what’s shared')]`);
      const box = await app.element(`//textarea[@placeholder='What needs my attention?']`);
      await app.command('POST', `/element/${box}/value`, { text: 'What needs my attention?' });
      await app.clickButton('Ask Kilu');
      await app.element(`//*[starts-with(normalize-space(), 'Sources:')]`, { timeout: 15000 });

      await go(app, `/b/${GREENLEAF}`);
      await text(app, "This isn't available to you");
    } finally {
      await app.close();
      folders.remove();
    }
  });
});

describe('joining', () => {
  test('an invitation link at launch leads through sign-in and review to the welcome', async () => {
    const folders = userFolders();
    const link = `https://${settings.clientsWebHost}/join?code=GREEN-4821&t=${GREENLEAF}`;
    const app = await launch({ display: screen.display, folders, args: [link] });
    try {
      await signIn(app, 'marcus.reyes@example.com');
      await text(app, 'Before you connect.');
      await app.clickButton('Accept and connect');
      await text(app, "You're connected.");
      assert.equal(await location(app), `/b/${GREENLEAF}?welcome=1`);
      await app.clickButton('View shared work');
      await app.waitFor(`return location.search === ''`);
      await go(app, '/home');
      await text(app, 'Greenleaf Garden Care');
    } finally {
      await app.close();
      folders.remove();
    }
  });
});
