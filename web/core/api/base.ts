// The API base: one URL ending in /v1, chosen from the build setting.

import { buildSettings } from '../build-settings';
import { resolveApiBase, type BuildEnvironment } from './resolve-api-base';

export {
  API_BASE_SETTING,
  DEVELOPMENT_API_BASE,
  resolveApiBase,
  type BuildEnvironment,
} from './resolve-api-base';

/** The environment the bundle was built for, a build setting. */
export const API_BUILD_ENVIRONMENT: BuildEnvironment = buildSettings.environment;

/** The API base of this bundle. */
export const apiBase: string = resolveApiBase(buildSettings.apiBase, API_BUILD_ENVIRONMENT);

/** The origin of `apiBase`, which is also the standard cell's origin. */
export const apiOrigin: string = new URL(apiBase).origin;

/** True when the base is on this machine (127.0.0.1 or localhost, any port). */
export function isLocalApi(base: string): boolean {
  try {
    const url = new URL(base);
    return (
      (url.protocol === 'http:' || url.protocol === 'https:') &&
      (url.hostname === '127.0.0.1' || url.hostname === 'localhost')
    );
  } catch {
    return false;
  }
}

export const localApi: boolean = isLocalApi(apiBase);

/** The base without its trailing /v1, for paths that already carry it. */
export function rootOf(base: string): string {
  return base.replace(/\/v1$/, '');
}
