// Home and the inbox.

export { HomeScreen, type HomeScreenProps } from './home-screen';
export {
  InboxScreen,
  type ConversationDrafts,
  type ConversationPaneProps,
  type InboxScreenProps,
} from './inbox-screen';
