import { describe, expect, it } from 'vitest';
import { createCursorStore, pageOf, type PageRequest } from './paging';
import { fnv1a64Hex } from './util';

const REQUEST: PageRequest = { token: 'preview-a', tenantId: 't-1', list: 'documents' };

const items = (count: number, text = 'x') =>
  Array.from({ length: count }, (_, index) => ({ id: `item-${String(index)}`, text }));

describe('cursor fingerprints', () => {
  it('accept an unchanged list and refuse a changed one, whatever the change', () => {
    const list = items(5);
    const changes: { name: string; changed: unknown[] }[] = [
      {
        name: 'an item edited',
        changed: list.map((item, i) => (i === 4 ? { ...item, text: 'y' } : item)),
      },
      { name: 'an item added', changed: [...list, { id: 'item-5', text: 'x' }] },
      { name: 'an item removed', changed: list.slice(0, 4) },
      { name: 'two items swapped', changed: [list[1], list[0], ...list.slice(2)] },
    ];
    for (const { name, changed } of changes) {
      const store = createCursorStore();
      const first = pageOf(store, REQUEST, list, 2, undefined);
      const cursor = first.nextCursor;
      expect(cursor, name).not.toBeNull();
      // The same list, even as a fresh copy with its keys in another order, still pages on.
      const copy = list.map((item) => ({ text: item.text, id: item.id }));
      expect(pageOf(store, REQUEST, copy, 2, cursor).items, name).toEqual(list.slice(2, 4));
      expect(() => pageOf(store, REQUEST, changed, 2, cursor), name).toThrow(
        expect.objectContaining({ status: 409, code: 'CURSOR_STALE' }) as Error,
      );
    }
  });

  it('keep a fixed-size digest of the list, not the list text', () => {
    const sizes = new Set<number>();
    for (const list of [items(3), items(2_000, 'a long line of text '.repeat(20))]) {
      const store = createCursorStore();
      pageOf(store, REQUEST, list, 1, undefined);
      const kept = [...store.cursors.values()];
      expect(kept).toHaveLength(1);
      for (const cursor of kept) {
        expect(cursor.fingerprint).toMatch(/^[0-9a-f]{16}$/);
        sizes.add(cursor.fingerprint.length);
      }
    }
    expect([...sizes]).toEqual([16]);
  });
});

describe('fnv1a64Hex', () => {
  it.each([
    ['', 'cbf29ce484222325'],
    ['a', 'af63dc4c8601ec8c'],
    ['foobar', '85944171f73967e8'],
    // Hashed as UTF-8, so text outside ASCII has the standard value too.
    ['é', '0ac21707b7181e01'],
  ])('of %j is %s', (text, expected) => {
    expect(fnv1a64Hex(text)).toBe(expected);
  });
});
