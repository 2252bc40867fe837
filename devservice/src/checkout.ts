// Hosted checkout links of the sample invoices. The service makes up a link
// on the billing provider's hosted-invoice host, with the path each provider
// uses, so that the client's checks of a checkout answer run as they would
// against a live service. The hosts come from the repository's build
// settings (`invoiceCheckoutHosts`), the same values the web build checks
// links against.

import { randomBytes } from 'node:crypto';
import { readFileSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';

export type CheckoutProvider = 'stripe' | 'quickbooks_online';

export type CheckoutHosts = Readonly<Record<CheckoutProvider, string>>;

/** The hosts used when the build settings name none. */
export const DEFAULT_CHECKOUT_HOSTS: CheckoutHosts = Object.freeze({
  stripe: 'invoice.stripe.com',
  quickbooks_online: 'connect.intuit.com',
});

export const BUILD_SETTINGS_PATH = join(
  dirname(fileURLToPath(import.meta.url)),
  '../../build-settings.json',
);

const HOST =
  /^(?=.{1,253}$)[a-z0-9](?:[a-z0-9-]{0,61}[a-z0-9])?(?:\.[a-z0-9](?:[a-z0-9-]{0,61}[a-z0-9])?)+$/;

/**
 * The checkout hosts of parsed build settings: the defaults without `invoiceCheckoutHosts`,
 * otherwise its two host names, which must be plain lower-case host names.
 */
export function checkoutHostsOf(settings: unknown): CheckoutHosts {
  const given =
    typeof settings === 'object' && settings !== null
      ? (settings as { invoiceCheckoutHosts?: unknown }).invoiceCheckoutHosts
      : undefined;
  if (given === undefined) return DEFAULT_CHECKOUT_HOSTS;
  if (typeof given !== 'object' || given === null)
    throw new Error('build-settings.json: invoiceCheckoutHosts must be an object');
  const host = (provider: CheckoutProvider): string => {
    const value = (given as Record<string, unknown>)[provider];
    if (typeof value !== 'string' || !HOST.test(value))
      throw new Error(`build-settings.json: invoiceCheckoutHosts.${provider} must be a host name`);
    return value;
  };
  return { stripe: host('stripe'), quickbooks_online: host('quickbooks_online') };
}

/** The checkout hosts of the repository's build settings. */
export function readCheckoutHosts(path: string = BUILD_SETTINGS_PATH): CheckoutHosts {
  return checkoutHostsOf(JSON.parse(readFileSync(path, 'utf8')) as unknown);
}

/** A new hosted checkout link for an invoice of the provider. */
export function checkoutUrl(hosts: CheckoutHosts, provider: CheckoutProvider): string {
  const id = randomBytes(24).toString('base64url');
  return provider === 'stripe'
    ? `https://${hosts.stripe}/i/${id}`
    : `https://${hosts.quickbooks_online}/portal/app/CommerceNetwork/view/${id}`;
}
