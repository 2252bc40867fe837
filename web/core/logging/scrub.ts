// Scrubbing of free text: secrets, personal data and addresses are replaced
// by fixed markers before a string is kept in a log record. All patterns are
// combined into one expression whose alternatives are listed in priority
// order, so that at every position the first rule that matches wins, and
// identifiers that must stay readable (UUIDs, hex digests) are consumed
// whole before a later rule could cut into them.

/** Strings are cut to this many characters; what follows the cut is dropped. */
export const SCRUB_INPUT_MAX = 1024;

/**
 * How far past the cut the patterns still read. A secret that the cut runs
 * through must be recognised whole, or its first part would be kept as plain
 * text. 256 characters hold the longest e-mail address, the tokens and the
 * key forms below, while the patterns' work on a long string stays bounded
 * (some of them take time that grows with the square of a long run).
 */
const SCRUB_READ_PAST_CUT = 256;

/** A case-insensitive spelling of a fixed word without relying on the `i` flag. */
function ci(word: string): string {
  return word.replace(/[a-z]/gi, (c) => `[${c.toLowerCase()}${c.toUpperCase()}]`);
}

const ASSIGNED_NAMES = [
  'password',
  'passwd',
  'pwd',
  'secret',
  'client_secret',
  'access_token',
  'refresh_token',
  'id_token',
  'token',
  'api_key',
  'apikey',
  'accountkey',
  'sharedaccesskey',
  'sharedaccesssignature',
  'sig',
  'signature',
  'code_verifier',
];

const HEX = '[0-9A-Fa-f]';
const H4 = `${HEX}{1,4}`;

const RULES: readonly string[] = [
  // 1. An authorisation header value.
  `(?<auth>(?<![A-Za-z0-9])(?<scheme>${ci('bearer')}|${ci('basic')})\\s+[A-Za-z0-9._~+/=-]{8,})`,
  // 2. A named secret assigned a value, also in JSON form ("token":"…"). A
  // value that is an authorisation scheme and its credential is one value.
  `(?<assign>(?<![A-Za-z0-9])(?<name>${ASSIGNED_NAMES.map(ci).join('|')})["']?\\s*[=:]\\s*(?:"[^"]*"|'[^']*'|(?:${ci('bearer')}|${ci('basic')})\\s+[^\\s"'&,;]+|[^\\s"'&,;]+))`,
  // 3. A URL.
  `(?<url>(?<![A-Za-z0-9+.-])[A-Za-z][A-Za-z0-9+.-]{1,15}:\\/\\/[^\\s]+)`,
  // 4. A JSON web token.
  `(?<jwt>(?<![A-Za-z0-9_-])${ci('eyj')}[A-Za-z0-9_-]+\\.[A-Za-z0-9_-]+\\.[A-Za-z0-9_-]*)`,
  // 5. A Kilu token whose random part holds an upper-case letter or a digit,
  // or is as long as a session token's (43 characters), which a name never is.
  `(?<kilu>(?<![A-Za-z0-9])${ci('kilu')}_[a-z]+_(?:(?=[A-Za-z0-9_-]*[A-Z0-9])[A-Za-z0-9_-]{8,}|[A-Za-z0-9_-]{43,}))`,
  // 6. Well-known secret formats, by their published prefixes.
  `(?<secret>(?<![A-Za-z0-9])(?:(?:${ci('sk')}|${ci('pk')}|${ci('rk')})_(?:${ci('live')}|${ci('test')})_[A-Za-z0-9]{8,}` +
    `|${ci('sk')}-[A-Za-z0-9_-]{16,}` +
    `|(?:${ci('ghp')}|${ci('gho')}|${ci('ghu')}|${ci('ghs')}|${ci('ghr')})_[A-Za-z0-9]{20,}` +
    `|${ci('github_pat')}_[A-Za-z0-9_]{20,}` +
    `|(?:${ci('xox')}[abposrABPOSR]|${ci('xapp')})-[A-Za-z0-9-]{10,}` +
    `|(?:${ci('akia')}|${ci('asia')}|${ci('abia')}|${ci('acca')})[A-Za-z0-9]{16}(?![A-Za-z0-9])` +
    `|${ci('sg')}\\.[A-Za-z0-9_-]{16,}\\.[A-Za-z0-9_-]{16,}))`,
  // 7. An e-mail address.
  `(?<email>[A-Za-z0-9._%+-]+@[A-Za-z0-9-]+(?:\\.[A-Za-z0-9-]+)*\\.[A-Za-z]{2,})`,
  // 8. A home-folder path: the user's name is replaced.
  `(?<home>(?<homeBase>\\/${ci('users')}\\/|\\/${ci('home')}\\/|[A-Za-z]:\\\\${ci('users')}\\\\)[^\\/\\\\\\s]+)`,
  // 9. A UUID stays as it is.
  `(?<uuid>(?<![A-Za-z0-9])${HEX}{8}-${HEX}{4}-${HEX}{4}-${HEX}{4}-${HEX}{12}(?![A-Za-z0-9]))`,
  // 10. A hex digest stays as it is.
  `(?<hex>(?<![A-Za-z0-9])(?=[0-9]*[A-Fa-f])${HEX}{16,128}(?![A-Za-z0-9]))`,
  // 11. A dotted IPv4 address.
  `(?<ipv4>(?<![0-9.])(?:[0-9]{1,3}\\.){3}[0-9]{1,3}(?![0-9]|\\.[0-9]))`,
  // 12. An IPv6-like address: four or more groups, or a "::" form.
  `(?<ipv6>(?<![A-Za-z0-9:])(?:(?:${H4}:){3,7}${H4}|${H4}(?::${H4}){0,6}::(?:${H4}(?::${H4}){0,6})?|::${H4}(?::${H4}){0,6})(?![A-Za-z0-9:]))`,
  // 13. An international phone number; 14. a North-American one.
  `(?<phone>\\+[0-9][0-9\\s().-]{6,18}[0-9]` +
    `|(?<![0-9])(?:\\([0-9]{3}\\)\\s?|[0-9]{3}[-.\\s])[0-9]{3}[-.\\s]?[0-9]{4}(?![0-9]))`,
  // 15. Social-security and card numbers; 16. any long run of digits.
  `(?<numbered>(?<![0-9])(?:[0-9]{3}-[0-9]{2}-[0-9]{4}|[0-9]{4}(?:[ -][0-9]{4}){3}|[0-9]{4}[ -][0-9]{6}[ -][0-9]{5})(?![0-9])` +
    `|[0-9]{8,})`,
  // 17. A long mixed-case run that looks like a random secret.
  `(?<opaque>(?<![A-Za-z0-9+_-])(?=[A-Za-z0-9+_-]*[a-z])(?=[A-Za-z0-9+_-]*[A-Z])(?=[A-Za-z0-9+_-]*[0-9])[A-Za-z0-9+_-]{32,}={0,2})`,
];

const SCRUB_PATTERN = new RegExp(RULES.join('|'), 'g');

type ScrubGroups = Partial<Record<string, string>>;

function replacement(match: string, groups: ScrubGroups): string {
  if (groups.auth !== undefined) return `${groups.scheme ?? ''} [redacted]`;
  if (groups.assign !== undefined) return `${groups.name ?? ''}=[redacted]`;
  if (groups.url !== undefined) return templateUrl(match);
  if (groups.jwt !== undefined) return '[jwt]';
  if (groups.kilu !== undefined) return '[token]';
  if (groups.secret !== undefined) return '[secret]';
  if (groups.email !== undefined) return '[email]';
  if (groups.home !== undefined) return `${groups.homeBase ?? ''}[user]`;
  if (groups.uuid !== undefined || groups.hex !== undefined) return match;
  if (groups.ipv4 !== undefined || groups.ipv6 !== undefined) return '[ip]';
  if (groups.phone !== undefined) return '[phone]';
  if (groups.numbered !== undefined) return '[number]';
  if (groups.opaque !== undefined) return '[secret]';
  return match;
}

/**
 * Cuts the text to 1,024 characters and replaces everything sensitive in it.
 * A match that starts before the cut is taken whole (replaced, or kept whole
 * when it is a UUID or digest), so a secret the cut runs through leaves no
 * part of itself behind.
 */
export function scrubString(text: string): string {
  const read = text.slice(0, SCRUB_INPUT_MAX + SCRUB_READ_PAST_CUT);
  let out = '';
  let from = 0;
  for (const match of read.matchAll(SCRUB_PATTERN)) {
    if (match.index >= SCRUB_INPUT_MAX) break;
    out += read.slice(from, match.index) + replacement(match[0], match.groups ?? {});
    from = match.index + match[0].length;
  }
  return from < SCRUB_INPUT_MAX ? out + read.slice(from, SCRUB_INPUT_MAX) : out;
}

const TRAILING_PUNCTUATION = '.,;:!?)]}>\'"';
const AZURE_HOST =
  /(?:^|\.)(?:vault\.(?:azure\.net|azure\.cn|usgovcloudapi\.net|microsoftazure\.de)|(?:blob|queue|table|file|dfs)\.core\.(?:windows\.net|chinacloudapi\.cn|usgovcloudapi\.net|cloudapi\.de))$/;
const IPV4_HOST = /^[0-9]{1,3}(?:\.[0-9]{1,3}){3}$/;

/**
 * The template of a URL: scheme, host and path template, without user
 * information, query or fragment. Signed storage and key-vault addresses
 * lose their path too, and a host that is an IP address becomes "[ip]".
 */
export function templateUrl(raw: string): string {
  let url = raw;
  let trailing = '';
  while (url.length > 0 && TRAILING_PUNCTUATION.includes(url.charAt(url.length - 1))) {
    trailing = url.charAt(url.length - 1) + trailing;
    url = url.slice(0, -1);
  }
  let parsed: URL;
  try {
    parsed = new URL(url);
  } catch {
    return `[url]${trailing}`;
  }
  const scheme = parsed.protocol.replace(/:$/, '').toLowerCase();
  let host = parsed.host.toLowerCase();
  const hostname = parsed.hostname.toLowerCase();
  if (scheme === '' || host === '') return `[url]${trailing}`;
  if (IPV4_HOST.test(hostname) || hostname.startsWith('[')) {
    host = parsed.port === '' ? '[ip]' : `[ip]:${parsed.port}`;
  }
  const signed = [...parsed.searchParams.keys()].some((key) => {
    const lower = key.toLowerCase();
    return lower === 'sig' || lower === 'signature';
  });
  if (signed || AZURE_HOST.test(hostname)) return `${scheme}://${host}/[redacted]${trailing}`;
  return `${scheme}://${host}${templatePath(parsed.pathname)}${trailing}`;
}

const PLACEHOLDER = /^(?::[A-Za-z_][A-Za-z0-9_]*|\[(?:\.\.\.)?[A-Za-z_][A-Za-z0-9_]*\])$/;
const VERSION = /^(?:v[0-9]{1,3}|[0-9]{1,2})$/;
const WORD = /^[a-z][a-z0-9_-]{0,31}$/;

function keptSegment(segment: string): boolean {
  if (segment === '' || PLACEHOLDER.test(segment) || VERSION.test(segment)) return true;
  return WORD.test(segment) && !/[0-9]{4}/.test(segment);
}

/**
 * The template of a path: segments that are placeholders, versions or plain
 * lower-case words stay; every other segment (ids, names, encoded text)
 * becomes ":id". A query or fragment is dropped.
 */
export function templatePath(path: string): string {
  const bare = path.split(/[?#]/, 1)[0] ?? '';
  return bare
    .split('/')
    .map((segment) => (keptSegment(segment) ? segment : ':id'))
    .join('/');
}
