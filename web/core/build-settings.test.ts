import { resolve } from 'node:path';
import { describe, expect, it } from 'vitest';
import { buildSettingsPath, loadBuildSettings } from '../tooling/build-settings-file';
import { BuildSettingsError, buildSettings, validateBuildSettings } from './build-settings';

const valid = {
  appId: 'com.kilu.rezurod',
  apiBase: 'http://127.0.0.1:3001/v1',
  appWebHost: 'app.kilu.test',
  clientsWebHost: 'clients.kilu.test',
  updaterEndpoint: 'https://downloads.kilu.test/rezurod-updates',
  updaterPublicKey: '',
  environment: 'development',
  cellOrigins: '',
  invoiceCheckoutHosts: { stripe: 'invoice.stripe.com', quickbooks_online: 'connect.intuit.com' },
};
const hosts = valid.invoiceCheckoutHosts;

const production = {
  ...valid,
  apiBase: 'https://api.kilu.example/v1',
  environment: 'production',
};

describe('validateBuildSettings', () => {
  it.each([
    ['the repository defaults', valid],
    ['an https API on a named host', { ...valid, apiBase: 'https://api.kilu.test/v1' }],
    ['an API under a path prefix', { ...valid, apiBase: 'https://kilu.test/api/v1' }],
    ['a set updater key', { ...valid, updaterPublicKey: 'dW50cnVzdGVkIGNvbW1lbnQ=' }],
    ['extra string members from the native side', { ...valid, nativeOnly: 'x' }],
    [
      'the host lists of the native side',
      { ...valid, serviceHosts: ['kilu.test', 'www.kilu.test'] },
    ],
    ['a production build on HTTPS', production],
    [
      'production cell origins that include the API origin',
      { ...production, cellOrigins: '["https://api.kilu.example","https://eu.kilu.example:443"]' },
    ],
    [
      'other checkout hosts',
      {
        ...valid,
        invoiceCheckoutHosts: { stripe: 'pay.kilu.test', quickbooks_online: 'q.b.test' },
      },
    ],
  ])('accepts %s', (_name, input) => {
    const result = validateBuildSettings(input);
    expect(result.apiBase).toBe(input.apiBase);
    expect(result.invoiceCheckoutHosts).toEqual(input.invoiceCheckoutHosts);
    expect(Object.isFrozen(result.invoiceCheckoutHosts)).toBe(true);
    expect(result.updaterPublicKey).toBe(input.updaterPublicKey);
    expect(Object.isFrozen(result)).toBe(true);
  });

  it.each([
    ['null', null, /expected a JSON object/],
    ['an array', [valid], /expected a JSON object/],
    ['a string', JSON.stringify(valid), /expected a JSON object/],
    ['a missing member', { ...valid, appWebHost: undefined }, /appWebHost must be a string/],
    [
      'an absent member',
      Object.fromEntries(Object.entries(valid).filter(([key]) => key !== 'updaterEndpoint')),
      /updaterEndpoint is missing/,
    ],
    ['a number member', { ...valid, appId: 42 }, /appId must be a string/],
    ['a non-string extra member', { ...valid, port: 3001 }, /port must be a string/],
    [
      'a list where the web app needs a string',
      { ...valid, appWebHost: ['a.test'] },
      /appWebHost must be a string/,
    ],
    [
      'a list with a non-string in it',
      { ...valid, serviceHosts: ['a.test', 7] },
      /serviceHosts must be a string/,
    ],
    ['an empty appId', { ...valid, appId: '' }, /appId must not be empty/],
    ['a blank host', { ...valid, clientsWebHost: '  ' }, /clientsWebHost must not be empty/],
    ['an apiBase that is not a URL', { ...valid, apiBase: '127.0.0.1:3001/v1' }, /not a URL/],
    ['a relative apiBase', { ...valid, apiBase: '/v1' }, /not a URL/],
    ['a non-http apiBase', { ...valid, apiBase: 'ftp://127.0.0.1/v1' }, /http or https/],
    ['an apiBase without /v1', { ...valid, apiBase: 'http://127.0.0.1:3001' }, /end with \/v1/],
    ['an apiBase with a trailing slash', { ...valid, apiBase: 'http://h/v1/' }, /end with \/v1/],
    ['an apiBase on another version', { ...valid, apiBase: 'http://h/v2' }, /end with \/v1/],
    ['an apiBase ending /v1 in its query', { ...valid, apiBase: 'http://h/?p=/v1' }, /\/v1/],
    ['an apiBase ending /v1 in its fragment', { ...valid, apiBase: 'http://h/#/v1' }, /\/v1/],
    ['an unknown environment', { ...valid, environment: 'staging' }, /environment "staging"/],
    ['no environment', { ...valid, environment: '' }, /environment must not be empty/],
    [
      'a production build on the loopback API',
      { ...valid, environment: 'production' },
      /non-loopback HTTPS API URL/,
    ],
    [
      'a production build on plain HTTP',
      { ...production, apiBase: 'http://api.kilu.example/v1' },
      /non-loopback HTTPS API URL/,
    ],
    ['cell origins that are not JSON', { ...production, cellOrigins: 'https://a.b' }, /JSON array/],
    ['cell origins as an object', { ...production, cellOrigins: '{"a":1}' }, /JSON array/],
    [
      'cell origins without the API origin',
      { ...production, cellOrigins: '["https://eu.kilu.example"]' },
      /among them the origin of apiBase/,
    ],
    [
      'a plain-HTTP cell origin',
      { ...production, cellOrigins: '["https://api.kilu.example","http://eu.kilu.example"]' },
      /HTTPS origins/,
    ],
    [
      'no checkout hosts',
      Object.fromEntries(Object.entries(valid).filter(([key]) => key !== 'invoiceCheckoutHosts')),
      /invoiceCheckoutHosts is missing/,
    ],
    [
      'checkout hosts as a string',
      { ...valid, invoiceCheckoutHosts: 'invoice.stripe.com' },
      /invoiceCheckoutHosts must name the host of stripe and quickbooks_online/,
    ],
    [
      'checkout hosts as a list',
      { ...valid, invoiceCheckoutHosts: ['invoice.stripe.com', 'connect.intuit.com'] },
      /invoiceCheckoutHosts must name/,
    ],
    [
      'checkout hosts without a provider',
      { ...valid, invoiceCheckoutHosts: { stripe: hosts.stripe } },
      /invoiceCheckoutHosts must name/,
    ],
    [
      'checkout hosts of an unknown provider',
      { ...valid, invoiceCheckoutHosts: { ...hosts, paypal: 'www.paypal.com' } },
      /invoiceCheckoutHosts must name/,
    ],
    ...(
      [
        ['an empty', ''],
        ['a URL as', 'https://invoice.stripe.com'],
        ['a port on a', 'invoice.stripe.com:443'],
        ['a path on a', 'invoice.stripe.com/i'],
        ['an upper-case', 'Invoice.Stripe.com'],
        ['a single-label', 'localhost'],
        ['a number as a', 7],
      ] as const
    ).map(([what, host]): [string, unknown, RegExp] => [
      `${what} checkout host`,
      { ...valid, invoiceCheckoutHosts: { ...hosts, quickbooks_online: host } },
      /invoiceCheckoutHosts.quickbooks_online .* is not a lower-case host name/,
    ]),
  ])('rejects %s', (_name, input, message) => {
    expect(() => validateBuildSettings(input)).toThrow(BuildSettingsError);
    expect(() => validateBuildSettings(input)).toThrow(message);
  });

  it('keeps only the members the app knows', () => {
    expect(Object.keys(validateBuildSettings({ ...valid, nativeOnly: 'x' })).sort()).toEqual(
      Object.keys(valid).sort(),
    );
  });
});

describe('buildSettings', () => {
  it('holds the settings file the bundle was built with, frozen', () => {
    const webDir = resolve(import.meta.dirname, '..');
    expect(buildSettings).toEqual(loadBuildSettings(buildSettingsPath(webDir)));
    expect(Object.isFrozen(buildSettings)).toBe(true);
  });
});
