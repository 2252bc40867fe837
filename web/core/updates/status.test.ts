import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { UpdateCheckStatus } from './status';

// The status is page-wide, so every test starts from a fresh copy of the module.
let status: typeof import('./status');

beforeEach(async () => {
  vi.resetModules();
  status = await import('./status');
});

afterEach(() => {
  vi.restoreAllMocks();
});

const available: UpdateCheckStatus = { phase: 'available', version: '2.0.0' };

describe('the update check status', () => {
  it('starts unavailable, is idle once a checker registers, and unavailable again after dispose', () => {
    const seen: string[] = [];
    status.subscribeToUpdateChecks((next) => seen.push(next.phase));
    expect(status.getUpdateCheckStatus()).toEqual({ phase: 'unavailable' });
    const registration = status.registerUpdateChecker(() => Promise.resolve(available));
    expect(status.getUpdateCheckStatus()).toEqual({ phase: 'idle' });
    registration.publish(available);
    registration.dispose();
    expect(seen).toEqual(['idle', 'available', 'unavailable']);
  });

  it('ignores publish and dispose of a checker that is no longer the registered one', () => {
    const first = status.registerUpdateChecker(() => Promise.resolve(available));
    const second = status.registerUpdateChecker(() => Promise.resolve(available));
    first.publish({ phase: 'error' });
    first.dispose();
    expect(status.getUpdateCheckStatus()).toEqual({ phase: 'idle' });
    second.publish({ phase: 'up-to-date' });
    expect(status.getUpdateCheckStatus()).toEqual({ phase: 'up-to-date' });
  });

  it('stops calling a listener once it unsubscribed', () => {
    const listener = vi.fn();
    const stop = status.subscribeToUpdateChecks(listener);
    stop();
    status.registerUpdateChecker(() => Promise.resolve(available));
    expect(listener).not.toHaveBeenCalled();
  });
});

describe('requestUpdateCheck', () => {
  it('runs the checker as an explicit check, and a second request while it runs shares its promise', async () => {
    let finish: (answer: UpdateCheckStatus) => void = () => undefined;
    const checker = vi.fn(
      () =>
        new Promise<UpdateCheckStatus>((resolve) => {
          finish = resolve;
        }),
    );
    status.registerUpdateChecker(checker);
    const first = status.requestUpdateCheck();
    const second = status.requestUpdateCheck();
    expect(second).toBe(first);
    expect(checker).toHaveBeenCalledTimes(1);
    expect(checker).toHaveBeenCalledWith('explicit');
    finish(available);
    expect(await first).toEqual(available);
    // Once it settled, the next request runs the checker again.
    void status.requestUpdateCheck();
    expect(checker).toHaveBeenCalledTimes(2);
  });

  it('publishes and answers error when the checker fails', async () => {
    status.registerUpdateChecker(() => Promise.reject(new Error('offline')));
    expect(await status.requestUpdateCheck()).toEqual({ phase: 'error' });
    expect(status.getUpdateCheckStatus()).toEqual({ phase: 'error' });
  });

  it('publishes error also when the checker throws before it awaits', async () => {
    const checker = vi.fn(() => {
      throw new Error('no updater');
    });
    status.registerUpdateChecker(checker);
    expect(await status.requestUpdateCheck()).toEqual({ phase: 'error' });
    // The failed run is not shared with the next request, which runs the checker again.
    expect(await status.requestUpdateCheck()).toEqual({ phase: 'error' });
    expect(checker).toHaveBeenCalledTimes(2);
  });

  it('without a checker publishes unavailable and answers it', async () => {
    const registration = status.registerUpdateChecker(() => Promise.resolve(available));
    registration.dispose();
    expect(await status.requestUpdateCheck()).toEqual({ phase: 'unavailable' });
    expect(status.getUpdateCheckStatus()).toEqual({ phase: 'unavailable' });
  });
});
