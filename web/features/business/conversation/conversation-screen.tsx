// The conversation's own route. In the desktop layout a conversation is always shown beside
// the inbox's list, so the route leads there with the conversation chosen.

import { Navigate, useParams } from 'react-router';
import { isDesktopLayout } from '../../../core/shell';
import { ConversationView } from './conversation-view';

/** The inbox with this conversation open beside the list. */
export function inboxConversationPath(tenantId: string, conversationId: string): string {
  return `/inbox?${new URLSearchParams({ tenant: tenantId, conversation: conversationId }).toString()}`;
}

export function ConversationScreen() {
  const { tenantId = '', conversationId = '' } = useParams();
  if (isDesktopLayout()) {
    return <Navigate replace to={inboxConversationPath(tenantId, conversationId)} />;
  }
  return <ConversationView tenantId={tenantId} conversationId={conversationId} />;
}
