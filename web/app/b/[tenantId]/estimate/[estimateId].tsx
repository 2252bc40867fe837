import { EstimateScreen } from '../../../../features/business/estimate';

export default function EstimateRoute() {
  return <EstimateScreen />;
}
