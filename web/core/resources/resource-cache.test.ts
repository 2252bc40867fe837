import { describe, expect, it, vi } from 'vitest';
import {
  RESOURCE_CACHE_MAX_BYTES,
  RESOURCE_CACHE_MAX_ENTRIES,
  ResourceCache,
  jsonByteSize,
} from './resource-cache';
import { deferred } from '../../test/live-support';

describe('jsonByteSize', () => {
  it.each<[unknown, number]>([
    ['a', 3], // "a"
    ['é', 4], // below 2,048: 2 bytes
    ['€', 5], // below 65,536: 3 bytes
    ['😀', 6], // beyond: 4 bytes
    [{ a: [1, 2] }, 11],
    [undefined, 0],
  ])('%j is %i bytes', (value, bytes) => {
    expect(jsonByteSize(value)).toBe(bytes);
  });
});

describe('eviction', () => {
  it('keeps at most 256 entries, evicting the least recently used', () => {
    const cache = new ResourceCache();
    for (let index = 0; index < RESOURCE_CACHE_MAX_ENTRIES; index += 1)
      cache.set(`k${String(index)}`, index, 0);
    // Reading k0 makes it the newest, so k1 is the oldest now.
    expect(cache.get('k0')?.value).toBe(0);
    cache.set('extra', 'x', 0);
    expect(cache.size).toBe(RESOURCE_CACHE_MAX_ENTRIES);
    expect(cache.has('k0')).toBe(true);
    expect(cache.has('k1')).toBe(false);
    expect(cache.has('extra')).toBe(true);
  });

  it('keeps the total JSON size within 8 MiB, but never evicts the last entry', () => {
    const cache = new ResourceCache();
    const third = 'x'.repeat(Math.floor(RESOURCE_CACHE_MAX_BYTES / 3));
    cache.set('a', third, 0);
    cache.set('b', third, 0);
    cache.set('c', 'small', 0);
    expect(cache.bytes).toBe(2 * (third.length + 2) + 7);
    cache.set('d', third, 0);
    expect(cache.has('a')).toBe(false);
    expect(['b', 'c', 'd'].every((key) => cache.has(key))).toBe(true);
    expect(cache.bytes).toBeLessThanOrEqual(RESOURCE_CACHE_MAX_BYTES);

    // Multi-byte text counts by its UTF-8 size, not its length.
    const wide = '€'.repeat(Math.floor(RESOURCE_CACHE_MAX_BYTES / 3) - 1);
    cache.set('wide', wide, 0);
    expect(cache.knownKeys()).toEqual(['wide']);
    cache.set('huge', 'x'.repeat(RESOURCE_CACHE_MAX_BYTES + 1), 0);
    expect(cache.knownKeys()).toEqual(['huge']);
  });

  it('replacing an entry does not count its old size twice', () => {
    const cache = new ResourceCache({ maxBytes: 10 });
    cache.set('a', 'abc', 0); // 5 bytes
    cache.set('b', 'abc', 0);
    cache.set('a', 'abcd', 0); // 6 + 5 > 10: b goes
    expect(cache.bytes).toBe(6);
    expect(cache.has('b')).toBe(false);
  });
});

describe('share', () => {
  it('joins the read in flight, and a later minimum forces a new read whose result reaches both', async () => {
    const cache = new ResourceCache();
    const first = deferred<string>();
    const second = deferred<string>();
    const reads = [first, second];
    const read = vi.fn(() => reads.shift()?.promise ?? Promise.reject(new Error('extra read')));

    const a = cache.share('home:t', read);
    const b = cache.share('home:t', read);
    expect(read).toHaveBeenCalledTimes(1);
    expect(cache.isPending('home:t')).toBe(true);

    const c = cache.share('home:t', read, Number.POSITIVE_INFINITY);
    expect(read).toHaveBeenCalledTimes(2);
    first.resolve('old');
    second.resolve('new');
    await expect(Promise.all([a, b, c])).resolves.toEqual(['new', 'new', 'new']);
    expect(cache.isPending('home:t')).toBe(false);
  });

  it('only a read started after an invalidation satisfies its invalidation point', async () => {
    const cache = new ResourceCache();
    const stop = cache.watch('k', { invalidated: vi.fn(), dropped: vi.fn() });
    const before = deferred<number>();
    void cache.share('k', () => before.promise);
    cache.invalidate(['k']);
    const point = cache.invalidationPoint('k');
    expect(point).toBeDefined();
    const read = vi.fn(() => Promise.resolve(2));
    await expect(cache.share('k', read, point)).resolves.toBe(2);
    expect(read).toHaveBeenCalledTimes(1);
    before.resolve(1);
    stop();
  });

  it('a read of an older generation is not joined', async () => {
    const cache = new ResourceCache();
    const old = deferred<number>();
    void cache.share('k', () => old.promise);
    cache.clear();
    await expect(cache.share('k', () => Promise.resolve(2))).resolves.toBe(2);
    old.resolve(1);
  });
});

describe('invalidate, drop and clear', () => {
  it('invalidate marks entries stale and tells only the watchers of those keys', () => {
    const cache = new ResourceCache();
    const home = { invalidated: vi.fn(), dropped: vi.fn() };
    const other = { invalidated: vi.fn(), dropped: vi.fn() };
    cache.set('home:t', 1, 0);
    cache.watch('home:t', home);
    cache.watch('status:b', other);
    cache.invalidate(['home:t']);
    expect(cache.isStale('home:t')).toBe(true);
    expect(home.invalidated).toHaveBeenCalledTimes(1);
    expect(other.invalidated).not.toHaveBeenCalled();
    cache.set('home:t', 2, 1);
    expect(cache.isStale('home:t')).toBe(false);
  });

  it('drop removes the matching keys, advances the generation and tells their watchers', () => {
    const cache = new ResourceCache();
    const gone = { invalidated: vi.fn(), dropped: vi.fn() };
    const kept = { invalidated: vi.fn(), dropped: vi.fn() };
    cache.set('status:t1', 1, 0);
    cache.set('status:t2', 2, 0);
    cache.watch('status:t1', gone);
    cache.watch('status:t2', kept);
    const generation = cache.generation;
    cache.drop((key) => key.endsWith(':t1'));
    expect(cache.generation).toBe(generation + 1);
    expect(cache.has('status:t1')).toBe(false);
    expect(cache.get('status:t2')?.value).toBe(2);
    expect(gone.dropped).toHaveBeenCalledTimes(1);
    expect(kept.dropped).not.toHaveBeenCalled();
  });

  it('clear forgets everything and tells every watcher, keeping them watching', () => {
    const cache = new ResourceCache();
    const watcher = { invalidated: vi.fn(), dropped: vi.fn() };
    cache.set('a', 1, 0);
    cache.noteStart('a', 5);
    cache.watch('b', watcher);
    cache.clear();
    expect(cache.has('a')).toBe(false);
    expect(cache.startedAt('a')).toBeUndefined();
    expect(cache.bytes).toBe(0);
    expect(watcher.dropped).toHaveBeenCalledTimes(1);
    expect(cache.knownKeys()).toEqual(['b']);
  });

  it('polls only while not every channel is live', () => {
    const cache = new ResourceCache();
    expect(cache.shouldPoll()).toBe(true);
    cache.setLive(true);
    expect(cache.shouldPoll()).toBe(false);
    cache.setLive(false);
    expect(cache.shouldPoll()).toBe(true);
  });
});
