import { describe, expect, it } from 'vitest';
import {
  askPath,
  businessPath,
  businessSectionPath,
  documentPath,
  greeting,
  invoicePath,
  itemPath,
  itemVerb,
  itemsFor,
  joinPath,
  messageThreads,
  needsYou,
  requestPath,
  type HomeItem,
} from './index';

process.env.TZ = 'America/New_York';

const A = {
  tenantId: 'a',
  businessName: 'Alder',
  blocks: ['decision', 'payment', 'message', 'gift'],
};
const B = { tenantId: 'b', businessName: 'Birch', blocks: ['followup'] };

function item(id: string, tenantId: string, kind: string, updatedAt: string, needsAction = true) {
  return {
    tenantId,
    kind,
    id,
    title: id,
    status: 'open',
    updatedAt,
    needsAction,
  } satisfies HomeItem;
}

const T1 = '2026-03-01T10:00:00Z';
const T2 = '2026-03-02T10:00:00Z';

describe('needsYou', () => {
  const items = [
    item('a-decision', 'a', 'decision', T1),
    item('a-payment', 'a', 'payment', T1),
    item('b-followup', 'b', 'followup', T2),
    item('c-decision', 'c', 'decision', T2), // business not connected
    item('b-decision', 'b', 'decision', T2), // kind Birch doesn't show
    item('a-gift', 'a', 'gift', T2), // unsupported kind, even though Alder lists it
    item('a-message', 'a', 'message', T2, false), // nothing to do
  ];

  it('keeps actionable items of connected, showing businesses, newest first, with their business', () => {
    const result = needsYou(items, [A, B]);
    expect(result.map((entry) => entry.id)).toEqual(['b-followup', 'a-decision', 'a-payment']);
    expect(result[0]?.business).toBe(B);
    expect(result[1]?.business).toBe(A);
  });

  it('keeps snapshot order for equal times', () => {
    const reversed = [item('second', 'a', 'payment', T1), item('first', 'a', 'decision', T1)];
    expect(needsYou(reversed, [A]).map((entry) => entry.id)).toEqual(['second', 'first']);
  });

  it('is empty without connections', () => {
    expect(needsYou(items, [])).toEqual([]);
  });
});

describe('messageThreads', () => {
  it('lists message items whether or not they need action, newest first', () => {
    const items = [
      item('old', 'a', 'message', T1, false),
      item('new', 'a', 'message', T2, true),
      item('birch', 'b', 'message', T2), // Birch doesn't show messages
      item('estimate', 'a', 'decision', T2),
    ];
    expect(messageThreads(items, [A, B]).map((entry) => entry.id)).toEqual(['new', 'old']);
  });
});

describe('itemsFor', () => {
  const items = [
    item('1', 'a', 'decision', T1),
    item('2', 'b', 'decision', T1),
    item('3', 'a', 'payment', T1),
  ];

  it('filters by business, and by kind when given', () => {
    expect(itemsFor(items, 'a').map((entry) => entry.id)).toEqual(['1', '3']);
    expect(itemsFor(items, 'a', 'payment').map((entry) => entry.id)).toEqual(['3']);
    expect(itemsFor(items, 'z')).toEqual([]);
  });
});

describe('paths', () => {
  const t = 'a b/c';
  const id = 'x?y#z&';

  it.each([
    [businessPath(t), '/b/a%20b%2Fc'],
    [businessSectionPath(t, 'messages&x'), '/b/a%20b%2Fc?s=messages%26x'],
    [askPath(t, id), '/b/a%20b%2Fc/ask/x%3Fy%23z%26'],
    [invoicePath(t, id), '/b/a%20b%2Fc/invoice/x%3Fy%23z%26'],
    [documentPath(t, id), '/b/a%20b%2Fc/document/x%3Fy%23z%26'],
    [requestPath(t, id), '/b/a%20b%2Fc/request/x%3Fy%23z%26'],
    [joinPath('brightwater windows'), '/j/brightwater%20windows'],
  ])('%s', (path, expected) => {
    expect(path).toBe(expected);
  });

  it.each([
    ['decision', '/b/t%201/estimate/i%2F1', 'Review and decide'],
    ['message', '/b/t%201/messages/i%2F1', 'Reply'],
    ['followup', '/b/t%201/ask/i%2F1', 'View follow-up'],
    ['document', '/b/t%201/document/i%2F1', 'Read'],
    ['payment', '/b/t%201/invoice/i%2F1', 'View invoice'],
    ['staged_invoices', '/b/t%201/invoice/i%2F1', 'Open'],
    ['request', '/b/t%201', 'Finish request'],
    ['appointment', '/b/t%201', 'Check the time'],
    ['status', '/b/t%201', 'Open'],
    ['toString', '/b/t%201', 'Open'],
  ])('a %s item opens %s and says "%s"', (kind, path, verb) => {
    expect(itemPath({ tenantId: 't 1', kind, id: 'i/1' })).toBe(path);
    expect(itemVerb(kind)).toBe(verb);
  });
});

describe('greeting', () => {
  it.each([
    [new Date(2026, 2, 3, 0, 0), 'Good morning'],
    [new Date(2026, 2, 3, 11, 59), 'Good morning'],
    [new Date(2026, 2, 3, 12, 0), 'Good afternoon'],
    [new Date(2026, 2, 3, 17, 59), 'Good afternoon'],
    [new Date(2026, 2, 3, 18, 0), 'Good evening'],
    [new Date(2026, 2, 3, 23, 59), 'Good evening'],
  ])('%s → %s', (now, expected) => {
    expect(greeting(now)).toBe(expected);
  });

  it('goes by the local hour, not UTC', () => {
    // 16:30 UTC is 11:30 in New York.
    expect(greeting(Date.parse('2026-03-03T16:30:00Z'))).toBe('Good morning');
  });
});
