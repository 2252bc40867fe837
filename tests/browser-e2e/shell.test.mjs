// The web application in Debian's Chromium, driven by playwright-core, served from a build
// made for the tests (it carries a route that throws on demand).

import assert from 'node:assert/strict';
import { after, before, describe, test } from 'node:test';
import { startDevService } from '../support/devservice.mjs';
import { assertAccessible, shot, signInWithCode as signInAt, webAppForTests } from '../support/web-app.mjs';

const app = webAppForTests({ otherHost: true });

const newPage = (viewport) => app.newPage(viewport);

describe('the app shell in a browser', () => {
  test('serves the host page, shows the splash, then the not-found screen for a path without a screen', async () => {
    const { page, close } = await newPage();
    try {
      const response = await page.goto(`http://localhost:${app.port}/no/such/page`);
      const html = await response.text();
      assert.match(html, /<title>Kilu for Rezurod<\/title>/);
      assert.match(html, /<noscript>You need to enable JavaScript to run this app\.<\/noscript>/);
      assert.equal((html.match(/<script /g) ?? []).length, 1, 'one script: the bundle');
      await page.getByRole('heading', { name: "This link doesn't go anywhere" }).waitFor();
      assert.equal(await page.title(), 'Page not found · Kilu');
      assert.equal(await page.locator('html').getAttribute('lang'), 'en');
      assert.equal(await page.locator('#kilu-client-base').count(), 1);
      await assertAccessible(page, 'not-found');
      await shot(page, 'not-found');
      await page.setViewportSize({ width: 390, height: 844 });
      await shot(page, 'not-found');
      await page.getByRole('button', { name: 'Go to sign in' }).click();
      await page.waitForURL(`http://localhost:${app.port}/`);
    } finally {
      await close();
    }
  });

  test('desktopPreview=1 on localhost turns the desktop layout on for the tab, =0 turns it off', async () => {
    const { page, close } = await newPage();
    try {
      await page.goto(`http://localhost:${app.port}/somewhere?desktopPreview=1`);
      await page.locator('.klc-desktop').waitFor();
      assert.equal(await page.locator('html').getAttribute('data-kilu-client-desktop'), 'preview');
      assert.equal(await page.title(), 'Page not found · Kilu Rezurod');
      await assertAccessible(page, 'not-found, desktop layout');
      await shot(page, 'not-found-desktop');

      await page.goto(`http://localhost:${app.port}/elsewhere`);
      await page.locator('.klc-desktop').waitFor();

      await page.goto(`http://localhost:${app.port}/elsewhere?desktopPreview=0`);
      await page.getByRole('heading', { name: "This link doesn't go anywhere" }).waitFor();
      assert.equal(await page.locator('.klc-desktop').count(), 0);
      assert.equal(await page.evaluate(() => sessionStorage.getItem('kilu.client.desktopPreview')), null);
    } finally {
      await close();
    }
  });

  test('on another host the desktopPreview parameter is ignored', async () => {
    const { page, close } = await newPage();
    try {
      await page.goto(`http://127.0.0.2:${app.port}/somewhere?desktopPreview=1`);
      await page.getByRole('heading', { name: "This link doesn't go anywhere" }).waitFor();
      assert.equal(await page.locator('.klc-desktop').count(), 0);
      assert.equal(await page.locator('html').getAttribute('data-kilu-client-desktop'), null);
    } finally {
      await close();
    }
  });

  test('a route that throws shows the route error screen, and "Try again" brings it back', async () => {
    const { page, close } = await newPage();
    try {
      await page.goto(`http://localhost:${app.port}/`);
      await page.evaluate(() => sessionStorage.setItem('kilu.test.throw', '1'));
      await page.goto(`http://localhost:${app.port}/__test/throws`);
      const alert = page.getByRole('alert');
      await alert.waitFor();
      assert.match(await alert.textContent(), /This page couldn’t open/);
      assert.match(await alert.textContent(), /Try again to reopen this page\. Your saved information is kept\./);
      await page.evaluate(() => sessionStorage.removeItem('kilu.test.throw'));
      await page.getByRole('button', { name: 'Try again' }).click();
      await page.getByText('The screen drew.').waitFor();
      assert.equal(page.url(), `http://localhost:${app.port}/__test/throws`);
    } finally {
      await close();
    }
  });

  test('a screen whose code fails to load shows the route error screen, and "Try again" loads it', async () => {
    const { page, close } = await newPage();
    try {
      const inboxChunk = /\/static\/js\/inbox-[^/]*\.js$/;
      await page.route(inboxChunk, (route) => route.abort());
      await page.goto(`http://localhost:${app.port}/inbox`);
      const alert = page.getByRole('alert');
      await alert.waitFor();
      assert.match(await alert.textContent(), /This page couldn’t open/);
      assert.doesNotMatch(await page.locator('body').textContent(), /Unexpected Application Error|at \w+ \(/);
      // The screen keeps the application's look even though no screen ever drew.
      assert.equal(await page.locator('#kilu-client-base').count(), 1);
      await assertAccessible(page, 'route error screen');
      await shot(page, 'route-error');

      await page.unroute(inboxChunk);
      await page.getByRole('button', { name: 'Try again' }).click();
      // The inbox loaded this time and, with nobody signed in, sent the visitor to sign in first.
      await page.waitForURL(`http://localhost:${app.port}/?next=%2Finbox`);
      assert.equal(await page.getByText('This page couldn’t open').count(), 0);
    } finally {
      await close();
    }
  });

  test('the host page shows the splash before any script has run', async () => {
    const { page, close } = await newPage();
    try {
      // The scripts are held back, so what shows is the host page alone.
      await page.route(/\/static\/js\//, () => undefined);
      await page.goto(`http://localhost:${app.port}/`, { waitUntil: 'commit' });
      const splash = page.getByRole('progressbar', { name: 'Opening Kilu' });
      await splash.waitFor();
      assert.equal((await splash.textContent()).trim(), 'Opening Kilu…');
      assert.equal(await page.evaluate(() => getComputedStyle(document.body).backgroundColor), 'rgb(35, 46, 52)');
      await assertAccessible(page, 'host page splash');
      await shot(page, 'host-splash');
      await page.setViewportSize({ width: 390, height: 844 });
      await shot(page, 'host-splash');
    } finally {
      await close();
    }
  });

  test("when the layout's own code fails to load, the route error screen stands in for the whole view", async () => {
    const { page, close } = await newPage();
    try {
      const rootChunk = /\/static\/js\/app-root-[^/]*\.js$/;
      await page.route(rootChunk, (route) => route.abort());
      await page.goto(`http://localhost:${app.port}/`);
      const alert = page.getByRole('alert');
      await alert.waitFor();
      assert.match(await alert.textContent(), /This page couldn’t open/);
      assert.equal(await page.getByRole('progressbar').count(), 0);
      await assertAccessible(page, 'route error screen without the layout');
      await shot(page, 'route-error-no-layout');
      await page.setViewportSize({ width: 390, height: 844 });
      await assertAccessible(page, 'route error screen without the layout, compact');
      await shot(page, 'route-error-no-layout');

      await page.unroute(rootChunk);
      await page.getByRole('button', { name: 'Try again' }).click();
      // The sign-in screen, drawn this time (no service runs here, so it says so).
      await page.getByText("Can't reach Kilu").waitFor();
      assert.equal(await page.getByText('This page couldn’t open').count(), 0);
    } finally {
      await close();
    }
  });

  test("the sign-in screen fetches Home's code once its own has come; other screens do not", async () => {
    for (const [path, expected] of [
      ['/', true],
      ['/no/such/page', false],
    ]) {
      const { page, close } = await newPage();
      try {
        const scripts = [];
        page.on('request', (request) => scripts.push(new URL(request.url()).pathname));
        const homeChunk = () => scripts.some((script) => /^\/static\/js\/home-[^/]*\.js$/.test(script));
        await page.goto(`http://localhost:${app.port}${path}`);
        await page.getByRole('heading').first().waitFor();
        if (expected) {
          for (let waited = 0; !homeChunk() && waited < 10000; waited += 100) await page.waitForTimeout(100);
        } else {
          await page.waitForTimeout(500);
        }
        assert.equal(homeChunk(), expected, `${path}: ${scripts.join(' ')}`);
      } finally {
        await close();
      }
    }
  });
});

// Signs in and lands on Home.
const signInWithCode = (page, service, address, typed) =>
  signInAt(page, service, address, { landing: app.at('/home'), ...(typed ? { typed } : {}) });

// Against the local development service on the port the test build's API base names.
describe('signing in', () => {
  let service;
  before(async () => {
    service = await startDevService();
  });
  after(() => service?.stop());

  const account = (page) => page.getByRole('button', { name: 'Your account' }).first();

  test('with a one-time code, still signed in after a reload, then signed out to the sign-in screen', async () => {
    const { page, errors, close } = await newPage();
    try {
      await page.goto(`http://localhost:${app.port}/?desktopPreview=1`);
      await page.getByLabel('Email or mobile number').waitFor();
      await assertAccessible(page, 'sign-in, desktop layout');
      await shot(page, 'sign-in');
      // A pasted code may carry spaces.
      await signInWithCode(page, service, 'dana.whitfield@example.com', (code) => `${code.slice(0, 3)} ${code.slice(3)}`);
      await account(page).waitFor();
      // The menu says who is signed in, from the account's own details.
      await account(page).click();
      const menu = page.getByRole('menu', { name: 'Your account' });
      await menu.getByText('Dana Whitfield').waitFor();
      await menu.getByText('dana.whitfield@example.com').waitFor();
      assert.equal(await account(page).textContent(), 'DW');
      await assertAccessible(page, 'account menu');
      await shot(page, 'account-menu');
      await page.keyboard.press('Escape');

      await page.reload();
      await account(page).waitFor();
      assert.equal(new URL(page.url()).pathname, '/home');

      await account(page).click();
      await page.getByRole('menuitem', { name: 'Sign out' }).click();
      await page.getByLabel('Email or mobile number').waitFor();
      assert.equal(new URL(page.url()).pathname, '/');
      // The screen changes at once; the stored session goes once sign-out's storage work (the
      // protected drafts first) is done.
      await page.waitForFunction(() => window.localStorage.getItem('kilu.client.session') === null);
      // Signed out for good: a reload stays on the sign-in screen.
      await page.reload();
      await page.getByLabel('Email or mobile number').waitFor();
      assert.equal(await account(page).count(), 0);
      assert.deepEqual(errors, []);
    } finally {
      await close();
    }
  });

  test('access screens offer "Help ↗", which opens the support page', async () => {
    const { page, errors, close } = await newPage();
    try {
      await page.goto(`http://localhost:${app.port}/?desktopPreview=1`);
      await page.getByRole('banner').getByRole('button', { name: 'Help ↗' }).click();
      await page.waitForURL(`http://localhost:${app.port}/legal/support`);
      assert.deepEqual(errors, []);
    } finally {
      await close();
    }
  });

  test('the sign-in screen in the compact layout', async () => {
    const { page, errors, close } = await newPage();
    try {
      await page.setViewportSize({ width: 390, height: 844 });
      await page.goto(`http://localhost:${app.port}/?desktopPreview=0`);
      await page.getByLabel('Email or mobile number').waitFor();
      await assertAccessible(page, 'sign-in, compact layout');
      await shot(page, 'sign-in');
      // Keyboard focus is visible on the field and on the next control.
      const outline = () => page.evaluate(() => {
        const style = getComputedStyle(document.activeElement);
        return `${style.outlineStyle} ${style.outlineWidth}`;
      });
      await page.getByLabel('Email or mobile number').focus();
      assert.equal(await outline(), 'solid 1px');
      await page.keyboard.press('Tab');
      assert.equal(await page.evaluate(() => document.activeElement.getAttribute('aria-label')), 'Open product preview');
      assert.equal(await outline(), 'solid 3px');
      assert.deepEqual(errors, []);
    } finally {
      await close();
    }
  });

  for (const desktop of [true, false]) {
    test(`the code step's controls stand apart from one another (${desktop ? 'desktop' : 'compact'} layout)`, async () => {
      const { page, errors, close } = await newPage(desktop ? undefined : { width: 390, height: 844 });
      try {
        await page.goto(`http://localhost:${app.port}/?desktopPreview=${desktop ? 1 : 0}`);
        await page.getByLabel('Email or mobile number').fill('dana.whitfield@example.com');
        await page.getByRole('button', { name: 'Send me a code' }).click();
        const form = page.getByRole('form', { name: 'Enter your code' });
        await form.getByLabel('Code', { exact: true }).waitFor();
        const names = ['Sign in', 'Send a new code', 'Use a different address'];
        const boxes = [await form.getByLabel('Code', { exact: true }).boundingBox()];
        for (const name of names) boxes.push(await form.getByRole('button', { name, exact: true }).boundingBox());
        // Any two are at least 8 px apart, across or down.
        for (let i = 0; i < boxes.length; i += 1) {
          for (let j = i + 1; j < boxes.length; j += 1) {
            const [a, b] = [boxes[i], boxes[j]];
            const across = Math.max(b.x - (a.x + a.width), a.x - (b.x + b.width));
            const down = Math.max(b.y - (a.y + a.height), a.y - (b.y + b.height));
            assert.ok(Math.max(across, down) >= 8, `controls ${i} and ${j} of the code step are ${Math.max(across, down)} px apart`);
          }
        }
        await assertAccessible(page, `sign-in code step, ${desktop ? 'desktop' : 'compact'} layout`);
        await shot(page, 'sign-in-code');
        assert.deepEqual(errors, []);
      } finally {
        await close();
      }
    });
  }

  test('the product preview chooser signs in as a sample person', async () => {
    const { page, errors, close } = await newPage();
    try {
      await page.goto(`http://localhost:${app.port}/?desktopPreview=1`);
      await page.getByRole('button', { name: 'Explore product preview' }).click();
      await page.getByRole('button', { name: 'Preview as Dana Whitfield' }).click();
      await page.waitForURL(`http://localhost:${app.port}/home`);
      await page.getByText('Product preview · nothing is sent').waitFor();
      await account(page).waitFor();
      assert.deepEqual(errors, []);
    } finally {
      await close();
    }
  });
});

describe('home and inbox against the development service', () => {
  let service;
  before(async () => {
    service = await startDevService();
  });
  after(() => service?.stop());

  // The same sample world in both: over HTTP from the service, or on the device in the preview.
  async function checkHomeAndInbox(page) {
    await page.getByRole('heading', { name: 'Home', exact: true }).waitFor();
    for (const business of ['Harbor & Pine Home Services', 'Northfield Builders']) {
      await page.getByText(business).first().waitFor();
    }
    await page.getByRole('heading', { name: /Needs you/ }).first().waitFor();
    await assertAccessible(page, 'Home, desktop layout');
    // Harbor & Pine has an unread reply: the Messages link says so.
    await page.getByRole('link', { name: 'Messages, unread replies' }).waitFor();

    await page.getByRole('link', { name: 'Messages, unread replies' }).click();
    await page.waitForURL(`http://localhost:${app.port}/inbox`);
    for (const conversation of ['Furnace replacement', 'Scheduling and billing', 'Kitchen addition']) {
      await page.getByText(conversation).first().waitFor();
    }
    await assertAccessible(page, 'inbox, desktop layout');
  }

  test('a signed-in client sees Home with the sample businesses and the inbox with their conversations', async () => {
    const { page, errors, close } = await newPage();
    try {
      await page.goto(`http://localhost:${app.port}/?desktopPreview=1`);
      await signInWithCode(page, service, 'dana.whitfield@example.com');
      await checkHomeAndInbox(page);
      assert.deepEqual(errors, []);
    } finally {
      await close();
    }
  });

  test('the product preview shows the same screens from the preview world', async () => {
    const { page, errors, close } = await newPage();
    try {
      await page.goto(`http://localhost:${app.port}/?desktopPreview=1`);
      await page.getByRole('button', { name: 'Explore product preview' }).click();
      await page.getByRole('button', { name: 'Preview as Dana Whitfield' }).click();
      await page.waitForURL(`http://localhost:${app.port}/home`);
      await page.getByText('Northfield Builders').first().waitFor();
      await shot(page, 'home');
      await checkHomeAndInbox(page);
      await shot(page, 'inbox');
      assert.deepEqual(errors, []);
    } finally {
      await close();
    }
  });

  test('the compact layout shows Home with its business cards', async () => {
    const { page, errors, close } = await newPage();
    try {
      await page.setViewportSize({ width: 390, height: 800 });
      await page.goto(`http://localhost:${app.port}/?desktopPreview=0`);
      await page.getByRole('button', { name: 'Open product preview' }).click();
      await page.getByRole('button', { name: 'Preview as Dana Whitfield' }).click();
      await page.waitForURL(`http://localhost:${app.port}/home`);
      for (const business of ['Harbor & Pine Home Services', 'Northfield Builders']) {
        await page.getByText(business).first().waitFor();
      }
      await assertAccessible(page, 'Home, compact layout');
      await shot(page, 'home');
      await page.getByRole('button', { name: /^Messages/ }).first().click();
      await page.waitForURL(`http://localhost:${app.port}/inbox`);
      await page.getByText('Furnace replacement').first().waitFor();
      await assertAccessible(page, 'inbox, compact layout');
      await shot(page, 'inbox');
      assert.deepEqual(errors, []);
    } finally {
      await close();
    }
  });
});
