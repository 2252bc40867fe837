// Live updates: the read hook, the live channels and
// the provider that ties them to the session and the outbox.

export { POLL_MS, SHARED_HOME_OPTIONS, STALE_RETRY_DELAYS_MS, useResource } from './use-resource';
export type { ResourceOptions, ResourceState } from './use-resource';
export { updatedLabel } from './updated-label';
export { isHomeKey, isTenantKey, staleKeys } from './stale-keys';
export { EventStreamParser, SESSION_DENIAL_CODES, liveEvent } from './events';
export type { LiveEvent } from './events';
export {
  LIVE_JITTER,
  LIVE_MAX_BYTES,
  LIVE_RETRY_MS,
  LIVE_STABLE_MS,
  LiveChannel,
  isJsonError,
} from './live-channel';
export type { LiveChannelOptions, LiveChannelState } from './live-channel';
export { STREAM_CONNECT_TIMEOUT_MS, fetchStreamTransport } from './stream-transport';
export type {
  FetchStreamOptions,
  StreamConnection,
  StreamHandlers,
  StreamTransport,
} from './stream-transport';
export {
  ACCOUNT_DELETED_NOTICE,
  LiveProvider,
  SESSION_DENIED_NOTICE,
  useLiveState,
  useOffline,
} from './live-provider';
export type { LiveOutbox, LiveProviderProps, LiveState } from './live-provider';
export { useOutbox } from '../outbox';
export {
  PAGED_LIST_CANNOT_CONTINUE,
  PAGED_LIST_LIMIT,
  PAGED_LIST_REPLACED,
  pagedListKey,
  usePagedList,
} from './use-paged-list';
export type { PageReader, PageRequest, PagedListState, PagedListValue } from './use-paged-list';
