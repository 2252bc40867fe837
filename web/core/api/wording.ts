// What the user reads about a failure. Service messages are shown only when
// they read like plain product language; anything that looks like a stack
// trace, a code, an address or a tool's name is replaced by our own words.

import { ApiError } from './api-error';

export interface ErrorDescription {
  readonly title: string;
  readonly body: string;
}

export const MOVING_MESSAGE =
  'This business is moving to a new service. Try again in a few minutes.';
const RATE_LIMITED_BODY = 'Too many attempts. Wait a moment and try again.';
const NOT_AVAILABLE_BODY =
  "This isn't available to you. The link may be old or access may have ended.";
const ORIGINAL_UNAVAILABLE = "Kilu couldn't open this original right now. Try again shortly.";

const ISSUER_COPY: Readonly<Record<string, ErrorDescription>> = {
  ISSUER_RECONNECT_REQUIRED: {
    title: "Payment isn't available right now",
    body: 'The business needs to reconnect its accounting system before this invoice can be checked. Contact the business the way you usually do to pay it.',
  },
  ISSUER_INVOICE_UNAVAILABLE: {
    title: 'Invoice no longer available',
    body: 'The business removed or replaced this invoice. Contact the business the way you usually do for the current one.',
  },
  ISSUER_REQUEST_INVALID: {
    title: "Can't check this invoice",
    body: "This invoice can't be checked right now. Contact the business the way you usually do to pay it.",
  },
};

const REFUSAL_COPY: Readonly<Record<string, string>> = {
  CLIENT_UPLOAD_UNAVAILABLE:
    "File uploads aren't available right now. Your ask stays open. Try again in a few minutes.",
  CLIENT_UPLOAD_INVALID:
    "Kilu couldn't accept this file. Choose a JPEG, PNG, MP4 or QuickTime file within the size limit.",
  CLIENT_UPLOAD_BINARY_REQUIRED: "The file didn't arrive complete. Choose it again and send it.",
  CLIENT_UPLOAD_RETRY_DENIED:
    "This file can't be checked again. Choose the file again to start a new upload.",
  CLIENT_UPLOAD_AUTH_REQUIRED: 'Your session has ended. Sign in again to send files.',
  CLIENT_UPLOAD_NOT_FOUND:
    'This upload is no longer available. Refresh the ask and choose the file again.',
  CLIENT_UPLOAD_DENIED: 'This ask no longer takes files from you. Refresh the ask.',
  CLIENT_UPLOAD_RECEIPT_REQUIRED:
    "Kilu hasn't finished checking these files. Select Send files again in a moment.",
  CLIENT_AUTHORITY_UNAVAILABLE:
    "Kilu couldn't check your access to this business. Try again shortly.",
  CELL_DIRECTORY_UNAVAILABLE: "Kilu couldn't find this business's service. Try again shortly.",
  TENANT_MOVED: 'This business moved to a new service. Sign in again to reconnect.',
  TENANT_NOT_IN_CELL: 'This business moved to a new service. Sign in again to reconnect.',
  TENANT_MOVING: MOVING_MESSAGE,
  SESSION_REQUIRED: 'Your session has ended. Sign in again to continue.',
  ACCOUNT_DELETED: 'This account was deleted.',
  NO_GRANT: "You don't have access to this business.",
  NOT_FOUND: NOT_AVAILABLE_BODY,
  RATE_LIMITED: RATE_LIMITED_BODY,
  RATE_LIMIT_UNAVAILABLE: 'Kilu is busy. Try again in a moment.',
  STREAM_CAPACITY: 'Kilu is busy. Try again in a moment.',
  CLIENT_ORIGINAL_BUSY: "You're already opening other originals. Try this one again in a moment.",
  CLIENT_ORIGINAL_AUTH_REQUIRED: 'Your session has ended. Sign in again to open this original.',
  CLIENT_ORIGINAL_NOT_FOUND:
    "This original isn't shared with you anymore, or it changed. Refresh the page.",
  CLIENT_ORIGINAL_TOO_LARGE:
    'This original is too large to open in the app. Ask the business for a copy.',
  CLIENT_ORIGINAL_MEDIA_PROOF_REQUIRED:
    "This original hasn't finished its safety check yet. Try again later.",
  CLIENT_ORIGINAL_UNAVAILABLE: ORIGINAL_UNAVAILABLE,
  CLIENT_ORIGINAL_STORAGE_UNAVAILABLE: ORIGINAL_UNAVAILABLE,
  CLIENT_ORIGINAL_STORAGE_RELEASE_MISMATCH: ORIGINAL_UNAVAILABLE,
  ...Object.fromEntries(Object.entries(ISSUER_COPY).map(([code, copy]) => [code, copy.body])),
};

/** The user wording of a service code, or undefined for a code without its own wording. */
export function refusalCopy(code: string): string | undefined {
  return Object.hasOwn(REFUSAL_COPY, code) ? REFUSAL_COPY[code] : undefined;
}

const PRODUCT_MESSAGE_MAX = 480;

const TECHNICAL_PHRASES =
  /cannot read (?:property|properties)|is not a function|unexpected token|network request failed|failed to fetch/i;
const TECHNICAL_CHARACTERS = /[\r\n\t{}<>`$]/;
const CODE_WORD = /(?<![A-Za-z0-9_])[A-Z][A-Z0-9]*_[A-Z0-9_]*[A-Z0-9](?![A-Za-z0-9_])/;
const TECHNICAL_WORDS = new RegExp(
  `(?<![A-Za-z0-9_])(?:${[
    'pnpm',
    'npm',
    'npx',
    'yarn',
    'bun',
    'node',
    'deno',
    'docker',
    'kubectl',
    'curl',
    'wget',
    'powershell',
    'bash',
    'sqlite',
    'server',
    'servers',
    'backend',
    'frontend',
    'localhost',
    'http',
    'https',
    'json',
    'html',
    'sql',
    'postgres',
    'redis',
    'api',
    'sdk',
    'stack',
    'traceback',
    'exception',
    'TypeError',
    'SyntaxError',
    'ReferenceError',
    'RangeError',
    'undefined',
    'NaN',
    'fetch',
    'ECONN[A-Za-z0-9_]*',
    'EADDR[A-Za-z0-9_]*',
    'ENOENT',
  ].join('|')})(?![A-Za-z0-9_])`,
  'i',
);
const IPV4_LIKE = /(?<![0-9])[0-9]{1,3}(?:\.[0-9]{1,3}){3}(?![0-9])/;
const PORT = /(?<![A-Za-z])port\s*:?\s*[0-9]/i;
// Segments that start with a letter, "." or "_" so that dates such as 3/4/2026 are not paths.
const PATH = /(?:\/[A-Za-z._~][A-Za-z0-9._~%-]*){2,}/;
const DRIVE = /(?<![A-Za-z])[A-Za-z]:\\/;
const SCRIPT_POSITION = /\.(?:js|jsx|ts|tsx|cjs|mjs|cts|mts):[0-9]/i;

function looksTechnical(text: string): boolean {
  return (
    TECHNICAL_PHRASES.test(text) ||
    /^error:/i.test(text) ||
    TECHNICAL_CHARACTERS.test(text) ||
    CODE_WORD.test(text) ||
    TECHNICAL_WORDS.test(text) ||
    IPV4_LIKE.test(text) ||
    PORT.test(text) ||
    PATH.test(text) ||
    DRIVE.test(text) ||
    SCRIPT_POSITION.test(text)
  );
}

/** The trimmed text when it reads as a product message, else the fallback. */
export function productErrorMessage(text: unknown, fallback: string): string {
  if (typeof text !== 'string') return fallback;
  const trimmed = text.trim();
  if (trimmed === '' || trimmed.length > PRODUCT_MESSAGE_MAX || looksTechnical(trimmed))
    return fallback;
  return trimmed;
}

const PLAIN_MAX = 240;
const PLAIN_FORBIDDEN_CHARACTERS = /[{}<>`_=[\]\\|]/;
const PLAIN_FORBIDDEN_WORDS =
  /(?<![A-Za-z0-9_])(?:undefined|null|NaN|JSON|fetch|evaluating|function|HTTP|token|stack|exception)(?![A-Za-z0-9_])/i;

/**
 * The error's message when it is a plain sentence a person can act on;
 * undefined for non-errors, programming errors and anything technical.
 */
export function plainErrorSentence(error: unknown): string | undefined {
  if (!(error instanceof Error)) return undefined;
  if (
    error instanceof TypeError ||
    error instanceof SyntaxError ||
    error instanceof RangeError ||
    error instanceof ReferenceError
  ) {
    return undefined;
  }
  const message = productErrorMessage(error.message, '');
  if (
    message === '' ||
    message.length > PLAIN_MAX ||
    !/^[A-Z]/.test(message) ||
    !/[.!?]$/.test(message) ||
    PLAIN_FORBIDDEN_CHARACTERS.test(message) ||
    PLAIN_FORBIDDEN_WORDS.test(message)
  ) {
    return undefined;
  }
  return message;
}

const UNCONFIRMED = "Kilu couldn't confirm that. Check its latest status before trying again.";

/**
 * The wording of a refused command's answer: the service's message where it reads as a product
 * message, else the code's own wording, else a plain word that nothing was confirmed.
 */
export function refusalMessage(code: string, message: unknown): string {
  return productErrorMessage(message, refusalCopy(code) ?? UNCONFIRMED);
}

const UNREACHABLE = "Can't reach Kilu";

/** The title and body of an error panel. */
export function describeError(error: unknown): ErrorDescription {
  if (!(error instanceof ApiError)) {
    return {
      title: 'Something went wrong',
      body: plainErrorSentence(error) ?? 'Try again in a moment.',
    };
  }
  const issuer = Object.hasOwn(ISSUER_COPY, error.code) ? ISSUER_COPY[error.code] : undefined;
  if (issuer !== undefined) return issuer;
  switch (error.kind) {
    case 'network':
      return {
        title: UNREACHABLE,
        body: "Kilu isn't answering. Check your connection and try again.",
      };
    case 'not_implemented':
      return {
        title: UNREACHABLE,
        body: "This part of Kilu isn't available yet. Try again later.",
      };
    case 'server':
      return { title: UNREACHABLE, body: 'Kilu had a problem. Try again in a moment.' };
    case 'unauthorized':
      return {
        title: 'Sign in again',
        body: productErrorMessage(error.message, 'Your session has ended.'),
      };
    case 'not_found':
      return { title: 'Not available', body: NOT_AVAILABLE_BODY };
    case 'rate_limited':
      return { title: 'Slow down a little', body: RATE_LIMITED_BODY };
    case 'moving':
      return { title: 'This business is moving', body: MOVING_MESSAGE };
    default:
      if (error.kind === 'conflict' && error.code === 'CURSOR_STALE') {
        return {
          title: 'Updating',
          body: 'This business just changed something. Pull down to refresh.',
        };
      }
      return {
        title: "That didn't go through",
        body: refusalCopy(error.code) ?? productErrorMessage(error.message, UNCONFIRMED),
      };
  }
}

/** The wording of a sign-in failure. */
export function signInProblem(error: unknown, fallback: string): string {
  if (!(error instanceof ApiError)) return plainErrorSentence(error) ?? fallback;
  if (
    error.kind === 'network' ||
    error.kind === 'server' ||
    error.kind === 'not_implemented' ||
    error.kind === 'moving'
  ) {
    return describeError(error).body.replace(/`/g, '');
  }
  const copy = refusalCopy(error.code);
  if (copy !== undefined) return copy;
  if (!/^HTTP [0-9]+$/.test(error.message)) {
    const message = productErrorMessage(error.message, '');
    if (message !== '') return message;
  }
  return error.kind === 'rate_limited' ? RATE_LIMITED_BODY : fallback;
}

const ISSUER_CODES = new Set(Object.keys(ISSUER_COPY));

/** A read that lost a race with a change: read again. */
export function isStaleRead(error: unknown): boolean {
  return error instanceof ApiError && error.status === 409 && error.code === 'CURSOR_STALE';
}

/** The service could not be reached or could not serve this now. */
export function isUnavailable(error: unknown): boolean {
  return (
    error instanceof ApiError &&
    !ISSUER_CODES.has(error.code) &&
    (error.kind === 'network' || error.kind === 'not_implemented' || error.kind === 'server')
  );
}
