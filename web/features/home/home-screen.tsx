// Home: what needs the client now across every business, the businesses they
// are connected to, invitations waiting for review and their own requests to
// connect. One read (the home snapshot) feeds it all.

import { useId, useState, type ReactNode } from 'react';
import { Link, useNavigate, useSearchParams } from 'react-router';
import { useHomeSnapshot, type BusinessConnection, type ClientHome } from '../../core/business';
import type { ResourceState } from '../../core/live';
import { useSignedIn } from '../../core/session';
import { BusinessIcon, InviteCard, JoinRequestRow, NameForm } from '../../core/connect';
import { ScreenFrame, cardStyle, isDesktopLayout, theme, useWideWindow } from '../../core/shell';
import { ErrorState, Loading, Notice, StaleNote, useNow } from '../../core/ui';
import {
  businessPath,
  greeting,
  initials,
  itemPath,
  itemVerb,
  messageThreads,
  nounOf,
  relativeTime,
} from '../../core/vocabulary';
import {
  NEEDS_YOU_FOLD,
  SWITCH_ADDRESS_PATH,
  accountAddress,
  attentionOf,
  businessStatus,
  firstName,
  greetingLine,
  overviewOf,
  reviewInvitePath,
  viewAllLabel,
  waitingFor,
  type WaitingItem,
} from './home-model';
import { UnreadFlag } from './unread-flag';

export interface HomeScreenProps {
  /**
   * One business's page, shown for the route parameter `business` (with the section from `s`).
   * Without it, Home always shows itself and a business row opens the business's own route.
   */
  readonly businessPage?: ((tenantId: string, section: string | null) => ReactNode) | undefined;
}

export const HOME_STALE_NOTICE = 'Showing what was last loaded. Refresh to try again.';
export const HOME_STALE_NOTICE_COMPACT = 'Showing what was last loaded. Pull to try again.';

const card = cardStyle;
const muted = { margin: 0, color: theme.muted } as const;
const plainList = { margin: 0, padding: 0, listStyle: 'none' } as const;
const rowLink = {
  display: 'flex',
  alignItems: 'center',
  gap: 12,
  padding: '12px 0',
  color: theme.text,
  textDecoration: 'none',
} as const;

export function HomeScreen({ businessPage }: HomeScreenProps) {
  const { session } = useSignedIn('/home');
  const [params] = useSearchParams();
  const business = params.get('business');
  const desktop = isDesktopLayout();
  if (session === null) return null;
  if (desktop && business !== null && businessPage !== undefined) {
    return businessPage(business, params.get('s'));
  }
  return <HomeContent desktop={desktop} businessPage={businessPage} />;
}

function HomeContent({
  desktop,
  businessPage,
}: {
  desktop: boolean;
  businessPage: HomeScreenProps['businessPage'];
}) {
  const home = useHomeSnapshot();
  const unread = home.data?.connections.some((connection) => connection.unread > 0) ?? false;
  return (
    <UnreadFlag unread={unread}>
      {desktop ? (
        <DesktopHome home={home} />
      ) : (
        <CompactHome home={home} businessPage={businessPage} />
      )}
    </UnreadFlag>
  );
}

/** The stale note, the first read's wait or failure, or the screen's body. */
function HomeRead({
  home,
  children,
}: {
  home: ResourceState<ClientHome>;
  children: (data: ClientHome) => ReactNode;
}) {
  if (home.data === undefined) {
    if (home.error !== undefined)
      return <ErrorState error={home.error} onRetry={() => void home.refresh()} preview />;
    return <Loading label="Opening your businesses" />;
  }
  return (
    <>
      <StaleNote resource={home} />
      {children(home.data)}
    </>
  );
}

// ---------------------------------------------------------------------------
// Desktop

function DesktopHome({ home }: { home: ResourceState<ClientHome> }) {
  const navigate = useNavigate();
  const now = useNow();
  return (
    <ScreenFrame title="Home" activeTab="home">
      <header style={{ display: 'flex', alignItems: 'flex-end', gap: 16, flexWrap: 'wrap' }}>
        <div style={{ flex: 1 }}>
          <h1 style={{ margin: 0, fontSize: 32 }}>Home</h1>
          <p style={muted}>{greetingLine(greeting(now), home.data?.identity.name ?? '')}</p>
        </div>
        <button type="button" onClick={() => void navigate('/join')}>
          Use an invite code
        </button>
        <button type="button" disabled={home.refreshing} onClick={() => void home.refresh()}>
          {home.refreshing ? 'Refreshing…' : 'Refresh'}
        </button>
      </header>
      <HomeRead home={home}>
        {(data) => <DesktopBody data={data} failed={home.error !== undefined} home={home} />}
      </HomeRead>
    </ScreenFrame>
  );
}

function DesktopBody({
  data,
  failed,
  home,
}: {
  data: ClientHome;
  failed: boolean;
  home: ResourceState<ClientHome>;
}) {
  const overview = overviewOf(data);
  const attention = attentionOf(data, overview.waiting);
  const [thread] = messageThreadsOf(data);
  return (
    <>
      <ul aria-label="Your overview" style={{ ...plainList, display: 'flex', gap: 16 }}>
        <Figure value={overview.waiting.length} label="Needs you" caption="Requests & decisions" />
        <Figure value={overview.unread} label="Unread messages" caption="Across your businesses" />
        <Figure value={overview.businesses} label="Businesses" caption="Connected to you" />
      </ul>
      <div style={{ display: 'grid', gridTemplateColumns: '2fr 1fr', gap: 16 }}>
        <section aria-label={attention.label} className="kl-attention" style={card}>
          <p style={muted}>{attention.label}</p>
          <h2 style={{ margin: 0 }}>{attention.title}</h2>
          <p style={muted}>{attention.line}</p>
          <div>
            <Link className="kl-button" to={attention.path}>
              {attention.action}
            </Link>
          </div>
        </section>
        <section aria-label="Messages" className="kl-messages-card" style={card}>
          <p style={muted}>Messages</p>
          <h2 style={{ margin: 0 }}>{thread?.title ?? 'A direct line to your businesses.'}</h2>
          <p style={muted}>
            {thread?.business.businessName ??
              'Conversations and replies stay together, with the business they belong to.'}
          </p>
          <div>
            <Link className="kl-button" to="/inbox">
              Open messages
            </Link>
          </div>
        </section>
      </div>
      {failed && <Notice tone="error">{HOME_STALE_NOTICE}</Notice>}
      <SharedSections data={data} home={home} />
      <NeedsYouList waiting={overview.waiting} />
      <section aria-labelledby="home-businesses" style={card}>
        <h2 id="home-businesses" style={{ margin: 0 }}>
          Your businesses <span style={{ color: theme.muted }}>{data.connections.length}</span>
        </h2>
        {data.connections.length === 0 ? (
          <NoBusinessesDesktop hasInvites={data.invites.length > 0} />
        ) : (
          <ul style={plainList}>
            {data.connections.map((connection) => (
              <li key={connection.tenantId}>
                <Link to={businessPath(connection.tenantId)} style={rowLink}>
                  <BusinessIcon brand={connection} />
                  <span style={{ display: 'flex', flexDirection: 'column', flex: 1 }}>
                    <strong>{connection.businessName}</strong>
                    <span style={{ color: theme.muted }}>
                      {connection.industry.trim() === ''
                        ? 'Connected business'
                        : connection.industry}
                    </span>
                  </span>
                  <span>
                    {businessStatus(
                      connection,
                      waitingFor(overview.waiting, connection.tenantId),
                      false,
                    )}
                  </span>
                </Link>
              </li>
            ))}
          </ul>
        )}
      </section>
    </>
  );
}

function messageThreadsOf(data: ClientHome) {
  return messageThreads(data.items, data.connections);
}

function Figure({ value, label, caption }: { value: number; label: string; caption: string }) {
  return (
    <li style={{ ...card, flex: 1 }}>
      <span style={{ fontSize: 40, fontWeight: 700 }}>{value}</span>
      <strong>{label}</strong>
      <span style={{ color: theme.muted }}>{caption}</span>
    </li>
  );
}

function NoBusinessesDesktop({ hasInvites }: { hasInvites: boolean }) {
  const navigate = useNavigate();
  return (
    <div>
      <h3 style={{ margin: 0 }}>Your first business starts here.</h3>
      <p style={muted}>Open the invitation a business sent you to review and connect.</p>
      {!hasInvites && (
        <button type="button" onClick={() => void navigate(SWITCH_ADDRESS_PATH, { replace: true })}>
          Use a different address
        </button>
      )}
    </div>
  );
}

function NeedsYouList({ waiting }: { waiting: readonly WaitingItem[] }) {
  const [expanded, setExpanded] = useState(false);
  const listId = useId();
  const shown = expanded ? waiting : waiting.slice(0, NEEDS_YOU_FOLD);
  return (
    <section aria-labelledby={`${listId}-heading`} style={card}>
      <h2 id={`${listId}-heading`} style={{ margin: 0 }}>
        Needs you <span style={{ color: theme.muted }}>{waiting.length}</span>
      </h2>
      {waiting.length === 0 ? (
        <div>
          <h3 style={{ margin: 0 }}>You're all caught up.</h3>
          <p style={muted}>New requests and decisions will appear here.</p>
        </div>
      ) : (
        <ul id={listId} style={plainList}>
          {shown.map((item) => (
            <li key={`${item.tenantId}:${item.kind}:${item.id}`}>
              <Link to={itemPath(item)} style={rowLink}>
                <span aria-hidden="true">{item.kind === 'payment' ? '▤' : '→'}</span>
                <span style={{ display: 'flex', flexDirection: 'column', flex: 1 }}>
                  <strong>{item.title}</strong>
                  <span style={{ color: theme.muted }}>
                    {`${item.business.businessName} · ${nounOf(item.kind)}`}
                  </span>
                </span>
                <span>{itemVerb(item.kind)}</span>
              </Link>
            </li>
          ))}
        </ul>
      )}
      {waiting.length > NEEDS_YOU_FOLD && (
        <div>
          <button
            type="button"
            aria-expanded={expanded}
            aria-controls={listId}
            onClick={() => {
              setExpanded(!expanded);
            }}
          >
            {expanded ? 'Show fewer' : viewAllLabel(waiting.length, false)}
          </button>
        </div>
      )}
    </section>
  );
}

// ---------------------------------------------------------------------------
// Both layouts: the name card, invitations and requests to connect

function SharedSections({ data, home }: { data: ClientHome; home: ResourceState<ClientHome> }) {
  const refresh = () => void home.refresh();
  const recipient = firstName(data.identity.name);
  return (
    <>
      {data.identity.name.trim() === '' && (
        <section aria-labelledby="home-name" className="kl-name-card" style={card}>
          <h2 id="home-name" style={{ margin: 0 }}>
            What should businesses call you?
          </h2>
          <NameForm onSaved={refresh} />
        </section>
      )}
      {data.invites.length > 0 && (
        <section aria-labelledby="home-invites" style={card}>
          <h2 id="home-invites" style={{ margin: 0 }}>
            Invitations <span style={{ color: theme.muted }}>{data.invites.length}</span>
          </h2>
          {data.invites.map((invite) => (
            <InviteCard
              key={`${invite.tenantId}:${invite.grantId}`}
              invite={invite}
              recipientName={recipient}
              recipientEmail={data.identity.email}
            >
              <ReviewInvite tenantId={invite.tenantId} business={invite.businessName} />
            </InviteCard>
          ))}
          <p style={muted}>Opening the link in their invitation email fills in the code for you.</p>
        </section>
      )}
      {data.joinRequests.length > 0 && (
        <section aria-labelledby="home-requests" style={card}>
          <h2 id="home-requests" style={{ margin: 0 }}>
            Asked to connect
          </h2>
          <ul style={{ ...plainList, display: 'flex', flexDirection: 'column', gap: 12 }}>
            {data.joinRequests.map((request) => (
              <JoinRequestRow
                key={`${request.tenantId}:${request.requestId}`}
                request={request}
                onChanged={refresh}
              />
            ))}
          </ul>
        </section>
      )}
    </>
  );
}

function ReviewInvite({ tenantId, business }: { tenantId: string; business: string }) {
  const navigate = useNavigate();
  const hintId = useId();
  return (
    <div style={{ marginTop: 12 }}>
      <button
        type="button"
        aria-describedby={hintId}
        onClick={() => void navigate(reviewInvitePath(tenantId))}
      >
        Review and accept
      </button>
      <p id={hintId} style={{ ...muted, fontSize: 13 }}>
        Shows what {business} can see and do before you connect
      </p>
    </div>
  );
}

// ---------------------------------------------------------------------------
// Compact

function CompactHome({
  home,
  businessPage,
}: {
  home: ResourceState<ClientHome>;
  businessPage: HomeScreenProps['businessPage'];
}) {
  const navigate = useNavigate();
  const now = useNow();
  const [params, setParams] = useSearchParams();
  const wide = useWideWindow();
  const split = wide && businessPage !== undefined;
  const data = home.data;
  const unread = data?.connections.some((connection) => connection.unread > 0) ?? false;
  const name = data?.identity.name ?? '';
  const chosen = params.get('business');

  const open = (tenantId: string) => {
    if (split) {
      setParams(
        (previous) => {
          const next = new URLSearchParams(previous);
          next.set('business', tenantId);
          next.delete('s');
          return next;
        },
        { replace: true },
      );
    } else {
      void navigate(businessPath(tenantId));
    }
  };

  const header = (
    <span style={{ display: 'flex', gap: 8 }}>
      <button
        type="button"
        aria-label={unread ? 'Messages, new replies' : 'Messages'}
        onClick={() => void navigate('/inbox', { replace: true })}
      >
        ✉{unread && <span className="kl-unread-dot" aria-hidden="true" />}
      </button>
      <button
        type="button"
        aria-label="Your profile"
        onClick={() => void navigate('/profile', { replace: true })}
      >
        {initials(name)}
      </button>
    </span>
  );

  const column = (
    <HomeRead home={home}>
      {(loaded) => (
        <CompactBody data={loaded} home={home} failed={home.error !== undefined} open={open} />
      )}
    </HomeRead>
  );

  return (
    <ScreenFrame
      title="Home"
      activeTab="home"
      headerRight={header}
      onRefresh={() => void home.refresh()}
      refreshing={home.refreshing}
      {...(split
        ? {
            detail: (
              <section aria-label="Business">
                {chosen === null ? (
                  <p style={muted}>Choose a business to see it here.</p>
                ) : (
                  businessPage(chosen, params.get('s'))
                )}
              </section>
            ),
          }
        : {})}
    >
      <header>
        <h1 style={{ margin: 0, fontSize: 24 }}>{greetingLine(greeting(now), name)}</h1>
        <p style={muted}>Your businesses, in one place.</p>
      </header>
      {column}
    </ScreenFrame>
  );
}

function CompactBody({
  data,
  home,
  failed,
  open,
}: {
  data: ClientHome;
  home: ResourceState<ClientHome>;
  failed: boolean;
  open: (tenantId: string) => void;
}) {
  const navigate = useNavigate();
  const { waiting } = overviewOf(data);
  return (
    <div style={{ display: 'flex', flexDirection: 'column', gap: 16, paddingBottom: 24 }}>
      {failed && <Notice tone="error">{HOME_STALE_NOTICE_COMPACT}</Notice>}
      <SharedSections data={data} home={home} />
      <NeedsYouCard waiting={waiting} />
      <section
        aria-labelledby="home-businesses"
        style={{ display: 'flex', flexDirection: 'column', gap: 12 }}
      >
        <h2 id="home-businesses" style={{ margin: 0, fontSize: 18 }}>
          Your businesses <span style={{ color: theme.muted }}>{data.connections.length}</span>
        </h2>
        {data.connections.length === 0 ? (
          <div style={card}>
            <p style={muted}>
              {data.invites.length > 0
                ? 'Review an invitation above to connect. You choose what to connect.'
                : `Open the invitation link a business emailed you, or its join link. Invitations sent to ${accountAddress(data)} appear here.`}
            </p>
            {data.invites.length === 0 && (
              <div>
                <button
                  type="button"
                  onClick={() => void navigate(SWITCH_ADDRESS_PATH, { replace: true })}
                >
                  Sign in with a different address
                </button>
              </div>
            )}
            <p style={{ ...muted, fontSize: 13 }}>
              No access is shared until you review and accept. A request to connect waits for the
              business’s approval.
            </p>
          </div>
        ) : (
          <ul style={{ ...plainList, display: 'flex', flexDirection: 'column', gap: 12 }}>
            {data.connections.map((connection) => (
              <CompactBusinessCard
                key={connection.tenantId}
                connection={connection}
                waiting={waitingFor(waiting, connection.tenantId)}
                open={open}
              />
            ))}
          </ul>
        )}
      </section>
    </div>
  );
}

function CompactBusinessCard({
  connection,
  waiting,
  open,
}: {
  connection: BusinessConnection;
  waiting: number;
  open: (tenantId: string) => void;
}) {
  const status = businessStatus(connection, waiting, true);
  return (
    <li>
      <button
        type="button"
        className="kl-business-card"
        aria-label={`${connection.businessName}, ${status}`}
        onClick={() => {
          open(connection.tenantId);
        }}
        style={{
          ...card,
          flexDirection: 'row',
          alignItems: 'center',
          width: '100%',
          textAlign: 'left',
        }}
      >
        <BusinessIcon brand={connection} />
        <span style={{ display: 'flex', flexDirection: 'column', flex: 1 }}>
          <strong>{connection.businessName}</strong>
          <span style={{ display: 'flex', alignItems: 'center', gap: 6, color: theme.muted }}>
            <span
              aria-hidden="true"
              data-waiting={waiting > 0}
              style={{
                width: 8,
                height: 8,
                borderRadius: '50%',
                background: waiting > 0 ? '#f08a3c' : '#5cbf7a',
              }}
            />
            {status}
          </span>
        </span>
        <span aria-hidden="true">Open</span>
      </button>
    </li>
  );
}

function NeedsYouCard({ waiting }: { waiting: readonly WaitingItem[] }) {
  const [expanded, setExpanded] = useState(false);
  const listId = useId();
  const [first] = waiting;
  const now = useNow();
  return (
    <section aria-labelledby={`${listId}-heading`} style={card}>
      <h2 id={`${listId}-heading`} style={{ margin: 0, fontSize: 18 }}>
        Needs you
      </h2>
      <p style={{ margin: 0, fontSize: 32, fontWeight: 700 }}>{waiting.length}</p>
      {first === undefined ? (
        <p style={muted}>You're all caught up across every business.</p>
      ) : (
        <Link to={itemPath(first)} style={rowLink}>
          <span style={{ flex: 1 }}>{`${nounOf(first.kind)} · ${first.title}`}</span>
          <span>{itemVerb(first.kind)}</span>
        </Link>
      )}
      {waiting.length > 1 && (
        <div>
          <button
            type="button"
            aria-expanded={expanded}
            aria-controls={listId}
            onClick={() => {
              setExpanded(!expanded);
            }}
          >
            {expanded ? 'Hide waiting items' : viewAllLabel(waiting.length, true)}
          </button>
        </div>
      )}
      {expanded && (
        <ul id={listId} style={plainList}>
          {waiting.map((item) => (
            <li key={`${item.tenantId}:${item.kind}:${item.id}`}>
              <Link to={itemPath(item)} style={rowLink}>
                <span style={{ display: 'flex', flexDirection: 'column' }}>
                  <strong>{item.title}</strong>
                  <span style={{ color: theme.muted }}>
                    {[
                      item.business.businessName,
                      itemVerb(item.kind),
                      relativeTime(item.updatedAt, now),
                    ]
                      .filter((part) => part !== '')
                      .join(' · ')}
                  </span>
                </span>
              </Link>
            </li>
          ))}
        </ul>
      )}
    </section>
  );
}
