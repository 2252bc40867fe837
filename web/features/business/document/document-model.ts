// What the document screen works from: the listed document and its content as read from the
// service, which name and type to show, which sheet to draw, and when an inline image may be
// drawn at all.

import { isRecord, type DocumentContent } from '../../../core/api';
import { bareMime } from '../../../core/vocabulary';

/** A document as the documents list shows it. */
export interface DocumentItem {
  readonly documentId: string;
  /** The business the listing names, when it names one. */
  readonly tenantId: string;
  readonly name: string;
  readonly mime: string;
  readonly category: string;
  readonly sharedAt: string;
  /** In bytes; 0 when the list does not say. */
  readonly size: number;
}

/** The largest listed image that may be drawn inline. */
export const CLIENT_IMAGE_BYTES = 8_388_608;
/** The longest inline image content: the base64 of the largest image and its data URL prefix. */
export const CLIENT_IMAGE_CONTENT_CHARS = 11_744_051;

export const INLINE_IMAGE_TYPES: readonly string[] = [
  'image/png',
  'image/jpeg',
  'image/webp',
  'image/gif',
];
const VIDEO_TYPES: readonly string[] = ['video/mp4', 'video/quicktime'];

export const SYNTHETIC_MARKER = '[SYNTHETIC]';

const text = (value: unknown): string => (typeof value === 'string' ? value : '');

/** A listed document; undefined when it cannot be one. */
export function readDocumentItem(value: unknown): DocumentItem | undefined {
  if (!isRecord(value) || typeof value.documentId !== 'string' || value.documentId === '')
    return undefined;
  const size = value.size;
  return {
    documentId: value.documentId,
    tenantId: text(value.tenantId),
    name: text(value.name),
    mime: text(value.mime),
    category: text(value.category),
    sharedAt: text(value.sharedAt),
    size: typeof size === 'number' && Number.isSafeInteger(size) && size >= 0 ? size : 0,
  };
}

/** The listed document with this id among a page's items. */
export function findDocument(
  items: readonly unknown[],
  documentId: string,
): DocumentItem | undefined {
  for (const value of items) {
    const item = readDocumentItem(value);
    if (item?.documentId === documentId) return item;
  }
  return undefined;
}

/** The content's name, else the listing's, else "Document"; the type likewise. */
export function shownName(content: DocumentContent | undefined, item: DocumentItem | undefined) {
  const first = (...values: (string | undefined)[]): string =>
    values.find((value) => value !== undefined && value !== '') ?? '';
  return {
    name: first(content?.name, item?.name, 'Document'),
    mime: first(content?.mime, item?.mime),
  };
}

export type OriginalKind = 'image' | 'video' | 'pdf' | 'other';

/** How an original of this type is previewed. */
export function originalKind(mime: string): OriginalKind {
  const type = bareMime(mime);
  if (INLINE_IMAGE_TYPES.includes(type)) return 'image';
  if (VIDEO_TYPES.includes(type)) return 'video';
  if (type === 'application/pdf') return 'pdf';
  return 'other';
}

export type Sheet =
  | { readonly kind: 'original'; readonly path: string }
  | { readonly kind: 'unavailable'; readonly reason: string }
  | { readonly kind: 'image' }
  | { readonly kind: 'text'; readonly text: string };

/**
 * What the sheet shows, first that applies: the original, the reason it is unavailable, the
 * inline image of an image type, or the text.
 */
export function sheetOf(content: DocumentContent, mime: string, preview: boolean): Sheet {
  if (content.originalContentPath !== '')
    return { kind: 'original', path: content.originalContentPath };
  if (content.originalUnavailableReason !== '')
    return { kind: 'unavailable', reason: content.originalUnavailableReason };
  if (bareMime(mime).startsWith('image/')) return { kind: 'image' };
  return { kind: 'text', text: preview ? withoutMarker(content.content) : content.content };
}

/** Whether a preview's content carries the marker of made-up sample data. */
export const isSynthetic = (content: string): boolean => content.startsWith(SYNTHETIC_MARKER);

/** The text without the sample marker and the spaces after it. */
export function withoutMarker(content: string): string {
  return isSynthetic(content) ? content.slice(SYNTHETIC_MARKER.length).trimStart() : content;
}

/**
 * The inline picture of a shared image, or undefined when it may not be drawn: content and
 * listing must both name this document of this business, with the same supported image type,
 * within the size limits, and the content must be a base64 data URL of that type.
 */
export function sharedDocumentPixels(
  content: DocumentContent | undefined,
  item: DocumentItem | undefined,
  tenantId: string,
  documentId: string,
): string | undefined {
  if (content === undefined || item === undefined) return undefined;
  if (content.tenantId !== tenantId || content.documentId !== documentId) return undefined;
  if (item.documentId !== documentId) return undefined;
  if (item.tenantId !== '' && item.tenantId !== tenantId) return undefined;
  const type = content.mime.toLowerCase();
  if (!INLINE_IMAGE_TYPES.includes(type) || item.mime.toLowerCase() !== type) return undefined;
  if (item.size > CLIENT_IMAGE_BYTES) return undefined;
  if (content.content.length > CLIENT_IMAGE_CONTENT_CHARS) return undefined;
  const prefix = `data:${type};base64,`;
  if (!content.content.toLowerCase().startsWith(prefix)) return undefined;
  const data = content.content.slice(prefix.length);
  if (!/^[A-Za-z0-9+/]*={0,2}$/.test(data)) return undefined;
  return content.content;
}
