// The shared images this page has already opened. A document screen that showed an inline
// image remembers it with the document's signature; a list of documents may then draw a
// thumbnail for that document, but only while the listing still describes the same document
// and its content is still in the cache, so no picture outlives the access that allowed it.

import { resources, type ResourceCache } from '../resources';

/** What identifies one shared document as listed, under one session. */
export interface DocumentSignature {
  readonly token: string;
  readonly tenantId: string;
  readonly documentId: string;
  readonly name: string;
  readonly mime: string;
  readonly size: number;
  readonly sharedAt: string;
  readonly category: string;
}

/** The cache key of a document's content. */
export const documentContentKey = (token: string, tenantId: string, documentId: string): string =>
  `document:${token}:${tenantId}:${documentId}`;

/** At most this many images are remembered; the oldest goes first. */
const REMEMBERED_MAX = 200;

const signatureText = (signature: DocumentSignature): string =>
  JSON.stringify([
    signature.token,
    signature.tenantId,
    signature.documentId,
    signature.name,
    signature.mime,
    signature.size,
    signature.sharedAt,
    signature.category,
  ]);

const opened = new Map<string, string>();

/** Notes that the document's inline image was shown on this page. */
export function rememberOpenedImage(signature: DocumentSignature): void {
  const key = documentContentKey(signature.token, signature.tenantId, signature.documentId);
  opened.delete(key);
  opened.set(key, signatureText(signature));
  while (opened.size > REMEMBERED_MAX) {
    const oldest = opened.keys().next().value;
    if (oldest === undefined) break;
    opened.delete(oldest);
  }
}

/**
 * The cached content of a document whose image this page opened under the same signature, or
 * undefined. The caller still checks the content is a picture it may draw.
 */
export function openedImageContent(
  signature: DocumentSignature,
  cache: ResourceCache = resources,
): unknown {
  const key = documentContentKey(signature.token, signature.tenantId, signature.documentId);
  if (opened.get(key) !== signatureText(signature)) return undefined;
  return cache.get(key)?.value;
}

/** Forgets every opened image. */
export function forgetOpenedImages(): void {
  opened.clear();
}
