import { DocumentScreen } from '../../../../features/business/document';

export default function DocumentRoute() {
  return <DocumentScreen />;
}
