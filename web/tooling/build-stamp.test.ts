import { describe, expect, it } from 'vitest';
import { buildStamp } from './build-stamp';

const HEAD = '0123456789abcdef0123456789abcdef01234567';

describe('buildStamp', () => {
  it.each([
    ['defaults', {}, HEAD, { platformTag: 'web', sourceRevision: HEAD }],
    [
      'the desktop build',
      { KILU_PLATFORM_TAG: 'linux-x86_64' },
      HEAD,
      { platformTag: 'linux-x86_64', sourceRevision: HEAD },
    ],
    [
      'a given revision wins over the checkout, lower-cased',
      { KILU_SOURCE_REVISION: HEAD.toUpperCase() },
      'f'.repeat(40),
      { platformTag: 'web', sourceRevision: HEAD },
    ],
    ['no checkout', {}, null, { platformTag: 'web', sourceRevision: null }],
    [
      'a checkout answer that is not a revision',
      {},
      'fatal: x',
      { platformTag: 'web', sourceRevision: null },
    ],
  ])('%s', (_name, env, head, expected) => {
    expect(buildStamp('/web', env, () => head)).toEqual(expected);
  });

  it.each([
    [{ KILU_PLATFORM_TAG: 'Linux x64' }, /KILU_PLATFORM_TAG/],
    [{ KILU_PLATFORM_TAG: '' }, /KILU_PLATFORM_TAG/],
    [{ KILU_SOURCE_REVISION: 'abc123' }, /40 hexadecimal digits/],
  ])('refuses %j', (env, message) => {
    expect(() => buildStamp('/web', env, () => HEAD)).toThrow(message);
  });
});
