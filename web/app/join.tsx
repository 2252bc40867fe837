import { JoinScreen } from '../features/join';

export default function JoinRoute() {
  return <JoinScreen />;
}
