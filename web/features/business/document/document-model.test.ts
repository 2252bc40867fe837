import { describe, expect, it } from 'vitest';
import type { DocumentContent } from '../../../core/api';
import {
  CLIENT_IMAGE_BYTES,
  CLIENT_IMAGE_CONTENT_CHARS,
  sharedDocumentPixels,
  sheetOf,
  withoutMarker,
  type DocumentItem,
} from './document-model';

const T = 'tenant-1';
const D = 'document-1001-site';
const PNG = 'data:image/png;base64,iVBORw0KGgo=';

const content = (overrides: Partial<DocumentContent> = {}): DocumentContent => ({
  tenantId: T,
  documentId: D,
  name: 'site.png',
  mime: 'image/png',
  content: PNG,
  originalContentPath: '',
  originalUnavailableReason: '',
  ...overrides,
});
const item = (overrides: Partial<DocumentItem> = {}): DocumentItem => ({
  documentId: D,
  tenantId: '',
  name: 'site.png',
  mime: 'image/png',
  category: 'Photos',
  sharedAt: '2026-03-03T10:00:00.000Z',
  size: 1200,
  ...overrides,
});

/** A data URL of exactly this many characters. */
function dataUrlOf(length: number): string {
  const prefix = 'data:image/png;base64,';
  const body = 'A'.repeat(length - prefix.length);
  return prefix + body.slice(0, body.length - (body.length % 4)) + '='.repeat(body.length % 4);
}

describe('sharedDocumentPixels', () => {
  it.each([
    ['content and listing agree', content(), item(), true],
    [
      'types differ only in case',
      content({ mime: 'IMAGE/PNG' }),
      item({ mime: 'image/png' }),
      true,
    ],
    ['the listing names another type', content(), item({ mime: 'image/jpeg' }), false],
    [
      'the data URL names another type',
      content({ content: 'data:image/gif;base64,R0lG' }),
      item(),
      false,
    ],
    [
      'an unsupported image type',
      content({ mime: 'image/svg+xml' }),
      item({ mime: 'image/svg+xml' }),
      false,
    ],
    ['content of another business', content({ tenantId: 'tenant-2' }), item(), false],
    ['a listing of another business', content(), item({ tenantId: 'tenant-2' }), false],
    ['content of another document', content({ documentId: 'document-1002-x' }), item(), false],
    ['no listing', content(), undefined, false],
    ['not base64', content({ content: 'data:image/png;base64,<svg>' }), item(), false],
    ['the largest listed size', content(), item({ size: CLIENT_IMAGE_BYTES }), true],
    ['one byte larger', content(), item({ size: CLIENT_IMAGE_BYTES + 1 }), false],
    [
      'the longest content',
      content({ content: dataUrlOf(CLIENT_IMAGE_CONTENT_CHARS) }),
      item(),
      true,
    ],
    [
      'one character longer',
      content({ content: dataUrlOf(CLIENT_IMAGE_CONTENT_CHARS + 1) }),
      item(),
      false,
    ],
  ])('%s', (_name, given, listed, drawn) => {
    expect(sharedDocumentPixels(given, listed, T, D) !== undefined).toBe(drawn);
  });
});

describe('the sheet', () => {
  it.each([
    [
      'the original comes first',
      content({ originalContentPath: '/o', originalUnavailableReason: 'Gone' }),
      'original',
    ],
    [
      'then the reason it is unavailable',
      content({ originalUnavailableReason: 'Gone' }),
      'unavailable',
    ],
    ['then an inline image', content(), 'image'],
    ['then the text', content({ mime: 'text/plain', content: 'Notes' }), 'text'],
  ])('%s', (_name, given, kind) => {
    expect(sheetOf(given, given.mime, false).kind).toBe(kind);
  });

  it('drops the sample marker and the spaces after it only in a preview', () => {
    const marked = content({ mime: 'text/plain', content: '[SYNTHETIC]   Made-up notes' });
    expect(sheetOf(marked, 'text/plain', true)).toEqual({ kind: 'text', text: 'Made-up notes' });
    expect(sheetOf(marked, 'text/plain', false)).toEqual({
      kind: 'text',
      text: '[SYNTHETIC]   Made-up notes',
    });
    expect(withoutMarker('Plain')).toBe('Plain');
  });
});
