import { ConversationScreen } from '../../../../features/business/conversation';

export default function ConversationRoute() {
  return <ConversationScreen />;
}
