// The request screen: one request form of a business, filled in and sent.

export { RequestScreen, formKey } from './request-screen';
