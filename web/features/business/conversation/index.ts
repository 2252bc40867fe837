// One conversation with a business: the compact screen, and the pane the desktop inbox shows.

export { ConversationScreen, inboxConversationPath } from './conversation-screen';
export {
  ConversationView,
  MORE_MESSAGES_REMAIN,
  QueuedList,
  conversationPath,
  type ConversationViewProps,
  type QueuedListProps,
} from './conversation-view';
