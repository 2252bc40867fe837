// One invoice shared from the business's billing provider: its balance and
// payment status, a refresh of that status from the provider, and the
// provider's hosted checkout opened in the user's own browser. Nothing here
// works offline: paying always acts on the latest version of the invoice.

import {
  useCallback,
  useEffect,
  useId,
  useLayoutEffect,
  useRef,
  useState,
  type CSSProperties,
  type ReactNode,
} from 'react';
import { useNavigate, useParams } from 'react-router';
import { ApiError, type ClientApi } from '../../../core/api';
import {
  canPayInvoice,
  useBusinessScreen,
  validInvoiceCheckout,
  type BusinessConnection,
  type Invoice,
} from '../../../core/business';
import { BusinessIcon } from '../../../core/connect/business-icon';
import { isClientDesktop, openDesktopBrowser } from '../../../core/desktop';
import { useOffline, useResource, type ResourceState } from '../../../core/live';
import { resources } from '../../../core/resources';
import { ScreenFrame, cardStyle, isDesktopLayout, theme } from '../../../core/shell';
import {
  BusinessReadState,
  EmptyState,
  ErrorState,
  Loading,
  NotAvailableScreen,
  Notice,
  StaleNote,
  useNow,
} from '../../../core/ui';
import {
  businessPath,
  businessSectionPath,
  formatDate,
  hasBlock,
  invoiceAmount,
  invoicePath,
  invoiceProviderName,
  invoiceStatus,
  relativeTime,
} from '../../../core/vocabulary';
import {
  CHECKOUT_BLOCKED,
  CHECKOUT_CANCELED,
  CHECKOUT_NOT_PAYABLE,
  CHECKOUT_OFFLINE,
  CHECKOUT_OPENED,
  CHECKOUT_PREVIEW_DONE,
  CHECKOUT_WINDOW_CLOSED,
  MESSAGE_BUSINESS,
  MISSING_BODY,
  MISSING_TITLE,
  NOTHING_TO_PAY,
  OPENING,
  PAY,
  PAYMENT_UNAVAILABLE,
  PAY_PREVIEW,
  PAY_PREVIEW_HINT,
  PREVIEW_NOTE,
  REFRESH_HINT,
  REFRESH_OFFLINE,
  REFRESH_STATUS,
  invoiceAccess,
  invoiceKey,
  nothingToPay,
  payHint,
  payHold,
  readListedInvoice,
  type InvoiceAccess,
  type ListedInvoice,
} from './invoice-model';

/** Refusals after which the cached invoice is no longer this client's to show. */
const DROPPING_KINDS: ReadonlySet<string> = new Set(['unauthorized', 'forbidden', 'not_found']);

interface ScreenNotice {
  readonly tone: 'ok' | 'error';
  readonly text: string;
}

/** A failure shown as the error state, with what "Try again" does. */
interface Failure {
  readonly error: unknown;
  readonly retry: 'refresh' | 'checkout';
}

export function InvoiceScreen() {
  const { tenantId = '', invoiceId = '' } = useParams();
  const { session, api, home, connection, missing } = useBusinessScreen(
    tenantId,
    invoicePath(tenantId, invoiceId),
  );
  const token = session.session?.token ?? null;
  const access = connection === undefined ? null : invoiceAccess(connection);
  // The read follows the access the business gives now, without restarting for it.
  const accessRef = useRef<InvoiceAccess | null>(access);
  useLayoutEffect(() => {
    accessRef.current = access;
  });
  const key = token === null || access === null ? null : invoiceKey(token, tenantId, invoiceId);
  const read = useResource<ListedInvoice>(key, () =>
    readListedInvoice(api, tenantId, invoiceId, accessRef.current ?? ACCESS_NONE),
  );

  if (token === null) return null;
  if (missing || (connection !== undefined && access === null)) return <NotAvailableScreen />;
  if (connection === undefined || access === null) {
    return (
      <ScreenFrame title="Invoice" back={{ label: 'Business', path: businessPath(tenantId) }}>
        <BusinessReadState connected={false} home={home} />
      </ScreenFrame>
    );
  }
  return (
    <InvoiceView
      // A new business, invoice or session starts the screen afresh.
      key={JSON.stringify([token, tenantId, invoiceId])}
      api={api}
      token={token}
      tenantId={tenantId}
      invoiceId={invoiceId}
      connection={connection}
      access={access}
      home={home}
      read={read}
      preview={session.session?.mode === 'preview'}
    />
  );
}

const ACCESS_NONE: InvoiceAccess = { payments: false, staged: false };

interface ViewProps {
  readonly api: ClientApi;
  readonly token: string;
  readonly tenantId: string;
  readonly invoiceId: string;
  readonly connection: BusinessConnection;
  readonly access: InvoiceAccess;
  readonly home: ResourceState<unknown>;
  readonly read: ResourceState<ListedInvoice>;
  readonly preview: boolean;
}

function InvoiceView(props: ViewProps) {
  const { api, token, tenantId, invoiceId, connection, access, home, read, preview } = props;
  const navigate = useNavigate();
  const offline = useOffline();
  const desktopLayout = isDesktopLayout();
  const invoice = read.data?.invoice;

  const [refreshing, setRefreshing] = useState(false);
  const [checkingOut, setCheckingOut] = useState(false);
  const [failure, setFailure] = useState<Failure | null>(null);
  const [notice, setNotice] = useState<ScreenNotice | null>(null);
  const refreshingRef = useRef(false);
  const checkingOutRef = useRef(false);

  // What a checkout answer must still match when it arrives: the session, the business, the
  // grant and its capabilities, the invoice and its version. The cache generation is added
  // when the answer is checked, so that a drop of cached reads in between withholds it too.
  const scope = JSON.stringify([
    token,
    tenantId,
    connection.grantId,
    connection.capabilityVersion,
    invoiceId,
    invoice?.version ?? null,
  ]);
  const latest = useRef({ scope, offline, invoice, read, home, preview });
  useLayoutEffect(() => {
    latest.current = { scope, offline, invoice, read, home, preview };
  });
  useLayoutEffect(
    () => () => {
      // An answer that arrives after the screen is gone belongs to no screen.
      latest.current = { ...latest.current, scope: '' };
    },
    [],
  );
  const scopeNow = (): string => `${latest.current.scope}|${String(resources.generation)}`;

  /** Asks the provider for the invoice's status, then reads the invoice and the home again. */
  const refreshStatus = useCallback(async (): Promise<void> => {
    if (refreshingRef.current) return;
    const current = latest.current;
    if (current.offline) {
      setNotice({ tone: 'error', text: REFRESH_OFFLINE });
      return;
    }
    refreshingRef.current = true;
    setRefreshing(true);
    try {
      if (current.invoice !== undefined) {
        await api.refreshInvoice(tenantId, invoiceId, {
          expectedVersion: current.invoice.version,
        });
      }
      setFailure((shown) => (shown?.retry === 'refresh' ? null : shown));
    } catch (error) {
      setFailure({ error, retry: 'refresh' });
      if (error instanceof ApiError && DROPPING_KINDS.has(error.kind)) {
        const dropped = invoiceKey(token, tenantId, invoiceId);
        resources.drop((candidate) => candidate === dropped);
      }
    } finally {
      try {
        await Promise.all([current.read.refresh(), current.home.refresh()]);
      } finally {
        refreshingRef.current = false;
        setRefreshing(false);
      }
    }
  }, [api, token, tenantId, invoiceId]);

  // Coming back to the window (from the provider's checkout, say) checks the status again.
  useEffect(() => {
    const onFocus = (): void => {
      void refreshStatus();
    };
    const onVisibility = (): void => {
      if (document.visibilityState === 'visible') void refreshStatus();
    };
    window.addEventListener('focus', onFocus);
    document.addEventListener('visibilitychange', onVisibility);
    return () => {
      window.removeEventListener('focus', onFocus);
      document.removeEventListener('visibilitychange', onVisibility);
    };
  }, [refreshStatus]);

  const readFailed = read.error !== undefined || home.error !== undefined;
  const reading = read.loading || read.refreshing || home.loading || home.refreshing || refreshing;
  const hold = payHold({
    offline,
    readFailed,
    reading,
    checked: invoice !== undefined && home.data !== undefined,
  });

  const checkout = async (): Promise<void> => {
    if (checkingOutRef.current) return;
    const started = latest.current;
    const target = started.invoice;
    setNotice(null);
    if (started.offline) {
      setFailure({ error: new Error(CHECKOUT_OFFLINE), retry: 'checkout' });
      return;
    }
    if (target === undefined || !canPayInvoice(target)) {
      setFailure({ error: new Error(CHECKOUT_NOT_PAYABLE), retry: 'checkout' });
      return;
    }
    checkingOutRef.current = true;
    setCheckingOut(true);
    setFailure(null);
    const scopeAtStart = scopeNow();
    const inDesktop = isClientDesktop();
    // A browser only lets a page open a window while it handles the click, so the window is
    // reserved now and pointed at the checkout once the address has been checked. It is
    // opened without the "noopener" feature, which would make window.open answer null as if
    // it had been blocked, and cut off from this page by hand instead. The preview opens no
    // checkout at all, so it reserves nothing.
    let reserved: Window | null = null;
    const release = (): void => {
      if (reserved !== null && !reserved.closed) reserved.close();
    };
    try {
      if (!inDesktop && !started.preview) {
        reserved = window.open('', '_blank');
        if (reserved === null) throw new Error(CHECKOUT_BLOCKED);
        reserved.opener = null;
      }
      const answer = await api.invoiceCheckout(tenantId, invoiceId, target.version);
      if (scopeNow() !== scopeAtStart) {
        // The invoice, the access or the session changed while the answer was on its way:
        // it is for a screen that is no longer shown.
        release();
        return;
      }
      if (started.preview) {
        await refreshStatus();
        setNotice({ tone: 'ok', text: CHECKOUT_PREVIEW_DONE });
        return;
      }
      const checked = validInvoiceCheckout(answer, target, Date.now());
      if (!checked.ok) throw new Error(checked.message);
      if (inDesktop) {
        if (!(await openDesktopBrowser(checked.url))) throw new Error(CHECKOUT_CANCELED);
      } else {
        const opened = reserved;
        if (opened === null || opened.closed) throw new Error(CHECKOUT_WINDOW_CLOSED);
        opened.location.href = checked.url;
      }
      setNotice({ tone: 'ok', text: CHECKOUT_OPENED });
      void refreshStatus();
    } catch (error) {
      release();
      void refreshStatus();
      setFailure({ error, retry: 'checkout' });
    } finally {
      checkingOutRef.current = false;
      setCheckingOut(false);
    }
  };

  const retry = (): void => {
    if (failure?.retry === 'checkout' && hold === null) void checkout();
    else void refreshStatus();
  };

  const paymentsPath = businessSectionPath(
    tenantId,
    access.payments ? 'payment' : 'staged_invoices',
  );
  const title =
    invoice !== undefined && invoice.number !== '' ? `Invoice ${invoice.number}` : 'Invoice';

  let body: ReactNode;
  if (read.data === undefined) {
    body =
      read.error === undefined ? (
        <Loading label={OPENING} />
      ) : (
        <ErrorState error={read.error} onRetry={() => void refreshStatus()} />
      );
  } else if (invoice === undefined) {
    body = <EmptyState icon="▤" title={MISSING_TITLE} body={MISSING_BODY} />;
  } else {
    body = (
      <InvoiceRecord
        invoice={invoice}
        connection={connection}
        desktop={desktopLayout}
        preview={preview}
        hold={hold}
        busy={checkingOut}
        refreshing={refreshing}
        failure={failure}
        notice={notice}
        read={read}
        onPay={() => void checkout()}
        onRetry={retry}
        onRefresh={() => void refreshStatus()}
        {...(hasBlock(connection, 'message')
          ? {
              onMessage: () => {
                void navigate(businessSectionPath(tenantId, 'message'));
              },
            }
          : {})}
      />
    );
  }

  return (
    <ScreenFrame
      title={title}
      back={{ label: connection.businessName, path: paymentsPath, history: true }}
      onRefresh={() => void refreshStatus()}
      refreshing={refreshing}
      desktopRecord
      {...(desktopLayout
        ? {}
        : {
            headerRight: (
              <button type="button" disabled={refreshing} onClick={() => void refreshStatus()}>
                {refreshing ? 'Refreshing…' : 'Refresh'}
              </button>
            ),
          })}
    >
      {body}
      {invoice === undefined && notice !== null && (
        <Notice tone={notice.tone}>{notice.text}</Notice>
      )}
    </ScreenFrame>
  );
}

interface RecordProps {
  readonly invoice: Invoice;
  readonly connection: BusinessConnection;
  readonly desktop: boolean;
  readonly preview: boolean;
  readonly hold: string | null;
  readonly busy: boolean;
  readonly refreshing: boolean;
  readonly failure: Failure | null;
  readonly notice: ScreenNotice | null;
  readonly read: ResourceState<ListedInvoice>;
  readonly onPay: () => void;
  readonly onRetry: () => void;
  readonly onRefresh: () => void;
  readonly onMessage?: () => void;
}

function InvoiceRecord(props: RecordProps) {
  const { invoice, connection, desktop, preview, hold, busy, refreshing, failure, notice } = props;
  const hintId = useId();
  const holdId = useId();
  const provider = invoiceProviderName(invoice.provider);
  const withProvider = (text: string): string =>
    provider === undefined ? text : `${text} · ${provider}`;
  const invoiceTitle = invoice.number === '' ? 'Invoice' : `Invoice ${invoice.number}`;
  const payable = canPayInvoice(invoice);
  const money = (cents: number): string => invoiceAmount(cents, invoice.currency);
  const now = useNow();
  const observed = Date.parse(invoice.observedAt);
  // A status read after the clock last ticked reads as just checked, never as in the future.
  const checked = Number.isNaN(observed)
    ? 'recently'
    : relativeTime(invoice.observedAt, Math.max(now, observed));

  return (
    <div style={{ display: 'flex', flexDirection: 'column', gap: 16 }}>
      <StaleNote resource={props.read} />
      {failure !== null && <ErrorState error={failure.error} onRetry={props.onRetry} />}
      {notice !== null && <Notice tone={notice.tone}>{notice.text}</Notice>}

      <header style={{ display: 'flex', alignItems: 'center', gap: 12 }}>
        <BusinessIcon brand={connection} size={desktop ? 48 : 40} />
        <div style={{ display: 'flex', flexDirection: 'column', gap: 2, minWidth: 0 }}>
          {desktop ? (
            <>
              <h1 style={headingStyle}>{invoiceTitle}</h1>
              <span style={{ color: theme.muted }}>{withProvider(connection.businessName)}</span>
            </>
          ) : (
            <>
              <span style={{ color: theme.muted, fontWeight: 600 }}>{connection.businessName}</span>
              <h1 style={{ ...headingStyle, fontSize: 24 }}>{withProvider(invoiceTitle)}</h1>
            </>
          )}
          {invoice.work !== undefined && (
            <span style={{ color: theme.muted }}>
              {invoice.work.estimateNumber === ''
                ? `For ${invoice.work.title}`
                : `For ${invoice.work.title} · estimate ${invoice.work.estimateNumber}`}
            </span>
          )}
        </div>
      </header>

      <section aria-labelledby={`${hintId}-balance`} style={{ ...cardStyle, gap: 12 }}>
        <div style={{ display: 'flex', justifyContent: 'space-between', gap: 12 }}>
          <span style={statusStyle}>{invoiceStatus(invoice)}</span>
          <span style={{ color: theme.muted }}>
            {invoice.currency === '' ? 'USD' : invoice.currency}
          </span>
        </div>
        <h2 id={`${hintId}-balance`} style={{ margin: 0, fontSize: 14, color: theme.muted }}>
          Balance due
        </h2>
        <p style={amountStyle}>{money(invoice.balanceCents)}</p>
        <p style={{ margin: 0, color: theme.muted }}>
          {invoice.dueDate === '' ? 'No due date set' : `Due ${formatDate(invoice.dueDate)}`}
        </p>
        {payable ? (
          <div style={{ display: 'flex', flexDirection: 'column', gap: 6 }}>
            <button
              type="button"
              className="kl-button"
              style={{ justifyContent: 'center', alignSelf: desktop ? 'flex-start' : 'stretch' }}
              disabled={hold !== null || busy}
              aria-describedby={hold === null ? hintId : `${holdId} ${hintId}`}
              onClick={props.onPay}
            >
              {preview ? PAY_PREVIEW : PAY}
            </button>
            {hold !== null && (
              <p id={holdId} style={{ margin: 0, color: theme.danger }}>
                {hold}
              </p>
            )}
            <p id={hintId} style={{ margin: 0, color: theme.muted }}>
              {preview ? PAY_PREVIEW_HINT : payHint(provider)}
            </p>
          </div>
        ) : (
          <p style={{ margin: 0 }}>
            {nothingToPay(invoice) ? NOTHING_TO_PAY : PAYMENT_UNAVAILABLE}
          </p>
        )}
        {preview && <p style={{ margin: 0, color: theme.muted }}>{PREVIEW_NOTE}</p>}
      </section>

      <section aria-label="Payments on this invoice" style={cardStyle}>
        <dl style={ledgerStyle}>
          <LedgerLine label="Invoice total" value={money(invoice.totalCents)} />
          <LedgerLine label="Paid, with credits applied" value={money(invoice.paidCents)} />
          {invoice.refundedCents !== 0 && (
            <LedgerLine label="Refunded" value={money(invoice.refundedCents)} />
          )}
        </dl>
        <p style={{ margin: 0 }}>{`Payment status checked ${checked}`}</p>
        <p style={{ margin: 0, color: theme.muted }}>{REFRESH_HINT}</p>
        <div style={{ display: 'flex', flexWrap: 'wrap', gap: 12 }}>
          <button type="button" disabled={refreshing} onClick={props.onRefresh}>
            {REFRESH_STATUS}
          </button>
          {props.onMessage !== undefined && (
            <button type="button" onClick={props.onMessage}>
              {MESSAGE_BUSINESS}
            </button>
          )}
        </div>
      </section>
    </div>
  );
}

/** How often "Payment status checked …" is worked out again (ms). */
function LedgerLine({ label, value }: { label: string; value: string }) {
  return (
    <div style={{ display: 'flex', justifyContent: 'space-between', gap: 12 }}>
      <dt style={{ color: theme.muted }}>{label}</dt>
      <dd style={{ margin: 0, fontVariantNumeric: 'tabular-nums' }}>{value}</dd>
    </div>
  );
}

const headingStyle: CSSProperties = { margin: 0, fontSize: 28, overflowWrap: 'anywhere' };
const statusStyle: CSSProperties = { fontWeight: 700 };
const amountStyle: CSSProperties = {
  margin: 0,
  fontSize: 40,
  fontWeight: 700,
  fontVariantNumeric: 'tabular-nums',
};
const ledgerStyle: CSSProperties = { margin: 0, display: 'grid', gap: 8 };
