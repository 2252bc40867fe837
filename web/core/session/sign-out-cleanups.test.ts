import { describe, expect, it } from 'vitest';
import { onSignOut, runSignOutCleanups } from './sign-out-cleanups';

describe('sign-out clean-ups', () => {
  it('runs every registered clean-up once, each even after a failure, then fails with the first', async () => {
    const ran: string[] = [];
    const drafts = () => {
      ran.push('drafts');
      return Promise.reject(new Error('Device storage is unavailable.'));
    };
    const uploads = () => {
      ran.push('uploads');
      return Promise.reject(new Error('second failure'));
    };
    const cache = () => {
      ran.push('cache');
      return Promise.resolve();
    };
    const removals = [onSignOut(drafts), onSignOut(drafts), onSignOut(uploads), onSignOut(cache)];
    await expect(runSignOutCleanups()).rejects.toThrow('Device storage is unavailable.');
    expect(ran).toEqual(['drafts', 'uploads', 'cache']);

    // A removed clean-up no longer runs.
    for (const remove of removals.slice(0, 3)) remove();
    ran.length = 0;
    await expect(runSignOutCleanups()).resolves.toBeUndefined();
    expect(ran).toEqual(['cache']);
    removals[3]?.();
  });
});
