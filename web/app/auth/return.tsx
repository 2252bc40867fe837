import { ReturnScreen } from '../../features/sign-in';

export default function SocialReturnRoute() {
  return <ReturnScreen />;
}
