import { describe, expect, it } from 'vitest';
import { ApiError, kindForStatus } from './api-error';

describe('kindForStatus', () => {
  it.each([
    [501, 'not_implemented'],
    [401, 'unauthorized'],
    [403, 'forbidden'],
    [404, 'not_found'],
    [409, 'conflict'],
    [400, 'invalid'],
    [422, 'invalid'],
    [429, 'rate_limited'],
    [423, 'moving'],
    [500, 'server'],
    [503, 'server'],
    [410, 'server'],
    [418, 'server'],
    [0, 'server'],
  ])('%s → %s', (status, kind) => {
    expect(kindForStatus(status)).toBe(kind);
  });

  it('an ApiError carries its kind, status and code under the name ApiError', () => {
    const error = new ApiError('conflict', 'Changed.', 409, 'CURSOR_STALE');
    expect(error).toBeInstanceOf(Error);
    expect([error.name, error.kind, error.status, error.code, error.message]).toEqual([
      'ApiError',
      'conflict',
      409,
      'CURSOR_STALE',
      'Changed.',
    ]);
  });
});
