// Fixed values of the product preview: the sample world's well-known codes
// and people, the texts every preview answer shares, and the blocks each
// access scope opens.

/** The sample request form offered when the public form service is unavailable. */
export const PREVIEW_FORM_SLUG = 'preview-service-request';

/** Harbor & Pine's request form with answers the business prepared for the client. */
export const PREVIEW_CONTEXT_FORM_SLUG = 'equipment-service';

/** The sample business that takes requests to connect through its join link. */
export const PREVIEW_JOIN_CODE = 'brightwater-windows';

/** The sample business whose join link is closed (it connects clients by invitation only). */
export const PREVIEW_CLOSED_JOIN_CODE = 'summit-roofing';

/** Payment asks of the sample world and the invoice each one stands for (ask id → invoice id). */
export const PREVIEW_PAYMENT_ASK_INVOICES: Readonly<Record<string, string>> = Object.freeze({
  'ask-hp-pay-diagnostic': 'inv-hp-1187',
});

/** How long the sample businesses take to "see" a submission or approve a request to connect. */
export const PREVIEW_TEAM_SEES_AFTER_MS = 20_000;

/** The longest note a request to connect may carry. */
export const JOIN_NOTE_MAX = 280;

/** The longest message body. */
export const MESSAGE_MAX = 4000;

/** Ends the message of every preview success that would have reached a business. */
export const PREVIEW_SUFFIX = 'Preview only: nothing was sent.';

/** The origin the preview API reports; it never addresses a network. */
export const PREVIEW_ORIGIN = 'preview:';

/** What the sessions list says of every sample person. */
export const PREVIEW_NOTICE = 'Product preview on this device';

/** The sample person connected to two businesses. */
export const PREVIEW_CONNECTED_TOKEN = 'preview-lzfdrdj-ciqod';

/** The sample person connected to nothing yet, with one invitation waiting. */
export const PREVIEW_NEW_TOKEN = 'preview-uizgqwy-zws';

/** The tokens of the people the preview ships with. */
export const PREVIEW_SAMPLE_TOKENS: readonly string[] = Object.freeze([
  PREVIEW_CONNECTED_TOKEN,
  PREVIEW_NEW_TOKEN,
]);

/** The record kinds (blocks) a business can show a client, in Home's display order. */
export const CLIENT_BLOCK_IDS = Object.freeze([
  'finding_approval',
  'equipment_status',
  'staged_invoices',
  'shared_records',
  'decision',
  'followup',
  'request',
  'appointment',
  'status',
  'message',
  'document',
  'payment',
] as const);

export type ClientBlock = (typeof CLIENT_BLOCK_IDS)[number];

/** The access areas (scopes) a grant can give, in the order they are listed. */
export const CLIENT_SCOPE_IDS = Object.freeze([
  'equipment',
  'findings',
  'invoices',
  'records',
  'requests',
  'status',
  'documents',
  'decisions',
  'appointments',
  'messages',
] as const);

export type ClientScope = (typeof CLIENT_SCOPE_IDS)[number];

/** Which blocks (record kinds) each access scope opens. */
export const SCOPE_BLOCKS: Readonly<Record<string, readonly string[]>> = Object.freeze({
  equipment: Object.freeze(['equipment_status']),
  findings: Object.freeze(['finding_approval']),
  invoices: Object.freeze(['staged_invoices']),
  records: Object.freeze(['shared_records']),
  requests: Object.freeze(['request', 'followup']),
  status: Object.freeze(['status']),
  documents: Object.freeze(['document']),
  decisions: Object.freeze(['decision', 'payment']),
  appointments: Object.freeze(['appointment']),
  messages: Object.freeze(['message']),
});

/** The blocks a list of scopes opens, once each. */
export function blocksOfScopes(scopes: readonly string[]): Set<string> {
  const blocks = new Set<string>();
  for (const scope of scopes) {
    if (!Object.hasOwn(SCOPE_BLOCKS, scope)) continue;
    for (const block of SCOPE_BLOCKS[scope] ?? []) blocks.add(block);
  }
  return blocks;
}
