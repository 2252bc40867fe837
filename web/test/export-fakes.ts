// A small stand-in for the client's API object, answering only the reads an
// export makes, for the export's tests.

import { ApiError, type ClientApi, type CursorPage, type DocumentContent } from '../core/api';
import type { ClientHome } from '../core/business';

type Item = Readonly<Record<string, unknown>>;
interface PageRequest {
  readonly limit?: number;
  readonly cursor?: string;
}
export type PageSource = (request: PageRequest) => CursorPage | Promise<CursorPage>;

/** A list served in pages of `size`, with cursors "c1", "c2", … and the given revision. */
export function paged(items: readonly Item[], size = 100, revision = 0): PageSource {
  return ({ cursor }) => {
    const start = cursor === undefined ? 0 : Number(cursor.slice(1)) * size;
    const end = start + size;
    return {
      items: items.slice(start, end),
      nextCursor: end < items.length ? `c${String(end / size)}` : null,
      revision,
    };
  };
}

export interface FakeExportApi {
  readonly api: ClientApi;
  /** Every read, as "<call> <tenant> <what>[ <cursor>]". */
  readonly reads: string[];
}

export interface FakeExportReads {
  /** The home snapshots, answered in turn (the last one again once they run out). */
  readonly homes: readonly (ClientHome | Error)[];
  /** Keyed "<tenant>:<page kind>", "<tenant>:messages:<conversation>" or "<tenant>:safety:<kind>". */
  readonly lists?: Readonly<Record<string, PageSource | Error>>;
  readonly requests?: Readonly<Record<string, readonly Item[] | Error>>;
  readonly documents?: Readonly<Record<string, DocumentContent>>;
  readonly forms?: Readonly<Record<string, Item>>;
  readonly originals?: Readonly<Record<string, Uint8Array | Error>>;
}

export function fakeExportApi(reads: FakeExportReads): FakeExportApi {
  const log: string[] = [];
  let homeReads = 0;
  const list = async (key: string, request: PageRequest, line: string): Promise<CursorPage> => {
    log.push(request.cursor === undefined ? line : `${line} ${request.cursor}`);
    if (request.limit !== 100) throw new Error(`read with limit ${String(request.limit)}`);
    const source = reads.lists?.[key];
    if (source instanceof Error) throw source;
    if (source === undefined) return { items: [], nextCursor: null, revision: 0 };
    return source(request);
  };
  const api = {
    home: () => {
      const home = reads.homes[Math.min(homeReads, reads.homes.length - 1)];
      homeReads += 1;
      log.push('home');
      return home instanceof Error ? Promise.reject(home) : Promise.resolve(home);
    },
    page: (tenantId: string, kind: string, request: PageRequest) =>
      list(`${tenantId}:${kind}`, request, `page ${tenantId} ${kind}`),
    conversationMessages: (tenantId: string, conversationId: string, request: PageRequest) =>
      list(
        `${tenantId}:messages:${conversationId}`,
        request,
        `messages ${tenantId} ${conversationId}`,
      ),
    safetyPage: (tenantId: string, request: PageRequest & { kind: string }) =>
      list(`${tenantId}:safety:${request.kind}`, request, `safety ${tenantId} ${request.kind}`),
    requests: (tenantId: string) => {
      log.push(`requests ${tenantId}`);
      const answer = reads.requests?.[tenantId] ?? [];
      return answer instanceof Error ? Promise.reject(answer) : Promise.resolve(answer);
    },
    documentContent: (tenantId: string, documentId: string) => {
      log.push(`document ${tenantId} ${documentId}`);
      const content = reads.documents?.[documentId];
      if (content === undefined) return Promise.reject(new ApiError('not_found', 'Not here.', 404));
      return Promise.resolve(content);
    },
    assignmentForm: (tenantId: string, assignmentId: string) => {
      log.push(`form ${tenantId} ${assignmentId}`);
      const form = reads.forms?.[assignmentId];
      if (form === undefined) return Promise.reject(new ApiError('not_found', 'Not here.', 404));
      return Promise.resolve(form);
    },
    originalBytes: (path: string) => {
      log.push(`original ${path}`);
      const bytes = reads.originals?.[path];
      if (bytes === undefined)
        return Promise.reject(new ApiError('not_found', 'This original is not available.', 404));
      return bytes instanceof Error ? Promise.reject(bytes) : Promise.resolve(bytes);
    },
  };
  return { api: api as unknown as ClientApi, reads: log };
}

/** The stored entries of an archive the client wrote, read from its local headers. */
export function zipEntries(bytes: Uint8Array): { name: string; bytes: Uint8Array }[] {
  const view = new DataView(bytes.buffer, bytes.byteOffset, bytes.byteLength);
  const entries: { name: string; bytes: Uint8Array }[] = [];
  let at = 0;
  while (at + 30 <= bytes.byteLength && view.getUint32(at, true) === 0x04034b50) {
    const size = view.getUint32(at + 18, true);
    const nameLength = view.getUint16(at + 26, true);
    const start = at + 30 + nameLength;
    entries.push({
      name: new TextDecoder().decode(bytes.subarray(at + 30, start)),
      bytes: bytes.subarray(start, start + size),
    });
    at = start + size;
  }
  return entries;
}
