// A copy of everything the client can see, gathered for "Download my data":
// the home snapshot, then every record list of every connected business read
// to its end. A list that cannot be read is named in its business's
// `notIncluded` and left empty, except for the failures that make the whole
// copy untrustworthy (the sign-in or access ended, or the history moved under
// the read), which stop the export.

import { ApiError, type ClientApi, type ClientIdentity, type CursorPage } from '../api';
import {
  readHomeSnapshot,
  type BusinessConnection,
  type BusinessInvite,
  type JoinRequest,
} from '../business';
import {
  LIST_ITEM_WITHOUT_IDENTITY,
  clientListItemId,
  compareInstants,
  type ListKind,
} from '../vocabulary';

export const EXPORT_FORMAT = 'kilu-client-export-v1';
export const EXPORT_NOTE =
  'Everything you can see in the Kilu client app. Shared documents are listed by name; open each one in the app to read it. Each business keeps its own records beyond this.';
export const EXPORT_ACCESS_CHANGED = 'Your sign-in or access changed. Restart the export.';
export const HISTORY_CANNOT_CONTINUE =
  'Kilu could not continue the record history. Restart the read.';
export const SAFETY_REVISION_CHANGED =
  'Safety records changed during the export. Restart the export to use one current version.';
export const SAFETY_NOT_YOURS = 'The safety export does not match your account.';

/** The page size of every list read for an export. */
export const EXPORT_PAGE_LIMIT = 100;

/** Answers false once the flow's sign-in or access changed. */
export type ExportStillCurrent = () => boolean;

type Item = Readonly<Record<string, unknown>>;

export interface ExportedBusiness {
  readonly tenantId: string;
  readonly businessName: string;
  readonly industry: string;
  readonly connectedAs: string;
  readonly sharesWithYou: readonly string[];
  readonly notificationChoices: unknown;
  readonly equipment: readonly Item[];
  readonly findings: readonly Item[];
  readonly stagedInvoices: readonly Item[];
  readonly sharedRecords: readonly Item[];
  readonly status: readonly Item[];
  readonly estimates: readonly Item[];
  readonly invoices: readonly Item[];
  readonly documents: readonly Item[];
  readonly appointments: readonly Item[];
  readonly conversations: readonly Item[];
  readonly asks: readonly Item[];
  readonly forms: readonly Item[];
  readonly requests: readonly Item[];
  readonly reports: readonly Item[];
  readonly personalBlocks: readonly Item[];
  readonly notIncluded: readonly string[];
}

export interface ClientExport {
  readonly format: typeof EXPORT_FORMAT;
  readonly exportedAt: string;
  readonly note: string;
  readonly you: ClientIdentity;
  readonly invitations: readonly BusinessInvite[];
  readonly requestsToConnect: readonly JoinRequest[];
  readonly businesses: readonly ExportedBusiness[];
}

type ListField =
  | 'equipment'
  | 'findings'
  | 'stagedInvoices'
  | 'sharedRecords'
  | 'status'
  | 'estimates'
  | 'invoices'
  | 'documents'
  | 'appointments'
  | 'conversations'
  | 'asks'
  | 'forms';

interface ListSource {
  readonly field: ListField;
  readonly kind: ListKind;
  readonly scope: string;
  readonly block: string;
  /** How the list is named in `notIncluded`. */
  readonly part: string;
}

/** Each list is read only when the connection has both its scope and its block. */
export const EXPORT_LISTS: readonly ListSource[] = [
  {
    field: 'equipment',
    kind: 'equipment_status',
    scope: 'equipment',
    block: 'equipment_status',
    part: 'equipment',
  },
  {
    field: 'findings',
    kind: 'finding_approval',
    scope: 'findings',
    block: 'finding_approval',
    part: 'findings',
  },
  {
    field: 'stagedInvoices',
    kind: 'staged_invoices',
    scope: 'invoices',
    block: 'staged_invoices',
    part: 'staged invoices',
  },
  {
    field: 'sharedRecords',
    kind: 'shared_records',
    scope: 'records',
    block: 'shared_records',
    part: 'shared records',
  },
  { field: 'status', kind: 'status', scope: 'status', block: 'status', part: 'status' },
  {
    field: 'estimates',
    kind: 'decisions',
    scope: 'decisions',
    block: 'decision',
    part: 'estimates',
  },
  { field: 'invoices', kind: 'invoices', scope: 'decisions', block: 'payment', part: 'invoices' },
  {
    field: 'documents',
    kind: 'documents',
    scope: 'documents',
    block: 'document',
    part: 'documents',
  },
  {
    field: 'appointments',
    kind: 'appointments',
    scope: 'appointments',
    block: 'appointment',
    part: 'appointments',
  },
  {
    field: 'conversations',
    kind: 'conversations',
    scope: 'messages',
    block: 'message',
    part: 'conversations',
  },
  { field: 'asks', kind: 'assignments', scope: 'requests', block: 'followup', part: 'asks' },
  { field: 'forms', kind: 'forms', scope: 'requests', block: 'request', part: 'forms' },
];

const REQUESTS_PART = 'your requests';

/** The flow's own stop: the sign-in or access changed while it ran. */
export class ExportNoLongerCurrent extends Error {
  override readonly name = 'ExportNoLongerCurrent';
}

export function isNoLongerCurrent(error: unknown): error is ExportNoLongerCurrent {
  return error instanceof ExportNoLongerCurrent;
}

/** Throws the flow's message once it is no longer current. */
export function ensureCurrent(
  stillCurrent: ExportStillCurrent,
  message = EXPORT_ACCESS_CHANGED,
): void {
  if (!stillCurrent()) throw new ExportNoLongerCurrent(message);
}

/** Runs one step of a flow, checking that the flow is still current before and after it. */
export async function currentStep<T>(
  stillCurrent: ExportStillCurrent,
  step: () => Promise<T>,
  message = EXPORT_ACCESS_CHANGED,
): Promise<T> {
  ensureCurrent(stillCurrent, message);
  const value = await step();
  ensureCurrent(stillCurrent, message);
  return value;
}

function cannotContinue(): ApiError {
  // Read as an invalid cursor, so that it stops the export like the service's own refusal.
  return new ApiError('conflict', HISTORY_CANNOT_CONTINUE, 409, 'INVALID_CURSOR');
}

export type PageRead = (request: {
  readonly limit: number;
  readonly cursor?: string;
}) => Promise<CursorPage>;

/**
 * Reads a cursor-paged list to its end, merging items by identity (a known identity replaces
 * the earlier copy in place). A cursor seen before, or an empty page that still names a next
 * cursor, would never end and fails the read.
 */
export async function readWholeList(
  readPage: PageRead,
  identity: (item: Item) => string | undefined,
  stillCurrent: ExportStillCurrent,
  onPage: (page: CursorPage) => void = () => undefined,
): Promise<Item[]> {
  const merged: Item[] = [];
  const positions = new Map<string, number>();
  const seen = new Set<string>();
  let cursor: string | undefined;
  for (;;) {
    const request =
      cursor === undefined ? { limit: EXPORT_PAGE_LIMIT } : { limit: EXPORT_PAGE_LIMIT, cursor };
    const page = await currentStep(stillCurrent, () => readPage(request));
    onPage(page);
    for (const item of page.items) {
      const id = identity(item);
      if (id === undefined) throw new Error(LIST_ITEM_WITHOUT_IDENTITY);
      const at = positions.get(id);
      if (at === undefined) {
        positions.set(id, merged.length);
        merged.push(item);
      } else {
        merged[at] = item;
      }
    }
    const next = page.nextCursor;
    if (next === null) return merged;
    if (page.items.length === 0 || seen.has(next)) throw cannotContinue();
    seen.add(next);
    cursor = next;
  }
}

const STOPPING_CODES: ReadonlySet<string> = new Set([
  'CURSOR_STALE',
  'INVALID_CURSOR',
  'HISTORY_MIGRATION_REQUIRED',
]);

/** Failures that make the whole export untrustworthy, rather than one list missing. */
function stopsExport(error: unknown): boolean {
  if (error instanceof ExportNoLongerCurrent) return true;
  if (!(error instanceof ApiError)) return false;
  return (
    error.kind === 'unauthorized' || error.kind === 'forbidden' || STOPPING_CODES.has(error.code)
  );
}

const textOf = (value: unknown): string => (typeof value === 'string' ? value : '');
const byId = (item: Item): string | undefined => {
  const id = item.id;
  return typeof id === 'string' && id !== '' ? id : undefined;
};

function bySentAtThenId(a: Item, b: Item): number {
  const at = compareInstants(textOf(a.sentAt), textOf(b.sentAt));
  if (at !== 0) return at;
  const left = textOf(a.id);
  const right = textOf(b.id);
  return left < right ? -1 : left > right ? 1 : 0;
}

async function readList(
  api: ClientApi,
  tenantId: string,
  source: ListSource,
  stillCurrent: ExportStillCurrent,
): Promise<Item[]> {
  const items = await readWholeList(
    (request) => api.page(tenantId, source.kind, request),
    (item) => clientListItemId(source.kind, item),
    stillCurrent,
  );
  if (source.kind !== 'conversations') return items;
  // Each conversation carries its full history, in the order it was written, in place of the
  // page of latest messages the list shows.
  const conversations: Item[] = [];
  for (const item of items) {
    const conversationId = clientListItemId('conversations', item) ?? '';
    const messages = await readWholeList(
      (request) => api.conversationMessages(tenantId, conversationId, request),
      byId,
      stillCurrent,
    );
    conversations.push({ ...item, messages: messages.sort(bySentAtThenId) });
  }
  return conversations;
}

async function readSafetyList(
  api: ClientApi,
  connection: BusinessConnection,
  kind: 'blocks' | 'reports',
  stillCurrent: ExportStillCurrent,
): Promise<Item[]> {
  let revision: number | undefined;
  const items = await readWholeList(
    (request) => api.safetyPage(connection.tenantId, { kind, ...request }),
    byId,
    stillCurrent,
    (page) => {
      revision ??= page.revision;
      if (page.revision !== revision) throw new Error(SAFETY_REVISION_CHANGED);
    },
  );
  for (const item of items) {
    const reporter = item.reporter as { kind?: unknown; id?: unknown } | undefined;
    if (
      item.tenantId !== connection.tenantId ||
      reporter?.kind !== 'contact' ||
      reporter.id !== connection.contactId
    ) {
      throw new Error(SAFETY_NOT_YOURS);
    }
  }
  return items;
}

async function exportBusiness(
  api: ClientApi,
  connection: BusinessConnection,
  stillCurrent: ExportStillCurrent,
): Promise<ExportedBusiness> {
  const { tenantId, scopes, blocks } = connection;
  const notIncluded: string[] = [];
  const lists = {} as Record<ListField, Item[]>;
  const attempt = async (part: string, read: () => Promise<Item[]>): Promise<Item[]> => {
    try {
      return await read();
    } catch (error) {
      if (stopsExport(error)) throw error;
      notIncluded.push(part);
      return [];
    }
  };

  for (const source of EXPORT_LISTS) {
    lists[source.field] =
      scopes.includes(source.scope) && blocks.includes(source.block)
        ? await attempt(source.part, () => readList(api, tenantId, source, stillCurrent))
        : [];
  }
  const offersRequests = typeof (api as Partial<ClientApi>).requests === 'function';
  const requests =
    scopes.includes('requests') && offersRequests
      ? await attempt(REQUESTS_PART, () => currentStep(stillCurrent, () => api.requests(tenantId)))
      : [];
  // The safety lists are the client's own record of what they reported and blocked; an export
  // that leaves them out or mixes versions would mislead, so any failure here stops it.
  const safety = scopes.includes('messages') && blocks.includes('message');
  const reports = safety ? await readSafetyList(api, connection, 'reports', stillCurrent) : [];
  const personalBlocks = safety
    ? await readSafetyList(api, connection, 'blocks', stillCurrent)
    : [];

  return {
    tenantId,
    businessName: connection.businessName,
    industry: connection.industry,
    connectedAs: connection.clientName,
    sharesWithYou: [...scopes],
    notificationChoices: (connection as unknown as Item).notices ?? null,
    ...lists,
    requests,
    reports,
    personalBlocks,
    notIncluded,
  };
}

/** Reads and checks the home snapshot as one step of a flow. */
export async function readHome(api: ClientApi, stillCurrent: ExportStillCurrent) {
  return readHomeSnapshot(await currentStep(stillCurrent, () => api.home()));
}

/** Gathers the data export: the home snapshot and every business's lists, read to their ends. */
export async function collectExport(
  api: ClientApi,
  now: Date,
  stillCurrent: ExportStillCurrent,
): Promise<ClientExport> {
  const home = await readHome(api, stillCurrent);
  const businesses: ExportedBusiness[] = [];
  for (const connection of home.connections) {
    businesses.push(await exportBusiness(api, connection, stillCurrent));
  }
  ensureCurrent(stillCurrent);
  return {
    format: EXPORT_FORMAT,
    exportedAt: now.toISOString(),
    note: EXPORT_NOTE,
    you: home.identity,
    invitations: home.invites,
    requestsToConnect: home.joinRequests,
    businesses,
  };
}

/** "2 businesses included; 1 part could not be read and is listed inside." */
export function exportSummary(exported: ClientExport): string {
  const count = exported.businesses.length;
  const missing = exported.businesses.reduce(
    (total, business) => total + business.notIncluded.length,
    0,
  );
  const included = `${count} ${count === 1 ? 'business' : 'businesses'} included`;
  if (missing === 0) return `${included}.`;
  return missing === 1
    ? `${included}; 1 part could not be read and is listed inside.`
    : `${included}; ${missing} parts could not be read and are listed inside.`;
}
