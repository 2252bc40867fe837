// The invoice screen: one shared invoice, its payment status and the provider's secure checkout.

export { InvoiceScreen } from './invoice-screen';
