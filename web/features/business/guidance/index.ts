// Guidance: a question about what one business shares, answered by the service.

export { GuidanceBox, type GuidanceBoxProps } from './guidance-box';
