import { describe, expect, it } from 'vitest';
import type { MediaCapabilities } from '../api';
import {
  pickFile,
  preparePickedFiles,
  uploadCountError,
  uploadCountWords,
  uploadMimeOf,
  type PickedFile,
} from './picked';

const MIB = 1_048_576;
const CAPABILITY: MediaCapabilities = {
  enabled: true,
  reason: '',
  mimes: ['application/pdf', 'image/jpeg', 'image/png', 'video/mp4', 'video/quicktime'],
  photoMaxBytes: 20 * MIB,
  videoMaxBytes: 100 * MIB,
};

function file(name: string, size = 10, type = ''): PickedFile {
  return pickFile({
    name,
    type,
    size,
    arrayBuffer: () => Promise.resolve(new ArrayBuffer(size)),
  });
}

describe('uploadCountWords and uploadCountError', () => {
  it.each([
    { min: 0, max: 3, words: 'Send up to 3 files' },
    { min: 0, max: 1, words: 'Send up to 1 file' },
    { min: 1, max: 1, words: 'Send 1 file' },
    { min: 2, max: 2, words: 'Send 2 files' },
    { min: 2, max: 4, words: 'Send between 2 and 4 files' },
  ])('words for $min to $max', ({ min, max, words }) => {
    expect(uploadCountWords(min, max)).toBe(words);
  });

  it.each([
    // counts 0-3 against an ask taking 2 to 4
    { count: 0, min: 2, max: 4, error: 'Add 2 more files first. Send between 2 and 4 files.' },
    { count: 1, min: 2, max: 4, error: 'Add 1 more file first. Send between 2 and 4 files.' },
    { count: 2, min: 2, max: 4, error: '' },
    { count: 3, min: 2, max: 4, error: '' },
    // one short with minimum 1 and with minimum 3
    { count: 0, min: 1, max: 3, error: 'Add at least one file first.' },
    { count: 2, min: 3, max: 3, error: 'Add 1 more file first. Send 3 files.' },
    { count: 0, min: 0, max: 3, error: 'Add at least one file first.' },
    // too many
    { count: 5, min: 0, max: 3, error: "That's 2 too many. Send up to 3 files." },
    { count: 2, min: 1, max: 1, error: "That's 1 too many. Send 1 file." },
  ])('$count files for $min to $max', ({ count, min, max, error }) => {
    expect(uploadCountError(count, min, max)).toBe(error);
  });
});

describe('uploadMimeOf', () => {
  it.each([
    ['scan.PDF', '', 'application/pdf'],
    ['a.jpg', '', 'image/jpeg'],
    ['a.jpeg', '', 'image/jpeg'],
    ['a.png', '', 'image/png'],
    ['clip.mp4', '', 'video/mp4'],
    ['clip.MOV', '', 'video/quicktime'],
    ['a.heic', '', 'image/heic'],
    ['a.heif', '', 'image/heif'],
    ['a.webp', '', 'image/webp'],
    ['a.gif', '', 'image/gif'],
    ['a.bmp', '', 'image/bmp'],
    ['notes.txt', '', 'application/octet-stream'],
    ['README', '', 'application/octet-stream'],
    ['constructor', '', 'application/octet-stream'],
    ['a.toString', '', 'application/octet-stream'],
    ['a.jpg', 'image/png', 'image/png'],
  ])('%s (%s) → %s', (name, type, mime) => {
    expect(uploadMimeOf(name, type)).toBe(mime);
  });

  it('gives every pick its own selection id', () => {
    const a = file('a.jpg');
    const b = file('a.jpg');
    expect(a.selectionId).toMatch(/^file-[0-9a-f]{32}$/);
    expect(b.selectionId).not.toBe(a.selectionId);
  });
});

describe('preparePickedFiles', () => {
  const SUFFIX = ' No files from this selection were added.';
  const unreadable = file('gone.jpg');
  unreadable.release();
  const earlier = [file('one.jpg'), file('two.jpg')];

  it.each([
    {
      case: 'an answered or closed ask',
      input: { open: false },
      selection: [file('a.jpg')],
      message: 'Reopen this ask to check its current file instructions.',
    },
    {
      case: 'a maximum of 0',
      input: { max: 0 },
      selection: [file('a.jpg')],
      message: `Refresh this ask to check its file limit.${SUFFIX}`,
    },
    {
      case: 'a maximum of 1.5',
      input: { max: 1.5 },
      selection: [file('a.jpg')],
      message: `Refresh this ask to check its file limit.${SUFFIX}`,
    },
    {
      case: 'uploads disabled with a reason',
      input: { capability: { ...CAPABILITY, enabled: false, reason: 'Uploads are paused.' } },
      selection: [file('a.jpg')],
      message: `Uploads are paused.${SUFFIX}`,
    },
    {
      case: 'uploads disabled without a reason',
      input: { capability: { ...CAPABILITY, enabled: false } },
      selection: [file('a.jpg')],
      message: `Secure photo and video upload is not available for this business yet. Selected files stay on this device.${SUFFIX}`,
    },
    {
      case: 'an unreadable file',
      input: {},
      selection: [file('ok.jpg'), unreadable],
      message: `gone.jpg could not be read. Choose it again.${SUFFIX}`,
    },
    {
      case: 'a type not accepted',
      input: {},
      selection: [file('ok.jpg'), file('notes.txt')],
      message: `notes.txt: choose a PDF, JPEG, PNG, MP4 or QuickTime file.${SUFFIX}`,
    },
    {
      case: 'an empty file',
      input: {},
      selection: [file('empty.pdf', 0)],
      message: `empty.pdf must be smaller than 20 MB.${SUFFIX}`,
    },
    {
      case: 'a photo one byte over its limit',
      input: {},
      selection: [file('big.jpg', 20 * MIB + 1)],
      message: `big.jpg must be smaller than 20 MB.${SUFFIX}`,
    },
    {
      case: 'a video over its limit',
      input: {},
      selection: [file('long.mov', 100 * MIB + 1)],
      message: `long.mov must be smaller than 100 MB.${SUFFIX}`,
    },
    {
      case: 'four picked at once with three allowed',
      input: { picked: [] as PickedFile[], max: 3 },
      selection: [file('1.jpg'), file('2.jpg'), file('3.jpg'), file('4.jpg')],
      message: `This ask accepts up to 3 files. Choose at most 3 more, or remove an earlier selection first.${SUFFIX}`,
    },
    {
      case: 'two more with one place left',
      input: { picked: earlier, max: 3 },
      selection: [file('3.jpg'), file('4.jpg')],
      message: `This ask accepts up to 3 files. Choose at most 1 more, or remove an earlier selection first.${SUFFIX}`,
    },
  ])('refuses the whole selection for $case', ({ input, selection, message }) => {
    const picked = input.picked ?? [];
    const result = preparePickedFiles({
      open: true,
      max: 5,
      capability: CAPABILITY,
      picked,
      selection,
      ...input,
    });
    expect(result).toEqual({ picked, message });
    // Every file of a refused selection is let go of.
    for (const refused of selection) expect(refused.reader).toBeUndefined();
  });

  it('adds files at their limits and never the same selection twice', () => {
    const photo = file('photo.jpg', 20 * MIB);
    const video = file('clip.mp4', 100 * MIB);
    const first = preparePickedFiles({
      open: true,
      max: 3,
      capability: CAPABILITY,
      picked: [],
      selection: [photo, video, photo],
    });
    expect(first).toEqual({ picked: [photo, video], message: '' });
    const again = preparePickedFiles({
      open: true,
      max: 3,
      capability: CAPABILITY,
      picked: first.picked,
      selection: [video],
    });
    expect(again.picked).toEqual([photo, video]);
    expect(again.message).toBe('');
    expect(video.reader).toBeDefined();
  });

  it('changes nothing when nothing was chosen', () => {
    const picked = [file('a.jpg')];
    expect(
      preparePickedFiles({ open: false, max: 0, capability: undefined, picked, selection: [] }),
    ).toEqual({ picked, message: '' });
  });
});
