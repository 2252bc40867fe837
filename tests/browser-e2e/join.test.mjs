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
  service = await startDevService({ testControls: true });
});
after(() => service?.stop());

const at = (path) => `http://localhost:${app.port}${path}`;

// Signs in on the sign-in screen with the code the development service prints, and waits until
// the screen has gone back to where the client came from.
const signIn = (page, address, back) => signInWithCode(page, service, address, { landing: at(back) });

// Moves to the path inside the app, as its own links do, without loading the page again.
const inApp = (page, path) =>
  page.evaluate((to) => {
    window.history.pushState(null, '', to);
    window.dispatchEvent(new PopStateEvent('popstate'));
  }, path);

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
  test('Marcus signs in from his invitation link, reviews it, and accepts after a mistyped code, waiting for Home', async () => {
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
      // The new step's heading has the keyboard.
      await page.getByRole('heading', { name: 'Before you connect.' }).and(page.locator(':focus')).waitFor();
      await page.getByRole('button', { name: 'Accept and connect' }).click();
      // A typed code is refused at the field it was typed in, which has the keyboard again.
      const field = page.getByLabel('Invite code');
      await page.getByText("That invite code doesn't match.").waitFor();
      await field.and(page.locator(':focus')).waitFor();
      assert.equal(await field.getAttribute('aria-invalid'), 'true');
      assert.equal(await field.inputValue(), 'GREEN-0000');
      await assertAccessible(page, 'join, refused code');
      await shot(page, 'join-refused');

      // In the desktop layout the actions are the frame's footer: "Change the code" there goes
      // back to the code step rather than submitting it again.
      await page.setViewportSize({ width: 1440, height: 940 });
      await page.goto(at(`/join?t=${GREENLEAF}&desktopPreview=1`));
      await field.fill('GREEN-4821');
      const footer = page.getByRole('contentinfo', { name: 'Current step actions' });
      await footer.getByRole('button', { name: 'Review invitation' }).click();
      await footer.getByRole('button', { name: 'Change the code' }).click();
      await page.getByRole('heading', { name: 'Connect to a business.' }).waitFor();
      await field.and(page.locator(':focus')).waitFor();
      assert.equal(await page.getByRole('heading', { name: 'Before you connect.' }).count(), 0);
      assert.equal(await field.inputValue(), 'GREEN-4821');

      // Home answers slowly after accepting: the screen waits for it, so the business page opens
      // with the new connection and its welcome, never "This isn't available to you". The
      // business page has been open before (its screen is loaded, as when coming from it), and
      // the join screen is reached inside the app.
      const notAvailable = page.getByRole('heading', { name: "This isn't available to you" });
      await page.goto(at(`/b/${GREENLEAF}?desktopPreview=1`));
      await notAvailable.waitFor();
      await inApp(page, `/join?t=${GREENLEAF}`);
      await field.fill('GREEN-4821');
      await footer.getByRole('button', { name: 'Review invitation' }).click();
      await service.control.holdAnswers('GET', '/client/home');
      await footer.getByRole('button', { name: 'Accept and connect' }).click();
      await service.control.untilHeld();
      await page.getByRole('progressbar', { name: 'Opening your business…' }).waitFor();
      assert.equal(page.url(), at(`/join?t=${GREENLEAF}`));
      await shot(page, 'join-opening-desktop');
      await service.control.releaseAnswers();
      await page.waitForURL(at(`/b/${GREENLEAF}?welcome=1`));
      await page.getByRole('heading', { name: "You're connected." }).waitFor();
      assert.equal(await notAvailable.count(), 0);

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
