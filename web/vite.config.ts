import { dirname } from 'node:path';
import { fileURLToPath } from 'node:url';
import { defineConfig } from 'vitest/config';
import { buildSettingsPath, loadBuildSettings } from './tooling/build-settings-file';
import { buildStamp } from './tooling/build-stamp';
import { webOutDir } from './tooling/out-dir';
import { stripCrossoriginPlugin } from './tooling/strip-crossorigin';

const webDir = dirname(fileURLToPath(import.meta.url));

// Read and checked each time the config loads, so a bad settings file stops
// the build before anything is bundled.
const settings = loadBuildSettings(buildSettingsPath(webDir));
const stamp = buildStamp(webDir);

export default defineConfig({
  root: webDir,
  base: '/',
  publicDir: 'public',
  define: {
    __KILU_BUILD_SETTINGS__: JSON.stringify(settings),
    __KILU_BUILD_STAMP__: JSON.stringify(stamp),
    __KILU_TEST_ROUTES__: JSON.stringify(process.env.KILU_WEB_TEST_ROUTES === '1'),
  },
  esbuild: {
    jsx: 'automatic',
  },
  plugins: [stripCrossoriginPlugin()],
  build: {
    outDir: webOutDir(webDir),
    emptyOutDir: true,
    // The preload polyfill would be an extra script; the shell's engine
    // supports module preloading natively.
    modulePreload: { polyfill: false },
    rollupOptions: {
      output: {
        entryFileNames: 'static/js/[name]-[hash].js',
        chunkFileNames: 'static/js/[name]-[hash].js',
        assetFileNames: 'static/media/[name]-[hash][extname]',
      },
    },
  },
  test: {
    environment: 'happy-dom',
    include: ['**/*.test.{ts,tsx}'],
    exclude: ['node_modules/**', 'dist/**'],
    setupFiles: ['./test/setup.ts'],
    // Some tests hash and send whole mebibytes through a fake bridge; on a busy machine the
    // default five seconds is too close.
    testTimeout: 30_000,
  },
});
