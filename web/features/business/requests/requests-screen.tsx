// Your requests: what the client sent one business through its request forms and where each
// request stands, open ones first. A request that became a job leads to the business's jobs.

import { useId, type CSSProperties, type ReactNode } from 'react';
import { Link, useParams } from 'react-router';
import { ApiError, type ClientApi } from '../../../core/api';
import { useBusinessScreen, type BusinessConnection } from '../../../core/business';
import { useResource } from '../../../core/live';
import { ScreenFrame, cardStyle, isDesktopLayout, theme } from '../../../core/shell';
import {
  BusinessReadState,
  EmptyState,
  ErrorState,
  Loading,
  NotAvailableScreen,
  StaleNote,
} from '../../../core/ui';
import {
  REQUEST_STATE_WORDS,
  businessPath,
  businessSectionPath,
  formatDate,
  hasBlock,
  readRequests,
  sortRequests,
  type ClientRequest,
} from '../../../core/vocabulary';

export const REQUESTS_TITLE = 'Your requests';
export const REQUESTS_UNAVAILABLE =
  "This version of the app can't show your requests. Update the app to see them.";
export const CLOSED_NOTE = 'Closed means the business finished with it without starting a job.';
export const JOBS_HINT = 'Opens where your jobs stand';

export const requestsPath = (tenantId: string): string => `${businessPath(tenantId)}/requests`;

/** The cache key of one business's requests, for this session and grant. */
export const requestsKey = (token: string, tenantId: string, grantId: string): string =>
  `requests:${token}:${tenantId}:${grantId}`;

/** Whether this service offers the requests list at all. */
function offersRequests(api: ClientApi): boolean {
  return typeof (api as Partial<ClientApi>).requests === 'function';
}

/** A service that answers the requests route as not built yet is one without the call. */
const notBuilt = (error: unknown): boolean =>
  error instanceof ApiError && error.kind === 'not_implemented';

/** The line under a request's title: its state, the job it became, and when it was sent. */
export function requestSubtitle(request: ClientRequest): string {
  const parts: string[] = [REQUEST_STATE_WORDS[request.state]];
  if (request.state === 'became_job' && request.workTitle.trim() !== '') {
    parts.push(request.workTitle);
  }
  const sent = formatDate(request.submittedAt);
  if (sent !== '') parts.push(`sent ${sent}`);
  return parts.join(' · ');
}

/** What a screen reader reads for a request row. */
export function requestLabel(request: ClientRequest): string {
  const receipt = request.receiptCode === '' ? '' : ` Receipt ${request.receiptCode}.`;
  return `${request.title}. ${requestSubtitle(request)}.${receipt}`;
}

export function RequestsScreen() {
  const { tenantId = '' } = useParams();
  const { session, api, home, connection, missing } = useBusinessScreen(
    tenantId,
    requestsPath(tenantId),
  );
  const token = session.session?.token ?? null;
  const allowed = connection?.scopes.includes('requests') === true;
  const offered = offersRequests(api);
  const list = useResource<ClientRequest[]>(
    token === null || connection === undefined || !allowed || !offered
      ? null
      : requestsKey(token, tenantId, connection.grantId),
    async () => readRequests(await api.requests(tenantId)),
  );

  if (token === null) return null;
  if (missing || (connection !== undefined && !allowed)) return <NotAvailableScreen />;

  const desktop = isDesktopLayout();
  const refresh = (): void => {
    void home.refresh();
    if (offered) void list.refresh();
  };
  const refreshing = home.refreshing || list.refreshing;

  let body: ReactNode;
  if (connection === undefined) {
    body = <BusinessReadState connected={false} home={home} />;
  } else if (!offered || (list.data === undefined && notBuilt(list.error))) {
    body = (
      <section role="status" style={cardStyle}>
        <h2 style={{ margin: 0, fontSize: 18 }}>Not available yet</h2>
        <p style={muted}>{REQUESTS_UNAVAILABLE}</p>
      </section>
    );
  } else if (list.data === undefined) {
    body =
      list.error === undefined ? (
        <Loading label="Loading your requests" />
      ) : (
        <ErrorState error={list.error} onRetry={() => void list.refresh()} />
      );
  } else {
    body = (
      <>
        <StaleNote resource={list} />
        <RequestList
          tenantId={tenantId}
          connection={connection}
          requests={sortRequests(list.data)}
        />
      </>
    );
  }

  const description =
    connection === undefined
      ? "Track the requests you've sent."
      : `Sent to ${connection.businessName}.`;

  return (
    <ScreenFrame
      title={REQUESTS_TITLE}
      desktopRecord
      back={{
        label: connection?.businessName ?? 'Business',
        path: businessSectionPath(tenantId, 'request'),
        history: true,
      }}
      onRefresh={refresh}
      refreshing={refreshing}
      compactRefresh
    >
      <div className="kl-requests" style={column}>
        <header className={desktop ? 'klc-heading' : undefined} style={heading}>
          <h1 style={desktop ? undefined : { margin: 0, fontSize: 28 }}>{REQUESTS_TITLE}</h1>
          <p style={desktop ? undefined : muted}>{description}</p>
        </header>
        {body}
      </div>
    </ScreenFrame>
  );
}

interface RequestListProps {
  readonly tenantId: string;
  readonly connection: BusinessConnection;
  readonly requests: readonly ClientRequest[];
}

function RequestList({ tenantId, connection, requests }: RequestListProps) {
  if (requests.length === 0) {
    return (
      <EmptyState
        title="No requests yet"
        body={`When you send ${connection.businessName} a request, you can follow it here.`}
      />
    );
  }
  // Jobs can only be opened where the business shows how its jobs stand.
  const showsJobs = hasBlock(connection, 'status');
  return (
    <>
      <ul aria-label={REQUESTS_TITLE} style={listStyle}>
        {requests.map((request) => (
          <li key={request.submissionId}>
            <RequestRow
              request={request}
              jobsPath={
                showsJobs && request.state === 'became_job' && request.workId !== ''
                  ? businessSectionPath(tenantId, 'status')
                  : undefined
              }
            />
          </li>
        ))}
      </ul>
      {requests.some((request) => request.state === 'closed') && <p style={muted}>{CLOSED_NOTE}</p>}
    </>
  );
}

function RequestRow({
  request,
  jobsPath,
}: {
  readonly request: ClientRequest;
  readonly jobsPath: string | undefined;
}) {
  const hintId = useId();
  const lines = (
    <>
      <span className="kl-row-title">{request.title}</span>
      <span>{requestSubtitle(request)}</span>
      {request.receiptCode !== '' && <span>{`Receipt ${request.receiptCode}`}</span>}
    </>
  );
  if (jobsPath === undefined) {
    return (
      <article className="kl-row" aria-label={requestLabel(request)} style={rowStyle}>
        {lines}
      </article>
    );
  }
  return (
    <Link
      to={jobsPath}
      className="kl-row"
      aria-label={requestLabel(request)}
      aria-describedby={hintId}
      style={{ ...rowStyle, textDecoration: 'none', color: theme.text }}
    >
      {lines}
      <span id={hintId}>{JOBS_HINT}</span>
    </Link>
  );
}

const muted: CSSProperties = { margin: 0, color: theme.muted };
const column: CSSProperties = { display: 'flex', flexDirection: 'column', gap: 16 };
const heading: CSSProperties = { display: 'flex', flexDirection: 'column', gap: 6 };
const listStyle: CSSProperties = {
  margin: 0,
  padding: 0,
  listStyle: 'none',
  display: 'grid',
  gap: 8,
};
const rowStyle: CSSProperties = {
  boxSizing: 'border-box',
  border: `1px solid ${theme.line}`,
  overflowWrap: 'anywhere',
};
