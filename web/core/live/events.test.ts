import { describe, expect, it } from 'vitest';
import { EventStreamParser, LIVE_MAX_PENDING_CHARS, type LiveEvent } from './events';
import { isHomeKey, isTenantKey, staleKeys } from './stale-keys';

function parseAll(chunks: readonly string[]): LiveEvent[] {
  const parser = new EventStreamParser();
  return chunks.flatMap((chunk) => parser.push(chunk));
}

describe('the event-stream parser', () => {
  it.each<[string, readonly string[], LiveEvent[]]>([
    [
      'LF LF blocks',
      ['event: ready\ndata: {}\n\nevent: changed\ndata: {"tenantId":"t1"}\n\n'],
      [{ type: 'ready' }, { type: 'changed', tenantId: 't1' }],
    ],
    [
      'CR LF blocks',
      ['event: ready\r\ndata: {}\r\n\r\nevent: denied\r\ndata: {"code":"ACCOUNT_DELETED"}\r\n\r\n'],
      [{ type: 'ready' }, { type: 'denied', code: 'ACCOUNT_DELETED' }],
    ],
    [
      'comments and heart-beats',
      [': keep-alive\n\n: hello\nevent: ready\n:inside\ndata: {}\n\n'],
      [{ type: 'ready' }],
    ],
    [
      'multi-line data joined by LF',
      ['event: changed\ndata: {"tenantId":\ndata: "t2", "access": "ended"}\n\n'],
      [{ type: 'changed', tenantId: 't2', access: 'ended' }],
    ],
    [
      'a block split across chunks, inside a field and inside CR LF',
      [
        'eve',
        'nt: chan',
        'ged\r\ndata: {"tenantId"',
        ':"t3"}\r',
        '\n\r',
        '\nevent: ready\ndata: {}\n',
        '\n',
      ],
      [{ type: 'changed', tenantId: 't3' }, { type: 'ready' }],
    ],
    ['data without a leading space', ['event:ready\ndata:{}\n\n'], [{ type: 'ready' }]],
    ['an unfinished block waits', ['event: ready\ndata: {}\n'], []],
    ['a block without data is not delivered', ['event: ready\n\n'], []],
    ['data that is not JSON is ignored', ['event: ready\ndata: hello\n\n'], []],
    ['unknown and unnamed events are ignored', ['event: other\ndata: {}\n\ndata: {}\n\n'], []],
    [
      'other fields are ignored',
      ['id: 7\nretry: 10\nevent: ready\ndata: {}\n\n'],
      [{ type: 'ready' }],
    ],
    [
      'changed keeps only a non-empty tenant and access "ended"',
      ['event: changed\ndata: {"tenantId":"","access":"started"}\n\nevent: changed\ndata: 5\n\n'],
      [{ type: 'changed' }, { type: 'changed' }],
    ],
    [
      'denied without a string code',
      ['event: denied\ndata: {"code":4}\n\n'],
      [{ type: 'denied', code: '' }],
    ],
  ])('%s', (_name, chunks, expected) => {
    expect(parseAll(chunks)).toEqual(expected);
  });
});

describe("the parser's pending text", () => {
  it('holds an unfinished block up to the cap and drops the stream past it', () => {
    const parser = new EventStreamParser();
    const head = 'event: ready\ndata: ';
    expect(parser.push(head + ' '.repeat(LIVE_MAX_PENDING_CHARS - head.length - 3))).toEqual([]);
    expect(parser.push('{}\n')).toEqual([]);
    expect(parser.overflowed).toBe(false);
    // The block at the cap is still whole and delivered.
    expect(parser.push('\n')).toEqual([{ type: 'ready' }]);

    expect(parser.push('data: ' + 'x'.repeat(LIVE_MAX_PENDING_CHARS))).toEqual([]);
    expect(parser.overflowed).toBe(true);
    // Once dropped, the stream cannot be read in step again: nothing more is delivered.
    expect(parser.push('\n\nevent: ready\ndata: {}\n\n')).toEqual([]);
  });

  it('answers the whole blocks of the chunk that overflows', () => {
    const parser = new EventStreamParser();
    const events = parser.push(
      'event: changed\ndata: {"tenantId":"t1"}\n\n' + 'y'.repeat(LIVE_MAX_PENDING_CHARS + 1),
    );
    expect(events).toEqual([{ type: 'changed', tenantId: 't1' }]);
    expect(parser.overflowed).toBe(true);
  });
});

describe('stale keys of an event', () => {
  const known = [
    'home:tok',
    'status:t1',
    'conversation:t1:c9',
    'status:t10',
    'status:t2',
    'profile',
  ];

  it.each<[string, LiveEvent, string[]]>([
    ['denied makes nothing stale', { type: 'denied', code: 'SESSION_REQUIRED' }, []],
    ['ready makes everything stale', { type: 'ready' }, known],
    ['changed without a tenant: home only', { type: 'changed' }, ['home:tok']],
    [
      'changed for one business: home and its keys, not a tenant with the same prefix',
      { type: 'changed', tenantId: 't1' },
      ['home:tok', 'status:t1', 'conversation:t1:c9'],
    ],
  ])('%s', (_name, event, expected) => {
    expect(staleKeys(event, known)).toEqual(expected);
  });

  it('matches tenant segments only at ":" boundaries', () => {
    expect(isTenantKey('a:t1', 't1')).toBe(true);
    expect(isTenantKey('a:t1:b', 't1')).toBe(true);
    expect(isTenantKey('at1', 't1')).toBe(false);
    expect(isTenantKey('a:t12', 't1')).toBe(false);
    expect(isTenantKey('a:', '')).toBe(false);
    expect(isHomeKey('home:x')).toBe(true);
    expect(isHomeKey('xhome:')).toBe(false);
  });
});
