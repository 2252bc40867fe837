// The words every screen uses for an invoice: its billing provider's name
// and its payment status.

import { formatMoney } from './format';

/** The billing providers' names as the client reads them, by the service's provider id. */
export const INVOICE_PROVIDER_NAME: Readonly<Record<string, string>> = Object.freeze({
  stripe: 'Stripe',
  quickbooks_online: 'QuickBooks',
});

/** The provider's name, or undefined for a provider this app doesn't know. */
export function invoiceProviderName(provider: string): string | undefined {
  return Object.hasOwn(INVOICE_PROVIDER_NAME, provider)
    ? INVOICE_PROVIDER_NAME[provider]
    : undefined;
}

/** The fields the status words are worked out from. */
export interface InvoiceStatusFields {
  readonly status: string;
  readonly balanceCents: number;
  readonly paidCents: number;
}

/**
 * The invoice's status words. The provider's own settled states come first;
 * an open invoice then reads by what is left to pay.
 */
export function invoiceStatus(invoice: InvoiceStatusFields): string {
  switch (invoice.status) {
    case 'paid':
      return 'Paid';
    case 'void':
      return 'Void';
    case 'uncollectible':
      return 'Payment unavailable';
  }
  if (invoice.balanceCents === 0) return 'No balance due';
  if (Number.isSafeInteger(invoice.paidCents) && invoice.paidCents > 0) return 'Partially settled';
  return 'Payment due';
}

/** An invoice amount; one that is not a safe whole number of cents shows as "—". */
export function invoiceAmount(cents: number, currency: string): string {
  if (!Number.isSafeInteger(cents)) return '—';
  return formatMoney(cents, currency === '' ? 'USD' : currency);
}
