import { LearningScreen } from '../../../features/business/learning';

export default function LearningRoute() {
  return <LearningScreen />;
}
