// Home and the inbox, and the pieces other screens reuse: the name form, the
// invitation card and the join request row.

export { HomeScreen, type HomeScreenProps } from './home-screen';
export {
  InboxScreen,
  type ConversationDrafts,
  type ConversationPaneProps,
  type InboxScreenProps,
} from './inbox-screen';
export { NameForm, nameProblem, CLIENT_NAME_MAX, NAME_HINT, type NameFormProps } from './name-form';
export { InviteCard, ScopeList, type InviteCardProps } from './invite-card';
export { markInviteOpened, useMarkInviteOpened } from './invite-opened';
export { JoinRequestRow, type JoinRequestRowProps } from './join-request-row';
export { BusinessIcon } from './business-icon';
