// An invitation from a business: who invited the client, what the business
// will be able to share, until when the invitation is open, and the
// caller's actions. Showing an unopened invitation tells the business it
// was seen.

import type { ReactNode } from 'react';
import type { BusinessInvite } from '../../core/business';
import { theme } from '../../core/shell';
import { SCOPE_COPY, formatDate, knownScopes, type ScopeIcon } from '../../core/vocabulary';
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

/** The known scopes of a grant, one row each. */
export function ScopeList({ scopes }: { scopes: readonly string[] }) {
  const known = knownScopes(scopes);
  if (known.length === 0) {
    return (
      <p style={{ margin: 0, color: theme.muted }}>
        Nothing yet. The business decides what you see, and can add more later.
      </p>
    );
  }
  return (
    <ul className="kl-scope-list" style={{ margin: 0, padding: 0, listStyle: 'none' }}>
      {known.map((scope) => (
        <li key={scope} style={{ display: 'flex', gap: 8, alignItems: 'center' }}>
          <span aria-hidden="true">{SCOPE_GLYPHS[SCOPE_COPY[scope].icon]}</span>
          {capitalised(SCOPE_COPY[scope].words)}
        </li>
      ))}
    </ul>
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
