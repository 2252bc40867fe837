import { afterEach, describe, expect, it, vi } from 'vitest';
import { sha256Hex } from './protected';
import { sha256 } from './sha256';

const hex = (bytes: Uint8Array): string =>
  Array.from(bytes, (byte) => byte.toString(16).padStart(2, '0')).join('');
const utf8 = (text: string): Uint8Array => new TextEncoder().encode(text);

afterEach(() => {
  vi.unstubAllGlobals();
});

describe('the in-page SHA-256', () => {
  it.each([
    ['', 'e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855'],
    ['abc', 'ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad'],
    // 56 bytes: the length no longer fits in the first block.
    [
      'abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq',
      '248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1',
    ],
  ])('gives the standard digest of %j', (text, digest) => {
    expect(hex(sha256(utf8(text)))).toBe(digest);
  });

  it('equals Web Crypto on texts of every length around the block edges', async () => {
    for (let length = 0; length <= 200; length += 1) {
      const bytes = crypto.getRandomValues(new Uint8Array(length));
      const expected = new Uint8Array(await crypto.subtle.digest('SHA-256', bytes));
      expect(hex(sha256(bytes)), `${String(length)} bytes`).toBe(hex(expected));
    }
  });

  it('keys drafts the same with and without Web Crypto', async () => {
    const scope = JSON.stringify(['identity', 'tenant', 'request:deck-plans', 'ü€😀']);
    const withWebCrypto = await sha256Hex(scope);
    vi.stubGlobal('crypto', {});
    expect(await sha256Hex(scope)).toBe(withWebCrypto);
    expect(withWebCrypto).toMatch(/^[0-9a-f]{64}$/);
  });
});
