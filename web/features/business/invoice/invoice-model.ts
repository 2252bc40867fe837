// What the invoice screen works from: who may open an invoice, where it is
// read from, the words of the screen, and why paying is held back.

import { ApiError, type ClientApi } from '../../../core/api';
import { findInvoice, type BusinessConnection, type Invoice } from '../../../core/business';
import { NEEDS_CONNECTION } from '../../../core/outbox';
import { hasBlock } from '../../../core/vocabulary';

export const OPENING = 'Opening the invoice';
export const MISSING_TITLE = "This invoice isn't available";
export const MISSING_BODY = 'It may have been withdrawn or is no longer shared with you.';
export const PAY = 'Pay securely';
export const PAY_PREVIEW = 'Preview secure checkout';
export const PAY_PREVIEW_HINT = 'Simulates checkout only. No payment will be made.';
export const NOTHING_TO_PAY = 'There is no payment to make on this invoice.';
export const PAYMENT_UNAVAILABLE =
  'Online payment is unavailable for this invoice. Message the business for help.';
export const PREVIEW_NOTE =
  'Invoice preview. Checkout does not process a payment or change this balance.';
export const REFRESH_HINT = 'Refresh to check confirmed payments and credits.';
export const REFRESH_STATUS = 'Refresh payment status';
export const MESSAGE_BUSINESS = 'Message the business';

export const HOLD_OFFLINE = NEEDS_CONNECTION.payment;
export const HOLD_READ_FAILED =
  "We couldn't check this invoice just now. Refresh it before paying.";
export const HOLD_READING = 'Checking the invoice before you pay…';
export const HOLD_DEFAULT = 'Connect to the internet and refresh this invoice before paying.';

export const REFRESH_OFFLINE = 'Connect to Kilu to refresh payment status.';
export const CHECKOUT_OFFLINE = 'Connect to the internet to open secure checkout.';
export const CHECKOUT_NOT_PAYABLE =
  'This invoice is not available for payment. Refresh its status.';
export const CHECKOUT_BLOCKED =
  'Your browser blocked checkout. Allow pop-ups for Kilu and try again.';
export const CHECKOUT_CANCELED = 'Checkout was canceled. Try again when ready.';
export const CHECKOUT_WINDOW_CLOSED = 'Checkout window was closed. Try again.';
export const CHECKOUT_PREVIEW_DONE =
  'Checkout preview complete. No payment was made; the balance is unchanged.';
export const CHECKOUT_OPENED =
  'Checkout opened. Refreshing the provider’s invoice status; closing checkout does not confirm payment.';

/** How a business lets this client see invoices: Payments, staged Invoices, both or neither. */
export interface InvoiceAccess {
  readonly payments: boolean;
  readonly staged: boolean;
}

/**
 * Payments needs the "decisions" scope; the staged Invoices block needs the
 * "invoices" scope. Null when neither is shown.
 */
export function invoiceAccess(
  connection: Pick<BusinessConnection, 'blocks' | 'scopes'>,
): InvoiceAccess | null {
  const payments = hasBlock(connection, 'payment') && connection.scopes.includes('decisions');
  const staged = hasBlock(connection, 'staged_invoices') && connection.scopes.includes('invoices');
  return payments || staged ? { payments, staged } : null;
}

/** The cache key of one invoice's read. */
export const invoiceKey = (token: string, tenantId: string, invoiceId: string): string =>
  `invoices:${token}:${tenantId}:${invoiceId}`;

export interface ListedInvoice {
  readonly invoice: Invoice | undefined;
}

/** A refusal that says the list is not offered to this client, rather than a failure. */
const notOffered = (error: unknown): boolean =>
  error instanceof ApiError && (error.kind === 'forbidden' || error.kind === 'not_found');

/**
 * Reads the invoice from Payments' list. That list never holds a staged
 * invoice (and is refused without Payments), so when the business shows
 * staged invoices the staged list is read for an invoice Payments lacks.
 */
export async function readListedInvoice(
  api: ClientApi,
  tenantId: string,
  invoiceId: string,
  access: InvoiceAccess,
): Promise<ListedInvoice> {
  if (access.payments) {
    try {
      const page = await api.page(tenantId, 'invoices', { id: invoiceId, limit: 1 });
      const invoice = findInvoice(page.items, invoiceId);
      if (invoice !== undefined || !access.staged) return { invoice };
    } catch (error) {
      if (!access.staged || !notOffered(error)) throw error;
    }
  }
  const page = await api.page(tenantId, 'staged_invoices', { id: invoiceId, limit: 1 });
  return { invoice: findInvoice(page.items, invoiceId) };
}

export interface HoldInputs {
  readonly offline: boolean;
  /** The last invoice or home read failed. */
  readonly readFailed: boolean;
  /** The invoice, the home snapshot or the payment status is being read. */
  readonly reading: boolean;
  /** Both the invoice and the home snapshot are there to check against. */
  readonly checked: boolean;
}

/** Why paying is held back, or null when the pay button may be used. */
export function payHold({ offline, readFailed, reading, checked }: HoldInputs): string | null {
  if (offline) return HOLD_OFFLINE;
  if (readFailed) return HOLD_READ_FAILED;
  if (reading) return HOLD_READING;
  if (!checked) return HOLD_DEFAULT;
  return null;
}

/** "Opens Stripe's secure checkout." — the business's billing service when the provider is unknown. */
export const payHint = (providerName: string | undefined): string =>
  `Opens ${providerName ?? "the business's billing service"}'s secure checkout.`;

/** Whether an unpayable invoice has nothing to pay (paid, or nothing due). */
export function nothingToPay(invoice: Pick<Invoice, 'status' | 'balanceCents'>): boolean {
  return (
    invoice.status === 'paid' ||
    (Number.isSafeInteger(invoice.balanceCents) && invoice.balanceCents <= 0)
  );
}
