// One conversation with a business: the compact screen, and the pane the desktop inbox shows.

export { ConversationScreen, inboxConversationPath } from './conversation-screen';
export {
  ConversationView,
  LONG_PRESS_MS,
  MORE_MESSAGES_REMAIN,
  QueuedList,
  conversationPath,
  type ConversationViewProps,
  type MessageOption,
  type QueuedListProps,
} from './conversation-view';
