// The ZIP archives the client writes: every entry stored as it is (never
// compressed), names in UTF-8, and each piece handed to the sink as soon as it
// is made, so that the writer itself never holds more than the central
// directory. The archive stays within the classic format (no 64-bit
// extension): fewer than 4 GiB of output and at most 65,534 entries, which
// every unzip tool reads.

/** Receives each piece of the archive in order; a piece is never changed after it is handed on. */
export type ExportSink = (piece: Uint8Array) => void;

export const ZIP_TOO_LARGE_MESSAGE =
  'This export exceeds the ZIP file format. Export fewer businesses separately.';
export const INVALID_ENTRY_MESSAGE = 'Invalid export entry.';
export const INVALID_FILENAME_MESSAGE = 'Invalid export filename.';
export const ALREADY_ENDED_MESSAGE = 'Export already ended.';

/** The output must stay below this many bytes, the largest offset the format can hold. */
export const ZIP_MAX_BYTES = 0xffff_ffff;
export const ZIP_MAX_ENTRIES = 65_534;
const NAME_MAX_BYTES = 65_535;

const LOCAL_HEADER_BYTES = 30;
const CENTRAL_HEADER_BYTES = 46;
const END_RECORD_BYTES = 22;
const VERSION = 20;
const UTF8_NAMES = 0x0800;
/** 1 January 1980, the earliest date the format holds; entries carry no time of their own. */
const DOS_DATE = 33;

// CRC-32 eight bytes at a time ("slicing by 8"): table k answers the CRC of a byte followed by k
// zero bytes, so eight lookups replace eight rounds of the byte-wise loop. Measured on a 10 MiB
// original, about ten times faster than one byte at a time, which matters for exports of
// hundreds of mebibytes.
const CRC_TABLES = (() => {
  const tables = new Uint32Array(256 * 8);
  for (let n = 0; n < 256; n += 1) {
    let c = n;
    for (let bit = 0; bit < 8; bit += 1) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
    tables[n] = c >>> 0;
  }
  for (let n = 0; n < 256; n += 1) {
    let c = tables[n] ?? 0;
    for (let k = 1; k < 8; k += 1) {
      c = (tables[c & 0xff] ?? 0) ^ (c >>> 8);
      tables[k * 256 + n] = c;
    }
  }
  return tables;
})();

/** The standard reflected CRC-32 (polynomial 0xEDB88320, all ones in, complemented out). */
export function crc32(bytes: Uint8Array): number {
  const t = CRC_TABLES;
  const length = bytes.length;
  const whole = length - (length % 8);
  let crc = 0xffff_ffff;
  let at = 0;
  // Every index below is in range; the `?? 0` only satisfies the type of a typed array's read.
  for (; at < whole; at += 8) {
    const low =
      crc ^
      ((bytes[at] ?? 0) |
        ((bytes[at + 1] ?? 0) << 8) |
        ((bytes[at + 2] ?? 0) << 16) |
        ((bytes[at + 3] ?? 0) << 24));
    crc =
      (t[1792 + (low & 0xff)] ?? 0) ^
      (t[1536 + ((low >>> 8) & 0xff)] ?? 0) ^
      (t[1280 + ((low >>> 16) & 0xff)] ?? 0) ^
      (t[1024 + (low >>> 24)] ?? 0) ^
      (t[768 + (bytes[at + 4] ?? 0)] ?? 0) ^
      (t[512 + (bytes[at + 5] ?? 0)] ?? 0) ^
      (t[256 + (bytes[at + 6] ?? 0)] ?? 0) ^
      (t[bytes[at + 7] ?? 0] ?? 0);
  }
  for (; at < length; at += 1) crc = (t[(crc ^ (bytes[at] ?? 0)) & 0xff] ?? 0) ^ (crc >>> 8);
  return (crc ^ 0xffff_ffff) >>> 0;
}

/** A refusal of the writer; its message is meant for the user. */
export class ZipExportError extends Error {
  override readonly name = 'ZipExportError';
}

// Control characters (U+0000 to U+001F and U+007F) and the backslash, which some tools read as a
// folder separator.
// eslint-disable-next-line no-control-regex
const FORBIDDEN_CHARACTER = /[\u0000-\u001f\u007f\\]/;

function validName(name: string): boolean {
  if (FORBIDDEN_CHARACTER.test(name)) return false;
  // A leading "/" makes an empty first segment, so it is refused here too.
  return name.split('/').every((segment) => segment !== '' && segment !== '.' && segment !== '..');
}

interface CentralEntry {
  readonly name: Uint8Array;
  readonly crc: number;
  readonly size: number;
  readonly offset: number;
}

function header(
  length: number,
  signature: number,
): { bytes: Uint8Array<ArrayBuffer>; view: DataView } {
  const bytes = new Uint8Array(length);
  const view = new DataView(bytes.buffer);
  view.setUint32(0, signature, true);
  return { bytes, view };
}

export interface PortableZip {
  /** Adds one stored entry; its bytes are handed on as given. */
  add(name: string, bytes: Uint8Array): void;
  /** Writes the central directory and the end record. */
  end(): void;
  /** The bytes handed to the sink so far. */
  readonly size: number;
  readonly entries: number;
}

/** A streaming writer of a stored ZIP archive into `sink`. */
export function portableZip(sink: ExportSink): PortableZip {
  const encoder = new TextEncoder();
  const decoder = new TextDecoder();
  const central: CentralEntry[] = [];
  const names = new Set<string>();
  let centralBytes = 0;
  let offset = 0;
  let ended = false;

  const emit = (piece: Uint8Array): void => {
    sink(piece);
    offset += piece.byteLength;
  };

  return {
    get size() {
      return offset;
    },
    get entries() {
      return central.length;
    },
    add(name, bytes) {
      if (ended || !validName(name)) throw new ZipExportError(INVALID_ENTRY_MESSAGE);
      const encoded = encoder.encode(name);
      if (encoded.byteLength > NAME_MAX_BYTES) throw new ZipExportError(INVALID_FILENAME_MESSAGE);
      // Names are compared as they are written, so two strings that encode alike (a lone
      // surrogate becomes U+FFFD) cannot both enter the archive.
      const written = decoder.decode(encoded);
      if (names.has(written)) throw new ZipExportError(INVALID_ENTRY_MESSAGE);
      if (central.length >= ZIP_MAX_ENTRIES) throw new ZipExportError(ZIP_TOO_LARGE_MESSAGE);
      // The entry is refused before any of it is written unless the whole archive, with this
      // entry's central header and the end record, still fits.
      const total =
        offset +
        LOCAL_HEADER_BYTES +
        encoded.byteLength +
        bytes.byteLength +
        centralBytes +
        CENTRAL_HEADER_BYTES +
        encoded.byteLength +
        END_RECORD_BYTES;
      if (total >= ZIP_MAX_BYTES) throw new ZipExportError(ZIP_TOO_LARGE_MESSAGE);

      const crc = crc32(bytes);
      const { bytes: local, view } = header(LOCAL_HEADER_BYTES + encoded.byteLength, 0x04034b50);
      view.setUint16(4, VERSION, true);
      view.setUint16(6, UTF8_NAMES, true);
      view.setUint16(8, 0, true);
      view.setUint16(10, 0, true);
      view.setUint16(12, DOS_DATE, true);
      view.setUint32(14, crc, true);
      view.setUint32(18, bytes.byteLength, true);
      view.setUint32(22, bytes.byteLength, true);
      view.setUint16(26, encoded.byteLength, true);
      view.setUint16(28, 0, true);
      local.set(encoded, LOCAL_HEADER_BYTES);

      names.add(written);
      central.push({ name: encoded, crc, size: bytes.byteLength, offset });
      centralBytes += CENTRAL_HEADER_BYTES + encoded.byteLength;
      emit(local);
      if (bytes.byteLength > 0) emit(bytes);
    },
    end() {
      if (ended) throw new ZipExportError(ALREADY_ENDED_MESSAGE);
      ended = true;
      const start = offset;
      for (const entry of central) {
        const { bytes, view } = header(CENTRAL_HEADER_BYTES + entry.name.byteLength, 0x02014b50);
        view.setUint16(4, VERSION, true);
        view.setUint16(6, VERSION, true);
        view.setUint16(8, UTF8_NAMES, true);
        view.setUint16(10, 0, true);
        view.setUint16(12, 0, true);
        view.setUint16(14, DOS_DATE, true);
        view.setUint32(16, entry.crc, true);
        view.setUint32(20, entry.size, true);
        view.setUint32(24, entry.size, true);
        view.setUint16(28, entry.name.byteLength, true);
        // Extra, comment, disk number, internal and external attributes (30 to 41) stay 0.
        view.setUint32(42, entry.offset, true);
        bytes.set(entry.name, CENTRAL_HEADER_BYTES);
        emit(bytes);
      }
      const { bytes: record, view } = header(END_RECORD_BYTES, 0x06054b50);
      view.setUint16(8, central.length, true);
      view.setUint16(10, central.length, true);
      view.setUint32(12, offset - start, true);
      view.setUint32(16, start, true);
      view.setUint16(20, 0, true);
      emit(record);
    },
  };
}
