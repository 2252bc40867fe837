// Reading requests and writing answers. Answers are JSON, except the files a
// route hands back as bytes; every refusal is a JSON body with a `code` and a
// `message`, the shape the client's API layer reads.

import { randomUUID } from 'node:crypto';
import type { IncomingMessage, OutgoingHttpHeaders, ServerResponse } from 'node:http';

/** The largest JSON body the service reads. */
export const MAX_BODY_BYTES = 1_048_576;

export const REQUEST_ID_HEADER = 'x-kilu-request-id';

/** A refusal a handler raises; the service answers it as its status with `{ code, message }`. */
export class Refusal extends Error {
  readonly status: number;
  readonly code: string;
  readonly headers: Readonly<Record<string, string>>;

  constructor(
    status: number,
    code: string,
    message: string,
    headers: Readonly<Record<string, string>> = {},
  ) {
    super(message);
    this.name = 'Refusal';
    this.status = status;
    this.code = code;
    this.headers = headers;
  }
}

/** A bad request: a body or a member that is missing, of the wrong type or out of range. */
export function invalid(message: string, code = 'INVALID_REQUEST'): Refusal {
  return new Refusal(400, code, message);
}

/** A method the address does not take; `allow` lists the ones it does. */
export function notAllowed(allow: string): Refusal {
  return new Refusal(405, 'METHOD_NOT_ALLOWED', 'This address does not take this method.', {
    Allow: allow,
  });
}

const REQUEST_ID = /^[A-Za-z0-9._:-]{1,128}$/;

/** The caller's request id when it is a plain token, else a new one. */
export function requestIdOf(request: IncomingMessage): string {
  const given = request.headers[REQUEST_ID_HEADER];
  return typeof given === 'string' && REQUEST_ID.test(given) ? given : randomUUID();
}

export function sendJson(
  response: ServerResponse,
  status: number,
  body: unknown,
  headers: OutgoingHttpHeaders = {},
): void {
  const text = JSON.stringify(body);
  response.writeHead(status, {
    ...headers,
    'Content-Type': 'application/json; charset=utf-8',
    'Content-Length': Buffer.byteLength(text),
    'Cache-Control': 'no-store',
    'X-Content-Type-Options': 'nosniff',
  });
  response.end(text);
}

/** A route's answer of bytes (an original file) in place of JSON. */
export class BinaryAnswer {
  readonly bytes: Uint8Array;
  readonly contentType: string;

  constructor(bytes: Uint8Array, contentType: string) {
    this.bytes = bytes;
    this.contentType = contentType;
  }
}

/** A route's answer that is never sent: its connection is dropped instead (a test's lost answer). */
export class DroppedAnswer {}

export function sendBytes(
  response: ServerResponse,
  status: number,
  answer: BinaryAnswer,
  headers: OutgoingHttpHeaders = {},
): void {
  response.writeHead(status, {
    ...headers,
    'Content-Type': answer.contentType,
    'Content-Length': answer.bytes.byteLength,
    // Originals are private to the signed-in person: nothing on the way may keep a copy.
    'Cache-Control': 'private, no-store',
    'X-Content-Type-Options': 'nosniff',
  });
  response.end(answer.bytes);
}

function isJsonType(value: string | undefined): boolean {
  if (value === undefined) return false;
  const type = value.split(';')[0]?.trim().toLowerCase();
  return type === 'application/json';
}

/**
 * Reads a JSON body of at most MAX_BODY_BYTES. A body of another type, a
 * larger one, and one that is not JSON are refused; nothing is parsed until
 * the whole body is in.
 */
export async function readJsonBody(request: IncomingMessage): Promise<unknown> {
  if (!isJsonType(request.headers['content-type'])) {
    throw new Refusal(415, 'UNSUPPORTED_MEDIA_TYPE', 'Send this request as JSON.');
  }
  const tooLarge = (): Refusal =>
    new Refusal(413, 'BODY_TOO_LARGE', 'This request is too large.', { Connection: 'close' });
  const declared = Number(request.headers['content-length'] ?? '0');
  if (Number.isFinite(declared) && declared > MAX_BODY_BYTES) throw tooLarge();

  const chunks: Buffer[] = [];
  let size = 0;
  for await (const chunk of request) {
    const piece = chunk as Buffer;
    size += piece.byteLength;
    if (size > MAX_BODY_BYTES) throw tooLarge();
    chunks.push(piece);
  }
  const text = Buffer.concat(chunks).toString('utf8');
  if (text.trim() === '') throw invalid('This request needs a body.');
  try {
    return JSON.parse(text) as unknown;
  } catch {
    throw invalid('The request body could not be read.', 'INVALID_BODY');
  }
}

export type JsonObject = Readonly<Record<string, unknown>>;

export function isObject(value: unknown): value is JsonObject {
  return typeof value === 'object' && value !== null && !Array.isArray(value);
}

/** The body as an object, or a refusal. */
export function objectBody(body: unknown): JsonObject {
  if (!isObject(body)) throw invalid('The request body must be an object.');
  return body;
}

/** A string member, or a refusal naming what is missing. */
export function textMember(body: JsonObject, name: string, what: string): string {
  const value = body[name];
  if (typeof value !== 'string') throw invalid(`This request needs ${what}.`);
  return value;
}
