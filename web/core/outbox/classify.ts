// Sorts the answer to one outbox send (or the failure it raised) into what
// the outbox does next.

import { ApiError } from '../api/api-error';
import type { CommandAnswer } from '../api/types';

export type SendVerdict =
  | { readonly kind: 'sent'; readonly message: string }
  | { readonly kind: 'refused'; readonly message: string }
  | { readonly kind: 'denied'; readonly reason: string }
  | { readonly kind: 'hold'; readonly reason: string }
  | { readonly kind: 'retry'; readonly counts: boolean; readonly reason: string };

export type SendOutcome = { readonly answer: CommandAnswer } | { readonly error: unknown };

export const SIGN_IN_TO_SEND = 'Sign in again to send what is waiting.';
export const UPDATE_TO_SEND = 'Update Kilu Rezurod to send what is waiting. Nothing was lost.';
export const BUSINESS_UNREACHABLE =
  "This business can't be reached right now. What is waiting stays on this device.";
export const NO_CONNECTION = 'No connection to Kilu.';
export const REPLY_MISSING = "Kilu's reply didn't arrive. Checking again without sending twice.";
export const SERVICE_BUSY = 'Kilu is busy.';
export const SERVICE_PROBLEM = 'Kilu had a problem answering.';

const HTTP_CODE = /^HTTP_([0-9]+)$/;
const READABLE_STATUSES = new Set([400, 403, 404, 409, 412, 413, 422]);
const BUSY_STATUSES = new Set([408, 423, 425, 429]);
const is2xx = (status: number) => status >= 200 && status < 300;

interface Reply {
  readonly status: number;
  readonly code: string;
  readonly message: string;
}

/** The status and code of a thrown failure, as the outbox reads them. */
function replyOfError(error: unknown): Reply {
  if (!(error instanceof ApiError)) return { status: 0, code: '', message: '' };
  const { code, message } = error;
  if (code === 'RESPONSE_TIMEOUT' || (error.kind === 'network' && error.status === 0)) {
    return { status: 0, code, message };
  }
  if (is2xx(error.status) || code === 'UNREADABLE_RESPONSE' || code === 'INVALID_COMMAND_RECEIPT') {
    return { status: error.status === 0 ? 200 : error.status, code: 'REPLY_UNREADABLE', message };
  }
  if (code === 'UNREADABLE_ERROR_RESPONSE') {
    return { status: error.status, code: `HTTP_${String(error.status)}`, message };
  }
  return { status: error.status, code, message };
}

/** What the outbox does after one send: the rules run in order. */
export function classifySend(outcome: SendOutcome): SendVerdict {
  let reply: Reply;
  const fromResult = 'answer' in outcome;
  if (fromResult) {
    const answer = outcome.answer;
    if (answer.ok) return { kind: 'sent', message: answer.message };
    const hidden = (answer as { status?: unknown }).status;
    const fromCode = HTTP_CODE.exec(answer.code)?.[1];
    const status =
      typeof hidden === 'number' ? hidden : fromCode !== undefined ? Number(fromCode) : undefined;
    if (status === undefined) return { kind: 'refused', message: answer.message };
    reply = { status, code: answer.code, message: answer.message };
  } else {
    const error = outcome.error;
    if (error instanceof ApiError && error.kind === 'unauthorized') {
      return { kind: 'denied', reason: error.message !== '' ? error.message : SIGN_IN_TO_SEND };
    }
    reply = replyOfError(error);
  }

  const { status, code, message } = reply;
  const unreadableCode = code === '' || code === 'REPLY_UNREADABLE' || HTTP_CODE.test(code);
  if (status === 401) return { kind: 'denied', reason: SIGN_IN_TO_SEND };
  if (fromResult && is2xx(status) && code !== 'REPLY_UNREADABLE' && !HTTP_CODE.test(code)) {
    return { kind: 'refused', message };
  }
  if (READABLE_STATUSES.has(status) && !unreadableCode) return { kind: 'refused', message };
  if (status === 426) return { kind: 'hold', reason: UPDATE_TO_SEND };
  if (status === 410) return { kind: 'hold', reason: BUSINESS_UNREACHABLE };
  if (status === 0) return { kind: 'retry', counts: false, reason: NO_CONNECTION };
  if (is2xx(status)) return { kind: 'retry', counts: false, reason: REPLY_MISSING };
  if (BUSY_STATUSES.has(status)) return { kind: 'retry', counts: false, reason: SERVICE_BUSY };
  return { kind: 'retry', counts: true, reason: SERVICE_PROBLEM };
}
