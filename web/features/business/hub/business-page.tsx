// One business's page for the client: the business in its own colours, how it knows the client,
// the sections it shares with a chooser between them, the welcome on the first visit after
// connecting, and the guidance box.

import {
  useLayoutEffect,
  useMemo,
  useRef,
  useState,
  type CSSProperties,
  type ReactNode,
} from 'react';
import { useLocation, useNavigate, useSearchParams } from 'react-router';
import {
  useBusinessScreen,
  type BusinessConnection,
  type BusinessScreen,
  type BusinessSkin,
} from '../../../core/business';
import { BusinessIcon } from '../../../core/connect';
import { resources } from '../../../core/resources';
import { ScreenFrame, cardStyle, isDesktopLayout, theme } from '../../../core/shell';
import { BusinessReadState, NotAvailableScreen, StaleNote } from '../../../core/ui';
import {
  SEGMENT_LABEL,
  businessPath,
  hasUnsupportedBlocks,
  isRequestOnly,
  itemsFor,
  type ClientBlock,
} from '../../../core/vocabulary';
import { GuidanceBox } from '../guidance';
import { BusinessSection } from '../sections';
import {
  accessWitness,
  businessKeys,
  chooseSection,
  sectionsOf,
  waitingCounts,
  welcomeKey,
} from './hub-model';
import { BookIcon, ChatIcon } from './icons';
import {
  CompactSectionChooser,
  DesktopSectionChooser,
  screenReaderOnly,
  type SectionChooserProps,
} from './section-chooser';
import { WelcomeView } from './welcome-view';

export interface BusinessPageProps {
  readonly tenantId: string;
  /** The section the route names (its `s`), or null. */
  readonly section: string | null;
  /**
   * Shown inside Home. In the compact layout the page is then a pane beside Home's list and
   * draws no frame of its own; in the desktop layout it takes Home's place, frame and all.
   */
  readonly inHome?: boolean;
}

const card: CSSProperties = cardStyle;
const muted: CSSProperties = { margin: 0, color: theme.muted };

export function BusinessPage({ tenantId, section, inHome = false }: BusinessPageProps) {
  const location = useLocation();
  const screen = useBusinessScreen(tenantId, `${location.pathname}${location.search}`);
  const [params, setParams] = useSearchParams();
  // Welcomes dismissed on this page, by welcome key: going back to a "welcome=1" route after
  // "View shared work" does not bring the welcome back.
  const [dismissed, setDismissed] = useState<ReadonlySet<string>>(() => new Set());
  const desktop = isDesktopLayout();
  const token = screen.session.session?.token;
  if (token === undefined) return null;
  const pane = inHome && !desktop;
  if (screen.missing) return <NotAvailableScreen framed={!pane} />;
  const key = welcomeKey(token, tenantId, screen.connection?.grantId ?? '');
  const dismiss = () => {
    setDismissed((previous) => new Set(previous).add(key));
    setParams(
      (previous) => {
        const next = new URLSearchParams(previous);
        next.delete('welcome');
        return next;
      },
      { replace: true },
    );
  };
  // The chooser, the welcome and the guidance box start afresh for another session, business
  // or grant.
  return (
    <BusinessBody
      key={key}
      tenantId={tenantId}
      token={token}
      routeSection={section}
      screen={screen}
      welcome={params.get('welcome') === '1' && !dismissed.has(key)}
      onDismissWelcome={dismiss}
      desktop={desktop}
      pane={pane}
    />
  );
}

interface BusinessBodyProps {
  readonly tenantId: string;
  readonly token: string;
  readonly routeSection: string | null;
  readonly screen: BusinessScreen;
  /** The route asks for the welcome and it was not dismissed. */
  readonly welcome: boolean;
  readonly onDismissWelcome: () => void;
  readonly desktop: boolean;
  readonly pane: boolean;
}

function BusinessBody({
  tenantId,
  token,
  routeSection,
  screen,
  welcome,
  onDismissWelcome,
  desktop,
  pane,
}: BusinessBodyProps) {
  const navigate = useNavigate();
  const [, setParams] = useSearchParams();
  const [chosen, setChosen] = useState<string | null>(null);
  const { api, home, connection, skin } = screen;
  const data = home.data;
  const name = connection?.businessName ?? 'Business';
  const sections = useMemo(
    () => (connection === undefined ? [] : sectionsOf(connection)),
    [connection],
  );
  const items = useMemo(
    () => (data === undefined ? [] : itemsFor(data.items, tenantId)),
    [data, tenantId],
  );
  const counts = useMemo(
    () => waitingCounts(items, tenantId, sections),
    [items, tenantId, sections],
  );
  const selected = chooseSection(sections, counts, routeSection, chosen);
  const hasMessages = sections.includes('message');

  const choose = (next: ClientBlock) => {
    setChosen(next);
    setParams(
      (previous) => {
        const params = new URLSearchParams(previous);
        params.set('s', next);
        return params;
      },
      { replace: true },
    );
  };

  // Everything this page and its sections read for this business is read again, the home
  // snapshot last (it is refreshed directly so the page shows its progress).
  const refresh = () => {
    resources.invalidate(businessKeys(resources.knownKeys(), token, tenantId));
    void home.refresh();
  };

  const headerRight = welcome ? (
    <button type="button" onClick={() => void navigate('/home', { replace: true })}>
      Back to Home
    </button>
  ) : hasMessages && connection !== undefined ? (
    <MessagesButton
      connection={connection}
      skin={skin}
      onOpen={() => {
        choose('message');
      }}
    />
  ) : null;

  const content = (
    <div style={{ display: 'flex', flexDirection: 'column', gap: desktop ? 20 : 16 }}>
      <StaleNote resource={home} />
      {/* On desktop "Learning" sits in the hero's corner; on a phone it keeps a row of its own. */}
      <div style={{ display: 'grid' }}>
        <div
          style={{
            gridArea: '1 / 1',
            display: 'flex',
            justifyContent: 'flex-end',
            alignSelf: 'start',
            gap: 8,
            zIndex: 1,
            ...(desktop ? { justifySelf: 'end', margin: 20 } : {}),
          }}
        >
          {pane && (
            <button type="button" disabled={home.refreshing} onClick={refresh}>
              {home.refreshing ? 'Refreshing…' : 'Refresh'}
            </button>
          )}
          {pane && headerRight}
          <button
            type="button"
            onClick={() => void navigate(`${businessPath(tenantId)}/learning`)}
            style={{ display: 'inline-flex', alignItems: 'center', gap: 8 }}
          >
            <BookIcon />
            Learning
          </button>
        </div>
        {connection !== undefined && data !== undefined && (
          <div style={desktop ? { gridArea: '1 / 1' } : { marginTop: 16 }}>
            <Hero connection={connection} skin={skin} desktop={desktop} heading={!pane} />
          </div>
        )}
      </div>
      <BusinessReadState connected={connection !== undefined} home={home} />
      {connection !== undefined && data !== undefined && (
        <>
          {hasUnsupportedBlocks(connection) && (
            <section aria-labelledby="business-update" className="kl-update-card" style={card}>
              <h2 id="business-update" style={{ margin: 0, fontSize: 18 }}>
                An app update is needed for some features
              </h2>
              <p style={muted}>
                {name} shares a feature this version of Kilu cannot display yet. Update Kilu to use
                it. Your other shared records and connected businesses remain available.
              </p>
            </section>
          )}
          {welcome ? (
            <WelcomeView
              connection={connection}
              home={data}
              onDismiss={desktop ? undefined : onDismissWelcome}
            />
          ) : sections.length === 0 ? (
            <section aria-labelledby="business-empty" className="kl-empty-card" style={card}>
              <h2 id="business-empty" style={{ margin: 0, fontSize: 18 }}>
                Nothing to show here yet
              </h2>
              <p style={muted}>
                {hasUnsupportedBlocks(connection)
                  ? `Update Kilu to view the features ${name} has shared with you.`
                  : `${name} hasn't turned on anything for the app yet. When they publish request forms, estimates, appointments, job updates or messages, they'll appear on this page.`}
              </p>
              <p style={muted}>You're connected, and they can still reach you the usual way.</p>
            </section>
          ) : (
            <Sections
              desktop={desktop}
              pane={pane}
              chooser={{ sections, counts, selected, skin, onChoose: choose }}
            >
              {selected !== undefined && (
                <BusinessSection
                  key={accessWitness(data.identity.id, connection)}
                  block={selected}
                  tenantId={tenantId}
                  api={api}
                  token={token}
                  witness={accessWitness(data.identity.id, connection)}
                  skin={skin}
                  items={items}
                  hasMessages={hasMessages}
                  hasEstimates={sections.includes('decision')}
                />
              )}
            </Sections>
          )}
          <GuidanceBox api={api} token={token} connection={connection} hidden={welcome} />
        </>
      )}
    </div>
  );

  if (pane) return content;
  return (
    <ScreenFrame
      title={name}
      {...(welcome ? {} : { back: { label: 'Home', path: '/home' } })}
      onRefresh={refresh}
      refreshing={home.refreshing}
      headerRight={headerRight}
      {...(welcome && desktop && connection !== undefined
        ? {
            footer: (
              <button type="button" className="kl-button" onClick={onDismissWelcome}>
                View shared work
              </button>
            ),
          }
        : {})}
    >
      {content}
    </ScreenFrame>
  );
}

/**
 * The chooser and the selected section, under the section's heading: beside the chooser on
 * desktop; in the compact layout, where the chooser shows the label already, a heading for
 * screen readers that takes focus after a choice, since the list chosen from closes.
 */
function Sections({
  desktop,
  pane,
  chooser,
  children,
}: {
  desktop: boolean;
  pane: boolean;
  chooser: SectionChooserProps;
  children: ReactNode;
}) {
  const { selected } = chooser;
  const heading = useRef<HTMLHeadingElement>(null);
  const [choices, setChoices] = useState(0);
  useLayoutEffect(() => {
    if (choices > 0) heading.current?.focus();
  }, [choices]);
  const label = selected === undefined ? '' : SEGMENT_LABEL[selected];
  if (!desktop) {
    const Heading = pane ? 'h3' : 'h2';
    return (
      <>
        <CompactSectionChooser
          {...chooser}
          onChoose={(section) => {
            chooser.onChoose(section);
            setChoices((count) => count + 1);
          }}
        />
        <section
          aria-labelledby="business-section-heading"
          style={{ display: 'flex', flexDirection: 'column', gap: 16 }}
        >
          <Heading
            id="business-section-heading"
            ref={heading}
            tabIndex={-1}
            style={screenReaderOnly}
          >
            {label}
          </Heading>
          {children}
        </section>
      </>
    );
  }
  return (
    <div
      style={{
        display: 'grid',
        gridTemplateColumns: '240px minmax(0, 1fr)',
        gap: 32,
        alignItems: 'start',
      }}
    >
      <DesktopSectionChooser {...chooser} />
      <section
        aria-labelledby="business-section-heading"
        style={{ display: 'flex', flexDirection: 'column', gap: 16, minWidth: 0 }}
      >
        <h2 id="business-section-heading" style={{ margin: 0, fontSize: 24 }}>
          {label}
        </h2>
        {children}
      </section>
    </div>
  );
}

function Hero({
  connection,
  skin,
  desktop,
  heading,
}: {
  connection: BusinessConnection;
  skin: BusinessSkin;
  desktop: boolean;
  /** The business's name is the page's main heading; false inside another screen. */
  heading: boolean;
}) {
  const Name = heading ? 'h1' : 'h2';
  const client = connection.clientName.trim();
  const facts = [
    client === '' ? '' : `as ${client}`,
    connection.unread > 0 ? `${String(connection.unread)} unread` : '',
  ].filter((fact) => fact !== '');
  return (
    <section
      aria-labelledby="business-hero-name"
      className="kl-business-hero"
      style={{
        display: 'flex',
        alignItems: 'center',
        gap: desktop ? 20 : 14,
        padding: desktop ? '28px 160px 28px 28px' : 18,
        borderRadius: 20,
        border: `1px solid ${skin.line}`,
        background: `linear-gradient(135deg, ${skin.tint} 0%, rgba(0, 0, 0, 0) 75%), ${theme.surface}`,
      }}
    >
      <BusinessIcon brand={connection} size={desktop ? 72 : 52} />
      <div style={{ display: 'flex', flexDirection: 'column', gap: 4, minWidth: 0 }}>
        <p
          style={{
            margin: 0,
            fontSize: 13,
            fontWeight: 700,
            letterSpacing: 0.3,
            color: skin.readingText,
          }}
        >
          {connection.industry.trim() === '' ? 'Business' : connection.industry}
        </p>
        <Name
          id="business-hero-name"
          style={{
            margin: 0,
            fontSize: desktop ? 32 : 24,
            lineHeight: 1.15,
            overflowWrap: 'anywhere',
          }}
        >
          {connection.businessName}
        </Name>
        {facts.length > 0 && (
          <p style={{ ...muted, display: 'flex', flexWrap: 'wrap', gap: '0 12px' }}>
            {facts.map((fact) => (
              <span key={fact}>{fact}</span>
            ))}
          </p>
        )}
        {isRequestOnly(connection.scopes) && (
          <p style={muted}>This business shares requests with you. Ask them for more access.</p>
        )}
      </div>
    </section>
  );
}

function MessagesButton({
  connection,
  skin,
  onOpen,
}: {
  connection: BusinessConnection;
  skin: BusinessSkin;
  onOpen: () => void;
}) {
  const unread = connection.unread;
  return (
    <button
      type="button"
      aria-label={
        unread > 0
          ? `Messages with ${connection.businessName}, ${String(unread)} unread`
          : `Messages with ${connection.businessName}`
      }
      className="kl-business-messages"
      onClick={onOpen}
      style={{
        position: 'relative',
        width: 40,
        height: 40,
        padding: 0,
        borderRadius: '50%',
        display: 'inline-grid',
        placeItems: 'center',
        verticalAlign: 'middle',
      }}
    >
      <ChatIcon />
      {unread > 0 && (
        <span
          aria-hidden="true"
          style={{
            position: 'absolute',
            top: -4,
            right: -4,
            minWidth: 18,
            height: 18,
            padding: '0 5px',
            boxSizing: 'border-box',
            borderRadius: 999,
            fontSize: 11,
            fontWeight: 800,
            lineHeight: '18px',
            textAlign: 'center',
            background: skin.accent,
            color: skin.ink,
          }}
        >
          {unread > 99 ? '99+' : unread}
        </span>
      )}
    </button>
  );
}
