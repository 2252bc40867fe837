// An invoice shared from a business's billing provider, as the invoice screen
// and the business sections read it, whether it can be paid, and the check a
// checkout answer must pass before its address is ever opened.

import { isRecord, type InvoiceCheckout } from '../api';
import { buildSettings, type InvoiceCheckoutHosts } from '../build-settings';

export interface InvoiceWork {
  readonly title: string;
  readonly estimateNumber: string;
}

/** An `invoices` or `staged_invoices` list item. */
export interface Invoice {
  readonly tenantId: string;
  readonly businessName: string;
  readonly invoiceId: string;
  readonly version: number;
  readonly number: string;
  /** "stripe" or "quickbooks_online"; any other text is a provider this app doesn't name. */
  readonly provider: string;
  readonly currency: string;
  readonly totalCents: number;
  readonly paidCents: number;
  /** 0 when the list does not say. */
  readonly refundedCents: number;
  readonly balanceCents: number;
  /** A plain date, or empty. */
  readonly dueDate: string;
  /** "open", "paid", "void" or "uncollectible". */
  readonly status: string;
  readonly sharedAt: string;
  /** When the provider's status was last read; an ISO time, or empty. */
  readonly observedAt: string;
  readonly checkoutAvailable: boolean;
  readonly work?: InvoiceWork;
  /** Why a staged invoice was raised (a deposit, a progress payment…); empty otherwise. */
  readonly basis: string;
}

const text = (value: unknown): string => (typeof value === 'string' ? value : '');
/** Amounts keep whatever number the service sent; the screens show "—" for unsafe ones. */
const amount = (value: unknown): number => (typeof value === 'number' ? value : Number.NaN);

/**
 * A listed invoice; undefined when the item has no id or no usable version,
 * since nothing can be refreshed or paid without them.
 */
export function readInvoice(value: unknown): Invoice | undefined {
  if (!isRecord(value) || typeof value.invoiceId !== 'string' || value.invoiceId === '')
    return undefined;
  const version = value.version;
  if (typeof version !== 'number' || !Number.isSafeInteger(version) || version < 0)
    return undefined;
  const work = value.work;
  const refunded = value.refundedCents;
  return {
    tenantId: text(value.tenantId),
    businessName: text(value.businessName),
    invoiceId: value.invoiceId,
    version,
    number: text(value.number),
    provider: text(value.provider),
    currency: text(value.currency),
    totalCents: amount(value.totalCents),
    paidCents: amount(value.paidCents),
    refundedCents: refunded === undefined ? 0 : amount(refunded),
    balanceCents: amount(value.balanceCents),
    dueDate: text(value.dueDate),
    status: text(value.status),
    sharedAt: text(value.sharedAt),
    observedAt: text(value.observedAt),
    checkoutAvailable: value.checkoutAvailable === true,
    ...(isRecord(work) && text(work.title) !== ''
      ? { work: { title: text(work.title), estimateNumber: text(work.estimateNumber) } }
      : {}),
    basis: text(value.basis),
  };
}

/** The invoice with this id among a page's items. */
export function findInvoice(items: readonly unknown[], invoiceId: string): Invoice | undefined {
  for (const value of items) {
    const invoice = readInvoice(value);
    if (invoice?.invoiceId === invoiceId) return invoice;
  }
  return undefined;
}

/** The fields that decide whether an invoice can be paid online. */
export type PayableFields = Pick<Invoice, 'status' | 'balanceCents' | 'checkoutAvailable'>;

/** Open, with a whole, positive balance, and a checkout the provider offers. */
export function canPayInvoice(invoice: PayableFields): boolean {
  return (
    invoice.status === 'open' &&
    Number.isSafeInteger(invoice.balanceCents) &&
    invoice.balanceCents > 0 &&
    invoice.checkoutAvailable
  );
}

/** The longest a checkout answer's provider status may be old before it is refused (ms). */
export const INVOICE_CHECKOUT_MAX_AGE_MS = 300_000;

export const CHECKOUT_UNVERIFIED =
  'The secure checkout could not be verified. Refresh and try again.';
export const CHECKOUT_LINK_UNAVAILABLE = 'The secure checkout link is unavailable.';

/** Where each provider's hosted invoice pages live under its host. */
const CHECKOUT_PATH_PREFIX: Readonly<Record<keyof InvoiceCheckoutHosts, string>> = Object.freeze({
  stripe: '/i/',
  quickbooks_online: '/portal/app/CommerceNetwork/',
});

export type CheckoutCheck =
  | { readonly ok: true; /** The parsed address, as it is to be opened. */ readonly url: string }
  | { readonly ok: false; readonly message: string };

const isProvider = (provider: string): provider is keyof InvoiceCheckoutHosts =>
  Object.hasOwn(CHECKOUT_PATH_PREFIX, provider);

/**
 * Whether a checkout answer may be opened for this invoice: it names the
 * invoice, its provider status was read at most five minutes ago and not in
 * the future, and its address is a plain HTTPS page of the provider's hosted
 * invoices. Anything else is refused, never opened.
 */
export function validInvoiceCheckout(
  answer: InvoiceCheckout,
  invoice: Pick<Invoice, 'invoiceId' | 'provider'>,
  now: number,
  hosts: InvoiceCheckoutHosts = buildSettings.invoiceCheckoutHosts,
): CheckoutCheck {
  const refuse = (message: string): CheckoutCheck => ({ ok: false, message });
  if (answer.invoiceId !== invoice.invoiceId) return refuse(CHECKOUT_UNVERIFIED);
  const observed = Date.parse(answer.observedAt);
  if (
    typeof answer.observedAt !== 'string' ||
    Number.isNaN(observed) ||
    observed > now ||
    now - observed > INVOICE_CHECKOUT_MAX_AGE_MS
  ) {
    return refuse(CHECKOUT_UNVERIFIED);
  }

  let url: URL;
  try {
    url = new URL(answer.url);
  } catch {
    return refuse(CHECKOUT_LINK_UNAVAILABLE);
  }
  const provider = invoice.provider;
  if (
    !isProvider(provider) ||
    url.protocol !== 'https:' ||
    url.username !== '' ||
    url.password !== '' ||
    // An empty fragment ("…#") parses to an empty hash but is still a fragment.
    url.hash !== '' ||
    answer.url.includes('#') ||
    // The parser drops the default port, so an explicit :443 reads as none.
    url.port !== '' ||
    url.hostname !== hosts[provider] ||
    !url.pathname.startsWith(CHECKOUT_PATH_PREFIX[provider])
  ) {
    return refuse(CHECKOUT_LINK_UNAVAILABLE);
  }
  return { ok: true, url: url.href };
}
