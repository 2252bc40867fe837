import { useEffect, type ReactNode } from 'react';
import { Link, useLocation, useNavigate } from 'react-router';
import { AccountMenu } from './account-menu';
import { isDesktopLayout } from './desktop-layout';
import { useOpenSupport } from './public-links';
import { SIDE_BY_SIDE_MIN_WIDTH, useWindowWidth } from './side-by-side';
import { SESSION_ENDED_NOTICE, useShellSession } from '../session';

export interface BackTarget {
  label: string;
  path: string;
  /** Go back in history when there is somewhere to go back to. */
  history?: boolean;
}

export type ScreenTab = 'home' | 'messages' | 'profile';

export interface ScreenFrameProps {
  title: string;
  back?: BackTarget;
  headerLeft?: ReactNode;
  headerRight?: ReactNode;
  onRefresh?: () => void;
  refreshing?: boolean;
  /**
   * The compact header shows a Refresh button for `onRefresh` (unless `headerRight` fills it);
   * the desktop frame always has its own beside the back button.
   */
  compactRefresh?: boolean;
  footer?: ReactNode;
  activeTab?: ScreenTab;
  /**
   * What the list beside it opened. The desktop frame always shows it beside the list; the
   * compact one from SIDE_BY_SIDE_MIN_WIDTH on, in a column widened for the two.
   */
  detail?: ReactNode;
  desktopAccess?: boolean;
  desktopOnboarding?: boolean;
  desktopRecord?: boolean;
  desktopForm?: boolean;
  desktopHeading?: { title: string; description?: string };
  /**
   * False while going back by a sideways swipe would lose something the user is in the middle
   * of; the browser's swipe-back (horizontal overscroll navigation) is then turned off.
   */
  swipeBack?: boolean;
  children?: ReactNode;
}

/** The detail pane beside a list: the window's width less the list and gutters, at least 320. */
export function detailPaneWidth(windowWidth: number): number {
  return Math.max(320, windowWidth - 456);
}

/**
 * One area of an access screen (sign-in and the other screens before an account): a block the
 * desktop style sheet lays out, or the children as they are in the compact layout.
 */
export function AccessPart({
  area,
  children,
}: {
  area: 'intro' | 'form' | 'footer';
  children?: ReactNode;
}) {
  if (!isDesktopLayout()) return <>{children}</>;
  return <div className={`klc-access-${area}`}>{children}</div>;
}

/** A named section of a desktop screen; the children as they are in the compact layout. */
export function DesktopPart({ name, children }: { name: string; children?: ReactNode }) {
  if (!isDesktopLayout()) return <>{children}</>;
  return <section className={`klc-${name}`}>{children}</section>;
}

function useGoBack(back: BackTarget | undefined): () => void {
  const navigate = useNavigate();
  return () => {
    if (back === undefined) return;
    const state = window.history.state as unknown;
    const index =
      typeof state === 'object' && state !== null && 'idx' in state ? Number(state.idx) : 0;
    if (back.history === true && index > 0) void navigate(-1);
    else void navigate(back.path, { replace: true });
  };
}

function BrandMark({ desktop = false }: { desktop?: boolean }) {
  return (
    <span className={desktop ? 'klc-brand-mark' : 'kl-brand-mark'} aria-hidden="true">
      K
    </span>
  );
}

/** Shown once the service has said the session ended: one way on, signing in again. */
function SessionEndedBanner() {
  const session = useShellSession();
  if (session.sessionEnded !== true || session.signOut === undefined) return null;
  const signOut = session.signOut;
  return (
    <div className="kl-banner kl-session-ended" role="alert">
      <p>
        <strong>Your session has ended</strong>
      </p>
      <p>Sign in again to finish what you were doing.</p>
      <button type="button" onClick={() => void signOut(SESSION_ENDED_NOTICE)}>
        Sign in again
      </button>
    </div>
  );
}

function DesktopFrame(props: ScreenFrameProps) {
  const session = useShellSession();
  const navigate = useNavigate();
  const goBack = useGoBack(props.back);
  const openSupport = useOpenSupport();
  const windowWidth = useWindowWidth();
  const access = props.desktopAccess === true;
  const tab = props.activeTab ?? (props.title === 'Profile' ? undefined : 'home');
  const classes = ['klc-desktop'];
  if (access) classes.push('klc-access');
  if (props.desktopOnboarding === true) classes.push('klc-onboarding', 'klc-form-shell');
  return (
    <div className={classes.join(' ')}>
      <div className="klc-window-drag" data-window-drag-region aria-hidden="true" />
      <header className="klc-header">
        <button
          type="button"
          className="klc-brand"
          onClick={() => void navigate(access ? '/' : '/home', { replace: true })}
        >
          <BrandMark desktop />
          Kilu Rezurod
        </button>
        {!access && session.signedIn && (
          <nav className="klc-nav" aria-label="Main navigation">
            <Link to="/home" replace aria-current={tab === 'home' ? 'page' : undefined}>
              Home
            </Link>
            <Link
              to="/inbox"
              replace
              aria-current={tab === 'messages' ? 'page' : undefined}
              aria-label={session.unreadReplies ? 'Messages, unread replies' : undefined}
            >
              Messages
              {session.unreadReplies && <span className="klc-unread-dot" aria-hidden="true" />}
            </Link>
          </nav>
        )}
        <div className="klc-header-end">
          {session.preview && (
            <span className="klc-preview-marker">Product preview · nothing is sent</span>
          )}
          {props.headerRight}
          {!access && session.signedIn && <AccountMenu />}
          {access && (
            <button type="button" className="klc-help" onClick={openSupport}>
              Help ↗
            </button>
          )}
        </div>
      </header>
      {access ? (
        <main className="klc-access-workspace">
          <section className="klc-access-plane" aria-label="Client account access">
            {props.children}
          </section>
        </main>
      ) : (
        <main
          className="klc-workspace"
          data-detail={props.detail !== undefined ? 'true' : undefined}
        >
          <SessionEndedBanner />
          <div
            className="klc-content"
            data-page-title={props.title}
            data-record={props.desktopRecord === true ? 'true' : undefined}
            data-form={props.desktopForm === true ? 'true' : undefined}
            data-onboarding={props.desktopOnboarding === true ? 'true' : undefined}
          >
            {props.desktopHeading !== undefined ? (
              <div className="klc-heading">
                <h1>{props.desktopHeading.title}</h1>
                {props.desktopHeading.description !== undefined && (
                  <p>{props.desktopHeading.description}</p>
                )}
              </div>
            ) : (
              (props.back !== undefined || props.onRefresh !== undefined) && (
                <div className="klc-tools">
                  {props.back !== undefined && (
                    <button type="button" onClick={goBack}>
                      {props.back.label}
                    </button>
                  )}
                  {props.onRefresh !== undefined && (
                    <button
                      type="button"
                      onClick={props.onRefresh}
                      disabled={props.refreshing === true}
                    >
                      {props.refreshing === true ? 'Refreshing…' : 'Refresh'}
                    </button>
                  )}
                </div>
              )
            )}
            {props.detail !== undefined ? (
              <div
                className="klc-detail"
                style={{
                  gridTemplateColumns: `1fr ${String(detailPaneWidth(windowWidth))}px`,
                }}
              >
                <div className="klc-detail-list">{props.children}</div>
                <div className="klc-detail-main">{props.detail}</div>
              </div>
            ) : (
              props.children
            )}
          </div>
        </main>
      )}
      {props.footer !== undefined && (
        <footer className="klc-screen-footer" aria-label="Current step actions">
          {props.footer}
        </footer>
      )}
    </div>
  );
}

const tabs: { tab: ScreenTab; label: string; path: string }[] = [
  { tab: 'home', label: 'Home', path: '/home' },
  { tab: 'messages', label: 'Messages', path: '/inbox' },
  { tab: 'profile', label: 'Profile', path: '/profile' },
];

/** The compact column's widest: a phone-style column, or a list beside its detail. */
const COMPACT_COLUMN_MAX = 640;
const COMPACT_SPLIT_MAX = 1280;

function CompactFrame(props: ScreenFrameProps) {
  const session = useShellSession();
  const navigate = useNavigate();
  const goBack = useGoBack(props.back);
  const width = useWindowWidth();
  const narrow = width < 360;
  const split = props.detail !== undefined && width >= SIDE_BY_SIDE_MIN_WIDTH;
  const column = {
    width: '100%',
    maxWidth: split ? COMPACT_SPLIT_MAX : COMPACT_COLUMN_MAX,
    margin: '0 auto',
    padding: `0 ${narrow ? '16px' : '20px'}`,
    boxSizing: 'border-box',
  } as const;
  return (
    <div
      className="kl-compact"
      style={{ display: 'flex', flexDirection: 'column', flex: 1, minHeight: 0 }}
    >
      <div
        style={{
          ...column,
          display: 'flex',
          flexDirection: 'column',
          flex: 1,
          minHeight: 0,
        }}
      >
        {session.preview && <p className="kl-banner">Preview mode · nothing is sent</p>}
        <SessionEndedBanner />
        <header style={{ display: 'flex', alignItems: 'center', gap: 12, minHeight: 56 }}>
          {props.back !== undefined && (
            <button type="button" onClick={goBack} aria-label={`Back to ${props.back.label}`}>
              ‹
            </button>
          )}
          {props.headerLeft ?? (
            <span style={{ display: 'flex', alignItems: 'center', gap: 8, fontWeight: 700 }}>
              <BrandMark />
              Kilu Rezurod
            </span>
          )}
          <span style={{ marginLeft: 'auto' }}>
            {props.headerRight ??
              (props.compactRefresh === true && props.onRefresh !== undefined && (
                <button
                  type="button"
                  disabled={props.refreshing === true}
                  onClick={props.onRefresh}
                >
                  {props.refreshing === true ? 'Refreshing…' : 'Refresh'}
                </button>
              ))}
          </span>
        </header>
        {split ? (
          // The list and its detail scroll each on their own, so the detail's own footer (a
          // conversation's reply box) stays in view above the tabs.
          <main className="kl-compact-split">
            <div className="kl-compact-list">{props.children}</div>
            <div className="kl-compact-detail">{props.detail}</div>
          </main>
        ) : (
          <main style={{ flex: 1, overflow: 'auto' }}>{props.children}</main>
        )}
        {props.footer !== undefined && (
          <footer aria-label="Current step actions">{props.footer}</footer>
        )}
      </div>
      {session.signedIn && (
        <nav
          aria-label="Tabs"
          style={{ ...column, display: 'flex', justifyContent: 'space-around', padding: '8px 0' }}
        >
          {tabs.map(({ tab, label, path }) => {
            const active = props.activeTab === tab;
            const unread = tab === 'messages' && session.unreadReplies;
            return (
              <button
                key={tab}
                type="button"
                aria-current={active ? 'page' : undefined}
                aria-label={unread ? `${label}, new replies` : label}
                onClick={() => {
                  if (!active) void navigate(path, { replace: true });
                }}
              >
                {label}
                {unread && <span className="kl-unread-dot" aria-hidden="true" />}
              </button>
            );
          })}
        </nav>
      )}
    </div>
  );
}

/** Turns the browser's swipe-back off while `off` holds, and back on afterwards. */
function useNoSwipeBack(off: boolean): void {
  useEffect(() => {
    if (!off) return;
    const root = document.documentElement;
    const before = root.style.overscrollBehaviorX;
    root.style.overscrollBehaviorX = 'none';
    root.dataset.swipeBack = 'off';
    return () => {
      root.style.overscrollBehaviorX = before;
      delete root.dataset.swipeBack;
    };
  }, [off]);
}

/** The frame every screen is drawn in: the desktop frame or the compact column. */
export function ScreenFrame(props: ScreenFrameProps) {
  const desktop = isDesktopLayout();
  const location = useLocation();
  useNoSwipeBack(props.swipeBack === false);
  useEffect(() => {
    document.title = `${props.title}${desktop ? ' · Kilu Rezurod' : ' · Kilu'}`;
  }, [props.title, desktop, location.key]);
  useEffect(() => {
    // Once a screen shows, focus rings take the screen colour.
    document.documentElement.style.setProperty('--focus', '#f6eadb');
  }, []);
  return desktop ? <DesktopFrame {...props} /> : <CompactFrame {...props} />;
}
