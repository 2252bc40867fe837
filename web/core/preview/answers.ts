// Command answers as the preview gives them. Each carries, as a hidden
// property, the status the live service would have answered with, exactly as
// the HTTP client's answers do; a refusal's status is one the HTTP client
// reads back as the same refusal (never one it would raise instead).

import type { CommandAnswer } from '../api/types';
import { PREVIEW_SUFFIX } from './constants';

const STATUS_OF_CODE: Readonly<Record<string, number>> = {
  NOT_FOUND: 404,
  NO_GRANT: 404,
  SCOPE_DENIED: 403,
  POLICY_DENIED: 403,
  JOIN_CLOSED: 403,
  CONTACT_UNAVAILABLE: 403,
  VERSION_CONFLICT: 409,
  CONTENT_CHANGED: 409,
  INVALID_TRANSITION: 409,
  BOOKING_CONFLICT: 409,
  ALREADY_CONNECTED: 409,
  INVITE_WAITING: 409,
  JOIN_PENDING: 409,
  IDEMPOTENCY_CONFLICT: 409,
  INTENT_CANCELLED: 409,
};

/** The status of a refusal: its code's status, else 422 (a readable refusal). */
export function refusalStatus(code: string): number {
  return Object.hasOwn(STATUS_OF_CODE, code) ? (STATUS_OF_CODE[code] ?? 422) : 422;
}

function withStatus<T extends object>(answer: T, status: number): T {
  Object.defineProperty(answer, 'status', { value: status, enumerable: false });
  return answer;
}

export function succeeded(message: string, targetId?: string): CommandAnswer {
  return withStatus(
    targetId === undefined
      ? { ok: true as const, message }
      : { ok: true as const, message, targetId },
    200,
  );
}

export function refused(
  code: string,
  message: string,
  status = refusalStatus(code),
): CommandAnswer {
  return withStatus({ ok: false as const, code, message }, status);
}

/** A fresh copy of an answer, hidden status included. */
export function copyAnswer(answer: CommandAnswer): CommandAnswer {
  const status = answer.status ?? (answer.ok ? 200 : refusalStatus(answer.code));
  return answer.ok
    ? withStatus(
        answer.targetId === undefined
          ? { ok: true as const, message: answer.message }
          : { ok: true as const, message: answer.message, targetId: answer.targetId },
        status,
      )
    : withStatus({ ok: false as const, code: answer.code, message: answer.message }, status);
}

/** A success message followed by a space and the preview suffix. */
export const withSuffix = (message: string): string => `${message} ${PREVIEW_SUFFIX}`;
