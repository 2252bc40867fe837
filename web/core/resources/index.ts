// The resource cache: the last answer of each read, shared by the screens
// that show it, the live updates that mark it stale and the commands that
// change it. It depends on no other part of the application.

export {
  RESOURCE_CACHE_MAX_BYTES,
  RESOURCE_CACHE_MAX_ENTRIES,
  ResourceCache,
  jsonByteSize,
  resources,
} from './resource-cache';
export type { CachedResource, ResourceCacheLimits, ResourceWatcher } from './resource-cache';
