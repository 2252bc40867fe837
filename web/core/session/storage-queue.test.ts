import { describe, expect, it } from 'vitest';
import { createStorageQueue } from './storage-queue';

function tracker() {
  let open = 0;
  return {
    open: () => open,
    begin: () => {
      open += 1;
      return () => {
        open -= 1;
      };
    },
  };
}

describe('storage queue', () => {
  it('starts each task after the one before has settled, even when that one failed', async () => {
    const ops = tracker();
    const queue = createStorageQueue(ops.begin);
    const order: string[] = [];
    let failFirst: (error: Error) => void = () => undefined;
    const first = queue(
      () =>
        new Promise<void>((_, reject) => {
          order.push('first started');
          failFirst = (error) => {
            order.push('first failed');
            reject(error);
          };
        }),
    );
    const second = queue(() => {
      order.push('second started');
      return Promise.resolve('second done');
    });
    await Promise.resolve();
    await Promise.resolve();
    expect(order).toEqual(['first started']);
    // Both count as work in flight, the waiting one too.
    expect(ops.open()).toBe(2);
    failFirst(new Error('disk full'));
    await expect(first).rejects.toThrow('disk full');
    await expect(second).resolves.toBe('second done');
    expect(order).toEqual(['first started', 'first failed', 'second started']);
    expect(ops.open()).toBe(0);
  });

  it('refuses a task when no client operation may start, and runs nothing of it', async () => {
    const queue = createStorageQueue(() => {
      throw new Error('Kilu Rezurod is updating. Try again after it reopens.');
    });
    let ran = false;
    await expect(
      queue(() => {
        ran = true;
        return Promise.resolve();
      }),
    ).rejects.toThrow('updating');
    expect(ran).toBe(false);
  });
});
