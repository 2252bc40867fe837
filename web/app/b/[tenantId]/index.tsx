import { useParams, useSearchParams } from 'react-router';
import { BusinessPage } from '../../../features/business/hub';

export default function BusinessRoute() {
  const { tenantId = '' } = useParams();
  const [params] = useSearchParams();
  return <BusinessPage tenantId={tenantId} section={params.get('s')} />;
}
