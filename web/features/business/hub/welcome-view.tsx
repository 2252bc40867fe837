// The first visit after connecting: what the business can share, the first thing to do there and,
// with other businesses connected, the reassurance that they can't see this one.

import { Link } from 'react-router';
import type { BusinessConnection, ClientHome } from '../../../core/business';
import { BusinessIcon, ScopeList } from '../../../core/connect';
import { cardStyle, theme } from '../../../core/shell';
import { itemPath, itemVerb, nounOf } from '../../../core/vocabulary';
import { firstThingToDo } from './hub-model';
import { LockIcon } from './icons';

/** Scope rows shown before the rest fold behind "View all". */
export const WELCOME_SCOPE_PREVIEW = 3;

const card = {
  ...cardStyle,
  gap: 10,
} as const;
const muted = { margin: 0, color: theme.muted } as const;

export interface WelcomeViewProps {
  readonly connection: BusinessConnection;
  readonly home: ClientHome;
  /** In the compact layout the view carries its own "View shared work" button. */
  readonly onDismiss?: (() => void) | undefined;
}

export function WelcomeView({ connection, home, onDismiss }: WelcomeViewProps) {
  const name = connection.businessName;
  const first = firstThingToDo(home.items, home.connections, connection.tenantId);
  const others = home.connections.some((other) => other.tenantId !== connection.tenantId);
  return (
    <section
      aria-labelledby="business-welcome"
      className="kl-welcome"
      style={{ display: 'flex', flexDirection: 'column', gap: 16 }}
    >
      <div>
        <h2 id="business-welcome" style={{ margin: 0, fontSize: 28 }}>
          You're connected.
        </h2>
        <p style={muted}>Here’s what you can access with {name}</p>
      </div>
      <div style={card}>
        <div style={{ display: 'flex', alignItems: 'center', gap: 12 }}>
          <BusinessIcon brand={connection} size={44} />
          <strong style={{ fontSize: 18 }}>{name}</strong>
        </div>
        <p style={{ margin: '4px 0 0' }}>They can share with you:</p>
        <ScopeList scopes={connection.scopes} preview={WELCOME_SCOPE_PREVIEW} />
      </div>
      <div style={card}>
        {first === undefined ? (
          <>
            <h3 style={{ margin: 0, fontSize: 16 }}>Nothing needs you yet</h3>
            <p style={muted}>When {name} shares something, it appears here.</p>
          </>
        ) : (
          <>
            <h3 style={{ margin: 0, fontSize: 16 }}>First thing to do</h3>
            <Link
              to={itemPath(first)}
              className="kl-row"
              style={{ textDecoration: 'none', background: theme.raised, boxSizing: 'border-box' }}
            >
              <span className="kl-row-title">{first.title}</span>
              <span>{`${nounOf(first.kind)} · ${itemVerb(first.kind)}`}</span>
            </Link>
          </>
        )}
      </div>
      {others && (
        <p style={{ ...muted, display: 'flex', alignItems: 'center', gap: 8 }}>
          <LockIcon />
          Your other businesses can't see this one.
        </p>
      )}
      {onDismiss !== undefined && (
        <div>
          <button type="button" className="kl-button" onClick={onDismiss}>
            View shared work
          </button>
        </div>
      )}
    </section>
  );
}
