// An invitation from a business: who invited the client, what the business
// will be able to share, until when the invitation is open, and the
// caller's actions. Showing an unopened invitation tells the business it
// was seen.

import { useId, useState, type ReactNode } from 'react';
import type { BusinessInvite } from '../business';
import { theme } from '../shell';
import { SCOPE_COPY, formatDate, knownScopes, type ScopeIcon } from '../vocabulary';
import { BusinessIcon } from './business-icon';
import { useMarkInviteOpened } from './invite-opened';

const SCOPE_GLYPHS: Readonly<Record<ScopeIcon, string>> = {
  progress: '◔',
  estimate: '◇',
  doc: '▤',
  request: '✎',
  calendar: '▦',
  chat: '✉',
};

const capitalised = (words: string) => `${words.charAt(0).toUpperCase()}${words.slice(1)}`;

export interface ScopeListProps {
  readonly scopes: readonly string[];
  /** How many rows show before the rest fold behind "View all"; all of them when absent. */
  readonly preview?: number | undefined;
}

/** The known scopes of a grant, one row each. */
export function ScopeList({ scopes, preview }: ScopeListProps) {
  const [expanded, setExpanded] = useState(false);
  const listId = useId();
  const known = knownScopes(scopes);
  if (known.length === 0) {
    return (
      <p style={{ margin: 0, color: theme.muted }}>
        Nothing yet. The business decides what you see, and can add more later.
      </p>
    );
  }
  const folds = preview !== undefined && known.length > preview;
  const shown = folds && !expanded ? known.slice(0, preview) : known;
  return (
    <>
      <ul
        id={listId}
        className="kl-scope-list"
        style={{ margin: 0, padding: 0, listStyle: 'none' }}
      >
        {shown.map((scope) => (
          <li key={scope} style={{ display: 'flex', gap: 8, alignItems: 'center' }}>
            <span aria-hidden="true">{SCOPE_GLYPHS[SCOPE_COPY[scope].icon]}</span>
            {capitalised(SCOPE_COPY[scope].words)}
          </li>
        ))}
      </ul>
      {folds && (
        <div>
          <button
            type="button"
            aria-expanded={expanded}
            aria-controls={listId}
            onClick={() => {
              setExpanded(!expanded);
            }}
          >
            {expanded ? 'Show fewer' : `View all ${known.length} shared areas`}
          </button>
        </div>
      )}
    </>
  );
}

export interface InviteCardProps {
  readonly invite: BusinessInvite;
  /** Who the invitation is addressed to, when known. */
  readonly recipientName?: string;
  readonly recipientEmail?: string;
  readonly children?: ReactNode;
}

export function InviteCard({ invite, recipientName, recipientEmail, children }: InviteCardProps) {
  useMarkInviteOpened(invite);
  const name = recipientName?.trim() ?? '';
  const email = recipientEmail?.trim() ?? '';
  const expires = invite.expiresAt === undefined ? '' : formatDate(invite.expiresAt);
  return (
    <article
      className="kl-card kl-invite-card"
      aria-label={`Invitation from ${invite.businessName}`}
    >
      <div style={{ display: 'flex', gap: 12, alignItems: 'center' }}>
        <BusinessIcon brand={invite} />
        <div>
          <h3 style={{ margin: 0 }}>{invite.businessName}</h3>
          <p style={{ margin: 0, color: theme.muted }}>
            {name === '' ? 'Invited you to connect.' : `Invited you, ${name}`}
          </p>
          {name === '' && email !== '' && <p style={{ margin: 0, color: theme.muted }}>{email}</p>}
        </div>
      </div>
      <p style={{ margin: '12px 0 4px' }}>You'll be able to:</p>
      <ScopeList scopes={invite.scopes} />
      {expires !== '' && (
        <p style={{ margin: '12px 0 0', color: theme.muted }}>Open until {expires}</p>
      )}
      {children}
    </article>
  );
}
