// Which client commands may wait in the outbox while the app is offline.

import type { ClientCommand } from '../api/types';

export type OfflineAdmission = 'online' | 'queue' | 'conditional';

export const CLIENT_OFFLINE_ADMISSION: Readonly<Record<string, OfflineAdmission>> = Object.freeze({
  'client.project.respond': 'online',
  'client.project.issue.acknowledge': 'online',
  'client.project.collaborate': 'online',
  'client.project.request': 'online',
  'client.appointment.cancel': 'online',
  'client.appointment.request': 'online',
  'client.assignment.seen': 'online',
  'client.assignment.submitContextual': 'online',
  'client.assignment.submit': 'conditional',
  'client.conversation.read': 'online',
  'client.conversation.start': 'queue',
  'client.estimate.decide': 'online',
  'client.finding.decide': 'online',
  'client.grant.accept': 'online',
  'client.grant.leave': 'online',
  'client.invite.open': 'online',
  'client.join.dismiss': 'online',
  'client.join.request': 'online',
  'client.join.withdraw': 'online',
  'client.message.report': 'online',
  'client.message.sender.block': 'online',
  'client.message.sender.unblock': 'online',
  'client.message.send': 'queue',
  'client.notice.choices': 'online',
  'client.receipt.claim': 'online',
  'client.record.acknowledge': 'conditional',
  'client.request.submit': 'online',
});

export type OutboxLabel = 'Message' | 'Record acknowledgment' | 'Form answers' | 'Answer';

export type OfflineRule =
  | { readonly queue: true; readonly label: OutboxLabel }
  | { readonly queue: false; readonly reason: string };

/** What screens show before offering online-only actions while offline. */
export const NEEDS_CONNECTION = Object.freeze({
  decision:
    "You're offline. Accepting or declining needs a connection, so you always decide on the latest version.",
  payment: "You're offline. Paying needs a connection.",
});

const ESTIMATE_NEEDS_CONNECTION =
  "Accepting or declining needs a connection, so you always decide on the latest version. The outcome is not confirmed; retry this same action when you're back online.";
const NEEDS_A_CONNECTION = 'This action needs a connection. Nothing was changed.';
const OPEN_CURRENT_RECORD = 'Open the current shared record before acknowledging it.';
const FILES_NEED_CONNECTION =
  "Sending files needs a connection. The outcome is not confirmed; retry this same action when you're back online.";
const PICKING_NEEDS_CONNECTION =
  "Picking a time needs a connection, so the time is still free when you pick it. The outcome is not confirmed; retry this same action when you're back online.";

const noQueue = (reason: string): OfflineRule => ({ queue: false, reason });
const queue = (label: OutboxLabel): OfflineRule => ({ queue: true, label });

const isPositiveSafeInteger = (value: unknown) =>
  typeof value === 'number' && Number.isSafeInteger(value) && value > 0;
const isPresent = (value: unknown) => value !== undefined && value !== null && value !== '';

/** Whether a command may wait offline, with the label it waits under or the reason it cannot. */
export function offlineRule(command: ClientCommand): OfflineRule {
  const type = command.type;
  const admission = Object.hasOwn(CLIENT_OFFLINE_ADMISSION, type)
    ? CLIENT_OFFLINE_ADMISSION[type]
    : undefined;
  if (admission === 'online') {
    return noQueue(
      type === 'client.estimate.decide' ? ESTIMATE_NEEDS_CONNECTION : NEEDS_A_CONNECTION,
    );
  }
  switch (type) {
    case 'client.record.acknowledge': {
      const complete =
        typeof command.contentHash === 'string' &&
        /^[0-9a-fA-F]{64}$/.test(command.contentHash) &&
        isPositiveSafeInteger(command.expectedVersion) &&
        isPositiveSafeInteger(command.expectedDocumentVersion) &&
        isPresent(command.recordId) &&
        isPresent(command.documentId);
      return complete ? queue('Record acknowledgment') : noQueue(OPEN_CURRENT_RECORD);
    }
    case 'client.message.send':
    case 'client.conversation.start':
      return queue('Message');
    case 'client.assignment.submit':
      // An answer that names uploaded files refers to uploads made online; it never waits.
      if (command.uploadIds !== undefined || command.uploads !== undefined)
        return noQueue(FILES_NEED_CONNECTION);
      if (command.pickedStart !== undefined) return noQueue(PICKING_NEEDS_CONNECTION);
      return queue(command.answers !== undefined ? 'Form answers' : 'Answer');
    default:
      return noQueue('');
  }
}
