// The sender the outbox uses. A record acknowledgement is checked against the
// record as it is now before it goes out: a record that changed while the
// acknowledgement waited must not be acknowledged in its old form.

import type { ClientApi, ClientCommand, CommandAnswer, JsonRecord } from '../api/types';

export const SCOPE_DENIED_MESSAGE = 'This business no longer shares these records with you.';
export const VERSION_CONFLICT_MESSAGE =
  'This record changed. Open the current shared original before acknowledging it.';

const includes = (list: unknown, value: string) => Array.isArray(list) && list.includes(value);

function sameRecord(record: JsonRecord | undefined, command: ClientCommand): boolean {
  return (
    record !== undefined &&
    record.recordId === command.recordId &&
    record.recordVersion === command.expectedVersion &&
    record.documentId === command.documentId &&
    record.documentVersion === command.expectedDocumentVersion &&
    record.contentHash === command.contentHash
  );
}

export async function sendClientQueuedCommand(
  api: ClientApi,
  command: ClientCommand,
  key: string,
): Promise<CommandAnswer> {
  if (command.type !== 'client.record.acknowledge') return api.command(command, key);
  const home = await api.home();
  const connection = home.connections.find((entry) => entry.tenantId === command.tenantId);
  if (!includes(connection?.scopes, 'records') || !includes(connection?.blocks, 'shared_records')) {
    return { ok: false, code: 'SCOPE_DENIED', message: SCOPE_DENIED_MESSAGE };
  }
  const recordId =
    typeof command.recordId === 'string' ? command.recordId : String(command.recordId);
  const page = await api.page(command.tenantId, 'shared_records', { id: recordId, limit: 1 });
  if (!sameRecord(page.items[0], command)) {
    return { ok: false, code: 'VERSION_CONFLICT', message: VERSION_CONFLICT_MESSAGE };
  }
  return api.command(command, key);
}
