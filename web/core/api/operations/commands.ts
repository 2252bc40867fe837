// Client commands and command intents.

import { ApiError, kindForStatus } from '../api-error';
import { checkIntentReference } from '../paths';
import { fail, type ApiTransport } from '../transport';
import type { ClientCommand, CommandAnswer, IntentStatus } from '../types';
import { isClientCommandResult, isNonEmptyString, isRecord } from '../validators';
import { okAnswer } from './shared';

const RAISED_KINDS = new Set(['unauthorized', 'not_implemented', 'moving', 'server']);
export const COMMAND_NOT_CONFIRMED =
  'The outcome of this action is not confirmed. Retry the same action.';

function withStatus<T extends object>(result: T, status: number): T {
  // The status travels with the result without becoming part of what screens compare or store.
  Object.defineProperty(result, 'status', { value: status, enumerable: false });
  return result;
}

/**
 * Sorts a command's answer: a success, a refusal the screen can show, or an
 * ApiError when the service was unavailable, the session ended, or the
 * answer's shape leaves the outcome unknown.
 */
export function commandAnswerOf(body: unknown, status: number): CommandAnswer {
  const success = status >= 200 && status < 300;
  if (!success && RAISED_KINDS.has(kindForStatus(status))) fail(status, body);
  const receiptInvalid = (): never => {
    throw new ApiError('server', COMMAND_NOT_CONFIRMED, status, 'INVALID_COMMAND_RECEIPT');
  };
  if (success) {
    if (isRecord(body) && body.ok === true) {
      const { targetId, message } = body;
      return withStatus(
        {
          ok: true as const,
          message: typeof message === 'string' ? message : 'Done.',
          ...(isNonEmptyString(targetId) ? { targetId } : {}),
        },
        status,
      );
    }
    if (!isClientCommandResult(body)) return receiptInvalid();
    const code = isNonEmptyString(body.code) ? body.code : 'REPLY_UNREADABLE';
    return withStatus({ ok: false as const, code, message: body.message }, status);
  }
  if (
    !isRecord(body) ||
    body.ok === true ||
    !isNonEmptyString(body.code) ||
    typeof body.message !== 'string'
  ) {
    return receiptInvalid();
  }
  return withStatus({ ok: false as const, code: body.code, message: body.message }, status);
}

export async function command(
  api: ApiTransport,
  clientCommand: ClientCommand,
  key: string,
): Promise<CommandAnswer> {
  const answer = await api.request('/client/commands', {
    method: 'POST',
    json: { command: clientCommand, idempotencyKey: key },
    idempotencyKey: key,
    tenantId: clientCommand.tenantId,
  });
  return commandAnswerOf(answer.body, answer.status);
}

function intentStatusOf(body: unknown): unknown {
  return isRecord(body) && Object.keys(body).length === 1 ? body.status : undefined;
}

export async function intentStatus(
  api: ApiTransport,
  tenantId: string,
  key: string,
): Promise<IntentStatus> {
  checkIntentReference(tenantId, key);
  const answer = await okAnswer(api, '/client/command-intents/status', {
    method: 'POST',
    json: { tenantId, key },
    tenantId,
  });
  const status = intentStatusOf(answer.body);
  if (status === 'unconfirmed' || status === 'closed' || status === 'cancelled') return status;
  throw new ApiError(
    'server',
    'This earlier action is not confirmed. Keep it saved.',
    answer.status,
    'INVALID_INTENT_RECEIPT',
  );
}

export async function cancelIntent(
  api: ApiTransport,
  tenantId: string,
  key: string,
): Promise<Exclude<IntentStatus, 'unconfirmed'>> {
  checkIntentReference(tenantId, key);
  const answer = await okAnswer(api, '/client/command-intents/cancel', {
    method: 'POST',
    json: { tenantId, key },
    tenantId,
  });
  const status = intentStatusOf(answer.body);
  if (status === 'closed' || status === 'cancelled') return status;
  throw new ApiError(
    'server',
    'Kilu could not confirm that this earlier key was stopped. Keep it saved and check again.',
    answer.status,
    'INVALID_INTENT_RECEIPT',
  );
}

export const openInvite = (
  api: ApiTransport,
  tenantId: string,
  grantId: string,
  key: string,
): Promise<CommandAnswer> => command(api, { type: 'client.invite.open', tenantId, grantId }, key);

export const leaveBusiness = (
  api: ApiTransport,
  tenantId: string,
  reason: string,
  key: string,
): Promise<CommandAnswer> => command(api, { type: 'client.grant.leave', tenantId, reason }, key);

export const claimReceipt = (
  api: ApiTransport,
  tenantId: string,
  receiptCode: string,
  key: string,
): Promise<CommandAnswer> =>
  command(api, { type: 'client.receipt.claim', tenantId, receiptCode }, key);
