// What a business shares with a signed-in client, in Debian's Chromium against the local
// development service: a section's records on the business page, the learning guides and the
// guidance box. Built and served like the shell's tests.

import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdtempSync, readFileSync, rmSync, existsSync } from 'node:fs';
import { createServer } from 'node:http';
import { createRequire } from 'node:module';
import { tmpdir } from 'node:os';
import { extname, join, normalize, resolve, sep } from 'node:path';
import { fileURLToPath } from 'node:url';
import { after, before, describe, test } from 'node:test';
import { startDevService } from '../support/devservice.mjs';

const here = fileURLToPath(new URL('.', import.meta.url));
const web = resolve(here, '../../web');
const requireFromWeb = createRequire(join(web, 'package.json'));
const { chromium } = requireFromWeb('playwright-core');
const { AxeBuilder } = requireFromWeb('@axe-core/playwright');

// Harbor & Pine Home Services, the sample business that shares every kind of record.
const HARBOR = 'a3c1e7d2-5b84-4f6a-9d20-7e1f3b5c8a46';
const DANA = 'dana.whitfield@example.com';

// The business page itself (`/b/<tenant>`) draws the sections and the guidance box. Until its
// route file is part of the build, the cases that go through it are skipped; the learning
// screen has a route of its own and always runs.
const businessPage = existsSync(join(web, 'app/b/[tenantId]/index.tsx'))
  ? {}
  : { skip: 'the business page route is not in this build yet' };

// Checks the page as it stands for serious or critical accessibility problems; one line per
// screen that joins the check.
async function assertAccessible(page, screen) {
  const { violations } = await new AxeBuilder({ page }).analyze();
  const grave = violations
    .filter((violation) => violation.impact === 'serious' || violation.impact === 'critical')
    .map((violation) => `${violation.id}: ${violation.nodes.map((node) => node.target.join(' ')).join(', ')}`);
  assert.deepEqual(grave, [], `accessibility problems on ${screen}`);
}

// Saves a screenshot for a person to look at when KILU_SHOTS names a folder, at the size of
// the layout on show.
async function shot(page, name) {
  if (!process.env.KILU_SHOTS) return;
  const size = page.viewportSize();
  await page.screenshot({ path: join(process.env.KILU_SHOTS, `${name}-${size.width}x${size.height}.png`), fullPage: true });
}

const types = { '.html': 'text/html', '.js': 'text/javascript', '.css': 'text/css', '.woff2': 'font/woff2', '.ico': 'image/x-icon', '.txt': 'text/plain' };

let out;
let server;
let port;
let browser;
let service;

before(async () => {
  out = mkdtempSync(join(tmpdir(), 'kilu-web-e2e-'));
  execFileSync('npx', ['vite', 'build', '--logLevel', 'error'], {
    cwd: web,
    env: { ...process.env, KILU_WEB_TEST_ROUTES: '1', KILU_WEB_OUT_DIR: out },
    stdio: 'inherit',
  });
  server = createServer((request, response) => {
    const path = decodeURIComponent(new URL(request.url, 'http://localhost').pathname);
    let file = normalize(join(out, path));
    if (!file.startsWith(out + sep) || !existsSync(file) || extname(file) === '') file = join(out, 'index.html');
    response.writeHead(200, { 'Content-Type': types[extname(file)] ?? 'application/octet-stream' });
    response.end(readFileSync(file));
  });
  await new Promise((done) => server.listen(0, '127.0.0.1', done));
  port = server.address().port;
  browser = await chromium.launch({
    executablePath: '/usr/bin/chromium',
    args: ['--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run', '--disable-background-networking', '--disable-component-update', '--disable-sync'],
  });
  service = await startDevService();
});

after(async () => {
  await service?.stop();
  await browser?.close();
  server?.close();
  if (out) rmSync(out, { recursive: true, force: true });
});

const LAYOUTS = [
  { name: 'desktop', preview: '1', viewport: { width: 1440, height: 940 } },
  { name: 'compact', preview: '0', viewport: { width: 390, height: 844 } },
];

// A new tab in the layout, signed in as Dana with the code the development service prints.
async function signedInPage(layout) {
  const context = await browser.newContext({ viewport: layout.viewport });
  const page = await context.newPage();
  const errors = [];
  page.on('pageerror', (error) => errors.push(String(error)));
  await page.goto(`http://localhost:${port}/?desktopPreview=${layout.preview}`);
  await page.getByLabel('Email or mobile number').fill(DANA);
  service.clearCodes();
  await page.getByRole('button', { name: 'Send me a code' }).click();
  await page.getByLabel('Code', { exact: true }).fill(await service.codeFor(DANA));
  await page.getByRole('button', { name: 'Sign in', exact: true }).click();
  await page.waitForURL(`http://localhost:${port}/home`);
  return { page, errors, close: () => context.close() };
}

const open = (page, path) => page.goto(`http://localhost:${port}${path}`);

// One signed-in tab per layout serves its cases: the service limits how often one address may
// ask for a sign-in code.
for (const layout of LAYOUTS) {
  describe(`what Harbor & Pine shares, ${layout.name} layout`, () => {
    let tab;
    before(async () => {
      tab = await signedInPage(layout);
    });
    after(() => tab?.close());

    test('learning: the guides, one guide, and back to all guides', async () => {
      const { page, errors } = tab;
      await open(page, `/b/${HARBOR}/learning`);
      const list = page.getByRole('region', { name: 'Learning guides' });
      for (const title of ['Caring for your new furnace', 'Changing the furnace filter', 'What to expect on install day']) {
        await list.getByRole('heading', { name: title }).waitFor();
      }
      await list.getByText('Maintenance · 3 min').waitFor();
      await assertAccessible(page, `learning, ${layout.name} layout`);
      await shot(page, `learning-${layout.name}`);

      await list.getByRole('button', { name: 'Read guide: Changing the furnace filter' }).click();
      const guide = page.getByRole('article', { name: 'Changing the furnace filter' });
      await guide.getByText('Maintenance · 3 min · Version 1').waitFor();
      await guide.getByText(/^Slide in the new 16 × 25 × 1 filter/).waitFor();
      assert.equal(new URL(page.url()).searchParams.get('id'), 'guide-filter');
      assert.match(await page.title(), /^Changing the furnace filter/);
      await assertAccessible(page, `learning guide, ${layout.name} layout`);
      await shot(page, `learning-guide-${layout.name}`);

      await page.getByRole('button', { name: 'All guides' }).click();
      await list.getByRole('heading', { name: 'Caring for your new furnace' }).waitFor();
      assert.equal(new URL(page.url()).searchParams.get('id'), null);
      assert.deepEqual(errors, []);
    });

    test('the Files section lists its records and a row opens its document', businessPage, async () => {
      const { page, errors } = tab;
      await open(page, `/b/${HARBOR}?s=document`);
      const files = page.getByRole('list', { name: 'Files' });
      const rows = files.getByRole('link');
      await rows.first().waitFor();
      assert.ok((await rows.count()) > 0);
      await assertAccessible(page, `business page, Files, ${layout.name} layout`);
      await shot(page, `business-files-${layout.name}`);
      const href = await rows.first().getAttribute('href');
      assert.match(href, new RegExp(`^/b/${HARBOR}/document/`));
      await rows.first().click();
      await page.waitForURL(`http://localhost:${port}${href}`);
      assert.deepEqual(errors, []);
    });

    test("asking about what's shared answers with its sources", businessPage, async () => {
      const { page, errors } = tab;
      await open(page, `/b/${HARBOR}`);
      await page.getByRole('button', { name: /^Ask about what’s shared/ }).click();
      await page.getByRole('textbox', { name: 'Your question' }).fill('How do I look after the furnace?');
      await page.getByRole('button', { name: 'Ask Kilu' }).click();
      const answer = page.getByRole('status').filter({ hasText: 'Sources:' });
      await answer.getByText(/^Sources: Caring for your new furnace · v3; /).waitFor();
      await assertAccessible(page, `guidance box, ${layout.name} layout`);
      await shot(page, `guidance-${layout.name}`);
      assert.deepEqual(errors, []);
    });
  });
}
