import type { ComponentType } from 'react';
import { Link } from 'react-router';
import type { ClientApi, JsonRecord } from '../../../core/api';
import type { BusinessSkin, HomeItem } from '../../../core/business';
import { usePagedList, type PageRequest } from '../../../core/live';
import { theme } from '../../../core/shell';
import { SectionListFrame } from '../../../core/ui';
import {
  SEGMENT_LABEL,
  businessPath,
  clientListItemId,
  documentPath,
  estimatePath,
  invoicePath,
  requestPath,
  type ClientBlock,
  type ListKind,
} from '../../../core/vocabulary';

export interface BusinessSectionProps {
  /** The section's block ("document", "message", …), one of the connection's visible blocks. */
  readonly block: string;
  readonly tenantId: string;
  readonly api: ClientApi;
  readonly token: string;
  /** The access witness; the page keys the section by it, so a changed grant starts it afresh. */
  readonly witness: string;
  readonly skin: BusinessSkin;
  /** This business's home items. */
  readonly items: readonly HomeItem[];
  readonly hasMessages: boolean;
  readonly hasEstimates: boolean;
}

/** The service's record list (the `page` call's name) each section reads. */
export const SECTION_PAGE_KIND: Readonly<Record<ClientBlock, ListKind>> = Object.freeze({
  decision: 'decisions',
  payment: 'invoices',
  document: 'documents',
  appointment: 'appointments',
  message: 'conversations',
  followup: 'assignments',
  request: 'forms',
  status: 'status',
  equipment_status: 'equipment_status',
  finding_approval: 'finding_approval',
  staged_invoices: 'staged_invoices',
  shared_records: 'shared_records',
});

const isBlock = (block: string): block is ClientBlock => Object.hasOwn(SECTION_PAGE_KIND, block);

/** The cache key of a section's list. */
export const sectionKey = (kind: ListKind, token: string, tenantId: string): string =>
  `${kind}:${token}:${tenantId}`;

/**
 * The sections drawn by block. A block without an entry here shows its records as plain rows;
 * each section of its own replaces that by taking its block's entry.
 */
const SECTIONS: Partial<Record<ClientBlock, ComponentType<BusinessSectionProps>>> = {};

// Drawn by the business page under its chooser, one section at a time.
export function BusinessSection(props: BusinessSectionProps) {
  if (!isBlock(props.block)) return null;
  const Own = SECTIONS[props.block];
  if (Own !== undefined) return <Own {...props} />;
  return <PlainSection {...props} block={props.block} />;
}

const text = (value: unknown): string | undefined =>
  typeof value === 'string' && value.trim() !== '' ? value : undefined;

/**
 * What a plain row reads: an invoice's number, else the record's title, else its name (a
 * conversation's own title).
 */
function rowTitle(kind: ListKind, item: JsonRecord): string {
  const number = text(item.number);
  if ((kind === 'invoices' || kind === 'staged_invoices') && number !== undefined)
    return `Invoice ${number}`;
  const conversation = item.conversation;
  const nested =
    typeof conversation === 'object' && conversation !== null
      ? (conversation as JsonRecord).title
      : undefined;
  return text(item.title) ?? text(item.name) ?? text(nested) ?? 'Untitled record';
}

/** The screen a listed record opens, where it has one of its own. */
function rowPath(
  kind: ListKind,
  tenantId: string,
  id: string,
  item: JsonRecord,
): string | undefined {
  if (kind === 'forms') {
    // A form opens by its slug, the name it is published under.
    const slug = text(item.slug);
    return slug === undefined ? undefined : requestPath(tenantId, slug);
  }
  if (kind === 'documents') return documentPath(tenantId, id);
  if (kind === 'decisions') return estimatePath(tenantId, id);
  if (kind === 'invoices' || kind === 'staged_invoices') return invoicePath(tenantId, id);
  if (kind === 'conversations')
    return `${businessPath(tenantId)}/messages/${encodeURIComponent(id)}`;
  return undefined;
}

const rowStyle = {
  display: 'block',
  padding: '14px 16px',
  borderRadius: 14,
  background: theme.surface,
  border: `1px solid ${theme.line}`,
  color: theme.text,
  fontWeight: 600,
  textDecoration: 'none',
} as const;

/** A section's records as rows, until the section has a screen of its own. */
function PlainSection({
  block,
  tenantId,
  api,
  token,
}: BusinessSectionProps & { readonly block: ClientBlock }) {
  const kind = SECTION_PAGE_KIND[block];
  const list = usePagedList<JsonRecord>(
    sectionKey(kind, token, tenantId),
    (request: PageRequest) => api.page(tenantId, kind, { ...request }),
    (item) => clientListItemId(kind, item),
  );
  const label = SEGMENT_LABEL[block];
  return (
    <SectionListFrame label={label} list={list}>
      {list.items.length === 0 ? (
        <p style={{ margin: 0, color: theme.muted }}>{`Nothing in ${label} yet.`}</p>
      ) : (
        <ul
          aria-label={label}
          style={{ margin: 0, padding: 0, listStyle: 'none', display: 'grid', gap: 8 }}
        >
          {list.items.map((item) => {
            const id = clientListItemId(kind, item) ?? '';
            const path = rowPath(kind, tenantId, id, item);
            return (
              <li key={id}>
                {path === undefined ? (
                  <span style={rowStyle}>{rowTitle(kind, item)}</span>
                ) : (
                  <Link to={path} style={rowStyle}>
                    {rowTitle(kind, item)}
                  </Link>
                )}
              </li>
            );
          })}
        </ul>
      )}
    </SectionListFrame>
  );
}
