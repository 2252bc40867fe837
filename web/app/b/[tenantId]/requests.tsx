import { RequestsScreen } from '../../../features/business/requests';

export default function RequestsRoute() {
  return <RequestsScreen />;
}
