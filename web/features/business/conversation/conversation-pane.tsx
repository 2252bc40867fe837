// The conversation as the inbox shows it beside its list; loaded on its own, so the inbox
// carries none of it until a conversation is chosen.

import { ConversationView } from './conversation-view';

export interface ConversationPaneProps {
  readonly tenantId: string;
  readonly conversationId: string;
  /** Only in the desktop layout: where the inbox keeps unsent text. */
  readonly drafts?: Map<string, string>;
}

export default function ConversationPane({
  tenantId,
  conversationId,
  drafts,
}: ConversationPaneProps) {
  return (
    <ConversationView
      pane
      tenantId={tenantId}
      conversationId={conversationId}
      {...(drafts === undefined ? {} : { drafts })}
    />
  );
}
