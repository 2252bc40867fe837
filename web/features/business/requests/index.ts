// The requests screen: what the client sent one business and where each request stands.

export { RequestsScreen, requestsKey, requestsPath } from './requests-screen';
