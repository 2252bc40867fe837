// The client's own HTTP API object, so that the tests read the service's
// answers through the same checks the app makes. Its modules read two
// constants that the web build defines; they are set here first.

Object.assign(globalThis, {
  __KILU_BUILD_SETTINGS__: {
    appId: 'com.kilu.rezurod',
    apiBase: 'http://127.0.0.1:3001/v1',
    appWebHost: 'app.kilu.test',
    clientsWebHost: 'clients.kilu.test',
    updaterEndpoint: '',
    updaterPublicKey: '',
    environment: 'test',
    cellOrigins: '',
    invoiceCheckoutHosts: { stripe: 'invoice.stripe.com', quickbooks_online: 'connect.intuit.com' },
  },
  __KILU_BUILD_STAMP__: { platformTag: 'test', sourceRevision: null },
});

const { createHttpApi } = await import('../../web/core/api/http-api');
export { createHttpApi };
