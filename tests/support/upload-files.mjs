// Files for the upload tests and the upload benchmark: made here, byte for byte, so that a test
// knows every byte the service should receive. Each starts with its type's signature; the rest
// is a pattern that never repeats within a chunk-sized stretch, so a chunk sent at the wrong
// offset could not pass for the right one.

import { createHash } from 'node:crypto';

export const MiB = 1_048_576;

/** `length` bytes of a pattern seeded by `seed`, with `head` written over the start. */
function patterned(length, seed, head) {
  const bytes = Buffer.alloc(length);
  let state = seed >>> 0 || 1;
  for (let i = 0; i < length; i += 1) {
    // xorshift32: cheap, and different for every seed.
    state ^= state << 13;
    state ^= state >>> 17;
    state ^= state << 5;
    bytes[i] = state & 0xff;
  }
  head.copy(bytes, 0, 0, Math.min(head.length, length));
  return bytes;
}

/** A JPEG of `length` bytes: start-of-image and JFIF header, made-up data, end-of-image. */
export function jpegBytes(length, seed = 1) {
  const head = Buffer.from([0xff, 0xd8, 0xff, 0xe0, 0x00, 0x10, 0x4a, 0x46, 0x49, 0x46, 0x00, 0x01]);
  const bytes = patterned(length, seed, head);
  if (length >= head.length + 2) bytes.writeUInt16BE(0xffd9, length - 2);
  return bytes;
}

/** An MP4 of `length` bytes: an "ftyp" box naming the brand, then made-up media data. */
export function mp4Bytes(length, seed = 7) {
  const head = Buffer.concat([
    Buffer.from([0x00, 0x00, 0x00, 0x18]),
    Buffer.from('ftypisom\0\0\x02\0isomiso2', 'latin1'),
  ]);
  return patterned(length, seed, head);
}

/** A one-page PDF with a line of text. */
export function pdfBytes(line = 'Thermostat panel') {
  const stream = `BT /F1 18 Tf 72 720 Td (${line}) Tj ET`;
  const objects = [
    '<< /Type /Catalog /Pages 2 0 R >>',
    '<< /Type /Pages /Kids [3 0 R] /Count 1 >>',
    '<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R /Resources << /Font << /F1 5 0 R >> >> >>',
    `<< /Length ${stream.length} >>\nstream\n${stream}\nendstream`,
    '<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>',
  ];
  let out = '%PDF-1.4\n';
  const offsets = [];
  objects.forEach((body, index) => {
    offsets.push(out.length);
    out += `${index + 1} 0 obj\n${body}\nendobj\n`;
  });
  const xref = out.length;
  out += `xref\n0 ${objects.length + 1}\n0000000000 65535 f \n`;
  for (const offset of offsets) out += `${String(offset).padStart(10, '0')} 00000 n \n`;
  out += `trailer\n<< /Size ${objects.length + 1} /Root 1 0 R >>\nstartxref\n${xref}\n%%EOF\n`;
  return Buffer.from(out, 'latin1');
}

export const sha256 = (bytes) => createHash('sha256').update(bytes).digest('hex');
