// @vitest-environment node
import { mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join, resolve } from 'node:path';
import { afterAll, describe, expect, it } from 'vitest';
import { buildSettingsPath, loadBuildSettings } from './build-settings-file';
import { webOutDir } from './out-dir';
import { stripCrossorigin } from './strip-crossorigin';

const webDir = '/repo/web';

describe('stripCrossorigin', () => {
  it.each([
    [
      'a bare attribute on a module script',
      '<script type="module" crossorigin src="/static/js/index-a1.js"></script>',
      '<script type="module" src="/static/js/index-a1.js"></script>',
    ],
    [
      'a valued attribute on a stylesheet link',
      '<link rel="stylesheet" crossorigin="anonymous" href="/static/media/index-b2.css">',
      '<link rel="stylesheet" href="/static/media/index-b2.css">',
    ],
    [
      'a single-quoted value at the end of a self-closed preload',
      "<link rel=modulepreload href=/static/js/a.js crossorigin='use-credentials' />",
      '<link rel=modulepreload href=/static/js/a.js />',
    ],
    [
      'an unquoted value in upper case',
      '<SCRIPT CROSSORIGIN=anonymous src="/a.js"></SCRIPT>',
      '<SCRIPT src="/a.js"></SCRIPT>',
    ],
    [
      'nothing else: other tags, text and look-alike attributes stay',
      '<img crossorigin src="/a.png"><p>crossorigin</p><script data-crossorigin-note="x"></script>',
      '<img crossorigin src="/a.png"><p>crossorigin</p><script data-crossorigin-note="x"></script>',
    ],
  ])('removes %s', (_name, html, expected) => {
    expect(stripCrossorigin(html)).toBe(expected);
  });
});

describe('webOutDir', () => {
  it.each([
    ['unset', undefined, '/repo/web/dist'],
    ['empty', '', '/repo/web/dist'],
    ['a build-tree folder', '/repo/build/web', '/repo/build/web'],
    ['a folder inside web/', '/repo/web/out', '/repo/web/out'],
    ['a path with dot segments', '/repo/build/../build/web/', '/repo/build/web'],
  ])('uses the right folder when KILU_WEB_OUT_DIR is %s', (_name, value, expected) => {
    expect(webOutDir(webDir, { KILU_WEB_OUT_DIR: value })).toBe(expected);
  });

  it.each([
    ['a relative path', 'build/web', /must be an absolute path/],
    ['the web folder itself', '/repo/web', /contains the web sources/],
    ['the repository root', '/repo', /contains the web sources/],
    ['the filesystem root', '/', /contains the web sources/],
  ])('refuses %s', (_name, value, message) => {
    expect(() => webOutDir(webDir, { KILU_WEB_OUT_DIR: value })).toThrow(message);
  });
});

describe('build settings file', () => {
  const dir = mkdtempSync(join(tmpdir(), 'kilu-settings-'));
  afterAll(() => {
    rmSync(dir, { recursive: true, force: true });
  });

  it('defaults to build-settings.json beside web/ and honours KILU_BUILD_SETTINGS_FILE', () => {
    expect(buildSettingsPath(webDir, {})).toBe('/repo/build-settings.json');
    expect(buildSettingsPath(webDir, { KILU_BUILD_SETTINGS_FILE: '/etc/kilu.json' })).toBe(
      '/etc/kilu.json',
    );
    expect(buildSettingsPath(webDir, { KILU_BUILD_SETTINGS_FILE: 'conf/kilu.json' })).toBe(
      resolve('conf/kilu.json'),
    );
  });

  it('loads the repository file', () => {
    const settings = loadBuildSettings(buildSettingsPath(resolve(import.meta.dirname, '..'), {}));
    expect(settings.apiBase).toMatch(/^https?:\/\/.+\/v1$/);
  });

  it.each([
    ['a missing file', null, /Cannot read build settings/],
    ['broken JSON', '{"appId": ', /is not valid JSON/],
    ['invalid settings', '{"appId": 1}', /Invalid build settings: appId must be a string/],
  ])('names the file when it holds %s', (name, content, message) => {
    const file = join(dir, `${name.replace(/\W+/g, '-')}.json`);
    if (content !== null) writeFileSync(file, content);
    expect(() => loadBuildSettings(file)).toThrow(message);
    expect(() => loadBuildSettings(file)).toThrow(file);
  });
});
