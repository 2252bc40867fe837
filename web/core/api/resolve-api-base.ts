// The rule for accepting a configured API base. Pure, so that the build can
// refuse a bad setting before anything is bundled and the page applies the
// same rule when it loads.

export type BuildEnvironment = 'production' | 'development' | 'test';

export const BUILD_ENVIRONMENTS: readonly BuildEnvironment[] = [
  'production',
  'development',
  'test',
];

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
