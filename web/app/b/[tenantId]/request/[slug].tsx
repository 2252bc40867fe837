import { RequestScreen } from '../../../../features/business/request';

export default function RequestRoute() {
  return <RequestScreen />;
}
