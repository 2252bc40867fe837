import { JoinPageScreen } from '../../features/join';

export default function JoinPageRoute() {
  return <JoinPageScreen />;
}
