import { InboxScreen } from '../features/home';

export default function InboxRoute() {
  return <InboxScreen />;
}
