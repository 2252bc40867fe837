// The estimate screen: one issued revision and the client's decision on it.

export { EstimateScreen } from './estimate-screen';
