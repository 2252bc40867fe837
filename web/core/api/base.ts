// The API base: one URL ending in /v1, chosen from the build setting.

import { buildSettings } from '../build-settings';

export type BuildEnvironment = 'production' | 'development' | 'test';

/** The name of the build setting that holds the API base. */
export const API_BASE_SETTING = 'apiBase';

export const DEVELOPMENT_API_BASE = 'http://127.0.0.1:3001/v1';

const LOOPBACK_HOSTS = new Set(['localhost', '127.0.0.1', '::1', '[::1]']);

/**
 * Checks a configured API base. An empty value is the development default
 * outside production; production requires a non-loopback HTTPS address.
 */
export function resolveApiBase(
  configured: string | undefined,
  environment: BuildEnvironment,
): string {
  const value = (configured ?? '').trim().replace(/\/+$/, '');
  if (value === '') {
    if (environment === 'production') {
      throw new Error(
        `Kilu production configuration is incomplete: ${API_BASE_SETTING} is required.`,
      );
    }
    return DEVELOPMENT_API_BASE;
  }
  let url: URL;
  try {
    url = new URL(value);
  } catch {
    throw new Error(`${API_BASE_SETTING} must be a valid http(s) URL.`);
  }
  if (url.protocol !== 'http:' && url.protocol !== 'https:') {
    throw new Error(`${API_BASE_SETTING} must be a valid http(s) URL.`);
  }
  if (
    environment === 'production' &&
    (url.protocol !== 'https:' || LOOPBACK_HOSTS.has(url.hostname))
  ) {
    throw new Error('Kilu production builds require a non-loopback HTTPS API URL.');
  }
  return value;
}

/**
 * The environment the bundle's API base is checked for. It is not a build
 * setting yet, so the bundle is checked as a development build, which
 * accepts the loopback development base; the shipped build must set it to
 * "production" so that a loopback or plain-HTTP base refuses to load.
 */
export const API_BUILD_ENVIRONMENT: BuildEnvironment = 'development';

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
