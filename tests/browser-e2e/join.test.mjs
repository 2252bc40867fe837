// Joining a business in Debian's Chromium against the local development service: accepting
// an invitation, asking through a join link and claiming a request sent from a public form.

import assert from 'node:assert/strict';
import { after, before, describe, test } from 'node:test';
import { startDevService } from '../support/devservice.mjs';
import { assertAccessible, shot, signInWithCode, webAppForTests } from '../support/web-app.mjs';

const app = webAppForTests();

const newPage = (viewport) => app.newPage(viewport);


const GREENLEAF = 'e1a5cb06-9fc8-4dae-b164-bc5d7f9ace8a';
const HARBOR_PINE = 'a3c1e7d2-5b84-4f6a-9d20-7e1f3b5c8a46';
const MARCUS = 'marcus.reyes@example.com';

let service;
before(async () => {
  service = await startDevService();
});
after(() => service?.stop());

const at = (path) => `http://localhost:${app.port}${path}`;

// Signs in on the sign-in screen with the code the development service prints, and waits until
// the screen has gone back to where the client came from.
const signIn = (page, address, back) => signInWithCode(page, service, address, { landing: at(back) });

// Checks the page in the layout it is in, then the same route in the other layout.
async function bothLayouts(page, path, name, ready) {
  for (const [flag, size] of [
    ['1', { width: 1440, height: 940 }],
    ['0', { width: 390, height: 844 }],
  ]) {
    await page.setViewportSize(size);
    const joiner = path.includes('?') ? '&' : '?';
    await page.goto(at(`${path}${joiner}desktopPreview=${flag}`));
    await ready();
    await assertAccessible(page, `${name}, ${flag === '1' ? 'desktop' : 'compact'} layout`);
    await shot(page, `${name}-${flag === '1' ? 'desktop' : 'compact'}`);
  }
}

describe('joining a business', () => {
  test('Marcus signs in from his invitation link, reviews it, and accepts after a mistyped code', async () => {
    const { page, errors, close } = await newPage();
    try {
      const link = `/join?code=GREEN-4821&t=${GREENLEAF}`;
      await page.goto(at(`${link}&desktopPreview=1`));
      await page.waitForURL(at(`/?next=${encodeURIComponent(link)}`));
      await signIn(page, MARCUS, link);
      const review = () =>
        page.getByRole('heading', { name: "Here's what Greenleaf Garden Care can see and do" }).waitFor();
      await review();
      await bothLayouts(page, link, 'join-review', review);

      // The code step, with a mistyped code, in the compact layout the last check left.
      const codeStep = () => page.getByLabel('Invite code').waitFor();
      await bothLayouts(page, `/join?t=${GREENLEAF}`, 'join-code', codeStep);
      await page.getByLabel('Invite code').fill('green-0000');
      assert.equal(await page.getByLabel('Invite code').inputValue(), 'GREEN-0000');
      await page.getByRole('button', { name: 'Review invitation' }).click();
      await page.getByRole('button', { name: 'Accept and connect' }).click();
      await page.getByText("That invite code doesn't match.").waitFor();
      await assertAccessible(page, 'join, refused code');
      await shot(page, 'join-refused');
      await page.getByRole('button', { name: 'Change the code' }).click();
      assert.equal(await page.getByLabel('Invite code').inputValue(), 'GREEN-0000');
      await page.getByLabel('Invite code').fill('GREEN-4821');
      await page.getByRole('button', { name: 'Review invitation' }).click();
      await page.getByRole('button', { name: 'Accept and connect' }).click();
      await page.waitForURL(at(`/b/${GREENLEAF}?welcome=1`));
      // The business page is drawn by its own screen; its welcome is checked only once it is there.
      const welcome = page.getByText("You're connected.");
      if ((await welcome.count()) > 0) await welcome.first().waitFor();

      // The invitation is used up: the join screen now says there is none for this account.
      const none = () => page.getByRole('heading', { name: 'No invitation for this account' }).waitFor();
      await bothLayouts(page, `/join?t=${GREENLEAF}`, 'join-none', none);
      assert.deepEqual(errors, []);
    } finally {
      await close();
    }
  });

  test('a join link: sign in to ask, ask, wait, withdraw and ask again; closed and unknown links', async () => {
    const { page, errors, close } = await newPage();
    try {
      const link = '/j/brightwater-windows';
      const explained = () => page.getByRole('button', { name: 'Sign in to ask' }).waitFor();
      await bothLayouts(page, link, 'join-link-signed-out', explained);
      await page.getByRole('button', { name: 'Sign in to ask' }).click();
      await page.waitForURL(at(`/?next=${encodeURIComponent(link)}`));
      await signIn(page, MARCUS, link);

      const ask = () => page.getByRole('button', { name: 'Ask to connect' }).waitFor();
      await ask();
      await page.getByText('Asking as Marcus Reyes · marcus.reyes@example.com').waitFor();
      await bothLayouts(page, link, 'join-link-ask', ask);
      await page.getByLabel('Add a note (optional)').fill('We met at the spring fair.');
      await page.getByRole('button', { name: 'Ask to connect' }).click();
      const waiting = () =>
        page.getByRole('heading', { name: 'Waiting for Brightwater Window Cleaning to approve' }).waitFor();
      await waiting();
      await page.getByText(/^Sent\. Brightwater Window Cleaning will see your request\./).waitFor();
      await bothLayouts(page, link, 'join-link-waiting', waiting);
      await page.getByRole('button', { name: 'Withdraw request' }).click();
      await ask();

      const closed = () =>
        page.getByRole('heading', { name: "Summit Roofing Co. isn't taking requests here" }).waitFor();
      await bothLayouts(page, '/j/summit-roofing', 'join-link-closed', closed);
      const unknown = () => page.getByRole('heading', { name: "This join link doesn't work" }).waitFor();
      await bothLayouts(page, '/j/no-such-business', 'join-link-unknown', unknown);
      await page.getByRole('button', { name: 'Go to Home' }).click();
      await page.waitForURL(at('/home'));
      assert.deepEqual(errors, []);
    } finally {
      await close();
    }
  });

  test('a request sent from a public form is claimed from its receipt', async () => {
    const { page, errors, close } = await newPage();
    try {
      const address = 'riley.park@example.com';
      const response = await fetch(`${service.url}/public/forms/preview-service-request/submissions`, {
        method: 'POST',
        headers: { 'Content-Type': 'application/json' },
        body: JSON.stringify({
          clientKey: 'e2e-claim-riley',
          respondentName: 'Riley Park',
          respondentEmail: address,
          answers: [],
        }),
      });
      assert.equal(response.status, 200);
      const { receiptCode } = await response.json();
      assert.match(receiptCode, /^[A-Z0-9-]+$/);

      const link = `/claim?t=${HARBOR_PINE}&code=${receiptCode}`;
      await page.goto(at(`${link}&desktopPreview=1`));
      await page.waitForURL(at(`/?next=${encodeURIComponent(link)}`));
      await signIn(page, address, link);
      const prompt = () => page.getByRole('button', { name: 'Connect and track' }).waitFor();
      await prompt();
      await page.getByText(`You're signed in as ${address}.`, { exact: false }).waitFor();
      await bothLayouts(page, link, 'claim-prompt', prompt);
      await page.getByRole('button', { name: 'Connect and track' }).click();
      await page.getByRole('heading', { name: 'Connected to Harbor & Pine Home Services' }).waitFor();
      await assertAccessible(page, 'claim, connected');
      await shot(page, 'claim-connected');
      await page.getByRole('button', { name: 'Open Harbor & Pine Home Services' }).click();
      await page.waitForURL(at(`/b/${HARBOR_PINE}?welcome=1`));

      await page.goto(at(`/claim?t=${GREENLEAF}&code=${receiptCode}`));
      await page.getByRole('button', { name: 'Connect and track' }).click();
      await page.getByRole('heading', { name: 'This business connects by invitation' }).waitFor();
      await assertAccessible(page, 'claim, refused by policy');

      await page.goto(at(`/claim?t=${HARBOR_PINE}&code=WRONG-1`));
      await page.getByRole('button', { name: 'Connect and track' }).click();
      await page.getByRole('heading', { name: "We couldn't find that request for you" }).waitFor();
      await page.getByRole('button', { name: 'Sign in as someone else' }).waitFor();
      await assertAccessible(page, 'claim, not found');
      await shot(page, 'claim-not-found');

      const incomplete = () => page.getByRole('heading', { name: 'This link is incomplete' }).waitFor();
      await bothLayouts(page, `/claim?t=not-a-business&code=${receiptCode}`, 'claim-incomplete', incomplete);
      assert.deepEqual(errors, []);
    } finally {
      await close();
    }
  });
});
