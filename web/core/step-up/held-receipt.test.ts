import { describe, expect, it } from 'vitest';
import {
  estimateReceiptKey,
  findingReceiptKey,
  holdStepUpReceipt,
  usableStepUpReceipt,
} from './index';

const CHECKED = Date.UTC(2026, 2, 3, 10, 0, 0);
const HASH = 'a'.repeat(64);
const key = estimateReceiptKey('t-1', 'est-1', HASH, 125_000);

describe('a held step-up receipt', () => {
  const held = holdStepUpReceipt(key ?? '', { receipt: 'r-1', expiresInSeconds: 300 }, CHECKED);

  it('ends 15 seconds before the service says it expires, never before the check', () => {
    expect(held).toEqual({ key, receipt: 'r-1', until: CHECKED + 285_000 });
    for (const expiresInSeconds of [10, 15, 0, -5]) {
      expect(holdStepUpReceipt('k', { receipt: 'r', expiresInSeconds }, CHECKED).until).toBe(
        CHECKED,
      );
    }
  });

  it.each([
    ['the same key just after the check', key, CHECKED + 1, 'r-1'],
    ['the same key a moment before its end', key, CHECKED + 284_999, 'r-1'],
    ['the same key at its end', key, CHECKED + 285_000, undefined],
    ['the same key after its end', key, CHECKED + 600_000, undefined],
    [
      'another content hash',
      estimateReceiptKey('t-1', 'est-1', 'b'.repeat(64), 125_000),
      CHECKED + 1,
      undefined,
    ],
    ['another total', estimateReceiptKey('t-1', 'est-1', HASH, 125_001), CHECKED + 1, undefined],
    ['another estimate', estimateReceiptKey('t-1', 'est-2', HASH, 125_000), CHECKED + 1, undefined],
    ['another business', estimateReceiptKey('t-2', 'est-1', HASH, 125_000), CHECKED + 1, undefined],
    ['no key', undefined, CHECKED + 1, undefined],
  ])('is used for %s: %s', (_case, asked, now, expected) => {
    expect(usableStepUpReceipt(held, asked, now)).toBe(expected);
  });

  it('is not reused when it expires as it is checked (10 seconds left)', () => {
    const short = holdStepUpReceipt(key ?? '', { receipt: 'r-2', expiresInSeconds: 10 }, CHECKED);
    expect(short.until).toBe(CHECKED);
    expect(usableStepUpReceipt(short, key, CHECKED)).toBeUndefined();
  });

  it('is never held for an estimate without a content hash', () => {
    expect(estimateReceiptKey('t-1', 'est-1', undefined, 125_000)).toBeUndefined();
    expect(estimateReceiptKey('t-1', 'est-1', '', 125_000)).toBeUndefined();
    expect(usableStepUpReceipt(undefined, key, CHECKED)).toBeUndefined();
  });

  it('is keyed for findings by the estimate revision, total and currency', () => {
    const finding = findingReceiptKey('t-1', 'est-1', 2, 125_000, 'USD');
    const heldForFinding = holdStepUpReceipt(
      finding,
      { receipt: 'r-3', expiresInSeconds: 60 },
      CHECKED,
    );
    expect(
      usableStepUpReceipt(
        heldForFinding,
        findingReceiptKey('t-1', 'est-1', 2, 125_000, 'USD'),
        CHECKED,
      ),
    ).toBe('r-3');
    for (const other of [
      findingReceiptKey('t-1', 'est-1', 3, 125_000, 'USD'),
      findingReceiptKey('t-1', 'est-1', 2, 125_000, 'CAD'),
      findingReceiptKey('t-1', 'est-1', 2, 99_000, 'USD'),
      key,
    ]) {
      expect(usableStepUpReceipt(heldForFinding, other, CHECKED)).toBeUndefined();
    }
  });
});
