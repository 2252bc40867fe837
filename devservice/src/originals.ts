// Made-up original files of the sample documents: small PDFs, a PNG and a
// CSV, written here byte by byte so that the development service can serve
// originals without keeping binary files in the repository. The bytes are
// the same on every run (no dates, no random parts), so a document's size in
// the sample world can state their exact length.

import { crc32, deflateSync } from 'node:zlib';
import { portableZip } from '../../web/core/export/zip';

export interface OriginalFile {
  readonly bytes: Uint8Array;
  readonly contentType: string;
}

/** One page of a PDF: a heading and the lines of text under it. */
export interface PdfPage {
  readonly heading: string;
  readonly lines: readonly string[];
}

/** Text inside a PDF string: printable ASCII, with the three characters that need it escaped. */
function pdfString(text: string): string {
  if (!/^[\x20-\x7e]*$/.test(text)) throw new Error(`PDF text must be printable ASCII: ${text}`);
  return `(${text.replace(/[\\()]/g, (character) => `\\${character}`)})`;
}

/**
 * A PDF 1.4 file of letter-sized pages whose text is set in the standard
 * Helvetica font, not embedded: a reader has to bring its own standard
 * fonts to draw it. The cross-reference table gives the byte offset of
 * every object, as readers that check it expect.
 */
export function pdfOf(title: string, pages: readonly PdfPage[]): Uint8Array {
  if (pages.length === 0) throw new Error('A PDF needs at least one page.');
  // Objects 1 to 4 are the catalog, the page tree, the font and the document
  // information; each page then takes two numbers, the page and its content.
  const pageNumber = (index: number) => 5 + index * 2;
  const bodies: string[] = [
    '<< /Type /Catalog /Pages 2 0 R >>',
    `<< /Type /Pages /Kids [${pages.map((_, index) => `${pageNumber(index)} 0 R`).join(' ')}] /Count ${pages.length} >>`,
    '<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>',
    `<< /Title ${pdfString(title)} /Producer (Kilu development service) >>`,
  ];
  for (const [index, page] of pages.entries()) {
    bodies.push(
      `<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /Font << /F1 3 0 R >> >> /Contents ${pageNumber(index) + 1} 0 R >>`,
    );
    const text = [
      'BT',
      '/F1 20 Tf',
      '72 712 Td',
      `${pdfString(page.heading)} Tj`,
      '/F1 12 Tf',
      '0 -36 Td',
      ...page.lines.flatMap((line, lineIndex) => [
        ...(lineIndex === 0 ? [] : ['0 -18 Td']),
        `${pdfString(line)} Tj`,
      ]),
      'ET',
    ].join('\n');
    bodies.push(`<< /Length ${text.length} >>\nstream\n${text}\nendstream`);
  }

  // The second line marks the file as binary for tools that guess from the
  // first bytes; every other byte is ASCII, so string lengths are byte counts.
  let file = '%PDF-1.4\n%\xe2\xe3\xcf\xd3\n';
  const offsets: number[] = [];
  for (const [index, body] of bodies.entries()) {
    offsets.push(file.length);
    file += `${index + 1} 0 obj\n${body}\nendobj\n`;
  }
  const xref = file.length;
  // Each entry is exactly 20 bytes: ten digits, a space, five digits, a space, a letter, CR LF.
  file += `xref\n0 ${bodies.length + 1}\n0000000000 65535 f\r\n`;
  for (const offset of offsets) file += `${String(offset).padStart(10, '0')} 00000 n\r\n`;
  file += `trailer\n<< /Size ${bodies.length + 1} /Root 1 0 R /Info 4 0 R >>\nstartxref\n${xref}\n%%EOF\n`;
  return new Uint8Array(Buffer.from(file, 'latin1'));
}

function pngChunk(type: string, data: Uint8Array): Buffer {
  const head = Buffer.alloc(8);
  head.writeUInt32BE(data.byteLength, 0);
  head.write(type, 4, 'latin1');
  const tail = Buffer.alloc(4);
  // The checksum covers the chunk type and its data, not the length.
  tail.writeUInt32BE(crc32(data, crc32(head.subarray(4))), 0);
  return Buffer.concat([head, data, tail]);
}

/** An 8-bit RGB PNG of the given size, each pixel's colour from `paint`. */
export function pngOf(
  width: number,
  height: number,
  paint: (x: number, y: number) => readonly [number, number, number],
): Uint8Array {
  if (!Number.isInteger(width) || !Number.isInteger(height) || width < 1 || height < 1)
    throw new Error('A PNG needs a whole width and height of at least 1.');
  const header = Buffer.alloc(13);
  header.writeUInt32BE(width, 0);
  header.writeUInt32BE(height, 4);
  header[8] = 8; // bits per sample
  header[9] = 2; // colour type: RGB
  // Compression, filter and interlace methods stay 0.
  const rows = Buffer.alloc(height * (1 + width * 3));
  for (let y = 0; y < height; y += 1) {
    const start = y * (1 + width * 3);
    rows[start] = 0; // no filter
    for (let x = 0; x < width; x += 1) {
      const [red, green, blue] = paint(x, y);
      rows.set([red, green, blue], start + 1 + x * 3);
    }
  }
  return new Uint8Array(
    Buffer.concat([
      Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]),
      pngChunk('IHDR', header),
      pngChunk('IDAT', deflateSync(rows)),
      pngChunk('IEND', new Uint8Array(0)),
    ]),
  );
}

type Colour = readonly [number, number, number];

/** A photo stand-in: a thermostat (a light disc with a dial mark) on a wall. */
function thermostatPhoto(x: number, y: number): Colour {
  const wall: Colour = [214 - (y >> 2), 206 - (y >> 2), 190 - (y >> 2)];
  const dx = x - 48;
  const dy = y - 36;
  const distance = Math.sqrt(dx * dx + dy * dy);
  if (distance > 26) return wall;
  if (distance > 23) return [90, 96, 104];
  // The dial's mark points up and to the right, at the set temperature.
  if (dx > 0 && dy < 0 && Math.abs(dx + dy) <= 1 && distance > 8) return [200, 60, 40];
  return [244, 244, 240];
}

const SIZING_REPORT: readonly PdfPage[] = [
  {
    heading: 'Furnace sizing report',
    lines: [
      'Whitfield residence, prepared by Luis Ortega, HVAC lead.',
      'Two-storey house, 2,150 sq ft conditioned floor area.',
      'Design temperature: -4 F. Finished basement.',
    ],
  },
  {
    heading: 'Heat loss by room',
    lines: [
      'Living and dining rooms: 14,800 BTU per hour.',
      'Kitchen and hall: 9,200 BTU per hour.',
      'Upstairs bedrooms: 17,600 BTU per hour.',
      'Basement: 6,100 BTU per hour. Duct losses: 4,700 BTU per hour.',
    ],
  },
  {
    heading: 'Recommendation',
    lines: [
      'Total heat loss: 52,400 BTU per hour.',
      'A 60,000 BTU two-stage 96% AFUE furnace fits the house.',
      'Expected gas savings: 18 to 24% a year.',
    ],
  },
];

const KITCHEN_PLANS: readonly PdfPage[] = [
  {
    heading: 'Kitchen addition, revision C',
    lines: ['Issued for construction.', 'Sheets A-101 floor plan and A-201 elevations.'],
  },
  {
    heading: 'A-101 Floor plan',
    lines: [
      'Addition of 14 ft by 18 ft off the dining room.',
      'Island of 9 ft, walk-in pantry, door to the back deck.',
    ],
  },
  {
    heading: 'Changes since revision B',
    lines: [
      'Pantry door widened to 32 inches.',
      'Dedicated 20 A circuit for the microwave drawer.',
    ],
  },
];

const AIRFLOW_READINGS = [
  'room,supply_cfm,return_cfm,temperature_f',
  'Living room,210,190,70.5',
  'Kitchen,140,0,71.0',
  'Main bedroom,120,0,66.0',
  'Second bedroom,95,0,65.5',
  'Basement,160,150,68.0',
  '',
].join('\r\n');

const PDF = 'application/pdf';

/**
 * The original of each sample document that has one, by document id. A
 * document's `size` in the sample world is the length of these bytes; the
 * service's tests hold the two together.
 */
const ORIGINALS: ReadonlyMap<string, () => OriginalFile> = new Map([
  [
    'document-2041-furnace-sizing-report',
    () => ({ bytes: pdfOf('Furnace sizing report', SIZING_REPORT), contentType: PDF }),
  ],
  [
    'document-2042-thermostat-wiring-photo',
    () => ({ bytes: pngOf(96, 72, thermostatPhoto), contentType: 'image/png' }),
  ],
  [
    'document-2043-airflow-readings',
    () => ({
      bytes: new Uint8Array(Buffer.from(AIRFLOW_READINGS, 'utf8')),
      contentType: 'text/csv; charset=utf-8',
    }),
  ],
  [
    'document-3012-kitchen-plans-rev-c',
    () => ({ bytes: pdfOf('Kitchen addition plans, revision C', KITCHEN_PLANS), contentType: PDF }),
  ],
]);

const WARRANTY_TERMS: readonly PdfPage[] = [
  {
    heading: 'Furnace warranty terms',
    lines: [
      'Harbor & Pine Home Services, for the Whitfield residence.',
      'Two-stage 96% AFUE furnace, installed by Harbor & Pine.',
    ],
  },
  {
    heading: 'What is covered',
    lines: [
      'Parts: ten years from installation day, for a registered furnace.',
      'Labour: two years from installation day.',
      'Yearly maintenance by a licensed technician keeps the parts warranty valid.',
    ],
  },
];

/** The document each sample form shared for reading shows, by the ask that shares it. */
const FORM_ORIGINALS: ReadonlyMap<string, () => OriginalFile> = new Map([
  [
    'ask-hp-warranty-terms',
    () => ({ bytes: pdfOf('Furnace warranty terms', WARRANTY_TERMS), contentType: PDF }),
  ],
]);

/** The made-up document a sample ask's form shows, or undefined when the service has none. */
export function sampleFormOriginal(assignmentId: string): OriginalFile | undefined {
  return FORM_ORIGINALS.get(assignmentId)?.();
}

/** The made-up original of a sample document, or undefined when the service has none. */
export function sampleOriginal(documentId: string): OriginalFile | undefined {
  return ORIGINALS.get(documentId)?.();
}

const HANDOVER_README =
  'Kitchen addition records from Northfield Builders.\n' +
  'The plans are the issued revision C; confirm the current issued drawings before further construction.\n';

/** The records a business published at the end of a sample project, by work id. */
const HANDOVERS: ReadonlyMap<string, () => Uint8Array> = new Map([
  [
    'work-nb-kitchen',
    () =>
      zipOf([
        ['README.txt', new TextEncoder().encode(HANDOVER_README)],
        [
          'plans/Kitchen addition plans rev C.pdf',
          ORIGINALS.get('document-3012-kitchen-plans-rev-c')?.().bytes ?? new Uint8Array(),
        ],
        [
          'warranty/Cabinet warranty.txt',
          new TextEncoder().encode('Cabinet boxes and doors: ten years from installation.\n'),
        ],
      ]),
  ],
]);

/** A stored ZIP of the files, written by the client's own archive writer. */
function zipOf(files: readonly (readonly [string, Uint8Array])[]): Uint8Array {
  const pieces: Uint8Array[] = [];
  const zip = portableZip((piece) => {
    pieces.push(piece);
  });
  for (const [name, bytes] of files) zip.add(name, bytes);
  zip.end();
  return new Uint8Array(Buffer.concat(pieces));
}

/** The made-up records archive of a sample project, or undefined when it has none. */
export function sampleHandover(workId: string): Uint8Array | undefined {
  return HANDOVERS.get(workId)?.();
}

/** Bulk originals: large made-up files for measuring exports, never in the plain sample world. */
export interface BulkOriginal {
  readonly documentId: string;
  readonly name: string;
  readonly size: number;
}

const MIB = 1_048_576;
/** The largest single bulk original; a larger total is split into files of this size. */
export const BULK_FILE_MIB = 10;

/**
 * The bulk originals for a total of `mib` mebibytes: files of 10 MiB, the last one smaller.
 * Their ids take the form the document routes accept.
 */
export function bulkOriginals(mib: number): BulkOriginal[] {
  if (!Number.isInteger(mib) || mib < 0)
    throw new Error(`bulk originals: ${mib} is not a whole number of MiB`);
  const files: BulkOriginal[] = [];
  for (let left = mib, index = 1; left > 0; left -= BULK_FILE_MIB, index += 1) {
    const number = String(index).padStart(2, '0');
    files.push({
      documentId: `document-${9000 + index}-bulk-original-${number}`,
      name: `Bulk original ${number}.bin`,
      size: Math.min(left, BULK_FILE_MIB) * MIB,
    });
  }
  return files;
}

/**
 * The bytes of a bulk original: a xorshift stream seeded by its id, so that they do not compress
 * and are the same on every run.
 */
export function bulkOriginalBytes(file: BulkOriginal): Uint8Array {
  const words = new Uint32Array(Math.ceil(file.size / 4));
  let state = 2_463_534_242;
  for (const character of file.documentId)
    state = (Math.imul(state, 31) + character.charCodeAt(0)) >>> 0;
  if (state === 0) state = 1;
  for (let index = 0; index < words.length; index += 1) {
    state ^= state << 13;
    state ^= state >>> 17;
    state ^= state << 5;
    state >>>= 0;
    words[index] = state;
  }
  return new Uint8Array(words.buffer, 0, file.size);
}
