import { execFileSync, spawnSync } from 'node:child_process';
import { mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { crc32 as zlibCrc32 } from 'node:zlib';
import { afterAll, describe, expect, it } from 'vitest';
import { crc32, portableZip, type PortableZip } from './zip';

const folder = mkdtempSync(join(tmpdir(), 'kilu-zip-'));
afterAll(() => {
  rmSync(folder, { recursive: true, force: true });
});

/** Writes the entries into an archive and returns its bytes. */
function archive(entries: readonly (readonly [string, Uint8Array])[]): Buffer {
  const pieces: Uint8Array[] = [];
  const zip = portableZip((piece) => pieces.push(piece));
  for (const [name, bytes] of entries) zip.add(name, bytes);
  zip.end();
  const whole = Buffer.concat(pieces);
  expect(zip.size).toBe(whole.byteLength);
  return whole;
}

let written = 0;
/** Runs unzip on the archive; answers what it printed. */
function unzip(bytes: Uint8Array, ...args: string[]): string {
  written += 1;
  const file = join(folder, `archive-${String(written)}.zip`);
  writeFileSync(file, bytes);
  return execFileSync('unzip', [...args, file], {
    encoding: 'utf8',
    env: { ...process.env, LC_ALL: 'C.UTF-8' },
  });
}

/** Prints every entry's name and bytes (as hex) of the archive named by the first argument. */
const READ_BACK = `
import json, sys, zipfile
with zipfile.ZipFile(sys.argv[1]) as archive:
    print(json.dumps([[info.filename, archive.read(info).hex()] for info in archive.infolist()]))
`;

const text = (value: string) => new TextEncoder().encode(value);

describe('crc32', () => {
  it.each([
    ['', 0x00000000],
    ['a', 0xe8b7be43],
    ['123456789', 0xcbf43926],
    ['The quick brown fox jumps over the lazy dog', 0x414fa339],
  ])('of %j is the standard value', (input, expected) => {
    expect(crc32(text(input))).toBe(expected);
  });

  it('agrees with zlib for every length around the eight-byte steps, and for a view at an odd offset', () => {
    const bytes = new Uint8Array(1_048_576 + 21);
    for (let at = 0; at < bytes.length; at += 1)
      bytes[at] = (Math.imul(at, 2654435761) >>> 24) & 0xff;
    for (let length = 0; length <= 33; length += 1)
      expect(crc32(bytes.subarray(0, length)), `length ${length}`).toBe(
        zlibCrc32(bytes.subarray(0, length)),
      );
    const view = bytes.subarray(3, bytes.length - 5);
    expect(crc32(view)).toBe(zlibCrc32(view));
  });
});

describe('portableZip writes archives that unzip reads and tests', () => {
  it('with no entries: only the 22-byte end record', () => {
    const bytes = archive([]);
    expect(Array.from(bytes)).toEqual([0x50, 0x4b, 0x05, 0x06, ...Array<number>(18).fill(0)]);
    // unzip reads it and only warns that it is empty (exit status 1 is its "warning").
    const file = join(folder, 'empty.zip');
    writeFileSync(file, bytes);
    const run = spawnSync('unzip', ['-t', file], { encoding: 'utf8' });
    expect(run.status).toBe(1);
    expect(run.stdout + run.stderr).toMatch(/zipfile is empty/);
  });

  it('with one entry, laid out field by field', () => {
    const body = text('hello');
    const bytes = archive([['a.txt', body]]);
    const view = new DataView(bytes.buffer, bytes.byteOffset, bytes.byteLength);
    // Local header.
    expect(view.getUint32(0, true)).toBe(0x04034b50);
    expect(view.getUint16(4, true)).toBe(20);
    expect(view.getUint16(6, true)).toBe(0x0800);
    expect(view.getUint16(8, true)).toBe(0);
    expect(view.getUint16(12, true)).toBe(33);
    expect(view.getUint32(14, true)).toBe(crc32(body));
    expect(view.getUint32(18, true)).toBe(5);
    expect(view.getUint32(22, true)).toBe(5);
    expect(view.getUint16(26, true)).toBe(5);
    expect(bytes.subarray(30, 35).toString()).toBe('a.txt');
    expect(bytes.subarray(35, 40).toString()).toBe('hello');
    // Central header, then the end record.
    const central = 40;
    expect(view.getUint32(central, true)).toBe(0x02014b50);
    expect(view.getUint16(central + 4, true)).toBe(20);
    expect(view.getUint16(central + 8, true)).toBe(0x0800);
    expect(view.getUint16(central + 14, true)).toBe(33);
    expect(view.getUint32(central + 16, true)).toBe(crc32(body));
    expect(view.getUint32(central + 42, true)).toBe(0);
    const end = central + 46 + 5;
    expect(view.getUint32(end, true)).toBe(0x06054b50);
    expect(view.getUint16(end + 8, true)).toBe(1);
    expect(view.getUint16(end + 10, true)).toBe(1);
    expect(view.getUint32(end + 12, true)).toBe(51);
    expect(view.getUint32(end + 16, true)).toBe(central);
    expect(bytes.byteLength).toBe(end + 22);

    expect(unzip(bytes, '-t')).toMatch(/No errors detected/);
    expect(unzip(bytes, '-p')).toBe('hello');
  });

  it('with many entries, empty ones and UTF-8 names, each read back unchanged', () => {
    const entries: [string, Uint8Array][] = [
      ['records.json', text('{"a":1}')],
      ['empty.txt', new Uint8Array()],
      ['originals/00001-plan.pdf', Uint8Array.from({ length: 70_000 }, (_, i) => (i * 7) % 256)],
      ['originals/00002-Grüße naïve 計画 𝐀.txt', text('unicode name')],
      ...Array.from({ length: 40 }, (_, i): [string, Uint8Array] => [
        `many/entry-${String(i)}.txt`,
        text(`entry ${String(i)}\n`),
      ]),
    ];
    const bytes = archive(entries);
    expect(unzip(bytes, '-t')).toMatch(/No errors detected in compressed data/);
    // Names are read back with a reader that honours the UTF-8 flag: Info-ZIP's unzip shows names
    // of archives made on MS-DOS hosts through its OEM code page whatever the flag says.
    const read = JSON.parse(
      execFileSync('python3', ['-c', READ_BACK, join(folder, `archive-${String(written)}.zip`)], {
        encoding: 'utf8',
      }),
    ) as [string, string][];
    expect(read.map(([name]) => name)).toEqual(entries.map(([name]) => name));
    expect(read.map(([, hex]) => hex)).toEqual(
      entries.map(([, body]) => Buffer.from(body).toString('hex')),
    );
  });
});

describe('portableZip refuses what the format or a safe unpacking cannot hold', () => {
  const writer = () => portableZip(() => undefined);

  it.each([
    ['a name used before', 'a.txt'],
    ['a leading slash', '/a'],
    ['an empty segment', 'a//b'],
    ['a trailing slash', 'a/'],
    ['an empty name', ''],
    ['a "." segment', 'a/./b'],
    ['a ".." segment', 'a/../b'],
    ['a backslash', 'a\\b'],
    ['U+0000', 'a\u0000b'],
    ['U+001F', 'a\u001fb'],
    ['U+007F', 'a\u007fb'],
  ])('%s: "Invalid export entry."', (_case, name) => {
    const zip = writer();
    zip.add('a.txt', text('x'));
    expect(() => {
      zip.add(name, text('y'));
    }).toThrow(/^Invalid export entry\.$/);
    expect(zip.entries).toBe(1);
  });

  it('a name of 65,536 UTF-8 bytes: "Invalid export filename."; 65,535 bytes are taken', () => {
    const zip = writer();
    expect(() => {
      zip.add('a'.repeat(65_536), text('x'));
    }).toThrow(/^Invalid export filename\.$/);
    // Two-byte characters count by their bytes: 32,768 of them are 65,536 bytes.
    expect(() => {
      zip.add('é'.repeat(32_768), text('x'));
    }).toThrow(/^Invalid export filename\.$/);
    zip.add('a'.repeat(65_535), text('x'));
    expect(zip.entries).toBe(1);
  });

  it('at most 65,534 entries', () => {
    const zip = writer();
    const empty = new Uint8Array();
    for (let i = 0; i < 65_534; i += 1) zip.add(String(i), empty);
    expect(() => {
      zip.add('one-more', empty);
    }).toThrow('This export exceeds the ZIP file format. Export fewer businesses separately.');
  });

  it('output that would reach 4,294,967,295 bytes, before any of the entry is written', () => {
    let counted = 0;
    const zip = portableZip((piece) => {
      counted += piece.byteLength;
    });
    zip.add('first.txt', text('small'));
    const before = counted;
    // With this entry the archive would end exactly at 4,294,967,295 bytes: its local header and
    // name, both central headers with their names, and the end record. The buffer is allocated
    // lazily and refused before its bytes are read, so it costs no real memory.
    const overhead = before + (30 + 8) + (46 + 9) + (46 + 8) + 22;
    const huge = new Uint8Array(0xffff_ffff - overhead);
    expect(() => {
      zip.add('huge.bin', huge);
    }).toThrow('This export exceeds the ZIP file format. Export fewer businesses separately.');
    expect(counted).toBe(before);
    expect(zip.entries).toBe(1);
  });

  it('adding after the end, and ending twice', () => {
    const zip: PortableZip = writer();
    zip.add('a.txt', text('x'));
    zip.end();
    expect(() => {
      zip.add('b.txt', text('y'));
    }).toThrow(/^Invalid export entry\.$/);
    expect(() => {
      zip.end();
    }).toThrow(/^Export already ended\.$/);
  });
});
