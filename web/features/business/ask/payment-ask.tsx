// Pay an invoice: paying happens on a shared invoice, so this ask lists the business's invoices
// where the client may see them.

import { useSession } from '../../../core/session';
import { hasBlock } from '../../../core/vocabulary';
import { PaymentsRows } from '../sections/payments-section';
import type { AskKindProps, AskKindView } from './kind';
import { kindColumn, kindMuted } from './kind-parts';

export const OPEN_AN_INVOICE = 'Open a shared invoice to check the balance or pay securely.';
export const NO_SHARED_INVOICES =
  'No invoices are currently shared with you. Contact the business for payment details.';

export function usePaymentAsk({ tenantId, connection }: AskKindProps): AskKindView {
  const { api, session } = useSession();
  const payments = hasBlock(connection, 'payment') && connection.scopes.includes('decisions');
  const body = payments ? (
    <section aria-label="Payments" style={kindColumn}>
      <p style={kindMuted}>{OPEN_AN_INVOICE}</p>
      <PaymentsRows tenantId={tenantId} api={api} token={session?.token ?? ''} />
    </section>
  ) : (
    <p style={kindMuted}>{NO_SHARED_INVOICES}</p>
  );
  return { body };
}
