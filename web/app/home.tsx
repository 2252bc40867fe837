import { lazy, Suspense } from 'react';
import { HomeScreen } from '../features/home';
import { Loading } from '../core/ui';

// The business page is its own chunk, fetched only when Home shows a business beside or in
// place of itself, so Home's own code stays as small as it was.
const BusinessPage = lazy(async () => ({
  default: (await import('../features/business/hub')).BusinessPage,
}));

export default function HomeRoute() {
  return (
    <HomeScreen
      businessPage={(tenantId, section) => (
        <Suspense fallback={<Loading />}>
          <BusinessPage tenantId={tenantId} section={section} inHome />
        </Suspense>
      )}
    />
  );
}
