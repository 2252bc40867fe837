// The web application as the browser tests use it: one build made for the tests (with the
// test-only routes), served over plain HTTP on loopback, and Debian's Chromium driven by
// playwright-core; with the accessibility check and the screenshots every screen gets.
//
// `make test-browser` builds once and names the folder in KILU_WEB_E2E_BUILD; a test file run
// on its own builds into a folder of its own.

import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { existsSync, mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { createServer } from 'node:http';
import { createRequire } from 'node:module';
import { tmpdir } from 'node:os';
import { join, resolve } from 'node:path';
import { after, before } from 'node:test';
import { fileURLToPath } from 'node:url';
import { webFileFor } from '../../scripts/web-files.mjs';

export const web = resolve(fileURLToPath(new URL('.', import.meta.url)), '../../web');
const requireFromWeb = createRequire(join(web, 'package.json'));
const { chromium } = requireFromWeb('playwright-core');
const { AxeBuilder } = requireFromWeb('@axe-core/playwright');


/** Builds the web application for the tests into a new folder and answers it. */
export function buildWebApp() {
  const out = mkdtempSync(join(tmpdir(), 'kilu-web-e2e-'));
  execFileSync('npx', ['vite', 'build', '--logLevel', 'error'], {
    cwd: web,
    env: { ...process.env, KILU_WEB_TEST_ROUTES: '1', KILU_WEB_OUT_DIR: out },
    stdio: 'inherit',
  });
  return out;
}

/**
 * Serves the test build on 127.0.0.1 (and, with `otherHost`, the same files on 127.0.0.2 at the
 * same port, a second origin) and starts Chromium. Every path without a file gets the host page.
 */
export async function startWebApp({ otherHost = false } = {}) {
  const given = process.env.KILU_WEB_E2E_BUILD;
  const out = given !== undefined && existsSync(join(given, 'index.html')) ? given : buildWebApp();
  const serve = (request, response) => {
    let path;
    try {
      path = decodeURIComponent(new URL(request.url, 'http://localhost').pathname);
    } catch {
      response.writeHead(400).end();
      return;
    }
    const { file, headers } = webFileFor(out, path);
    response.writeHead(200, headers);
    response.end(readFileSync(file));
  };
  const servers = [createServer(serve)];
  await new Promise((done) => servers[0].listen(0, '127.0.0.1', done));
  const port = servers[0].address().port;
  if (otherHost) {
    servers.push(createServer(serve));
    await new Promise((done) => servers[1].listen(port, '127.0.0.2', done));
  }
  const browser = await chromium.launch({
    executablePath: '/usr/bin/chromium',
    args: ['--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run', '--disable-background-networking', '--disable-component-update', '--disable-sync'],
  });
  return {
    port,
    browser,
    /** The address of an in-app path on the served origin. */
    at: (path) => `http://localhost:${port}${path}`,
    /** A tab of its own (desktop size unless told), with the page errors it collects. */
    async newPage(viewport = { width: 1440, height: 940 }) {
      const context = await browser.newContext({ viewport });
      const page = await context.newPage();
      const errors = [];
      page.on('pageerror', (error) => errors.push(String(error)));
      return { page, errors, close: () => context.close() };
    },
    async stop() {
      await browser.close();
      for (const server of servers) server.close();
      if (out !== given) rmSync(out, { recursive: true, force: true });
    },
  };
}

/**
 * The served web application for one test file: started before its tests, stopped after them.
 * Its members (`port`, `browser`, `at`, `newPage`) are there once the tests run.
 */
export function webAppForTests(options) {
  const app = {};
  before(async () => {
    Object.assign(app, await startWebApp(options));
  });
  after(() => app.stop?.());
  return app;
}

/**
 * Waits until every finite animation of the page (and of its same-origin frames) has finished:
 * a step fading in is still half transparent, and its colours fail the contrast check. Endless
 * ones, such as a spinner, are left running. Animations that start while waiting are waited for.
 */
export async function settleAnimations(page) {
  await page.waitForFunction(() => {
    const documents = [document];
    for (const frame of document.querySelectorAll('iframe')) {
      try {
        if (frame.contentDocument) documents.push(frame.contentDocument);
      } catch {
        // A frame of another origin runs its own animations; axe does not measure into it.
      }
    }
    return documents.every((doc) =>
      doc.getAnimations().every((animation) => {
        if (animation.playState !== 'running') return true;
        const timing = animation.effect?.getComputedTiming();
        return timing !== undefined && timing.iterations === Infinity;
      }),
    );
  });
}

/** Checks the page, once its animations have finished, for serious or critical accessibility problems. */
export async function assertAccessible(page, screen) {
  await settleAnimations(page);
  const { violations } = await new AxeBuilder({ page }).analyze();
  const grave = violations
    .filter((violation) => violation.impact === 'serious' || violation.impact === 'critical')
    .map((violation) => `${violation.id}: ${violation.nodes.map((node) => node.target.join(' ')).join(', ')}`);
  assert.deepEqual(grave, [], `accessibility problems on ${screen}`);
}

/**
 * Saves a screenshot for a person to look at when KILU_SHOTS names a folder: at 1280×800 for the
 * desktop layout and 390×844 for the compact one, or the whole page at its present size.
 */
export async function shot(page, name, { fullPage = false } = {}) {
  if (!process.env.KILU_SHOTS) return;
  const before = page.viewportSize();
  const size = fullPage ? before : before.width >= 1280 ? { width: 1280, height: 800 } : { width: 390, height: 844 };
  await page.setViewportSize(size);
  await page.screenshot({ path: join(process.env.KILU_SHOTS, `${name}-${size.width}x${size.height}.png`), fullPage });
  await page.setViewportSize(before);
}

/**
 * Signs in on the sign-in screen with the code the development service prints for the address
 * (changed by `typed` first, to try a wrong one), and waits until the page lands on `landing`.
 */
export async function signInWithCode(page, service, address, { landing, typed = (code) => code }) {
  await page.getByLabel('Email or mobile number').fill(address);
  service.clearCodes();
  await page.getByRole('button', { name: 'Send me a code' }).click();
  await page.getByLabel('Code', { exact: true }).fill(typed(await service.codeFor(address)));
  await page.getByRole('button', { name: 'Sign in', exact: true }).click();
  await page.waitForURL(landing);
}
