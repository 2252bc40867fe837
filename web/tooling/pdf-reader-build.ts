// The PDF reader page's part of the build. The reader is a page of its own next to the
// application, with its files at fixed addresses under pdf-reader/ (the page names its worker and
// data files by path, and the window shell frames the folder), the PDF library's worker,
// character maps, standard fonts and image decoders copied beside it into pdf-reader/vendor/,
// and the application's typeface into pdf-reader/fonts/.

import { readdirSync, readFileSync } from 'node:fs';
import { join } from 'node:path';
import type { Plugin } from 'vite';

// The parts of the bundler's chunk and asset descriptions the names depend on.
interface PreRenderedChunk {
  readonly name: string;
}
interface PreRenderedAsset {
  readonly names: readonly string[];
}

export const READER_ENTRY = 'pdf-reader';
export const READER_TEXT_CHUNK = 'pdf-reader-text';

/** Where the reader's entry script and its text script land; anything else keeps `fallback`. */
export function readerChunkFileName(fallback: string) {
  return (chunk: PreRenderedChunk): string => {
    if (chunk.name === READER_ENTRY) return 'pdf-reader/reader.js';
    if (chunk.name === READER_TEXT_CHUNK) return 'pdf-reader/text.js';
    return fallback;
  };
}

/**
 * The reader's style sheet at its fixed name; anything else keeps `fallback`. The sheet is the
 * reader entry's extracted CSS, so it carries the entry's name.
 */
export function readerAssetFileName(fallback: string) {
  return (asset: PreRenderedAsset): string =>
    asset.names.includes(`${READER_ENTRY}.css`) ? 'pdf-reader/reader.css' : fallback;
}

/** Puts the reader's text script into a chunk of its own. */
export function readerManualChunk(id: string): string | undefined {
  return id.replaceAll('\\', '/').endsWith('/pdf-reader/text.ts') ? READER_TEXT_CHUNK : undefined;
}

/** The library files the reader needs, as [output path, package path] pairs. */
// The library's modern build: the desktop web view has the newer built-ins it relies on, except
// async iteration of streams, which the reader avoids (see engine.ts).
export function readerVendorFiles(packageDir: string): [string, string][] {
  const files: [string, string][] = [
    ['pdf-reader/vendor/pdf.worker.js', join(packageDir, 'build/pdf.worker.min.mjs')],
  ];
  const folder = (from: string, to: string, keep: (name: string) => boolean) => {
    for (const name of readdirSync(join(packageDir, from)).sort()) {
      if (keep(name)) files.push([`pdf-reader/vendor/${to}/${name}`, join(packageDir, from, name)]);
    }
  };
  folder('cmaps', 'cmaps', (name) => name.endsWith('.bcmap'));
  folder(
    'standard_fonts',
    'standard_fonts',
    (name) => name.endsWith('.pfb') || name.endsWith('.ttf'),
  );
  // WebAssembly stays off in the reader, so only the decoders' script forms are needed.
  folder('wasm', 'wasm', (name) => name.endsWith('_nowasm_fallback.js'));
  return files;
}

/**
 * The application's typeface, copied into the reader's folder with its licence: the sandboxed
 * reader reads fonts as another origin would, and only its own folder answers that origin.
 */
export function readerFontFiles(webDir: string): [string, string][] {
  return ['UrbanistLatin.woff2', 'OFL.txt'].map((name) => [
    `pdf-reader/fonts/${name}`,
    join(webDir, 'public', 'fonts', name),
  ]);
}

export function pdfReaderVendorPlugin(webDir: string): Plugin {
  const packageDir = join(webDir, 'node_modules', 'pdfjs-dist');
  return {
    name: 'kilu:pdf-reader-vendor',
    apply: 'build',
    generateBundle() {
      for (const [fileName, source] of [
        ...readerVendorFiles(packageDir),
        ...readerFontFiles(webDir),
      ]) {
        this.emitFile({ type: 'asset', fileName, source: readFileSync(source) });
      }
    },
  };
}
