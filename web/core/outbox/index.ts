// The command layer: idempotency keys that survive reloads, the rule of which
// commands may wait offline, and the outbox that sends waiting commands.

export {
  MAX_DEVICE_SAVED_BYTES,
  MAX_IDENTITY_PARTITIONS,
  MAX_SAVED_BYTES,
  OUTBOX_KEY,
  OUTBOX_MAX_ITEMS,
  OUTBOX_MAX_SERVER_FAILURES,
  Outbox,
  UNREADABLE_KEY,
  heldOutboxItems,
  outbox,
} from './outbox';
export type {
  OutboxEntry,
  OutboxItem,
  OutboxSender,
  OutboxSnapshot,
  OutboxState,
  OutboxStorage,
} from './outbox';
export { classifySend } from './classify';
export type { SendVerdict } from './classify';
export { CLIENT_OFFLINE_ADMISSION, NEEDS_CONNECTION, offlineRule } from './offline-rule';
export type { OfflineAdmission, OfflineRule } from './offline-rule';
export { sendClientQueuedCommand } from './sender';
export { useOutbox } from './use-outbox';
export {
  ACCESS_CHANGED_MESSAGE,
  CommandEnvironmentContext,
  QUEUED_CODE,
  QUEUED_MESSAGE,
  useCommand,
} from './use-command';
export type {
  CommandEnvironment,
  CommandHandle,
  CommandOptions,
  ResolveMode,
  RunHooks,
} from './use-command';
export { FormIntentPendingError, IntentJournal, windowScope } from './intents';
export type { Intent } from './intents';
export { fingerprint, newKey } from './keys';
