import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import {
  dayLabel,
  formatBytes,
  formatDate,
  formatDateTime,
  formatMoney,
  formatTaxRate,
  formatTime,
  humanize,
  initials,
  moneyParts,
  plural,
  relativeTime,
  timeZoneLabel,
} from './index';

// Every case below reads "local" as New York unless a block sets another zone.
process.env.TZ = 'America/New_York';

function inZone(zone: string): void {
  beforeAll(() => {
    process.env.TZ = zone;
  });
  afterAll(() => {
    process.env.TZ = 'America/New_York';
  });
}

describe.each(['America/New_York', 'Pacific/Kiritimati'])(
  'formatDate with the device in %s',
  (zone) => {
    inZone(zone);

    it.each([
      ['2026-03-03', 'Mar 3, 2026'],
      // Midnight UTC is still New Year's Eve in New York, and already the 1st at UTC+14.
      ['2026-01-01', 'Jan 1, 2026'],
      ['2025-12-31', 'Dec 31, 2025'],
      ['2028-02-29', 'Feb 29, 2028'],
      ['2026-02-30', ''],
      ['2026-13-01', ''],
      ['', ''],
      ['soon', ''],
    ])('%s → "%s"', (text, expected) => {
      expect(formatDate(text)).toBe(expected);
    });
  },
);

describe('formatDate of a time', () => {
  it('shows the local day', () => {
    expect(formatDate('2026-03-03T02:00:00Z')).toBe('Mar 2, 2026');
    expect(formatDate('2026-03-03T05:00:00Z')).toBe('Mar 3, 2026');
  });
});

describe('formatDateTime and formatTime', () => {
  it.each([
    ['2026-03-03T14:00:00Z', undefined, 'Tue, Mar 3 · 9:00 AM', '9:00 AM'],
    ['2026-03-03T14:05:00Z', 'Europe/London', 'Tue, Mar 3 · 2:05 PM', '2:05 PM'],
    // Late evening UTC is already the next morning in Tokyo.
    ['2026-03-03T20:00:00Z', 'Asia/Tokyo', 'Wed, Mar 4 · 5:00 AM', '5:00 AM'],
    ['2026-03-03T04:30:00Z', '', 'Mon, Mar 2 · 11:30 PM', '11:30 PM'],
  ])('%s in %s', (text, zone, dateTime, time) => {
    expect(formatDateTime(text, zone)).toBe(dateTime);
    expect(formatTime(text, zone)).toBe(time);
  });

  it('falls back to formatDate for a plain date, an unknown zone or unreadable text', () => {
    expect(formatDateTime('2026-03-03')).toBe('Mar 3, 2026');
    expect(formatDateTime('2026-03-03T14:00:00Z', 'Mars/Olympus_Mons')).toBe('Mar 3, 2026');
    expect(formatDateTime('later')).toBe('');
  });

  it('has no time for a plain date or unreadable text, and the local time for an unknown zone', () => {
    expect(formatTime('2026-03-03')).toBe('');
    expect(formatTime('later')).toBe('');
    expect(formatTime('')).toBe('');
    expect(formatTime('2026-03-03T14:00:00Z', 'Mars/Olympus_Mons')).toBe('9:00 AM');
  });
});

describe('timeZoneLabel', () => {
  const july = new Date('2026-07-01T12:00:00Z');
  const january = new Date('2026-01-15T12:00:00Z');

  it.each([
    ['America/New_York', undefined, 'Eastern Time'],
    ['America/New_York', july, 'Eastern Daylight Time'],
    ['America/New_York', january, 'Eastern Standard Time'],
    ['Europe/Berlin', july, 'Central European Summer Time'],
    ['UTC', july, 'Coordinated Universal Time'],
    // A region whose name at that moment is only an offset: named after its city.
    ['Africa/Casablanca', july, 'Casablanca time'],
    ['America/Punta_Arenas', july, 'Punta Arenas time'],
    // An offset zone has no better name than its offset.
    ['Etc/GMT+5', july, 'GMT-05:00'],
    ['', undefined, 'Local time'],
    ['Mars/Olympus_Mons', july, 'Local time'],
  ])('%s at %s → %s', (zone, at, expected) => {
    expect(timeZoneLabel(zone, at)).toBe(expected);
  });
});

describe('dayLabel', () => {
  // 10:00 in New York on Tuesday, March 3.
  const now = new Date('2026-03-03T15:00:00Z');

  it.each([
    ['2026-03-03T05:00:00Z', 'Today'],
    ['2026-03-03T04:59:00Z', 'Yesterday'], // 23:59 on the 2nd in New York
    ['2026-03-03', 'Today'],
    ['2026-03-02', 'Yesterday'],
    ['2026-03-01T12:00:00Z', 'Sun, Mar 1'],
    ['2026-03-04', 'Wed, Mar 4'],
    ['2025-12-31', 'Wed, Dec 31, 2025'],
    ['2025-12-31T23:00:00Z', 'Wed, Dec 31, 2025'],
    ['whenever', ''],
    ['2026-02-30', ''],
  ])('%s → "%s"', (text, expected) => {
    expect(dayLabel(text, now)).toBe(expected);
  });

  it('counts calendar days across a clock change', () => {
    // Clocks went forward on March 8, 2026; that day had only 23 hours.
    expect(dayLabel('2026-03-08T05:30:00Z', new Date('2026-03-09T04:30:00Z'))).toBe('Yesterday');
    expect(dayLabel('2026-03-08T04:30:00Z', new Date('2026-03-09T04:30:00Z'))).toBe('Sat, Mar 7');
  });
});

describe('relativeTime', () => {
  const now = Date.parse('2026-03-10T12:00:00Z');
  const ago = (ms: number): string => new Date(now - ms).toISOString();
  const S = 1000;
  const MIN = 60 * S;
  const H = 60 * MIN;
  const D = 24 * H;

  it.each([
    [0, 'just now'],
    [59 * S, 'just now'],
    [60 * S, '1 min ago'],
    [59 * MIN + 59 * S, '59 min ago'],
    [60 * MIN, '1 h ago'],
    [23 * H, '23 h ago'],
    [24 * H - 1, '23 h ago'],
    [24 * H, '1 d ago'],
    [6 * D, '6 d ago'],
    [7 * D - 1, '6 d ago'],
    [7 * D, 'Mar 3, 2026'],
    [-MIN, 'Mar 10, 2026'],
  ])('%i ms ago → "%s"', (age, expected) => {
    expect(relativeTime(ago(age), now)).toBe(expected);
    expect(relativeTime(ago(age), new Date(now))).toBe(expected);
  });

  it('gives the date for a plain date and nothing for unreadable text', () => {
    expect(relativeTime('2026-03-10', now)).toBe('Mar 10, 2026');
    expect(relativeTime('yesterday', now)).toBe('');
  });
});

describe('formatMoney', () => {
  it.each([
    [1250, undefined, '$12.50'],
    [0, undefined, '$0.00'],
    [1250.5, undefined, '$12.51'],
    [1249.4, undefined, '$12.49'],
    [-0.4, undefined, '$0.00'],
    [-1250, undefined, '-$12.50'],
    [123456789, undefined, '$1,234,567.89'],
    [100, 'EUR', '€1.00'],
    [Number.NaN, undefined, '—'],
    [Number.POSITIVE_INFINITY, undefined, '—'],
    [100, 'usd', '—'],
    [100, 'US', '—'],
    [100, 'USDT', '—'],
    [100, '', '—'],
    [100, ' USD', '—'],
  ])('%s %s → %s', (cents, currency, expected) => {
    expect(formatMoney(cents, currency)).toBe(expected);
  });
});

describe('formatTaxRate', () => {
  it.each([
    [825, '8.25%'],
    [800, '8%'],
    [850, '8.5%'],
    [5, '0.05%'],
    [0, '0%'],
    [1000, '10%'],
    [1234.6, '12.35%'],
    [Number.NaN, ''],
  ])('%s basis points read %s', (bps, text) => {
    expect(formatTaxRate(bps)).toBe(text);
  });
});

describe('moneyParts', () => {
  it.each([
    [123_456, 'USD', { whole: '$1,234', cents: '.56' }],
    [5, 'USD', { whole: '$0', cents: '.05' }],
    [-250, 'USD', { whole: '-$2', cents: '.50' }],
    [1234, 'EUR', { whole: '€12', cents: '.34' }],
    [50_000, 'JPY', { whole: '¥500', cents: '' }],
    [Number.NaN, 'USD', { whole: '—', cents: '' }],
    [100, 'dollars', { whole: '—', cents: '' }],
  ])('%s %s splits into the whole units and the cents', (cents, currency, parts) => {
    expect(moneyParts(cents, currency)).toEqual(parts);
    if (parts.whole !== '—') expect(parts.whole + parts.cents).toBe(formatMoney(cents, currency));
  });
});

describe('plural', () => {
  it.each([
    [0, 'item', undefined, '0 items'],
    [1, 'item', undefined, '1 item'],
    [2, 'item', undefined, '2 items'],
    [1, 'person', 'people', '1 person'],
    [3, 'person', 'people', '3 people'],
  ])('%i %s', (n, word, pluralWord, expected) => {
    expect(plural(n, word, pluralWord)).toBe(expected);
  });
});

describe('formatBytes', () => {
  const MiB = 1024 * 1024;

  it.each([
    [0, '0 B'],
    [1023, '1023 B'],
    [1024, '1 KB'],
    [1536, '2 KB'],
    [MiB - 1024, '1023 KB'],
    [MiB - 1, '1.0 MB'],
    [MiB, '1.0 MB'],
    [1.5 * MiB, '1.5 MB'],
    [9.94 * MiB, '9.9 MB'],
    [10 * MiB - 1, '10 MB'],
    [10 * MiB, '10 MB'],
    [123.6 * MiB, '124 MB'],
    [-1, ''],
    [Number.NaN, ''],
  ])('%d → "%s"', (n, expected) => {
    expect(formatBytes(n)).toBe(expected);
  });
});

describe('initials and humanize', () => {
  it.each([
    ['Ana López', 'AL'],
    ['ana maria lópez', 'AM'],
    ['  Bob  ', 'B'],
    ['(Bob) "Smith"', 'BS'],
    ['3M Company', '3C'],
    ['émile zola', 'ÉZ'],
    ['— ! Zed', 'Z'],
    ['', '?'],
    ['   ', '?'],
    ['— !', '?'],
  ])('initials(%j) is %s', (name, expected) => {
    expect(initials(name)).toBe(expected);
  });

  it.each([
    ['needsAction', 'Needs action'],
    ['staged_invoices', 'Staged invoices'],
    ['HTTPError', 'Http error'],
    ['capabilityVersion', 'Capability version'],
    ['__already__paid', 'Already paid'],
    ['finding-approval', 'Finding approval'],
    ['', ''],
  ])('humanize(%j) is %s', (id, expected) => {
    expect(humanize(id)).toBe(expected);
  });
});
