import { describe, expect, it } from 'vitest';
import { FakeUpdate } from '../../test/fake-updater';
import { UpdateRelaunchError } from '../desktop';
import type { DownloadEvent } from './interfaces';
import { downloadInstallAndRelaunch, type DownloadState } from './install';

const passes = () => Promise.resolve();

/** Runs the flow over a fake handle and answers the order of the steps and the progress seen. */
async function run(
  handle: FakeUpdate,
  state: DownloadState,
  {
    guard = passes,
    relaunch = passes,
  }: { guard?: () => Promise<void>; relaunch?: () => Promise<void> } = {},
) {
  const progress: (number | null)[] = [];
  const steps: string[] = [];
  let failure: unknown = null;
  try {
    await downloadInstallAndRelaunch(
      handle,
      state,
      (percent) => progress.push(percent),
      async () => {
        steps.push('guard');
        await guard();
      },
      async () => {
        steps.push('relaunch');
        await relaunch();
      },
    );
  } catch (error) {
    failure = error;
  }
  return { progress, steps, failure };
}

describe('download progress', () => {
  const started = (contentLength: number | null): DownloadEvent => ({
    event: 'Started',
    contentLength,
  });
  const chunk = (chunkLength: number): DownloadEvent => ({ event: 'Progress', chunkLength });
  const finished: DownloadEvent = { event: 'Finished' };

  it.each<[string, DownloadEvent[], (number | null)[]]>([
    [
      'a known total, in percent',
      [started(200), chunk(50), chunk(100), chunk(50), finished],
      [0, 25, 75, 100],
    ],
    ['an unknown total stays unknown', [started(null), chunk(50), finished], [null, null]],
    ['a zero total stays unknown', [started(0), chunk(50), finished], [null, null]],
    [
      'more bytes than announced stop at 100',
      [started(100), chunk(80), chunk(80), finished],
      [0, 80, 100],
    ],
    ['rounded to whole percents', [started(3), chunk(1), chunk(1), chunk(1)], [0, 33, 67, 100]],
  ])('%s', async (_name, events, expected) => {
    const handle = new FakeUpdate('2.0.0');
    handle.events = events;
    const { progress, failure } = await run(handle, { downloaded: false });
    expect(failure).toBeNull();
    expect(progress).toEqual(expected);
  });
});

describe('downloadInstallAndRelaunch', () => {
  it('downloads, passes the guard, installs and relaunches, in that order', async () => {
    const handle = new FakeUpdate('2.0.0');
    const state = { downloaded: false };
    const { steps, failure } = await run(handle, state);
    expect(failure).toBeNull();
    expect(steps).toEqual(['guard', 'relaunch']);
    expect([handle.downloads, handle.installs]).toEqual([1, 1]);
    expect(state.downloaded).toBe(true);
  });

  it('keeps a finished download when the guard refuses, and does not download it again', async () => {
    const handle = new FakeUpdate('2.0.0');
    const state = { downloaded: false };
    const refusal = new Error('Finish or clear your open edits before updating.');
    const first = await run(handle, state, { guard: () => Promise.reject(refusal) });
    expect(first.failure).toBe(refusal);
    expect([handle.downloads, handle.installs, state.downloaded]).toEqual([1, 0, true]);

    const second = await run(handle, state);
    expect(second.failure).toBeNull();
    expect(second.progress).toEqual([]);
    expect([handle.downloads, handle.installs]).toEqual([1, 1]);
  });

  it('clears the mark when the download fails, so the next try downloads again', async () => {
    const handle = new FakeUpdate('2.0.0');
    handle.downloadFailure = 'connection reset';
    const state = { downloaded: false };
    const { failure, steps } = await run(handle, state);
    expect((failure as Error).message).toBe('connection reset');
    expect(steps).toEqual([]);
    expect(state.downloaded).toBe(false);
  });

  it('clears the mark when the install fails, and never relaunches', async () => {
    const handle = new FakeUpdate('2.0.0');
    handle.installFailure = 'Read-only file system (os error 30)';
    const state = { downloaded: true };
    const { failure, steps } = await run(handle, state);
    expect((failure as Error).message).toBe('Read-only file system (os error 30)');
    expect(steps).toEqual(['guard']);
    expect(handle.downloads).toBe(0);
    expect(state.downloaded).toBe(false);
  });

  it('turns a failed relaunch into UpdateRelaunchError, keeping the cause', async () => {
    const handle = new FakeUpdate('2.0.0');
    const cause = new Error('exec failed');
    const { failure } = await run(
      handle,
      { downloaded: false },
      { relaunch: () => Promise.reject(cause) },
    );
    expect(failure).toBeInstanceOf(UpdateRelaunchError);
    expect((failure as Error).message).toBe(
      'Update installed, but Kilu could not reopen. Reopen it manually.',
    );
    expect((failure as Error).cause).toBe(cause);
  });
});
