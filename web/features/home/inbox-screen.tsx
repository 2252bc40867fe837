// The inbox: every conversation with the client's businesses, newest first,
// from the same home snapshot as Home. Where there is room, the chosen
// conversation opens beside the list.

import { useState, type ReactNode } from 'react';
import { useNavigate, useSearchParams } from 'react-router';
import { useHomeSnapshot, type ClientHome } from '../../core/business';
import type { ResourceState } from '../../core/live';
import { useSignedIn } from '../../core/session';
import { ScreenFrame, isDesktopLayout, theme, useWideWindow } from '../../core/shell';
import { EmptyState, ErrorState, Loading, StaleNote, useNow } from '../../core/ui';
import { itemPath, messageThreads, relativeTime } from '../../core/vocabulary';
import { BusinessIcon } from '../../core/connect';
import { totalUnread, type WaitingItem } from './home-model';
import { UnreadFlag } from './unread-flag';

/** Unsent text of conversations, by tenant and conversation; lives as long as the inbox. */
export type ConversationDrafts = Map<string, string>;

export interface ConversationPaneProps {
  readonly tenantId: string;
  readonly conversationId: string;
  /** Only in the desktop layout: where the pane keeps unsent text. */
  readonly drafts?: ConversationDrafts;
}

export interface InboxScreenProps {
  /**
   * A conversation, shown beside the list. Without it every row opens the
   * conversation's own route.
   */
  readonly conversation?: ((props: ConversationPaneProps) => ReactNode) | undefined;
}

export function InboxScreen({ conversation }: InboxScreenProps) {
  const { session } = useSignedIn('/inbox');
  if (session === null) return null;
  return <InboxContent conversation={conversation} />;
}

function InboxContent({ conversation }: InboxScreenProps) {
  const home = useHomeSnapshot();
  const desktop = isDesktopLayout();
  const wide = useWideWindow();
  const navigate = useNavigate();
  const [params, setParams] = useSearchParams();
  const [drafts] = useState<ConversationDrafts>(() => new Map());
  const split = conversation !== undefined && (desktop || wide);
  const total = home.data === undefined ? 0 : totalUnread(home.data);
  const chosenTenant = params.get('tenant');
  const chosenConversation = params.get('conversation');
  const chosen =
    split && chosenTenant !== null && chosenConversation !== null
      ? { tenantId: chosenTenant, conversationId: chosenConversation }
      : undefined;

  const choose = (thread: WaitingItem) => {
    if (!split) {
      void navigate(itemPath(thread));
      return;
    }
    setParams(
      (previous) => {
        const next = new URLSearchParams(previous);
        next.set('tenant', thread.tenantId);
        next.set('conversation', thread.id);
        return next;
      },
      { replace: true },
    );
  };

  const list = (
    <InboxList home={home} desktop={desktop} total={total} chosen={chosen} choose={choose} />
  );
  let detail: ReactNode = undefined;
  if (split) {
    detail =
      chosen === undefined ? (
        <p style={{ margin: 0, color: theme.muted }}>Choose a conversation to see it here.</p>
      ) : (
        <div
          key={JSON.stringify([chosen.tenantId, chosen.conversationId])}
          style={{ height: '100%' }}
        >
          {conversation({ ...chosen, ...(desktop ? { drafts } : {}) })}
        </div>
      );
  }

  return (
    <UnreadFlag unread={total > 0}>
      <ScreenFrame
        title="Messages"
        activeTab="messages"
        desktopHeading={{ title: 'Messages', description: 'Conversations with your businesses.' }}
        onRefresh={() => void home.refresh()}
        refreshing={home.refreshing}
        {...(detail === undefined
          ? {}
          : {
              detail: desktop ? (
                detail
              ) : (
                <section aria-label="Conversation" style={{ height: '100%' }}>
                  {detail}
                </section>
              ),
            })}
      >
        {list}
      </ScreenFrame>
    </UnreadFlag>
  );
}

function InboxList({
  home,
  desktop,
  total,
  chosen,
  choose,
}: {
  home: ResourceState<ClientHome>;
  desktop: boolean;
  total: number;
  chosen: { tenantId: string; conversationId: string } | undefined;
  choose: (thread: WaitingItem) => void;
}) {
  const now = useNow();
  const head = desktop ? (
    <div style={{ display: 'flex', alignItems: 'center', gap: 12 }}>
      <h2 style={{ margin: 0, fontSize: 16, flex: 1 }}>Conversations</h2>
      <span style={{ color: theme.muted }}>{`${total} unread`}</span>
      <button type="button" disabled={home.refreshing} onClick={() => void home.refresh()}>
        {home.refreshing ? 'Refreshing…' : 'Refresh'}
      </button>
    </div>
  ) : (
    <div>
      <h1 style={{ margin: 0, fontSize: 24 }}>Messages</h1>
      <ul
        aria-label="About these messages"
        style={{ margin: 0, padding: 0, listStyle: 'none', display: 'flex', gap: 8 }}
      >
        <li>{total > 0 ? `${total} unread` : 'Nothing unread'}</li>
        <li>Written by people at each business</li>
      </ul>
    </div>
  );

  let body: ReactNode;
  if (home.data === undefined) {
    body =
      home.error === undefined ? (
        <Loading label="Opening messages" />
      ) : (
        <ErrorState error={home.error} onRetry={() => void home.refresh()} preview />
      );
  } else {
    const threads = messageThreads(home.data.items, home.data.connections);
    body =
      threads.length === 0 ? (
        <EmptyState
          icon="✉"
          title="No conversations yet"
          body="When a business you work with starts a conversation, it shows up here."
        />
      ) : (
        <ul style={{ margin: 0, padding: 0, listStyle: 'none' }}>
          {threads.map((thread) => {
            const showing =
              chosen?.tenantId === thread.tenantId && chosen.conversationId === thread.id;
            const line = [thread.business.businessName, relativeTime(thread.updatedAt, now)]
              .filter((part) => part !== '')
              .join(' · ');
            const label = `${showing ? 'Showing: ' : ''}${thread.title}, ${line}${
              thread.needsAction ? ', new reply' : ''
            }`;
            return (
              <li key={`${thread.tenantId}:${thread.id}`}>
                <button
                  type="button"
                  className="kl-thread-row"
                  aria-label={label}
                  aria-current={showing ? 'true' : undefined}
                  onClick={() => {
                    choose(thread);
                  }}
                  style={{
                    display: 'flex',
                    alignItems: 'center',
                    gap: 12,
                    width: '100%',
                    textAlign: 'left',
                    borderRadius: 16,
                    padding: 12,
                    background: showing ? theme.raised : theme.surface,
                  }}
                >
                  <BusinessIcon brand={thread.business} />
                  <span style={{ display: 'flex', flexDirection: 'column', flex: 1 }}>
                    <strong>{thread.title}</strong>
                    <span style={{ color: theme.muted }}>{line}</span>
                  </span>
                  {thread.needsAction ? (
                    <span className="kl-new-bubble" aria-hidden="true">
                      New
                    </span>
                  ) : (
                    <span aria-hidden="true">→</span>
                  )}
                </button>
              </li>
            );
          })}
        </ul>
      );
  }

  return (
    <div style={{ display: 'flex', flexDirection: 'column', gap: 16 }}>
      {head}
      <StaleNote resource={home} />
      {body}
    </div>
  );
}
