// Joining a business: accepting an invitation, asking through a join link and
// claiming a request sent from a public form.

export { ClaimScreen } from './claim-screen';
export { JoinPageScreen, type JoinPageScreenProps } from './join-page-screen';
export { JoinScreen } from './join-screen';
