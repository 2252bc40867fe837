import { createHash } from 'node:crypto';
import { describe, expect, it } from 'vitest';
import { SHA256_SLICE_BYTES as DIGEST_SLICE_BYTES } from '../drafts';
import { fileSha256Hex } from './pipeline';

const standard = (bytes: Uint8Array): string => createHash('sha256').update(bytes).digest('hex');

describe('the digest of a whole original', () => {
  // Lengths around the padding's edges (55/56 bytes fit one block or spill into two) and
  // around the slices the page draws between.
  const lengths = [0, 1, 55, 56, 63, 64, 65, 119, 120, 1000, DIGEST_SLICE_BYTES + 7];

  it.each(lengths)(
    'matches the standard digest for %i bytes of a view into a larger array',
    async (length) => {
      const backing = new Uint8Array(length + 11);
      for (let i = 0; i < backing.length; i += 1) backing[i] = (i * 31 + 7) & 0xff;
      const bytes = backing.subarray(5, 5 + length);
      expect(await fileSha256Hex(bytes, () => Promise.resolve())).toBe(standard(bytes));
    },
  );

  it('gives the page a chance to draw between slices, and reads the array without changing it', async () => {
    const bytes = new Uint8Array(2 * DIGEST_SLICE_BYTES + 64).fill(0xab);
    const before = standard(bytes);
    let pauses = 0;
    const digest = await fileSha256Hex(bytes, () => {
      pauses += 1;
      return Promise.resolve();
    });
    expect(digest).toBe(before);
    expect(pauses).toBe(2);
    expect(standard(bytes)).toBe(before);
  });
});
