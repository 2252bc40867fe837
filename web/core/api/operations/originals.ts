// Original files and record archives, fetched privately with the session.
// Only the path forms the service is known to use are fetched, so that a
// path taken from an answer cannot make the client send its session to an
// address of someone else's choosing.

import { ApiError, sessionRequired } from '../api-error';
import { fail, type ApiTransport } from '../transport';
import type { BinarySource } from '../types';
import { seg } from './shared';

export const ORIGINAL_MAX_BYTES = 104_857_600;
export const ORIGINAL_TIMEOUT_MS = 120_000;
/**
 * A records archive is held whole in memory until it is handed to the disk, as an original is,
 * and the desktop's native save takes no larger file; a larger one is not downloaded at all.
 */
export const RECORDS_ARCHIVE_MAX_BYTES = 104_857_600;

const UUID = '[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}';
const ORIGINAL_PATHS: readonly RegExp[] = [
  new RegExp(`^/client/t/${UUID}/documents/${UUID}/original$`, 'i'),
  new RegExp(`^/client/t/${UUID}/documents/imp_document_[0-9a-f]{32}/original$`, 'i'),
  new RegExp(
    `^/client/t/${UUID}/documents/document-[0-9]{4,16}-[A-Za-z0-9_-]{0,40}/original$`,
    'i',
  ),
  new RegExp(`^/client/t/${UUID}/assignments/[A-Za-z0-9_-]{1,200}/form/original$`, 'i'),
];

/** Whether a path is one of the original forms (an optional leading /v1 allowed). */
export function isOriginalPath(path: unknown): path is string {
  if (typeof path !== 'string') return false;
  const bare = path.startsWith('/v1/') ? path.slice(3) : path;
  return ORIGINAL_PATHS.some((form) => form.test(bare));
}

function invalidSize(): ApiError {
  return new ApiError('server', 'This original has an invalid size.', 200);
}

function notAvailable(): ApiError {
  return new ApiError(
    'not_found',
    'This original is not available.',
    404,
    'CLIENT_ORIGINAL_NOT_FOUND',
  );
}

async function fetchBytes(
  api: ApiTransport,
  path: string,
  root: boolean,
  timeoutMs: number,
  maxBytes: number,
  signal: AbortSignal | undefined,
  timeoutMessage: string,
): Promise<BinarySource> {
  let answer;
  try {
    answer = await api.request(path, {
      bytes: true,
      maxBytes,
      root,
      timeoutMs,
      ...(signal === undefined ? {} : { signal }),
    });
  } catch (error) {
    if (error instanceof ApiError && error.code === 'RESPONSE_TIMEOUT') {
      throw new ApiError('network', timeoutMessage, 0, 'RESPONSE_TIMEOUT');
    }
    throw error;
  }
  if (!answer.ok) fail(answer.status, answer.body);
  const bytes = answer.body;
  if (!(bytes instanceof Uint8Array))
    throw new ApiError('server', 'This original could not be read.', answer.status);
  return { bytes, contentType: answer.headers.get('Content-Type') ?? '' };
}

/** The original's bytes with their content type; 1 to 104,857,600 bytes. */
export async function originalSource(
  api: ApiTransport,
  path: string,
  signal?: AbortSignal,
): Promise<BinarySource> {
  if (!isOriginalPath(path) || api.token === undefined || api.token === '') throw notAvailable();
  const timeoutMs = api.timeoutConfigured ? api.timeoutMs : ORIGINAL_TIMEOUT_MS;
  let source: BinarySource;
  try {
    source = await fetchBytes(
      api,
      path,
      path.startsWith('/v1/'),
      timeoutMs,
      ORIGINAL_MAX_BYTES,
      signal,
      'This original did not finish downloading. Try opening it again.',
    );
  } catch (error) {
    if (error instanceof ApiError && error.code === 'RESPONSE_TOO_LARGE') throw invalidSize();
    throw error;
  }
  if (source.bytes.byteLength === 0)
    throw new ApiError('server', 'This original could not be read.', 200);
  return source;
}

export async function originalBytes(
  api: ApiTransport,
  path: string,
  signal?: AbortSignal,
): Promise<Uint8Array> {
  return (await originalSource(api, path, signal)).bytes;
}

const TENANT = /^[0-9A-Fa-f-]{36}$/;
const WORK_ID = /^[A-Za-z0-9_-]{1,200}$/;

/** A project's records archive (the caller checks that it is a ZIP). */
export async function handoverSource(
  api: ApiTransport,
  tenantId: string,
  projectId: string,
  signal?: AbortSignal,
): Promise<BinarySource> {
  if (!TENANT.test(tenantId) || !WORK_ID.test(projectId)) {
    throw new ApiError('not_found', 'This handover is not available.', 404);
  }
  if (api.token === undefined || api.token === '') throw sessionRequired();
  return fetchBytes(
    api,
    `/client/t/${seg(tenantId)}/projects/${seg(projectId)}/handover`,
    false,
    api.timeoutConfigured ? api.timeoutMs : ORIGINAL_TIMEOUT_MS,
    RECORDS_ARCHIVE_MAX_BYTES,
    signal,
    'This handover did not finish downloading. Try again.',
  );
}
