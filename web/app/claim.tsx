import { ClaimScreen } from '../features/join';

export default function ClaimRoute() {
  return <ClaimScreen />;
}
