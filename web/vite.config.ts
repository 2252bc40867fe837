import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { defineConfig } from 'vitest/config';
import { buildSettingsPath, loadBuildSettings } from './tooling/build-settings-file';
import { buildStamp } from './tooling/build-stamp';
import { webOutDir } from './tooling/out-dir';
import {
  pdfReaderVendorPlugin,
  READER_ENTRY,
  readerAssetFileName,
  readerChunkFileName,
  readerManualChunk,
} from './tooling/pdf-reader-build';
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
  plugins: [stripCrossoriginPlugin(), pdfReaderVendorPlugin(webDir)],
  build: {
    outDir: webOutDir(webDir),
    emptyOutDir: true,
    // The preload polyfill would be an extra script; the shell's engine
    // supports module preloading natively.
    modulePreload: { polyfill: false },
    rollupOptions: {
      // The application's page, and the PDF reader page it frames. The reader shares no code
      // with the application, so none of the PDF library reaches the application's scripts.
      input: {
        index: join(webDir, 'index.html'),
        [READER_ENTRY]: join(webDir, 'pdf-reader/index.html'),
      },
      output: {
        entryFileNames: readerChunkFileName('static/js/[name]-[hash].js'),
        chunkFileNames: readerChunkFileName('static/js/[name]-[hash].js'),
        assetFileNames: readerAssetFileName('static/media/[name]-[hash][extname]'),
        manualChunks: readerManualChunk,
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
