// The pieces every way of connecting to a business shares: the business's icon, an invitation
// and the areas it shares, the client's name form and their own requests to connect. Home, the
// business page and the joining screens all draw them.

export { BusinessIcon } from './business-icon';
export { InviteCard, ScopeList, type InviteCardProps, type ScopeListProps } from './invite-card';
export { markInviteOpened, resetOpenedInvites, useMarkInviteOpened } from './invite-opened';
export { JoinRequestRow, type JoinRequestRowProps } from './join-request-row';
export { CLIENT_NAME_MAX, NAME_HINT, NameForm, nameProblem, type NameFormProps } from './name-form';
