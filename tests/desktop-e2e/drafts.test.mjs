// Protected drafts and queued sends in the real program under Xvfb against the local development
// service, signed in as the sample client Dana: a draft kept through a restart in the native
// sealed store, a business that does not allow drafts, sign-out clearing them, and a reply sent
// while the service cannot be reached.

import assert from 'node:assert/strict';
import { after, before, describe, test } from 'node:test';
import { launch, signInWithCode, sleep, startDisplay, userFolders } from './harness.mjs';
import { startDevService } from '../support/devservice.mjs';

// The sample businesses (web/core/preview/sample-world.ts): Harbor & Pine allows local drafts,
// Northfield Builders does not.
const HARBOR = 'a3c1e7d2-5b84-4f6a-9d20-7e1f3b5c8a46';
const NORTHFIELD = 'b5d2f8e3-6c95-4a7b-8e31-8f2a4c6d9b57';
const HARBOR_NAME = 'Harbor & Pine Home Services';
const DRAFTS_INDEX_KEY = 'kilu.client.protected-drafts.v1';
const DANA = 'dana.whitfield@example.com';

let screen;
let service;
before(async () => {
  screen = await startDisplay();
  service = await startDevService();
});
after(async () => {
  await service?.stop();
  screen?.stop();
});

const quoted = (words) => JSON.stringify(words);
const click = async (app, xpath) => {
  const id = await app.element(xpath, { timeout: 15000 });
  await app.command('POST', `/element/${id}/click`, {});
};

const signIn = (app) => signInWithCode(app, service, DANA);

// Opens the drafts probe for a business, once the session's home snapshot names it.
async function openProbe(app, tenant) {
  await app.execute(`window.location.assign(arguments[0]); return true;`, [`/__test/drafts?tenant=${tenant}`]);
  await app.element(`//p[normalize-space()=${quoted(`Business ${tenant}`)}]`, { timeout: 15000 });
}

// Presses a probe button and answers the report it leads to.
async function probe(app, button, fields = {}) {
  for (const [label, value] of Object.entries(fields)) await app.fill(label, value);
  await app.execute(`document.querySelector('output[aria-label="Drafts report"]').textContent = ''; return true;`);
  await app.clickButton(button);
  return app.waitFor(
    `const text = document.querySelector('output[aria-label="Drafts report"]').textContent;
     return text === '' ? null : text;`,
    { timeout: 15000 },
  );
}

// Reloads the page and waits for the new page to finish loading.
async function reload(app) {
  await app.execute('window.__kiluOldPage = true; location.reload(); return true;');
  await app.waitFor(`return window.__kiluOldPage === undefined && document.readyState === 'complete'`, { timeout: 30000 });
}

const read = async (app, key) => {
  const answer = await app.invoke('client_store_read', { key });
  assert.equal(answer.ok, true, JSON.stringify(answer));
  return answer.value;
};

describe('protected drafts in the program', () => {
  test('kept through a restart for Harbor & Pine, never for Northfield, and gone after sign-out', async () => {
    const folders = userFolders();
    const text = `Bring the sizing report, café ✓ ${Date.now()}`;
    let app = await launch({ display: screen.display, folders });
    let harborKey;
    let northfieldKey;
    try {
      await signIn(app);
      await openProbe(app, HARBOR);
      const saved = await probe(app, 'Save draft', { Record: 'furnace-notes', 'Draft text': text });
      assert.match(saved, /^saved: kilu\.client\.draft\.[0-9a-f]{64}$/);
      harborKey = saved.slice('saved: '.length);
      // The native store holds the record and the index names it.
      assert.equal(JSON.parse(await read(app, harborKey)).value.values.text, text);
      assert.deepEqual(
        JSON.parse(await read(app, DRAFTS_INDEX_KEY)).map((entry) => entry.key),
        [harborKey],
      );

      await openProbe(app, NORTHFIELD);
      const refused = await probe(app, 'Save draft', { Record: 'kitchen-notes', 'Draft text': text });
      assert.match(refused, /^not kept: kilu\.client\.draft\.[0-9a-f]{64}$/);
      northfieldKey = refused.slice('not kept: '.length);
      assert.equal(await probe(app, 'Load draft', { Record: 'kitchen-notes' }), 'loaded: null');
      assert.equal(await read(app, northfieldKey), null);
    } finally {
      await app.close();
    }

    app = await launch({ display: screen.display, folders });
    try {
      // The session and the draft come back from the sealed store of the same profile.
      await app.element(`//button[@aria-label='Your account']`, { timeout: 15000 });
      await openProbe(app, HARBOR);
      assert.equal(await probe(app, 'Load draft', { Record: 'furnace-notes' }), `loaded: ${quoted(text)}`);
      await openProbe(app, NORTHFIELD);
      assert.equal(await probe(app, 'Load draft', { Record: 'kitchen-notes' }), 'loaded: null');
      assert.deepEqual(
        JSON.parse(await read(app, DRAFTS_INDEX_KEY)).map((entry) => entry.key),
        [harborKey],
      );

      await app.execute(`window.location.assign('/home'); return true;`);
      await app.clickButton('Your account');
      await app.clickButton('Sign out');
      await app.element(`//label[normalize-space()='Email or mobile number']`);
      // Sign-out clears the drafts before it removes the stored session.
      for (let tries = 0; (await read(app, 'kilu.client.session')) !== null; tries++) {
        assert.ok(tries < 150, 'the stored session is still there');
        await sleep(100);
      }
      assert.equal(await read(app, harborKey), null);
      assert.equal(await read(app, northfieldKey), null);
      assert.equal(await read(app, DRAFTS_INDEX_KEY), null);
    } finally {
      await app.close();
      folders.remove();
    }
  });
});

describe('a reply sent while the service cannot be reached', () => {
  test('waits in a dashed bubble and reaches the thread exactly once when back', async () => {
    const folders = userFolders();
    const app = await launch({ display: screen.display, folders });
    const reply = `Sent while the line was down. ${Date.now()}`;
    const pane = `//section[@aria-label='Furnace replacement']`;
    const waiting = `${pane}//ul[@aria-label='Waiting to send']`;
    const inThread = `${pane}//ul[@aria-label='Messages']/li[contains(., ${quoted(reply)})]`;
    const count = (xpath) =>
      app.execute(
        `return document.evaluate(arguments[0], document, null, XPathResult.ORDERED_NODE_SNAPSHOT_TYPE, null).snapshotLength;`,
        [xpath],
      );
    // Waits (a minute at most: the outbox retries on its own schedule) until the count of
    // matches passes the check.
    const waitForCount = async (xpath, check) => {
      const deadline = Date.now() + 60000;
      while (!check(await count(xpath))) {
        assert.ok(Date.now() < deadline, `still ${await count(xpath)} of ${xpath}`);
        await sleep(200);
      }
    };
    try {
      await signIn(app);
      await app.execute(`window.location.assign('/inbox'); return true;`);
      await click(app, `//button[starts-with(@aria-label, 'Furnace replacement,')]`);
      await app.element(`${pane}//ul[@aria-label='Messages']`, { timeout: 15000 });
      const composer = await app.element(`${pane}//textarea[@aria-label=${quoted(`Message ${HARBOR_NAME}`)}]`);

      await service.unreachable();
      await app.command('POST', `/element/${composer}/value`, { text: reply });
      await click(app, `${pane}//form[@aria-label='Reply']//button[normalize-space()='Send']`);
      // The reply waits in a dashed bubble with the note that it goes once the service answers.
      const bubble = `${waiting}/li/p[normalize-space()=${quoted(reply)}]`;
      await app.element(bubble, { timeout: 15000 });
      const border = await app.execute(
        `const node = document.evaluate(arguments[0], document, null, XPathResult.FIRST_ORDERED_NODE_TYPE, null).singleNodeValue;
         return getComputedStyle(node).borderTopStyle;`,
        [bubble],
      );
      assert.equal(border, 'dashed');
      await app.element(`${waiting}/li//section[@aria-label="Will send when you're back online"]`);
      assert.equal(await count(inThread), 0);

      await service.reachable();
      await reload(app);
      await waitForCount(inThread, (found) => found > 0);
      await waitForCount(waiting, (found) => found === 0);
      // What the service holds, read afresh: the reply once, and nothing left waiting.
      await reload(app);
      await waitForCount(inThread, (found) => found > 0);
      assert.equal(await count(inThread), 1);
      assert.equal(await count(waiting), 0);
    } finally {
      await app.close();
      folders.remove();
    }
  });
});
