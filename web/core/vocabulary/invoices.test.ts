import { describe, expect, it } from 'vitest';
import { invoiceAmount, invoiceProviderName, invoiceStatus } from './invoices';

describe('invoiceStatus', () => {
  it.each([
    ['paid', 0, 18_900, 'Paid'],
    ['void', 18_900, 0, 'Void'],
    ['uncollectible', 18_900, 0, 'Payment unavailable'],
    // A settled provider state wins over what the amounts say.
    ['paid', 500, 0, 'Paid'],
    ['open', 0, 0, 'No balance due'],
    ['open', 0, 18_900, 'No balance due'],
    ['open', 9_000, 9_900, 'Partially settled'],
    ['open', 18_900, 0, 'Payment due'],
    ['open', 18_900, Number.NaN, 'Payment due'],
    ['draft', 18_900, 0, 'Payment due'],
  ])('status %s, balance %d, paid %d reads "%s"', (status, balanceCents, paidCents, words) => {
    expect(invoiceStatus({ status, balanceCents, paidCents })).toBe(words);
  });
});

describe('invoice words', () => {
  it('names the two providers and no other', () => {
    expect(invoiceProviderName('stripe')).toBe('Stripe');
    expect(invoiceProviderName('quickbooks_online')).toBe('QuickBooks');
    expect(invoiceProviderName('toString')).toBeUndefined();
    expect(invoiceProviderName('')).toBeUndefined();
  });

  it('shows an amount that is not a safe whole number of cents as a dash', () => {
    expect(invoiceAmount(18_900, 'USD')).toBe('$189.00');
    expect(invoiceAmount(18_900, '')).toBe('$189.00');
    expect(invoiceAmount(Number.NaN, 'USD')).toBe('—');
    expect(invoiceAmount(12.5, 'USD')).toBe('—');
    expect(invoiceAmount(2 ** 53, 'USD')).toBe('—');
  });
});
