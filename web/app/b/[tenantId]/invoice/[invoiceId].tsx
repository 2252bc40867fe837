import { InvoiceScreen } from '../../../../features/business/invoice';

export default function InvoiceRoute() {
  return <InvoiceScreen />;
}
