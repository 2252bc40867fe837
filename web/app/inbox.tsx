import { Suspense, lazy } from 'react';
import { InboxScreen, type ConversationPaneProps } from '../features/home';
import { Loading } from '../core/ui';

// The conversation pane is its own chunk: the inbox loads it only once a conversation is chosen.
const ConversationPane = lazy(() => import('../features/business/conversation/conversation-pane'));

function conversation(props: ConversationPaneProps) {
  return (
    <Suspense fallback={<Loading label="Opening the conversation" />}>
      <ConversationPane {...props} />
    </Suspense>
  );
}

export default function InboxRoute() {
  return <InboxScreen conversation={conversation} />;
}
