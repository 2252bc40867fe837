#!/usr/bin/env node
// Draws the app icon (a white "K" on a rounded slate square) and writes it as
// public/favicon.ico with 16, 32 and 48 pixel images. The output is
// deterministic, so re-running it only changes the file when the drawing does.
//
//   node scripts/make-favicon.mjs            write public/favicon.ico
//   node scripts/make-favicon.mjs --check    fail if the committed file is stale

import { readFileSync, writeFileSync } from 'node:fs';
import { dirname, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';

const SIZES = [16, 32, 48];
const BACKGROUND = [0x56, 0x6a, 0x74]; // #566A74
const FOREGROUND = [0xff, 0xff, 0xff];
const SUPERSAMPLE = 4;

// The letter in unit coordinates (0..1, y down): a stem and two arms.
const STROKE = 0.13;
const STEM = { x0: 0.3, x1: 0.3 + STROKE, y0: 0.22, y1: 0.78 };
const ARMS = [
  { ax: 0.3 + STROKE, ay: 0.54, bx: 0.71, by: 0.22 },
  { ax: 0.46, ay: 0.45, bx: 0.73, by: 0.78 },
];
const CORNER_RADIUS = 0.18;

function distanceToSegment(px, py, { ax, ay, bx, by }) {
  const dx = bx - ax;
  const dy = by - ay;
  const t = Math.max(0, Math.min(1, ((px - ax) * dx + (py - ay) * dy) / (dx * dx + dy * dy)));
  return Math.hypot(px - (ax + t * dx), py - (ay + t * dy));
}

function insideRoundedSquare(px, py) {
  const r = CORNER_RADIUS;
  const cx = Math.min(Math.max(px, r), 1 - r);
  const cy = Math.min(Math.max(py, r), 1 - r);
  return Math.hypot(px - cx, py - cy) <= r;
}

function insideLetter(px, py) {
  if (px >= STEM.x0 && px <= STEM.x1 && py >= STEM.y0 && py <= STEM.y1) return true;
  // Clip the arms to the letter's height so their round ends don't poke out.
  if (py < STEM.y0 || py > STEM.y1) return false;
  return ARMS.some((arm) => distanceToSegment(px, py, arm) <= STROKE / 2);
}

/** Returns RGBA rows, top row first. */
function renderPixels(size) {
  const rgba = new Uint8Array(size * size * 4);
  const samples = SUPERSAMPLE * SUPERSAMPLE;
  for (let y = 0; y < size; y++) {
    for (let x = 0; x < size; x++) {
      let shape = 0;
      let letter = 0;
      for (let sy = 0; sy < SUPERSAMPLE; sy++) {
        for (let sx = 0; sx < SUPERSAMPLE; sx++) {
          const px = (x + (sx + 0.5) / SUPERSAMPLE) / size;
          const py = (y + (sy + 0.5) / SUPERSAMPLE) / size;
          if (insideRoundedSquare(px, py)) {
            shape++;
            if (insideLetter(px, py)) letter++;
          }
        }
      }
      const i = (y * size + x) * 4;
      const mix = shape === 0 ? 0 : letter / shape;
      for (let c = 0; c < 3; c++) {
        rgba[i + c] = Math.round(BACKGROUND[c] * (1 - mix) + FOREGROUND[c] * mix);
      }
      rgba[i + 3] = Math.round((255 * shape) / samples);
    }
  }
  return rgba;
}

/** One icon image: a 32-bit DIB (BGRA, bottom-up, doubled height) plus its AND mask. */
function encodeDib(size, rgba) {
  const maskStride = Math.ceil(size / 32) * 4;
  const pixelBytes = size * size * 4;
  const maskBytes = maskStride * size;
  const out = Buffer.alloc(40 + pixelBytes + maskBytes);
  out.writeUInt32LE(40, 0); // header size
  out.writeInt32LE(size, 4);
  out.writeInt32LE(size * 2, 8); // colour rows + mask rows
  out.writeUInt16LE(1, 12); // planes
  out.writeUInt16LE(32, 14); // bits per pixel
  out.writeUInt32LE(0, 16); // uncompressed
  out.writeUInt32LE(pixelBytes + maskBytes, 20);
  for (let row = 0; row < size; row++) {
    const srcRow = size - 1 - row;
    for (let x = 0; x < size; x++) {
      const s = (srcRow * size + x) * 4;
      const d = 40 + (row * size + x) * 4;
      out[d] = rgba[s + 2];
      out[d + 1] = rgba[s + 1];
      out[d + 2] = rgba[s];
      out[d + 3] = rgba[s + 3];
      if (rgba[s + 3] < 128) {
        const m = 40 + pixelBytes + row * maskStride + (x >> 3);
        out[m] |= 0x80 >> (x & 7);
      }
    }
  }
  return out;
}

export function makeFavicon() {
  const images = SIZES.map((size) => encodeDib(size, renderPixels(size)));
  const header = Buffer.alloc(6 + 16 * images.length);
  header.writeUInt16LE(0, 0);
  header.writeUInt16LE(1, 2); // icon
  header.writeUInt16LE(images.length, 4);
  let offset = header.length;
  images.forEach((image, i) => {
    const size = SIZES[i];
    const e = 6 + 16 * i;
    header.writeUInt8(size >= 256 ? 0 : size, e);
    header.writeUInt8(size >= 256 ? 0 : size, e + 1);
    header.writeUInt8(0, e + 2); // no palette
    header.writeUInt8(0, e + 3);
    header.writeUInt16LE(1, e + 4); // planes
    header.writeUInt16LE(32, e + 6); // bits per pixel
    header.writeUInt32LE(image.length, e + 8);
    header.writeUInt32LE(offset, e + 12);
    offset += image.length;
  });
  return Buffer.concat([header, ...images]);
}

const isMain = process.argv[1] && resolve(process.argv[1]) === fileURLToPath(import.meta.url);
if (isMain) {
  const target = resolve(dirname(fileURLToPath(import.meta.url)), '../public/favicon.ico');
  const ico = makeFavicon();
  if (process.argv.includes('--check')) {
    let current;
    try {
      current = readFileSync(target);
    } catch {
      current = Buffer.alloc(0);
    }
    if (!current.equals(ico)) {
      console.error(`${target} is out of date; run: node scripts/make-favicon.mjs`);
      process.exit(1);
    }
    console.log(`${target} is up to date`);
  } else {
    writeFileSync(target, ico);
    console.log(`wrote ${target} (${ico.length} bytes)`);
  }
}
