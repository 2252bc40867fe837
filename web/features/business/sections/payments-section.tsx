// Payments: the invoices this business shares with the client, newest first, each opening the
// invoice where it can be paid or its status checked. Drawn in the Payments section and on a
// "Pay an invoice" ask.

import { Link } from 'react-router';
import type { ClientApi, JsonRecord } from '../../../core/api';
import { readInvoice, type Invoice } from '../../../core/business';
import { usePagedList, type PageRequest } from '../../../core/live';
import { theme } from '../../../core/shell';
import { EmptyState, SectionListFrame } from '../../../core/ui';
import {
  SEGMENT_LABEL,
  clientListItemId,
  compareInstants,
  formatDate,
  invoiceAmount,
  invoicePath,
  invoiceStatus,
} from '../../../core/vocabulary';

export const PAYMENTS_HINT = 'Open an invoice to pay securely or check payment status.';
export const NO_INVOICES = 'No invoices have been shared with you yet.';
export const NO_INVOICES_BODY = 'Your invoices and current balances appear here.';

/** The cache key of the Payments list (the section list key of its page kind). */
export const paymentsKey = (token: string, tenantId: string): string =>
  `invoices:${token}:${tenantId}`;

/** "<status words> · <balance> due" and, when it has one, " · <due date>". */
export function invoiceRowLine(invoice: Invoice): string {
  const line = `${invoiceStatus(invoice)} · ${invoiceAmount(invoice.balanceCents, invoice.currency)} due`;
  const due = formatDate(invoice.dueDate);
  return due === '' ? line : `${line} · ${due}`;
}

/** This business's invoices among the listed ones, newest shared first. */
export function paymentsOf(items: readonly unknown[], tenantId: string): Invoice[] {
  const invoices: Invoice[] = [];
  for (const item of items) {
    const invoice = readInvoice(item);
    if (invoice?.tenantId === tenantId) invoices.push(invoice);
  }
  return invoices.sort((a, b) => compareInstants(b.sharedAt, a.sharedAt));
}

export interface PaymentsRowsProps {
  readonly tenantId: string;
  readonly api: ClientApi;
  readonly token: string;
}

export function PaymentsRows({ tenantId, api, token }: PaymentsRowsProps) {
  const list = usePagedList<JsonRecord>(
    paymentsKey(token, tenantId),
    (request: PageRequest) => api.page(tenantId, 'invoices', { ...request }),
    (item) => clientListItemId('invoices', item),
  );
  const invoices = paymentsOf(list.items, tenantId);
  return (
    <SectionListFrame label={SEGMENT_LABEL.payment} list={list}>
      {invoices.length === 0 ? (
        <EmptyState icon="$" title={NO_INVOICES} body={NO_INVOICES_BODY} />
      ) : (
        <>
          <ul
            aria-label={SEGMENT_LABEL.payment}
            style={{ margin: 0, padding: 0, listStyle: 'none', display: 'grid', gap: 8 }}
          >
            {invoices.map((invoice) => (
              <li key={invoice.invoiceId}>
                <Link
                  className="kl-row"
                  to={invoicePath(tenantId, invoice.invoiceId)}
                  style={{ textDecoration: 'none', color: 'inherit', boxSizing: 'border-box' }}
                >
                  <span className="kl-row-title">{`Invoice ${invoice.number}`}</span>
                  <span>{invoiceRowLine(invoice)}</span>
                </Link>
              </li>
            ))}
          </ul>
          <p style={{ margin: 0, color: theme.muted }}>{PAYMENTS_HINT}</p>
        </>
      )}
    </SectionListFrame>
  );
}
