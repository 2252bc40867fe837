// Dates, times, money, counts and names as every screen writes them
// (American English). Anything that depends on the clock takes `now`; zones
// are optional and default to the device's own.

const LOCALE = 'en-US';
const MINUTE_MS = 60_000;
const HOUR_MS = 60 * MINUTE_MS;
const DAY_MS = 24 * HOUR_MS;

const PLAIN_DATE = /^(\d{4})-(\d{2})-(\d{2})$/;

/** A YYYY-MM-DD text as a UTC midnight, or undefined when it isn't a real calendar day. */
function plainDate(text: string): Date | undefined {
  const match = PLAIN_DATE.exec(text);
  if (match === null) return undefined;
  const [year, month, day] = [Number(match[1]), Number(match[2]), Number(match[3])];
  const date = utcDay(year, month - 1, day);
  // 02-30 rolls over into March; such a day doesn't exist.
  return date.getUTCMonth() === month - 1 && date.getUTCDate() === day ? date : undefined;
}

/** Midnight UTC of a calendar day (also for years 0-99, which Date.UTC maps to the 1900s). */
function utcDay(year: number, monthIndex: number, day: number): Date {
  const date = new Date(0);
  date.setUTCFullYear(year, monthIndex, day);
  return date;
}

function instant(text: string): Date | undefined {
  if (text.trim() === '') return undefined;
  const date = new Date(text);
  return Number.isNaN(date.getTime()) ? undefined : date;
}

/** Some engines put a narrow no-break space before AM/PM; the screens use a plain space. */
const plainSpaces = (text: string): string => text.replace(/[\u202f\u00a0]/g, ' ');

/** Formats in `zone`, or in the device's zone when none is given or the zone is unknown. */
function formatIn(date: Date, options: Intl.DateTimeFormatOptions, zone?: string): string {
  if (zone !== undefined && zone !== '') {
    try {
      return plainSpaces(
        new Intl.DateTimeFormat(LOCALE, { ...options, timeZone: zone }).format(date),
      );
    } catch {
      // An unknown zone: fall through to the device's zone.
    }
  }
  return plainSpaces(new Intl.DateTimeFormat(LOCALE, options).format(date));
}

const DATE: Intl.DateTimeFormatOptions = { month: 'short', day: 'numeric', year: 'numeric' };
const TIME: Intl.DateTimeFormatOptions = { hour: 'numeric', minute: '2-digit' };

/**
 * "Mar 3, 2026". A plain YYYY-MM-DD date is that calendar day wherever the
 * device is; a time is shown as the local day. Unreadable text gives "".
 */
export function formatDate(text: string): string {
  const day = plainDate(text);
  if (day !== undefined) return formatIn(day, DATE, 'UTC');
  if (PLAIN_DATE.test(text)) return '';
  const at = instant(text);
  return at === undefined ? '' : formatIn(at, DATE);
}

function validZone(zone: string | undefined): boolean {
  if (zone === undefined || zone === '') return true;
  try {
    new Intl.DateTimeFormat(LOCALE, { timeZone: zone });
    return true;
  } catch {
    return false;
  }
}

/**
 * "Tue, Mar 3 · 9:00 AM" in `zone` (the device's by default). A plain date,
 * which has no time of day, or an unknown zone gives `formatDate`.
 */
export function formatDateTime(text: string, zone?: string): string {
  const at = PLAIN_DATE.test(text) ? undefined : instant(text);
  if (at === undefined || !validZone(zone)) return formatDate(text);
  const day = formatIn(at, { weekday: 'short', month: 'short', day: 'numeric' }, zone);
  return `${day} · ${formatIn(at, TIME, zone)}`;
}

/**
 * "Tue, Mar 3, 2026, 9:00:00 AM GMT-5": the long form that tells apart two times whose
 * `formatDateTime` reads the same (another year, seconds, or the other side of a zone change).
 */
export function formatDateTimeLong(text: string, zone?: string): string {
  const at = PLAIN_DATE.test(text) ? undefined : instant(text);
  if (at === undefined || !validZone(zone)) return formatDate(text);
  return formatIn(
    at,
    {
      weekday: 'short',
      month: 'short',
      day: 'numeric',
      year: 'numeric',
      hour: 'numeric',
      minute: '2-digit',
      second: '2-digit',
      timeZoneName: 'shortOffset',
    },
    zone,
  );
}

/** Today's calendar day (YYYY-MM-DD) in `zone`, or in the device's zone when it is unknown. */
export function todayIn(zone: string, now: Date | number): string {
  const at = new Date(now);
  const parts = (timeZone: string | undefined) =>
    new Intl.DateTimeFormat('en-CA', {
      year: 'numeric',
      month: '2-digit',
      day: '2-digit',
      ...(timeZone === undefined ? {} : { timeZone }),
    }).formatToParts(at);
  let found;
  try {
    found = parts(zone === '' ? undefined : zone);
  } catch {
    found = parts(undefined);
  }
  const part = (type: string) => found.find((entry) => entry.type === type)?.value ?? '';
  return `${part('year')}-${part('month')}-${part('day')}`;
}

/** "9:00 AM" in `zone` (the device's by default); "" when unreadable or a plain date. */
export function formatTime(text: string, zone?: string): string {
  const at = PLAIN_DATE.test(text) ? undefined : instant(text);
  return at === undefined ? '' : formatIn(at, TIME, zone);
}

const GMT_OFFSET = /^GMT(?:[+-]\d{1,2}(?::?\d{2})?)?$/;

/** A region zone such as America/New_York, as opposed to UTC or Etc/GMT+5. */
const isNamedZone = (zone: string): boolean => zone.includes('/') && !zone.startsWith('Etc/');

/**
 * What to call a zone: its long name ("Eastern Time", or "Eastern Daylight
 * Time" at a given moment); "Casablanca time" when a region zone's name is a
 * bare GMT offset; "Local time" for an unknown or empty zone.
 */
export function timeZoneLabel(zone: string, at?: Date): string {
  if (zone === '') return 'Local time';
  let name: string | undefined;
  try {
    const format = new Intl.DateTimeFormat(LOCALE, {
      timeZone: zone,
      timeZoneName: at === undefined ? 'longGeneric' : 'long',
    });
    const when = at !== undefined && !Number.isNaN(at.getTime()) ? at : new Date();
    name = format.formatToParts(when).find((part) => part.type === 'timeZoneName')?.value;
  } catch {
    return 'Local time';
  }
  if (name !== undefined && name !== '' && !(GMT_OFFSET.test(name) && isNamedZone(zone))) {
    return name;
  }
  if (isNamedZone(zone)) {
    const last = zone.slice(zone.lastIndexOf('/') + 1).replace(/_/g, ' ');
    return `${last} time`;
  }
  return name !== undefined && name !== '' ? name : 'Local time';
}

const dayNumber = (year: number, monthIndex: number, day: number): number =>
  Math.round(utcDay(year, monthIndex, day).getTime() / DAY_MS);

/**
 * "Today", "Yesterday", "Tue, Mar 3", or "Tue, Mar 3, 2025" for another
 * year, by the device's calendar; a plain date is taken as that day. "" when
 * unreadable.
 */
export function dayLabel(text: string, now: Date | number): string {
  const today = new Date(now);
  let year: number;
  let month: number;
  let day: number;
  const plain = plainDate(text);
  if (plain !== undefined) {
    [year, month, day] = [plain.getUTCFullYear(), plain.getUTCMonth(), plain.getUTCDate()];
  } else {
    const at = PLAIN_DATE.test(text) ? undefined : instant(text);
    if (at === undefined || Number.isNaN(today.getTime())) return '';
    [year, month, day] = [at.getFullYear(), at.getMonth(), at.getDate()];
  }
  const daysAgo =
    dayNumber(today.getFullYear(), today.getMonth(), today.getDate()) - dayNumber(year, month, day);
  if (daysAgo === 0) return 'Today';
  if (daysAgo === 1) return 'Yesterday';
  return formatIn(
    utcDay(year, month, day),
    {
      weekday: 'short',
      month: 'short',
      day: 'numeric',
      ...(year === today.getFullYear() ? {} : { year: 'numeric' }),
    },
    'UTC',
  );
}

/**
 * "just now", "5 min ago", "3 h ago", "2 d ago"; a week or more ago, a time
 * in the future, or a plain date (which has no time of day) gives
 * `formatDate`. "" when unreadable.
 */
export function relativeTime(text: string, now: Date | number): string {
  const at = PLAIN_DATE.test(text) ? undefined : instant(text);
  const nowMs = new Date(now).getTime();
  if (at === undefined || Number.isNaN(nowMs)) return formatDate(text);
  const age = nowMs - at.getTime();
  if (age < 0) return formatDate(text);
  if (age < MINUTE_MS) return 'just now';
  if (age < HOUR_MS) return `${Math.floor(age / MINUTE_MS)} min ago`;
  if (age < DAY_MS) return `${Math.floor(age / HOUR_MS)} h ago`;
  if (age < 7 * DAY_MS) return `${Math.floor(age / DAY_MS)} d ago`;
  return formatDate(text);
}

/**
 * Orders two times as the moments they name, earlier first, whatever their offset or precision
 * ("…T10:00:00Z" after "…T09:30:00.250-01:00" is wrong as text). A time that can't be read
 * counts as the earliest; two that name the same moment compare equal.
 */
export function compareInstants(a: string, b: string): number {
  return compareTimes(instantTime(a), instantTime(b));
}

/** The moment a time names, in ms; a time that can't be read counts as the earliest. */
export function instantTime(text: string): number {
  return instant(text)?.getTime() ?? Number.NEGATIVE_INFINITY;
}

/** Orders two moments of `instantTime`, earlier first (the earliest equal to itself). */
export function compareTimes(left: number, right: number): number {
  return left === right ? 0 : left < right ? -1 : 1;
}

const CURRENCY = /^[A-Z]{3}$/;

/** "$12.50" from 1250 cents; "—" for an amount that isn't a number or a malformed currency. */
export function formatMoney(cents: number, currency = 'USD'): string {
  if (!Number.isFinite(cents) || !CURRENCY.test(currency)) return '—';
  // `+ 0` turns a rounded -0 into 0, which would otherwise print as "-$0.00".
  const whole = Math.round(cents) + 0;
  try {
    return new Intl.NumberFormat(LOCALE, { style: 'currency', currency }).format(whole / 100);
  } catch {
    return '—';
  }
}

export interface MoneyParts {
  /** The currency sign and whole units, "$1,234", or "—" for an amount that can't be shown. */
  readonly whole: string;
  /** The decimal mark and minor units, ".56"; "" for a currency without them. */
  readonly cents: string;
}

/** An amount split for large figures with the cents drawn smaller: "$1,234" and ".56". */
export function moneyParts(cents: number, currency = 'USD'): MoneyParts {
  const full = formatMoney(cents, currency);
  if (full === '—') return { whole: full, cents: '' };
  const parts = new Intl.NumberFormat(LOCALE, { style: 'currency', currency }).formatToParts(
    (Math.round(cents) + 0) / 100,
  );
  const decimal = parts.findIndex((part) => part.type === 'decimal');
  if (decimal < 0) return { whole: full, cents: '' };
  const join = (list: Intl.NumberFormatPart[]): string => list.map((part) => part.value).join('');
  return { whole: join(parts.slice(0, decimal)), cents: join(parts.slice(decimal)) };
}

/**
 * A tax rate given in basis points as a percentage with at most two decimals and no trailing
 * zeros: 825 → "8.25%", 800 → "8%", 5 → "0.05%"; "" for a rate that isn't a number.
 */
export function formatTaxRate(bps: number): string {
  if (!Number.isFinite(bps)) return '';
  return `${String(Math.round(bps) / 100)}%`;
}

/** "1 item", "3 items"; `plural` for words that don't just take an s. */
export function plural(n: number, word: string, pluralWord = `${word}s`): string {
  return `${n} ${n === 1 ? word : pluralWord}`;
}

const KIB = 1024;
const MIB = KIB * KIB;

/** "512 B", "12 KB", "1.5 MB", "24 MB" (binary units); "" for a size that isn't one. */
export function formatBytes(n: number): string {
  if (!Number.isFinite(n) || n < 0) return '';
  if (n < KIB) return `${Math.round(n)} B`;
  const kb = Math.round(n / KIB);
  // 1 MiB less a byte would round to "1024 KB"; it reads as "1.0 MB" instead.
  if (kb < KIB) return `${kb} KB`;
  const tenths = Math.round((n / MIB) * 10) / 10;
  return tenths < 10 ? `${tenths.toFixed(1)} MB` : `${Math.round(n / MIB)} MB`;
}

const LETTER_OR_DIGIT = /[\p{L}\p{N}]/u;

/** "AL" for "Ana López": the first letter or digit of the first two words; "?" for none. */
export function initials(name: string): string {
  const firsts: string[] = [];
  for (const word of name.trim().split(/\s+/)) {
    const first = LETTER_OR_DIGIT.exec(word)?.[0];
    if (first !== undefined) firsts.push(first.toUpperCase());
    if (firsts.length === 2) break;
  }
  return firsts.length === 0 ? '?' : firsts.join('');
}

/** "Needs action" from needsAction or needs_action. */
export function humanize(id: string): string {
  const phrase = id
    .replace(/([\p{Ll}\p{N}])(\p{Lu})/gu, '$1 $2')
    .replace(/(\p{Lu})(\p{Lu}\p{Ll})/gu, '$1 $2')
    .replace(/[_\-\s]+/g, ' ')
    .trim()
    .toLowerCase();
  return phrase.charAt(0).toUpperCase() + phrase.slice(1);
}
