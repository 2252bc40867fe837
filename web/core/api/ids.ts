// Shapes of the tokens and ids that the API layer checks before it uses them.

const VERIFIED_CLIENT_TOKEN = /^kilu_client_[A-Za-z0-9_-]{43}$/;
const TENANT_ID = /^[0-9A-Fa-f-]{36}$/;
const IDENTITY_ID = /^[A-Za-z0-9][A-Za-z0-9._:-]{0,127}$/;
const UUID = /^[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}$/i;
const UUID_V4 = /^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$/i;

/** `kilu_client_` followed by exactly 43 URL-safe characters. */
export function isVerifiedClientToken(token: unknown): token is string {
  return typeof token === 'string' && VERIFIED_CLIENT_TOKEN.test(token);
}

/** A business id: 36 hexadecimal digits and hyphens (a UUID in text form). */
export function isTenantId(value: unknown): value is string {
  return typeof value === 'string' && TENANT_ID.test(value);
}

/** A client identity id: 1 to 128 characters, a letter or digit first. */
export function validClientIdentityId(value: unknown): value is string {
  return typeof value === 'string' && IDENTITY_ID.test(value);
}

export function isUuidText(value: unknown): value is string {
  return typeof value === 'string' && UUID.test(value);
}

export function isUuidV4(value: unknown): value is string {
  return typeof value === 'string' && UUID_V4.test(value);
}

const TENANT_PATH = /^(?:\/v1)?\/client\/t\/([^/?#]+)(?:[/?#]|$)/;

/** The tenant named by a path of the form /client/t/<tenant>/… (an optional leading /v1 allowed). */
export function tenantFromPath(path: string): string | undefined {
  const match = TENANT_PATH.exec(path);
  if (match === null) return undefined;
  let tenant: string;
  try {
    tenant = decodeURIComponent(match[1] ?? '');
  } catch {
    return undefined;
  }
  return isTenantId(tenant) ? tenant : undefined;
}
