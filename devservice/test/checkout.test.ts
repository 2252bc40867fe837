import assert from 'node:assert/strict';
import { mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { describe, test } from 'node:test';
import { PREVIEW_TENANTS } from '../../web/core/preview';
import { DEFAULT_CHECKOUT_HOSTS, checkoutHostsOf, readCheckoutHosts } from '../src/checkout';
import { createHttpApi } from './client';
import { DANA, HARBOR, assertRefused, call, signIn, startTestService } from './helpers';

const BUILDER = PREVIEW_TENANTS.builder;

describe('invoice checkout', () => {
  test("answers a new link on the provider's hosted-invoice host, with the provider's path", async (t) => {
    const service = await startTestService(t);
    const api = createHttpApi({ baseUrl: service.url, token: await signIn(service, DANA) });
    const cases = [
      [HARBOR, 'inv-hp-1187', /^https:\/\/invoice\.stripe\.com\/i\/[A-Za-z0-9_-]{32}$/],
      [HARBOR, 'sinv-hp-1190', /^https:\/\/invoice\.stripe\.com\/i\/[A-Za-z0-9_-]{32}$/],
      [
        BUILDER,
        'inv-nb-5521',
        /^https:\/\/connect\.intuit\.com\/portal\/app\/CommerceNetwork\/view\/[A-Za-z0-9_-]{32}$/,
      ],
    ] as const;
    for (const [tenantId, invoiceId, shape] of cases) {
      const before = Date.now();
      const checkout = await api.invoiceCheckout(tenantId, invoiceId, 1);
      assert.equal(checkout.invoiceId, invoiceId);
      assert.match(checkout.url, shape);
      const observed = Date.parse(checkout.observedAt);
      assert.ok(observed >= before - 1000 && observed <= Date.now(), checkout.observedAt);
      const again = await api.invoiceCheckout(tenantId, invoiceId, 1);
      assert.notEqual(again.url, checkout.url);
    }
  });

  test('uses the hosts it is given, and refuses a paid invoice or a stale version', async (t) => {
    const service = await startTestService(t, {
      checkoutHosts: { stripe: 'pay.example.test', quickbooks_online: 'books.example.test' },
    });
    const token = await signIn(service, DANA);
    const api = createHttpApi({ baseUrl: service.url, token });
    assert.match(
      (await api.invoiceCheckout(HARBOR, 'inv-hp-1187', 1)).url,
      /^https:\/\/pay\.example\.test\/i\//,
    );
    assert.match(
      (await api.invoiceCheckout(BUILDER, 'inv-nb-5521', 1)).url,
      /^https:\/\/books\.example\.test\/portal\/app\/CommerceNetwork\//,
    );
    const path = (invoiceId: string) => `/client/t/${HARBOR}/invoices/${invoiceId}/checkout`;
    assertRefused(
      await call(service.url, path('inv-hp-1162'), { token, json: { expectedVersion: 1 } }),
      422,
      'PAYMENT_UNAVAILABLE',
    );
    assertRefused(
      await call(service.url, path('inv-hp-1187'), { token, json: { expectedVersion: 2 } }),
      409,
      'VERSION_CONFLICT',
    );
  });
});

describe('checkout hosts from the build settings', () => {
  test('are the defaults without the key, the named hosts with it, and refused when malformed', () => {
    assert.deepEqual(checkoutHostsOf({ appId: 'x' }), DEFAULT_CHECKOUT_HOSTS);
    const named = { stripe: 'invoice.stripe.test', quickbooks_online: 'qbo.example.test' };
    assert.deepEqual(checkoutHostsOf({ invoiceCheckoutHosts: named }), named);
    const malformed = [
      'invoice.stripe.com',
      { stripe: 'invoice.stripe.com' },
      { stripe: 'https://invoice.stripe.com', quickbooks_online: 'connect.intuit.com' },
      { stripe: 'invoice.stripe.com', quickbooks_online: 'connect.intuit.com:8443' },
      { stripe: 'localhost', quickbooks_online: 'connect.intuit.com' },
    ];
    for (const invoiceCheckoutHosts of malformed)
      assert.throws(() => checkoutHostsOf({ invoiceCheckoutHosts }), /invoiceCheckoutHosts/);
  });

  test("are read from the repository's file, which the service starts with", (t) => {
    const folder = mkdtempSync(join(tmpdir(), 'devservice-settings-'));
    t.after(() => {
      rmSync(folder, { recursive: true, force: true });
    });
    const file = join(folder, 'build-settings.json');
    const hosts = { stripe: 'a.example.test', quickbooks_online: 'b.example.test' };
    writeFileSync(file, JSON.stringify({ appId: 'x', invoiceCheckoutHosts: hosts }));
    assert.deepEqual(readCheckoutHosts(file), hosts);
    // The repository's own settings are readable and give valid hosts.
    const own = readCheckoutHosts();
    assert.equal(typeof own.stripe, 'string');
    assert.equal(typeof own.quickbooks_online, 'string');
  });
});
