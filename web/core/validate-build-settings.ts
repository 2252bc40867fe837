// Pure validation of the shared build settings (the repository's
// build-settings.json). Kept free of browser and build-time globals so the
// Vite config can run it too and refuse to build with a broken file.

import { rezurodCellOrigins } from './api/cells';
import { BUILD_ENVIRONMENTS, resolveApiBase, type BuildEnvironment } from './api/resolve-api-base';

export interface BuildSettings {
  /** Reverse-DNS application id shared with the desktop shell. */
  readonly appId: string;
  /** Base URL of the HTTP API, e.g. `http://127.0.0.1:3001/v1`. */
  readonly apiBase: string;
  /** Host name the app's own pages are served under. */
  readonly appWebHost: string;
  /** Host name the clients' pages are served under. */
  readonly clientsWebHost: string;
  /** Where the desktop updater looks for releases. */
  readonly updaterEndpoint: string;
  /** Public key the updater checks releases against; may be empty in development. */
  readonly updaterPublicKey: string;
  /** What the build is for; a production build refuses a loopback or plain-HTTP API. */
  readonly environment: BuildEnvironment;
  /**
   * The origins the service's cells may live at, as JSON array text; empty
   * means the origin of `apiBase` alone.
   */
  readonly cellOrigins: string;
  /** The host of each billing provider's hosted invoice pages, where checkout may lead. */
  readonly invoiceCheckoutHosts: InvoiceCheckoutHosts;
}

/** The billing providers whose hosted checkout the invoice screen opens. */
export const INVOICE_PROVIDERS = ['stripe', 'quickbooks_online'] as const;
export type InvoiceProvider = (typeof INVOICE_PROVIDERS)[number];
export type InvoiceCheckoutHosts = Readonly<Record<InvoiceProvider, string>>;

/** A lower-case DNS name of at least two labels, as the native build checks its host lists. */
const HOST_NAME = /^[a-z0-9]([a-z0-9-]*[a-z0-9])?(\.[a-z0-9]([a-z0-9-]*[a-z0-9])?)+$/;

const REQUIRED_NON_EMPTY = [
  'appId',
  'apiBase',
  'appWebHost',
  'clientsWebHost',
  'environment',
] as const;
const ALLOWED_EMPTY = ['updaterEndpoint', 'updaterPublicKey', 'cellOrigins'] as const;

export class BuildSettingsError extends Error {
  constructor(message: string) {
    super(`Invalid build settings: ${message}`);
    this.name = 'BuildSettingsError';
  }
}

function checkApiBase(value: string): void {
  let url: URL;
  try {
    url = new URL(value);
  } catch {
    throw new BuildSettingsError(`apiBase ${JSON.stringify(value)} is not a URL`);
  }
  if (url.protocol !== 'http:' && url.protocol !== 'https:') {
    throw new BuildSettingsError(`apiBase ${JSON.stringify(value)} must use http or https`);
  }
  if (url.search !== '' || url.hash !== '' || !value.endsWith('/v1')) {
    throw new BuildSettingsError(`apiBase ${JSON.stringify(value)} must end with /v1`);
  }
}

/**
 * The page applies these rules when it loads; checking them here as well
 * keeps a build that could never start from being made at all.
 */
function checkForEnvironment(
  apiBase: string,
  cellOrigins: string,
  environment: BuildEnvironment,
): void {
  try {
    resolveApiBase(apiBase, environment);
  } catch (error) {
    throw new BuildSettingsError((error as Error).message);
  }
  if (cellOrigins.trim() === '') return;
  let listed: unknown;
  try {
    listed = JSON.parse(cellOrigins);
  } catch {
    throw new BuildSettingsError('cellOrigins must be a JSON array of origins');
  }
  if (!Array.isArray(listed) || !listed.every((entry) => typeof entry === 'string')) {
    throw new BuildSettingsError('cellOrigins must be a JSON array of origins');
  }
  try {
    rezurodCellOrigins(new URL(apiBase).origin, cellOrigins);
  } catch {
    throw new BuildSettingsError(
      'cellOrigins must list 1 to 32 HTTPS origins, among them the origin of apiBase',
    );
  }
}

function checkInvoiceCheckoutHosts(value: unknown): InvoiceCheckoutHosts {
  const shape = `invoiceCheckoutHosts must name the host of ${INVOICE_PROVIDERS.join(' and ')}`;
  if (typeof value !== 'object' || value === null || Array.isArray(value)) {
    throw new BuildSettingsError(shape);
  }
  const hosts = value as Record<string, unknown>;
  const keys = Object.keys(hosts).sort();
  if (keys.join(',') !== [...INVOICE_PROVIDERS].sort().join(',')) {
    throw new BuildSettingsError(shape);
  }
  for (const provider of INVOICE_PROVIDERS) {
    const host = hosts[provider];
    if (typeof host !== 'string' || !HOST_NAME.test(host)) {
      throw new BuildSettingsError(
        `invoiceCheckoutHosts.${provider} ${JSON.stringify(host)} is not a lower-case host name`,
      );
    }
  }
  return Object.freeze({
    stripe: hosts.stripe as string,
    quickbooks_online: hosts.quickbooks_online as string,
  });
}

/**
 * Checks a parsed build-settings value and returns a frozen copy holding only
 * the members the web app uses. Every member of the object must be a string,
 * except `invoiceCheckoutHosts` (one host per billing provider); the native
 * side may carry extra string members, and lists of strings as its host
 * lists, which are dropped here.
 */
export function validateBuildSettings(raw: unknown): BuildSettings {
  if (typeof raw !== 'object' || raw === null || Array.isArray(raw)) {
    throw new BuildSettingsError('expected a JSON object');
  }
  const record = raw as Record<string, unknown>;
  const webMembers: readonly string[] = [...REQUIRED_NON_EMPTY, ...ALLOWED_EMPTY];
  for (const [key, value] of Object.entries(record)) {
    if (key === 'invoiceCheckoutHosts') continue;
    // Members only the native side reads may also be lists of strings (its host lists).
    const nativeList =
      !webMembers.includes(key) &&
      Array.isArray(value) &&
      value.every((item) => typeof item === 'string');
    if (typeof value !== 'string' && !nativeList) {
      throw new BuildSettingsError(`${key} must be a string`);
    }
  }
  for (const key of [...REQUIRED_NON_EMPTY, ...ALLOWED_EMPTY]) {
    if (!(key in record)) {
      throw new BuildSettingsError(`${key} is missing`);
    }
  }
  if (!('invoiceCheckoutHosts' in record)) {
    throw new BuildSettingsError('invoiceCheckoutHosts is missing');
  }
  const pick = (key: Exclude<keyof BuildSettings, 'invoiceCheckoutHosts'>): string =>
    record[key] as string;
  for (const key of REQUIRED_NON_EMPTY) {
    if (pick(key).trim() === '') {
      throw new BuildSettingsError(`${key} must not be empty`);
    }
  }
  checkApiBase(pick('apiBase'));
  const environment = pick('environment');
  if (!(BUILD_ENVIRONMENTS as readonly string[]).includes(environment)) {
    throw new BuildSettingsError(
      `environment ${JSON.stringify(environment)} must be one of ${BUILD_ENVIRONMENTS.join(', ')}`,
    );
  }
  checkForEnvironment(pick('apiBase'), pick('cellOrigins'), environment as BuildEnvironment);
  const invoiceCheckoutHosts = checkInvoiceCheckoutHosts(record.invoiceCheckoutHosts);

  return Object.freeze({
    appId: pick('appId'),
    apiBase: pick('apiBase'),
    appWebHost: pick('appWebHost'),
    clientsWebHost: pick('clientsWebHost'),
    updaterEndpoint: pick('updaterEndpoint'),
    updaterPublicKey: pick('updaterPublicKey'),
    environment: environment as BuildEnvironment,
    cellOrigins: pick('cellOrigins'),
    invoiceCheckoutHosts,
  });
}
