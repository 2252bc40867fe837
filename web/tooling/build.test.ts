// @vitest-environment node
// Builds the real bundle into a scratch folder, the way the native build
// does, and checks the page it produces.
import { execFile } from 'node:child_process';
import {
  existsSync,
  mkdirSync,
  mkdtempSync,
  readFileSync,
  readdirSync,
  rmSync,
  writeFileSync,
} from 'node:fs';
import { tmpdir } from 'node:os';
import { join, relative, resolve } from 'node:path';
import { promisify } from 'node:util';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';

const run = promisify(execFile);
const webDir = resolve(import.meta.dirname, '..');
const viteBin = resolve(webDir, 'node_modules/vite/bin/vite.js');
const scratch = mkdtempSync(join(tmpdir(), 'kilu-web-build-'));

const settings = {
  appId: 'com.kilu.rezurod.buildtest',
  apiBase: 'https://api.buildtest.kilu.test/v1',
  appWebHost: 'app.buildtest.kilu.test',
  clientsWebHost: 'clients.buildtest.kilu.test',
  updaterEndpoint: 'https://downloads.buildtest.kilu.test/updates',
  updaterPublicKey: '',
  environment: 'production',
  cellOrigins: '',
  invoiceCheckoutHosts: { stripe: 'invoice.stripe.com', quickbooks_online: 'connect.intuit.com' },
};
const revision = '89abcdef0123456789abcdef0123456789abcdef';

function viteBuild(outDir: string, settingsFile: string) {
  const env: NodeJS.ProcessEnv = {
    ...process.env,
    KILU_WEB_OUT_DIR: outDir,
    KILU_BUILD_SETTINGS_FILE: settingsFile,
    KILU_PLATFORM_TAG: 'linux-buildtest',
    KILU_SOURCE_REVISION: revision,
  };
  delete env.KILU_WEB_TEST_ROUTES;
  // The test runner sets NODE_ENV=test, which would give a development bundle.
  delete env.NODE_ENV;
  // Hidden source maps list every module each script was built from, without changing the
  // scripts themselves.
  return run(process.execPath, [viteBin, 'build', '--sourcemap', 'hidden', '--logLevel', 'error'], {
    cwd: webDir,
    env,
  });
}

afterAll(() => {
  rmSync(scratch, { recursive: true, force: true });
});

describe('vite build', () => {
  const outDir = join(scratch, 'out');
  let html = '';

  beforeAll(async () => {
    const settingsFile = join(scratch, 'settings.json');
    writeFileSync(settingsFile, JSON.stringify(settings));
    mkdirSync(outDir, { recursive: true });
    writeFileSync(join(outDir, 'stale.js'), 'left over from an older build');
    await viteBuild(outDir, settingsFile);
    html = readFileSync(join(outDir, 'index.html'), 'utf8');
  }, 120_000);

  it('writes into KILU_WEB_OUT_DIR and clears what was there', () => {
    expect(existsSync(join(outDir, 'index.html'))).toBe(true);
    expect(existsSync(join(outDir, 'stale.js'))).toBe(false);
    expect(existsSync(join(outDir, 'favicon.ico'))).toBe(true);
  });

  it('loads exactly one script, the bundle, from static/js without crossorigin', () => {
    const scripts = [...html.matchAll(/<script\b([^>]*)>([\s\S]*?)<\/script>/gi)];
    expect(scripts).toHaveLength(1);
    const [, attributes = '', body = ''] = scripts[0] ?? [];
    expect(body.trim()).toBe('');
    expect(attributes).toMatch(/\btype="module"/);
    const src = /\bsrc="([^"]+)"/.exec(attributes)?.[1] ?? '';
    expect(src).toMatch(/^\/static\/js\/index-[\w-]+\.js$/);
    expect(existsSync(join(outDir, src))).toBe(true);
    expect(html).not.toMatch(/crossorigin/i);
  });

  it('keeps the host page around the bundle', () => {
    expect(html).toMatch(/<html lang="en">/);
    expect(html).toContain('<title>Kilu for Rezurod</title>');
    expect(html).toContain('<link rel="icon" href="/favicon.ico" />');
    expect(html).toContain(
      '<meta name="viewport" content="width=device-width, initial-scale=1, shrink-to-fit=no" />',
    );
    expect(html).toContain('<noscript>You need to enable JavaScript to run this app.</noscript>');
    // The splash is drawn from the host page, before any script runs.
    expect(html).toMatch(/<div id="root">\s*<div\s+role="progressbar"\s+aria-label="Opening Kilu"/);
  });

  it('ships the font files under /fonts with their licence', () => {
    for (const file of ['UrbanistLatin.woff2', 'UrbanistLatinExt.woff2', 'OFL.txt']) {
      expect(existsSync(join(outDir, 'fonts', file))).toBe(true);
    }
  });

  it('bakes in the settings file it was given and needs no eval', () => {
    // The entry script and the chunks it loads on demand: the settings are read where used.
    const scripts = join(outDir, 'static/js');
    const js = readdirSync(scripts)
      .filter((file) => file.endsWith('.js'))
      .map((file) => readFileSync(join(scripts, file), 'utf8'))
      .join('\n');
    expect(js).toContain(settings.apiBase);
    expect(js).toContain(settings.appId);
    expect(js).toContain(revision);
    expect(js).toContain('linux-buildtest');
    expect(js).not.toMatch(/\beval\s*\(|new Function\s*\(/);
    // The routes made for the browser tests stay out of the shipped bundle.
    expect(js).not.toContain('kilu.test.throw');
    // A production bundle: React's development build spells out its hook warnings.
    expect(js).not.toContain('Invalid hook call');
  });

  it('holds none of the test fakes, fixtures or test routes', () => {
    const scripts = join(outDir, 'static/js');
    const sources = readdirSync(scripts)
      .filter((file) => file.endsWith('.js.map'))
      .flatMap((file) => {
        const map = JSON.parse(readFileSync(join(scripts, file), 'utf8')) as { sources: string[] };
        return map.sources.map((source) => relative(webDir, resolve(scripts, source)));
      });
    // The maps do name the app's own modules, the lazily loaded preview engine among them.
    expect(sources).toContain('main.tsx');
    expect(sources).toContain('core/session/session-controller.ts');
    expect(sources).toContain('core/preview/sample-world.ts');
    expect(sources.filter((source) => /^test\/|\.test\.tsx?$/.test(source))).toEqual([]);
  });

  it('builds the PDF reader page at its fixed addresses, apart from the app', () => {
    const reader = readFileSync(join(outDir, 'pdf-reader/index.html'), 'utf8');
    expect(reader.replace(/\s+/g, ' ')).toContain(
      `<meta http-equiv="Content-Security-Policy" content="default-src 'none'; script-src 'self' kilu://localhost; style-src 'self' kilu://localhost; worker-src 'self' blob:; connect-src 'self' kilu://localhost; font-src 'self' kilu://localhost; img-src 'self' data: blob:; base-uri 'none'; form-action 'none'" />`,
    );
    expect([...reader.matchAll(/<script\b[^>]*\bsrc="([^"]+)"/g)].map((match) => match[1])).toEqual(
      ['/pdf-reader/reader.js'],
    );
    expect(reader).toContain('href="/pdf-reader/text.js"');
    expect(reader).toContain('href="/pdf-reader/reader.css"');
    expect(reader).not.toMatch(/crossorigin/i);
    for (const file of [
      'reader.js',
      'text.js',
      'reader.css',
      'vendor/pdf.worker.js',
      'vendor/cmaps/UniJIS-UTF16-H.bcmap',
      'vendor/standard_fonts/FoxitSerif.pfb',
      'vendor/standard_fonts/LiberationSans-Regular.ttf',
      'vendor/wasm/openjpeg_nowasm_fallback.js',
      'vendor/wasm/jbig2_nowasm_fallback.js',
      'fonts/UrbanistLatin.woff2',
      'fonts/OFL.txt',
    ]) {
      expect(existsSync(join(outDir, 'pdf-reader', file)), file).toBe(true);
    }
    for (const file of ['reader.js', 'vendor/pdf.worker.js']) {
      expect(readFileSync(join(outDir, 'pdf-reader', file), 'utf8')).not.toMatch(
        /\beval\s*\(|new Function\s*\(/,
      );
    }
    // The app's page loads none of the PDF library, and shares no script with the reader.
    const src = /<script\b[^>]*\bsrc="([^"]+)"/.exec(html)?.[1] ?? '';
    expect(readFileSync(join(outDir, src), 'utf8')).not.toMatch(/PDFWorker|pdf\.worker/);
    expect(readFileSync(join(outDir, 'pdf-reader/reader.js'), 'utf8')).not.toMatch(
      /from\s*"\/static\//,
    );
  });
});

describe('vite build with a bad settings file', () => {
  it.each([
    [
      'an API base without /v1',
      { apiBase: 'https://api.kilu.test' },
      /apiBase .* must end with \/v1/,
    ],
    [
      'a production build on the loopback API',
      { apiBase: 'http://127.0.0.1:3001/v1' },
      /Kilu production builds require a non-loopback HTTPS API URL/,
    ],
  ])(
    'fails and names the problem: %s',
    async (name, change, message) => {
      const settingsFile = join(scratch, `bad-settings-${name.length}.json`);
      writeFileSync(settingsFile, JSON.stringify({ ...settings, ...change }));
      const outDir = join(scratch, `bad-out-${name.length}`);
      await expect(viteBuild(outDir, settingsFile)).rejects.toThrow(message);
      expect(existsSync(join(outDir, 'index.html'))).toBe(false);
    },
    120_000,
  );
});
