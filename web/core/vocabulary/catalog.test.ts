import { describe, expect, it } from 'vitest';
import {
  BLOCK_COPY,
  BLOCK_ORDER,
  CLIENT_BLOCKS,
  CLIENT_SCOPES,
  SCOPE_BLOCKS,
  SCOPE_COPY,
  hasBlock,
  hasUnsupportedBlocks,
  isRequestOnly,
  knownScopes,
  scopeSentence,
  visibleBlocks,
} from './index';

describe('the block and scope tables', () => {
  it('open only supported blocks, and every scope and block has its words', () => {
    expect(Object.keys(SCOPE_BLOCKS).sort()).toEqual([...CLIENT_SCOPES].sort());
    for (const scope of CLIENT_SCOPES) {
      expect(SCOPE_COPY[scope].words).not.toBe('');
      for (const block of SCOPE_BLOCKS[scope] ?? []) expect(CLIENT_BLOCKS).toContain(block);
    }
    expect(Object.keys(BLOCK_COPY).sort()).toEqual([...BLOCK_ORDER].sort());
    expect(new Set(BLOCK_ORDER).size).toBe(12);
  });
});

describe('knownScopes and scopeSentence', () => {
  it('keeps known scopes once each, in the listed order', () => {
    expect(knownScopes(['messages', 'bogus', 'equipment', 'messages'])).toEqual([
      'equipment',
      'messages',
    ]);
  });

  it.each([
    [[], 'nothing yet'],
    [['bogus'], 'nothing yet'],
    [['messages', 'messages'], 'messages with the business'],
    [['messages', 'equipment'], 'equipment status and messages with the business'],
    [
      ['appointments', 'requests', 'findings', 'unknown'],
      'findings to review, your requests and forms and your appointments',
    ],
  ])('%j reads "%s"', (scopes, sentence) => {
    expect(scopeSentence(scopes)).toBe(sentence);
  });

  it.each([
    [['requests'], true],
    [['requests', 'requests', 'bogus'], true],
    [['requests', 'messages'], false],
    [['messages'], false],
    [[], false],
  ])('isRequestOnly(%j) is %s', (scopes, expected) => {
    expect(isRequestOnly(scopes)).toBe(expected);
  });
});

describe('blocks of a connection', () => {
  const connection = { blocks: ['payment', 'loyalty_points', 'message', 'decision', 'message'] };

  it('shows supported blocks once each, in display order', () => {
    expect(visibleBlocks(connection)).toEqual(['decision', 'message', 'payment']);
    expect(visibleBlocks({ blocks: ['loyalty_points'] })).toEqual([]);
  });

  it.each([
    ['message', true],
    ['payment', true],
    ['document', false],
    ['loyalty_points', false],
  ])('hasBlock(%s) is %s', (kind, expected) => {
    expect(hasBlock(connection, kind)).toBe(expected);
  });

  it('notices blocks this build cannot show', () => {
    expect(hasUnsupportedBlocks(connection)).toBe(true);
    expect(hasUnsupportedBlocks({ blocks: ['message', 'payment'] })).toBe(false);
    expect(hasUnsupportedBlocks({ blocks: [] })).toBe(false);
  });
});
