import { act, cleanup, fireEvent, screen, waitFor, within } from '@testing-library/react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { CHECKOUT_LINK_UNAVAILABLE } from '../../../core/business';
import { resources } from '../../../core/resources';
import { formatDate } from '../../../core/vocabulary';
import { json, type FakeHandler } from '../../../test/fake-service';
import { installFakeShell, refuse, removeFakeShell } from '../../../test/fake-shell';
import { NORTH, answersHome, connection, snapshot } from '../../../test/home-fixture';
import { TOKEN, elsewhere, renderApp, type RenderedApp } from '../../../test/render-app';
import {
  CHECKOUT_BLOCKED,
  CHECKOUT_CANCELED,
  CHECKOUT_OPENED,
  HOLD_READING,
  MISSING_TITLE,
  NOTHING_TO_PAY,
  PAY,
  PAYMENT_UNAVAILABLE,
} from './invoice-model';
import { InvoiceScreen } from './invoice-screen';

const INV = 'inv-1187';
const HOME = 'GET /client/home';
const INVOICES = `GET /client/t/${NORTH}/pages/invoices`;
const STAGED = `GET /client/t/${NORTH}/pages/staged_invoices`;
const REFRESH = `POST /client/t/${NORTH}/invoices/${INV}/refresh`;
const CHECKOUT = `POST /client/t/${NORTH}/invoices/${INV}/checkout`;
const CHECKOUT_URL = 'https://invoice.stripe.com/i/acct_1/test_1187';
const routes = [{ path: 'b/:tenantId/invoice/:invoiceId', element: <InvoiceScreen /> }];

type Fields = Record<string, unknown>;

const invoice = (overrides: Fields = {}) => ({
  tenantId: NORTH,
  businessName: 'North Build',
  invoiceId: INV,
  shareId: `share-${INV}`,
  version: 1,
  number: 'INV-1187',
  provider: 'stripe',
  currency: 'USD',
  totalCents: 18_900,
  paidCents: 0,
  refundedCents: 0,
  balanceCents: 18_900,
  dueDate: '2026-03-17',
  status: 'open',
  sharedAt: '2026-03-02T10:00:00.000Z',
  observedAt: new Date(Date.now() - 3_600_000).toISOString(),
  checkoutAvailable: true,
  work: { title: 'Furnace replacement', estimateNumber: 'EST-2041' },
  ...overrides,
});

const page = (items: unknown[]) => () => json(200, { items, nextCursor: null, revision: 1 });
const checkoutAnswer = (overrides: Fields = {}) =>
  json(200, {
    invoiceId: INV,
    observedAt: new Date().toISOString(),
    url: CHECKOUT_URL,
    ...overrides,
  });

function open(
  answers: Record<string, FakeHandler> = {},
  options: { connection?: Fields; desktop?: boolean; id?: string } = {},
): RenderedApp {
  return renderApp(
    `/b/${NORTH}/invoice/${options.id ?? INV}`,
    {
      [HOME]: answersHome(snapshot({ connections: [connection(options.connection ?? {})] })),
      [INVOICES]: page([invoice()]),
      [REFRESH]: () => json(200, {}),
      ...answers,
    },
    { routes, desktop: options.desktop ?? false },
  );
}

/** A browser window as window.open hands it over, recording where it was sent. */
function fakeWindow() {
  const reserved = {
    closed: false,
    opener: {} as unknown,
    location: { href: 'about:blank' },
    close: vi.fn(() => {
      reserved.closed = true;
    }),
  };
  return reserved;
}

function deferred<T>() {
  let resolve: (value: T) => void = () => undefined;
  const promise = new Promise<T>((done) => {
    resolve = done;
  });
  return { promise, resolve };
}

/** The text of the header a heading sits in. */
const headerText = (heading: HTMLElement): string => heading.closest('header')?.textContent ?? '';

const payButton = () => screen.findByRole('button', { name: PAY });

afterEach(() => {
  cleanup();
  removeFakeShell();
  vi.restoreAllMocks();
});

describe('The invoice screen', () => {
  it('shows the invoice, its balance, what paying does and the ledger (narrow layout)', async () => {
    open();
    const heading = await screen.findByRole('heading', {
      level: 1,
      name: 'Invoice INV-1187 · Stripe',
    });
    // The narrow layout names the business first, then the invoice with its provider.
    expect(headerText(heading)).toContain(
      'North BuildInvoice INV-1187 · StripeFor Furnace replacement · estimate EST-2041',
    );
    expect(screen.getByText('Payment due')).toBeTruthy();
    expect(screen.getByRole('heading', { name: 'Balance due' })).toBeTruthy();
    expect(screen.getAllByText('$189.00').length).toBeGreaterThan(0);
    expect(screen.getByText(`Due ${formatDate('2026-03-17')}`)).toBeTruthy();
    const pay = await payButton();
    await waitFor(() => {
      expect((pay as HTMLButtonElement).disabled).toBe(false);
    });
    expect(pay.getAttribute('aria-describedby')).toBeTruthy();
    const hint = document.getElementById(pay.getAttribute('aria-describedby') ?? '');
    expect(hint?.textContent).toBe("Opens Stripe's secure checkout.");
    const ledger = screen.getByRole('region', { name: 'Payments on this invoice' });
    expect(within(ledger).getByText('Invoice total')).toBeTruthy();
    expect(within(ledger).getByText('Paid, with credits applied')).toBeTruthy();
    expect(within(ledger).queryByText('Refunded')).toBeNull();
    expect(within(ledger).getByText(/^Payment status checked /)).toBeTruthy();
    expect(within(ledger).getByRole('button', { name: 'Message the business' })).toBeTruthy();
  });

  it('puts the invoice heading first in the desktop layout, the business and provider under it', async () => {
    open({}, { desktop: true });
    const heading = await screen.findByRole('heading', { level: 1, name: 'Invoice INV-1187' });
    expect(headerText(heading)).toContain('Invoice INV-1187North Build · Stripe');
  });

  it.each([
    [
      'an open invoice with nothing left to pay',
      { balanceCents: 0, paidCents: 18_900 },
      'No balance due',
      NOTHING_TO_PAY,
    ],
    [
      'a paid invoice',
      { status: 'paid', balanceCents: 0, paidCents: 18_900 },
      'Paid',
      NOTHING_TO_PAY,
    ],
    [
      'an invoice without checkout',
      { checkoutAvailable: false },
      'Payment due',
      PAYMENT_UNAVAILABLE,
    ],
    ['a void invoice', { status: 'void' }, 'Void', PAYMENT_UNAVAILABLE],
  ])('offers no payment for %s', async (_name, fields, words, text) => {
    open({ [INVOICES]: page([invoice(fields)]) });
    await screen.findByText(text);
    expect(screen.getByText(words)).toBeTruthy();
    expect(screen.queryByRole('button', { name: PAY })).toBeNull();
  });

  it('says when the invoice is not in the list, and is not available without Payments or Invoices', async () => {
    open({ [INVOICES]: page([]) });
    await screen.findByRole('heading', { name: MISSING_TITLE });
    cleanup();
    open({}, { connection: { blocks: ['payment', 'message'], scopes: ['messages'] } });
    await screen.findByRole('heading', { name: "This isn't available to you" });
  });
});

describe('Staged invoices', () => {
  const staged = invoice({ invoiceId: 'sinv-1190', number: 'INV-1190', basis: 'deposit' });

  it('opens a staged invoice from the staged list when Payments does not hold it', async () => {
    const app = open(
      { [INVOICES]: page([]), [STAGED]: page([staged]) },
      {
        id: 'sinv-1190',
        connection: {
          scopes: ['decisions', 'invoices'],
          blocks: ['payment', 'staged_invoices'],
        },
      },
    );
    await screen.findByRole('heading', { level: 1, name: 'Invoice INV-1190 · Stripe' });
    expect(app.requestsTo(STAGED)[0]?.url).toContain('id=sinv-1190');
    expect(app.requestsTo(STAGED)[0]?.url).toContain('limit=1');
    // Back leads to Payments, which this business shows.
    fireEvent.click(screen.getByRole('button', { name: 'Back to North Build' }));
    await waitFor(() => {
      expect(elsewhere()).toBe(`/b/${NORTH}?s=payment`);
    });
  });

  it('reads only the staged list for a business that shows Invoices without Payments', async () => {
    const app = open(
      { [STAGED]: page([staged]) },
      { id: 'sinv-1190', connection: { scopes: ['invoices'], blocks: ['staged_invoices'] } },
    );
    await screen.findByRole('heading', { level: 1, name: 'Invoice INV-1190 · Stripe' });
    expect(app.requestsTo(INVOICES)).toHaveLength(0);
    fireEvent.click(screen.getByRole('button', { name: 'Back to North Build' }));
    await waitFor(() => {
      expect(elsewhere()).toBe(`/b/${NORTH}?s=staged_invoices`);
    });
  });
});

describe('Payment status', () => {
  it('refreshes the status when the window regains focus or becomes visible again', async () => {
    const app = open();
    await payButton();
    await waitFor(() => {
      expect(app.requestsTo(INVOICES)).toHaveLength(1);
    });
    act(() => {
      window.dispatchEvent(new Event('focus'));
    });
    await waitFor(() => {
      expect(app.requestsTo(REFRESH)).toHaveLength(1);
      expect(app.requestsTo(INVOICES)).toHaveLength(2);
    });
    expect(app.requestsTo(REFRESH)[0]?.json).toEqual({ expectedVersion: 1 });
    await waitFor(() => {
      expect(screen.queryByText(HOLD_READING)).toBeNull();
    });
    act(() => {
      document.dispatchEvent(new Event('visibilitychange'));
    });
    await waitFor(() => {
      expect(app.requestsTo(REFRESH)).toHaveLength(2);
    });
  });

  it('drops the cached invoice when the refresh is refused, and reads it again', async () => {
    const app = open();
    await payButton();
    app.answer(REFRESH, () => json(404, { code: 'NOT_FOUND', message: 'Not found.' }));
    app.answer(INVOICES, page([]));
    fireEvent.click(screen.getByRole('button', { name: 'Refresh payment status' }));
    await screen.findByRole('heading', { name: MISSING_TITLE });
    expect(resources.get(`invoices:${TOKEN}:${NORTH}:${INV}`)?.value).toEqual({
      invoice: undefined,
    });
  });
});

describe('Checkout in a browser', () => {
  it('reserves a window without an opener and points it at the checked address', async () => {
    const reserved = fakeWindow();
    const opener = vi.spyOn(window, 'open').mockReturnValue(reserved as unknown as Window);
    const app = open({ [CHECKOUT]: () => checkoutAnswer() });
    const pay = await payButton();
    await waitFor(() => {
      expect((pay as HTMLButtonElement).disabled).toBe(false);
    });
    fireEvent.click(pay);
    await screen.findByText(CHECKOUT_OPENED, { exact: false });
    expect(opener).toHaveBeenCalledWith('', '_blank');
    expect(reserved.opener).toBeNull();
    expect(reserved.location.href).toBe(CHECKOUT_URL);
    expect(reserved.close).not.toHaveBeenCalled();
    expect(app.requestsTo(CHECKOUT)[0]?.json).toEqual({ expectedVersion: 1 });
    // Opening checkout refreshes the status.
    await waitFor(() => {
      expect(app.requestsTo(REFRESH)).toHaveLength(1);
    });
  });

  it('says when the browser blocked the window, and asks the service for nothing', async () => {
    vi.spyOn(window, 'open').mockReturnValue(null);
    const app = open({ [CHECKOUT]: () => checkoutAnswer() });
    const pay = await payButton();
    await waitFor(() => {
      expect((pay as HTMLButtonElement).disabled).toBe(false);
    });
    fireEvent.click(pay);
    await screen.findByText(CHECKOUT_BLOCKED);
    expect(app.requestsTo(CHECKOUT)).toHaveLength(0);
  });

  it('closes the reserved window and never opens an answer for another host', async () => {
    const reserved = fakeWindow();
    vi.spyOn(window, 'open').mockReturnValue(reserved as unknown as Window);
    open({ [CHECKOUT]: () => checkoutAnswer({ url: 'https://checkout.stripe.com/i/x' }) });
    const pay = await payButton();
    await waitFor(() => {
      expect((pay as HTMLButtonElement).disabled).toBe(false);
    });
    fireEvent.click(pay);
    await screen.findByText(CHECKOUT_LINK_UNAVAILABLE);
    expect(reserved.close).toHaveBeenCalled();
    expect(reserved.location.href).toBe('about:blank');
  });

  it('never opens a checkout answer that arrives after a refresh changed the invoice', async () => {
    const reserved = fakeWindow();
    vi.spyOn(window, 'open').mockReturnValue(reserved as unknown as Window);
    const late = deferred<Response>();
    const app = open({ [CHECKOUT]: () => late.promise });
    const pay = await payButton();
    await waitFor(() => {
      expect((pay as HTMLButtonElement).disabled).toBe(false);
    });
    fireEvent.click(pay);
    await waitFor(() => {
      expect(app.requestsTo(CHECKOUT)).toHaveLength(1);
    });

    // While the answer is on its way, coming back to the window reads version 2.
    app.answer(INVOICES, page([invoice({ version: 2, paidCents: 5_000, balanceCents: 13_900 })]));
    act(() => {
      window.dispatchEvent(new Event('focus'));
    });
    await screen.findByText('Partially settled');

    late.resolve(checkoutAnswer());
    await waitFor(() => {
      expect(reserved.close).toHaveBeenCalled();
    });
    expect(reserved.location.href).toBe('about:blank');
    expect(screen.queryByText(CHECKOUT_OPENED, { exact: false })).toBeNull();
  });
});

describe('Checkout in the desktop program', () => {
  it('opens the checked address through the outside-address command, reserving no window', async () => {
    const shell = installFakeShell({ client_open_url: () => true });
    const opener = vi.spyOn(window, 'open');
    open({ [CHECKOUT]: () => checkoutAnswer({ url: 'https://invoice.stripe.com:443/i/x' }) });
    const pay = await payButton();
    await waitFor(() => {
      expect((pay as HTMLButtonElement).disabled).toBe(false);
    });
    fireEvent.click(pay);
    await screen.findByText(CHECKOUT_OPENED, { exact: false });
    expect(opener).not.toHaveBeenCalled();
    expect(shell.calls.filter((call) => call.command === 'client_open_url')).toEqual([
      { command: 'client_open_url', args: { url: 'https://invoice.stripe.com/i/x' } },
    ]);
  });

  it.each([
    ['the user declines to open the site', () => false, CHECKOUT_CANCELED],
    [
      'the shell cannot open the browser',
      () => refuse('Could not open your browser.'),
      'Could not open your browser.',
    ],
  ])('says so when %s', async (_name, handler, message) => {
    installFakeShell({ client_open_url: handler });
    open({ [CHECKOUT]: () => checkoutAnswer() });
    const pay = await payButton();
    await waitFor(() => {
      expect((pay as HTMLButtonElement).disabled).toBe(false);
    });
    fireEvent.click(pay);
    await screen.findByText(message);
    expect(screen.queryByText(CHECKOUT_OPENED, { exact: false })).toBeNull();
  });
});
