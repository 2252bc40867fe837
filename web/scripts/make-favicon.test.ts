// @vitest-environment node
import { execFile } from 'node:child_process';
import { readFileSync } from 'node:fs';
import { resolve } from 'node:path';
import { promisify } from 'node:util';
import { describe, expect, it } from 'vitest';

const webDir = resolve(import.meta.dirname, '..');
const icoPath = resolve(webDir, 'public/favicon.ico');

interface IconImage {
  size: number;
  /** RGBA of the pixel at (x, y), y counted from the top. */
  pixel: (x: number, y: number) => [number, number, number, number];
}

/** Reads the 32-bit DIB images of an .ico file, checking its layout on the way. */
function readIco(bytes: Buffer): IconImage[] {
  expect(bytes.readUInt16LE(0)).toBe(0);
  expect(bytes.readUInt16LE(2)).toBe(1);
  const count = bytes.readUInt16LE(4);
  const images: IconImage[] = [];
  for (let i = 0; i < count; i++) {
    const entry = 6 + 16 * i;
    const size = bytes.readUInt8(entry) || 256;
    expect(bytes.readUInt8(entry + 1) || 256).toBe(size);
    expect(bytes.readUInt16LE(entry + 6)).toBe(32);
    const length = bytes.readUInt32LE(entry + 8);
    const offset = bytes.readUInt32LE(entry + 12);
    expect(offset + length).toBeLessThanOrEqual(bytes.length);
    expect(bytes.readUInt32LE(offset)).toBe(40);
    expect(bytes.readInt32LE(offset + 4)).toBe(size);
    expect(bytes.readInt32LE(offset + 8)).toBe(size * 2);
    const maskBytes = Math.ceil(size / 32) * 4 * size;
    expect(length).toBe(40 + size * size * 4 + maskBytes);
    images.push({
      size,
      pixel: (x, y) => {
        const p = offset + 40 + ((size - 1 - y) * size + x) * 4;
        return [bytes[p + 2] ?? -1, bytes[p + 1] ?? -1, bytes[p] ?? -1, bytes[p + 3] ?? -1];
      },
    });
  }
  return images;
}

describe('favicon.ico', () => {
  it('is what scripts/make-favicon.mjs draws', async () => {
    const script = resolve(webDir, 'scripts/make-favicon.mjs');
    await expect(promisify(execFile)(process.execPath, [script, '--check'])).resolves.toBeTruthy();
  });

  it('holds 16 and 32 pixel icons: a white K on an opaque slate square', () => {
    const images = readIco(readFileSync(icoPath));
    const sizes = images.map((image) => image.size);
    expect(sizes).toEqual(expect.arrayContaining([16, 32]));
    for (const image of images) {
      const s = image.size;
      // Rounded corners are (mostly) see-through, the middle of an edge is slate.
      expect(image.pixel(0, 0)[3]).toBeLessThan(128);
      expect(image.pixel(s - 1, s - 1)[3]).toBeLessThan(128);
      expect(image.pixel(Math.floor(s / 2), 0)).toEqual([0x56, 0x6a, 0x74, 255]);
      // The K's stem runs down the left of centre.
      expect(image.pixel(Math.floor(s * 0.36), Math.floor(s / 2))).toEqual([255, 255, 255, 255]);
    }
  });
});
