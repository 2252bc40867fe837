import { AskScreen } from '../../../../features/business/ask';

export default function AskRoute() {
  return <AskScreen />;
}
