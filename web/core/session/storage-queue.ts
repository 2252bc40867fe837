// The serial queue of session storage work. Every change to the stored
// session keys runs through one queue, so two sign-ins, a sign-out and the
// journal never interleave their reads and writes.

import { beginClientOperation } from '../desktop';

export type StorageQueue = <T>(task: () => Promise<T>) => Promise<T>;

/**
 * Answers the function that queues a task. Each task starts once the one
 * before it has settled, whether it succeeded or failed, and counts as a
 * tracked client operation from the moment it is queued, so no update
 * restarts the app while storage work waits or runs.
 */
export function createStorageQueue(begin: () => () => void = beginClientOperation): StorageQueue {
  let tail: Promise<unknown> = Promise.resolve();
  return <T>(task: () => Promise<T>): Promise<T> => {
    let release: () => void;
    try {
      release = begin();
    } catch (error) {
      return Promise.reject(error instanceof Error ? error : new Error(String(error)));
    }
    const run = tail.then(task).finally(release);
    tail = run.catch(() => undefined);
    return run;
  };
}
