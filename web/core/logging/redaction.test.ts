import { describe, expect, it } from 'vitest';
import {
  errorInfo,
  isSensitiveKey,
  keyWords,
  resolveRedaction,
  safeCode,
  sanitizeAttributes,
  sanitizeContext,
} from './redaction';
import { scrubString, templatePath, templateUrl } from './scrub';

const TOKEN = `kilu_client_${'Q7'.repeat(21)}x`;
const PERSON = '6f1c2a3b-4d5e-4f60-8a7b-9c0d1e2f3a4b';

describe('isSensitiveKey', () => {
  it.each([
    ['email', 'jane@example.com', true],
    ['emailCount', 3, false],
    ['screenName', 'home', false],
    ['verificationCode', 123456, true],
    ['verificationCode', 'ABC', true],
    ['statusCode', 'E1', false],
    ['statusCode', 404, false],
    ['patientCount', 4, false],
    ['patientName', 'x', true],
    ['patientId', 'x', true],
    ['medicalNotes', null, false],
    ['userId', 'abc', false],
    ['businessName', 'Acme', true],
    ['name', 'Jane', true],
    ['accessToken', 'x', true],
    ['myApiKey', 'x', true],
    ['sessionToken', 'x', true],
    ['phone', 5551234, true],
    ['homePhoneNumber', 5551234, true],
    ['latitude', 51.5, true],
    ['durationMs', 12, false],
    ['attempt', 2, false],
    ['endpoint', '/client/home', false],
    ['filePath', '/Users/jane', true],
    ['pin', 1234, true],
    ['HTTPServerHeader', 'x', true],
  ])('%s = %j is sensitive: %s', (key, value, sensitive) => {
    expect(isSensitiveKey(key, value)).toBe(sensitive);
  });

  it('splits keys at case changes, letter–digit boundaries and punctuation', () => {
    expect(keyWords('HTTPServer2faCode_value')).toEqual([
      'http',
      'server',
      '2',
      'fa',
      'code',
      'value',
    ]);
  });

  it('keeps health data redacted even under an allowed key', () => {
    const settings = resolveRedaction({ allowedKeys: ['patientName'] });
    expect(isSensitiveKey('patientName', 'x', settings.allowedKeys)).toBe(true);
  });
});

describe('scrubString', () => {
  it.each([
    ['Contact jane.doe@example.com now', 'Contact [email] now'],
    ['Call +44 20 7946 0958 today', 'Call [phone] today'],
    ['(555) 123-4567 or 555-123-4567', '[phone] or [phone]'],
    ['Authorization: Bearer abcdefghijk123', 'Authorization: Bearer [redacted]'],
    ['basic dXNlcjpwYXNz', 'basic [redacted]'],
    ['password=hunter2 next', 'password=[redacted] next'],
    ['{"client_secret":"s3cr3t"}', '{"client_secret=[redacted]}'],
    ['my_token: abc', 'my_token=[redacted]'],
    ['token : Bearer AAAAAAAAAAAA', 'token=[redacted]'],
    ['access_token=bearer abcdefgh.ijk next', 'access_token=[redacted] next'],
    [`session ${TOKEN} used`, 'session [token] used'],
    [` kilu_client_${'a'.repeat(43)}  `, ' [token]  '],
    ['eyJhbGciOiJIUzI1NiJ9.eyJzdWIiOiIxIn0.c2ln', '[jwt]'],
    ['sk_live_abcdefgh1234', '[secret]'],
    ['ghp_abcdefghijklmnopqrstuv', '[secret]'],
    ['AKIAABCDEFGHIJKLMNOP', '[secret]'],
    ['xoxb-1234567890-abcdef', '[secret]'],
    ['SG.abcdefghijklmnop.qrstuvwxyzABCDEF', '[secret]'],
    ['/Users/jane/Documents/plan.pdf', '/Users/[user]/Documents/plan.pdf'],
    ['C:\\Users\\jane\\x', 'C:\\Users\\[user]\\x'],
    [`id ${PERSON} kept`, `id ${PERSON} kept`],
    [
      'sha 9f86d081884c7d659a2feaa0c55ad015a3bf4f1b2b0b822cd15d6c15b0f00a08',
      'sha 9f86d081884c7d659a2feaa0c55ad015a3bf4f1b2b0b822cd15d6c15b0f00a08',
    ],
    ['from 192.168.1.20 and fe80::1', 'from [ip] and [ip]'],
    ['at 12:30:45 on 2026-03-03', 'at 12:30:45 on 2026-03-03'],
    ['ssn 123-45-6789, card 4111 1111 1111 1111', 'ssn [number], card [number]'],
    ['order 123456789', 'order [number]'],
    ['key AbCdEfGhIjKlMnOpQrStUvWxYz0123456789xyz', 'key [secret]'],
    ['plain words stay plain', 'plain words stay plain'],
  ])('%s → %s', (input, expected) => {
    expect(scrubString(input)).toBe(expected);
  });

  it('keeps only the first 1,024 characters', () => {
    expect(scrubString('a'.repeat(5000))).toBe('a'.repeat(1024));
  });

  it('replaces a secret that the cut at 1,024 characters runs through as a whole', () => {
    const head = 'a'.repeat(1019);
    expect(scrubString(`${head} A@a.aa `)).toBe(`${head} [email]`);
    expect(scrubString(`${head} +44 20 7946 0958 and more`)).toBe(`${head} [phone]`);
    expect(scrubString(`${head.slice(3)} ${TOKEN}`)).toBe(`${head.slice(3)} [token]`);
  });
});

describe('URL and path templates', () => {
  it.each([
    [
      'https://user:pw@Example.COM/client/t/6f1c2a3b-4d5e-4f60-8a7b-9c0d1e2f3a4b/items?token=abc#x',
      'https://example.com/client/t/:id/items',
    ],
    [
      'https://acct.blob.core.windows.net/c/file.pdf',
      'https://acct.blob.core.windows.net/[redacted]',
    ],
    ['https://vault1.vault.azure.net/secrets/x', 'https://vault1.vault.azure.net/[redacted]'],
    ['https://files.example.com/a/b?sv=1&sig=abc', 'https://files.example.com/[redacted]'],
    ['http://10.0.0.7:8080/api/v1', 'http://[ip]:8080/api/v1'],
    ['https://example.com/docs).', 'https://example.com/docs).'],
    ['foo://', '[url]'],
  ])('templateUrl(%s) = %s', (url, expected) => {
    expect(templateUrl(url)).toBe(expected);
  });

  it('a URL inside a message keeps only scheme, host and path template', () => {
    expect(
      scrubString(
        'see https://app.example.com/b/jane.doe%40example.com?email=jane.doe@example.com.',
      ),
    ).toBe('see https://app.example.com/b/:id.');
  });

  it.each([
    ['/client/t/:tenant/pages/[...slug]/[id]', '/client/t/:tenant/pages/[...slug]/[id]'],
    ['/v1/client/home', '/v1/client/home'],
    ['/client/t/6f1c2a3b-4d5e-4f60-8a7b-9c0d1e2f3a4b/status', '/client/t/:id/status'],
    ['/b/Jane/12/2026x/report-2026', '/b/:id/12/:id/:id'],
    ['/client/home?limit=50', '/client/home'],
    ['', ''],
  ])('templatePath(%s) = %s', (path, expected) => {
    expect(templatePath(path)).toBe(expected);
  });
});

describe('safeCode', () => {
  it.each([
    [404, '404'],
    [999_999, '999999'],
    [1_000_000, undefined],
    [-1, undefined],
    [1.5, undefined],
    ['SESSION_REQUIRED', 'SESSION_REQUIRED'],
    ['HTTP_500', 'HTTP_500'],
    ['api.read', 'api.read'],
    ['abc123def456ghi789jkl0', undefined],
    [PERSON, undefined],
    ['f47ac10b58cc4372a5', undefined],
    ['jane@example.com', undefined],
    ['12345678', undefined],
    ['-lead', undefined],
    ['', undefined],
    [{ code: 'X' }, undefined],
  ])('%j → %j', (value, expected) => {
    expect(safeCode(value)).toBe(expected);
  });
});

describe('sanitizeAttributes', () => {
  it('turns values into scalars, redacts sensitive keys and counts every change', () => {
    const date = new Date('2026-03-03T10:00:00Z');
    const { value, redactions } = sanitizeAttributes({
      email: 'jane@example.com',
      emailCount: 2,
      screenName: 'home',
      note: undefined,
      'bad key': 1,
      big: 12n,
      when: date,
      never: new Date(Number.NaN),
      nan: Number.NaN,
      list: [1, 2],
      nested: { email: 'jane@example.com' },
      map: new Map(),
      long: 'y'.repeat(300),
      ok: true,
      nothing: null,
    });
    expect(value).toEqual({
      email: '[redacted]',
      emailCount: 2,
      screenName: 'home',
      big: '12',
      when: '2026-03-03T10:00:00.000Z',
      never: null,
      nan: null,
      list: '[array]',
      nested: '[Object]',
      map: '[Map]',
      long: `${'y'.repeat(255)}…`,
      ok: true,
      nothing: null,
    });
    // email, bad key, never, nan, list, nested, map, long
    expect(redactions).toBe(8);
  });

  it('drops keys past the attribute limit', () => {
    const settings = resolveRedaction({ attributeLimit: 2 });
    const { value, redactions } = sanitizeAttributes({ a: 1, b: 2, c: 3, d: 4 }, settings);
    expect(value).toEqual({ a: 1, b: 2 });
    expect(redactions).toBe(2);
  });

  it('clamps the configured limits to their maxima', () => {
    expect(
      resolveRedaction({ stringLength: 10_000, messageLength: 5000, attributeLimit: 999 }),
    ).toMatchObject({
      stringLength: 4096,
      messageLength: 1024,
      attributeLimit: 256,
    });
    expect(resolveRedaction({ stringLength: 0 }).stringLength).toBe(256);
  });
});

describe('sanitizeContext', () => {
  it('keeps well-formed ids in key order and drops the rest', () => {
    const { value, redactions } = sanitizeContext({
      job: 'job-1',
      trace: '0af7651916cd43dd8448eb211c80319c',
      span: '0000000000000000',
      request: 'jane@example.com',
      tenant: '',
      other: 'x',
    });
    expect(Object.keys(value)).toEqual(['trace', 'job']);
    expect(redactions).toBe(3);
  });
});

describe('errorInfo', () => {
  it.each([
    [Object.assign(new Error('x'), { code: 'E_ONE' }), undefined, { code: 'E_ONE', name: 'Error' }],
    [new TypeError('x'), 'GIVEN', { code: 'GIVEN', name: 'TypeError' }],
    [{ name: 'Widget', code: 5 }, undefined, { code: '5', name: 'Error' }],
    [{ name: 'CustomException' }, undefined, { code: 'UNCLASSIFIED', name: 'CustomException' }],
    ['just text', undefined, { code: 'UNCLASSIFIED', name: 'NonError' }],
    [
      Object.assign(new Error('x'), { code: 'OUTER', cause: { code: 'INNER' } }),
      undefined,
      { code: 'OUTER', name: 'Error', cause: 'INNER' },
    ],
    [
      Object.assign(new Error('x'), { code: 'SAME', cause: { code: 'SAME' } }),
      undefined,
      { code: 'SAME', name: 'Error' },
    ],
    [
      Object.assign(new Error('x'), { code: 'jane@example.com' }),
      undefined,
      { code: 'UNCLASSIFIED', name: 'Error' },
    ],
  ])('%o with code %s → %o', (error, code, expected) => {
    expect(errorInfo(error, code)).toEqual(expected);
  });
});
