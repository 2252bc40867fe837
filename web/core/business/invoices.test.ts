import { describe, expect, it } from 'vitest';
import {
  CHECKOUT_LINK_UNAVAILABLE,
  CHECKOUT_UNVERIFIED,
  canPayInvoice,
  readInvoice,
  validInvoiceCheckout,
} from './invoices';

const NOW = Date.parse('2026-03-10T12:00:00.000Z');
const HOSTS = { stripe: 'invoice.stripe.com', quickbooks_online: 'connect.intuit.com' };
const STRIPE = { invoiceId: 'inv-1', provider: 'stripe' };
const QBO = { invoiceId: 'inv-1', provider: 'quickbooks_online' };
const STRIPE_URL = 'https://invoice.stripe.com/i/acct_1/test_1187';
const QBO_URL = 'https://connect.intuit.com/portal/app/CommerceNetwork/view/scs-v1-1187';
const ago = (ms: number) => new Date(NOW - ms).toISOString();

const answer = (
  overrides: Partial<{ invoiceId: string; observedAt: string; url: string }> = {},
) => ({
  invoiceId: 'inv-1',
  observedAt: ago(1_000),
  url: STRIPE_URL,
  ...overrides,
});

describe('validInvoiceCheckout', () => {
  it.each([
    ['a fresh Stripe answer', STRIPE, answer(), STRIPE_URL],
    [
      'an answer observed exactly 300 s ago',
      STRIPE,
      answer({ observedAt: ago(300_000) }),
      STRIPE_URL,
    ],
    ['an answer observed now', STRIPE, answer({ observedAt: ago(0) }), STRIPE_URL],
    [
      'an explicit port 443, opened without it',
      STRIPE,
      answer({ url: 'https://invoice.stripe.com:443/i/acct_1/test_1187' }),
      STRIPE_URL,
    ],
    ['a QuickBooks Online answer', QBO, answer({ url: QBO_URL }), QBO_URL],
    [
      'an upper-case host, opened lower-cased',
      STRIPE,
      answer({ url: 'https://INVOICE.Stripe.com/i/x' }),
      'https://invoice.stripe.com/i/x',
    ],
  ])('accepts %s', (_name, invoice, checkout, opened) => {
    expect(validInvoiceCheckout(checkout, invoice, NOW, HOSTS)).toEqual({ ok: true, url: opened });
  });

  it.each([
    ['another invoice', STRIPE, answer({ invoiceId: 'inv-2' }), CHECKOUT_UNVERIFIED],
    [
      'an answer observed 301 s ago',
      STRIPE,
      answer({ observedAt: ago(301_000) }),
      CHECKOUT_UNVERIFIED,
    ],
    [
      'an answer observed in the future',
      STRIPE,
      answer({ observedAt: ago(-1_000) }),
      CHECKOUT_UNVERIFIED,
    ],
    ['an invalid observed time', STRIPE, answer({ observedAt: 'yesterday' }), CHECKOUT_UNVERIFIED],
    ['an empty observed time', STRIPE, answer({ observedAt: '' }), CHECKOUT_UNVERIFIED],
    [
      'an address that does not parse',
      STRIPE,
      answer({ url: 'invoice.stripe.com/i/x' }),
      CHECKOUT_LINK_UNAVAILABLE,
    ],
    ['an empty address', STRIPE, answer({ url: '' }), CHECKOUT_LINK_UNAVAILABLE],
    [
      'plain http',
      STRIPE,
      answer({ url: 'http://invoice.stripe.com/i/x' }),
      CHECKOUT_LINK_UNAVAILABLE,
    ],
    [
      'a user name',
      STRIPE,
      answer({ url: 'https://dana@invoice.stripe.com/i/x' }),
      CHECKOUT_LINK_UNAVAILABLE,
    ],
    [
      'a password',
      STRIPE,
      answer({ url: 'https://:pw@invoice.stripe.com/i/x' }),
      CHECKOUT_LINK_UNAVAILABLE,
    ],
    ['a fragment', STRIPE, answer({ url: `${STRIPE_URL}#pay` }), CHECKOUT_LINK_UNAVAILABLE],
    ['an empty fragment', STRIPE, answer({ url: `${STRIPE_URL}#` }), CHECKOUT_LINK_UNAVAILABLE],
    [
      'port 444',
      STRIPE,
      answer({ url: 'https://invoice.stripe.com:444/i/x' }),
      CHECKOUT_LINK_UNAVAILABLE,
    ],
    [
      'another host',
      STRIPE,
      answer({ url: 'https://checkout.stripe.com/i/x' }),
      CHECKOUT_LINK_UNAVAILABLE,
    ],
    [
      'a subdomain of the host',
      STRIPE,
      answer({ url: 'https://a.invoice.stripe.com/i/x' }),
      CHECKOUT_LINK_UNAVAILABLE,
    ],
    [
      'the host as a prefix',
      STRIPE,
      answer({ url: 'https://invoice.stripe.com.evil.test/i/x' }),
      CHECKOUT_LINK_UNAVAILABLE,
    ],
    ["the other provider's host", STRIPE, answer({ url: QBO_URL }), CHECKOUT_LINK_UNAVAILABLE],
    [
      'a Stripe path without /i/',
      STRIPE,
      answer({ url: 'https://invoice.stripe.com/c/x' }),
      CHECKOUT_LINK_UNAVAILABLE,
    ],
    [
      'a Stripe path of /i alone',
      STRIPE,
      answer({ url: 'https://invoice.stripe.com/i' }),
      CHECKOUT_LINK_UNAVAILABLE,
    ],
    [
      'a QuickBooks path outside CommerceNetwork',
      QBO,
      answer({ url: 'https://connect.intuit.com/portal/app/Other/x' }),
      CHECKOUT_LINK_UNAVAILABLE,
    ],
    [
      "a Stripe path on QuickBooks' host",
      QBO,
      answer({ url: 'https://connect.intuit.com/i/x' }),
      CHECKOUT_LINK_UNAVAILABLE,
    ],
    [
      'an unknown provider',
      { invoiceId: 'inv-1', provider: 'paypal' },
      answer(),
      CHECKOUT_LINK_UNAVAILABLE,
    ],
  ])('refuses %s', (_name, invoice, checkout, message) => {
    expect(validInvoiceCheckout(checkout, invoice, NOW, HOSTS)).toEqual({ ok: false, message });
  });

  it("uses the build's provider hosts by default", () => {
    expect(validInvoiceCheckout(answer(), STRIPE, NOW)).toEqual({ ok: true, url: STRIPE_URL });
  });
});

describe('canPayInvoice', () => {
  const open = { status: 'open', balanceCents: 18_900, checkoutAvailable: true };
  it.each([
    ['an open invoice with a balance and a checkout', open, true],
    ['a balance of 0', { ...open, balanceCents: 0 }, false],
    ['a negative balance', { ...open, balanceCents: -100 }, false],
    ['a balance that is not a safe integer', { ...open, balanceCents: 2 ** 53 }, false],
    ['a fractional balance', { ...open, balanceCents: 10.5 }, false],
    ['a void invoice', { ...open, status: 'void' }, false],
    ['a paid invoice', { ...open, status: 'paid' }, false],
    ['no checkout from the provider', { ...open, checkoutAvailable: false }, false],
  ])('%s → %s', (_name, invoice, payable) => {
    expect(canPayInvoice(invoice)).toBe(payable);
  });
});

describe('readInvoice', () => {
  it('needs an id and a whole version, and keeps unsafe amounts for the screens to show as a dash', () => {
    expect(readInvoice({ invoiceId: 'inv-1' })).toBeUndefined();
    expect(readInvoice({ invoiceId: 'inv-1', version: 1.5 })).toBeUndefined();
    expect(readInvoice({ invoiceId: '', version: 1 })).toBeUndefined();
    const read = readInvoice({ invoiceId: 'inv-1', version: 2, balanceCents: '12', work: {} });
    expect(read).toMatchObject({ invoiceId: 'inv-1', version: 2, refundedCents: 0 });
    expect(read?.balanceCents).toBeNaN();
    expect(read?.work).toBeUndefined();
    expect(read?.checkoutAvailable).toBe(false);
  });
});
