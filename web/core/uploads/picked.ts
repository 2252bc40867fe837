// Files the client picked for a file ask: what is known of each before it is
// read, the words for how many an ask takes, and the checks a new selection
// passes before any of it is added.

import type { MediaCapabilities } from '../api';
import { formatBytes, plural } from '../vocabulary';

/** One picked file. Its bytes are read only when it is sent. */
export interface PickedFile {
  /** "file-" + 32 hexadecimal digits, new for every pick. */
  readonly selectionId: string;
  readonly name: string;
  readonly mime: string;
  readonly size: number;
  /** Reads the file's bytes once into one array; undefined once released or when unreadable. */
  readonly reader: (() => Promise<Uint8Array>) | undefined;
  /** Lets go of the file; its reader is gone afterwards. */
  release(): void;
}

const MIME_BY_EXTENSION: Readonly<Record<string, string>> = Object.freeze({
  pdf: 'application/pdf',
  jpg: 'image/jpeg',
  jpeg: 'image/jpeg',
  png: 'image/png',
  mp4: 'video/mp4',
  mov: 'video/quicktime',
  heic: 'image/heic',
  heif: 'image/heif',
  webp: 'image/webp',
  gif: 'image/gif',
  bmp: 'image/bmp',
});

/** The browser's type of a file, else the type its extension names, else a plain byte stream. */
export function uploadMimeOf(name: string, browserType: string): string {
  if (browserType !== '') return browserType;
  const dot = name.lastIndexOf('.');
  const extension = dot < 0 ? '' : name.slice(dot + 1).toLowerCase();
  return Object.hasOwn(MIME_BY_EXTENSION, extension)
    ? (MIME_BY_EXTENSION[extension] ?? 'application/octet-stream')
    : 'application/octet-stream';
}

function newSelectionId(): string {
  const bytes = crypto.getRandomValues(new Uint8Array(16));
  return `file-${Array.from(bytes, (byte) => byte.toString(16).padStart(2, '0')).join('')}`;
}

/** What a picked file is made from: a browser file, or anything with the same few parts. */
export interface PickSource {
  readonly name: string;
  readonly type: string;
  readonly size: number;
  arrayBuffer(): Promise<ArrayBuffer>;
}

/** A picked file over a chosen file. */
export function pickFile(source: PickSource): PickedFile {
  let held: PickSource | undefined = source;
  const read = async (): Promise<Uint8Array> => {
    if (held === undefined) throw new Error(FILE_UNREADABLE_MESSAGE);
    // One read into one array: every later use of the bytes is a view of it.
    return new Uint8Array(await held.arrayBuffer());
  };
  return {
    selectionId: newSelectionId(),
    name: source.name,
    mime: uploadMimeOf(source.name, typeof source.type === 'string' ? source.type : ''),
    size: source.size,
    get reader() {
      return held === undefined ? undefined : read;
    },
    release() {
      held = undefined;
    },
  };
}

export const FILE_UNREADABLE_MESSAGE = 'Kilu could not read that file. Choose it again.';

/** "Send up to 3 files", "Send 1 file", "Send between 2 and 4 files". */
export function uploadCountWords(min: number, max: number): string {
  if (min <= 0) return `Send up to ${plural(max, 'file')}`;
  if (min === max) return `Send ${plural(max, 'file')}`;
  return `Send between ${String(min)} and ${String(max)} files`;
}

/** Why `count` picked files cannot be sent to an ask taking `min` to `max`; '' when they can. */
export function uploadCountError(count: number, min: number, max: number): string {
  if (min > 1 && count < min) {
    return `Add ${plural(min - count, 'more file', 'more files')} first. ${uploadCountWords(min, max)}.`;
  }
  if (count < 1) return 'Add at least one file first.';
  if (count > max) return `That's ${String(count - max)} too many. ${uploadCountWords(min, max)}.`;
  return '';
}

export const UPLOADS_UNAVAILABLE_MESSAGE =
  'Secure photo and video upload is not available for this business yet. Selected files stay on this device.';
export const REOPEN_FOR_INSTRUCTIONS_MESSAGE =
  'Reopen this ask to check its current file instructions.';
export const NOTHING_ADDED_SUFFIX = ' No files from this selection were added.';

/** The capability's reason why uploads are off, or the standing words for it. */
export const unavailableReason = (capability: MediaCapabilities | undefined): string =>
  capability !== undefined && capability.reason.trim() !== ''
    ? capability.reason
    : UPLOADS_UNAVAILABLE_MESSAGE;

export interface PrepareInput {
  /** The ask is an open upload ask whose version was not just answered. */
  readonly open: boolean;
  readonly max: number;
  /** The media capability; undefined until it was read. */
  readonly capability: MediaCapabilities | undefined;
  readonly picked: readonly PickedFile[];
  /** The files just chosen. */
  readonly selection: readonly PickedFile[];
}

export interface Prepared {
  /** The picked files after this selection. */
  readonly picked: readonly PickedFile[];
  /** Why the selection was refused; '' when it was added (or was empty). */
  readonly message: string;
}

const isVideo = (mime: string): boolean => mime.startsWith('video/');

/** The refusal of one file of a selection, or '' when it may be added. */
function fileRefusal(file: PickedFile, capability: MediaCapabilities): string {
  if (file.reader === undefined || !Number.isSafeInteger(file.size) || file.size < 0)
    return `${file.name} could not be read. Choose it again.`;
  if (!capability.mimes.includes(file.mime))
    return `${file.name}: choose a PDF, JPEG, PNG, MP4 or QuickTime file.`;
  const limit = isVideo(file.mime) ? capability.videoMaxBytes : capability.photoMaxBytes;
  if (file.size === 0 || file.size > limit)
    return `${file.name} must be smaller than ${formatBytes(limit)}.`;
  return '';
}

/**
 * Adds a new selection to the picked files, or refuses all of it with one message (and lets go of
 * it). A selection already picked (by its selection id) is not added again.
 */
export function preparePickedFiles(input: PrepareInput): Prepared {
  const { picked, capability, max } = input;
  const known = new Set(picked.map((file) => file.selectionId));
  const fresh: PickedFile[] = [];
  for (const file of input.selection) {
    if (known.has(file.selectionId)) continue;
    known.add(file.selectionId);
    fresh.push(file);
  }
  if (fresh.length === 0) return { picked, message: '' };
  const refuse = (message: string): Prepared => {
    for (const file of fresh) file.release();
    return { picked, message };
  };
  if (!input.open) return refuse(REOPEN_FOR_INSTRUCTIONS_MESSAGE);
  if (!Number.isSafeInteger(max) || max < 1)
    return refuse(`Refresh this ask to check its file limit.${NOTHING_ADDED_SUFFIX}`);
  if (capability?.enabled !== true)
    return refuse(`${unavailableReason(capability)}${NOTHING_ADDED_SUFFIX}`);
  for (const file of fresh) {
    const refusal = fileRefusal(file, capability);
    if (refusal !== '') return refuse(`${refusal}${NOTHING_ADDED_SUFFIX}`);
  }
  if (picked.length + fresh.length > max) {
    const room = Math.max(0, max - picked.length);
    return refuse(
      `This ask accepts up to ${String(max)} files. Choose at most ${String(room)} more, or remove an earlier selection first.${NOTHING_ADDED_SUFFIX}`,
    );
  }
  return { picked: [...picked, ...fresh], message: '' };
}
