import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { LiveEvent } from './events';
import { changed, denied, fakeStream, READY, type FakeStream } from '../../test/fake-stream';
import { LIVE_STABLE_MS, LiveChannel, type LiveChannelState } from './live-channel';

interface Harness {
  readonly stream: FakeStream;
  readonly channel: LiveChannel;
  readonly states: LiveChannelState[];
  readonly events: LiveEvent[];
}

function harness(options: { random?: number; maxBytes?: number } = {}): Harness {
  const stream = fakeStream();
  const states: LiveChannelState[] = [];
  const events: LiveEvent[] = [];
  const channel = new LiveChannel({
    url: 'https://api.example.test/v1/client/stream',
    headers: { 'X-Kilu-Client-Session': 'tok' },
    transport: stream.transport,
    random: () => options.random ?? 0.5,
    ...(options.maxBytes === undefined ? {} : { maxBytes: options.maxBytes }),
    onState: (state) => states.push(state),
    onEvent: (event) => events.push(event),
  });
  return { stream, channel, states, events };
}

beforeEach(() => {
  vi.useFakeTimers();
});
afterEach(() => {
  vi.useRealTimers();
});

describe('LiveChannel', () => {
  it('connects, becomes live on ready and passes events on', () => {
    const { stream, channel, states, events } = harness();
    channel.start();
    expect(channel.state).toBe('connecting');
    expect(stream.last().headers).toEqual({ 'X-Kilu-Client-Session': 'tok' });
    stream.last().status(200);
    stream.last().send(READY + changed({ tenantId: 't1' }));
    expect(channel.state).toBe('live');
    expect(states).toEqual(['connecting', 'live']);
    expect(events).toEqual([{ type: 'ready' }, { type: 'changed', tenantId: 't1' }]);
  });

  it('retries after 1, 2, 5, 10 and 30 s, the last repeating', () => {
    const { stream, channel } = harness();
    channel.start();
    const expected = [1_000, 2_000, 5_000, 10_000, 30_000, 30_000];
    for (const delay of expected) {
      const opened = stream.connections.length;
      stream.last().close();
      expect(channel.state).toBe('retrying');
      vi.advanceTimersByTime(delay - 1);
      expect(stream.connections).toHaveLength(opened);
      vi.advanceTimersByTime(1);
      expect(stream.connections).toHaveLength(opened + 1);
      expect(channel.state).toBe('retrying');
    }
  });

  it.each<[number, number]>([
    [0, 500],
    [0.999, 1_499],
  ])('jitters the delay by 0.5 plus a random %d', (random, delay) => {
    const { stream, channel } = harness({ random });
    channel.start();
    stream.last().close();
    vi.advanceTimersByTime(delay - 1);
    expect(stream.connections).toHaveLength(1);
    vi.advanceTimersByTime(1);
    expect(stream.connections).toHaveLength(2);
  });

  it('starts the retry series again after a connection was live for 30 s', () => {
    const { stream, channel } = harness();
    channel.start();
    stream.last().close(); // 1 s
    vi.advanceTimersByTime(1_000);
    stream.last().close(); // 2 s
    vi.advanceTimersByTime(2_000);
    stream.last().status(200);
    stream.last().send(READY);
    vi.advanceTimersByTime(LIVE_STABLE_MS);
    stream.last().close();
    vi.advanceTimersByTime(1_000);
    expect(stream.connections).toHaveLength(4);

    // Live for less than 30 s: the series goes on (2 s after the reset).
    stream.last().status(200);
    stream.last().send(READY);
    vi.advanceTimersByTime(LIVE_STABLE_MS - 1);
    stream.last().close();
    vi.advanceTimersByTime(1_999);
    expect(stream.connections).toHaveLength(4);
    vi.advanceTimersByTime(1);
    expect(stream.connections).toHaveLength(5);
  });

  it.each<[string, number, LiveChannelState, LiveEvent[]]>([
    ['401 is a refused session', 401, 'denied', [{ type: 'denied', code: 'SESSION_REQUIRED' }]],
    ['403 is a refused session', 403, 'denied', [{ type: 'denied', code: 'SESSION_REQUIRED' }]],
    ['501 means no stream', 501, 'unsupported', []],
  ])('%s: final, with no retry', (_name, status, final, events) => {
    const h = harness();
    h.channel.start();
    h.stream.last().status(status);
    expect(h.channel.state).toBe(final);
    expect(h.stream.last().aborted).toBe(true);
    expect(h.events).toEqual(events);
    vi.advanceTimersByTime(120_000);
    expect(h.stream.connections).toHaveLength(1);
    h.channel.start();
    expect(h.stream.connections).toHaveLength(1);
    h.channel.stop();
    h.channel.start();
    expect(h.stream.connections).toHaveLength(2);
    expect(h.channel.state).toBe('connecting');
  });

  it('a denied event with a session code ends the connection as denied; other codes pass', () => {
    const { stream, channel, events } = harness();
    channel.start();
    stream.last().status(200);
    stream.last().send(READY + denied('SOMETHING_ELSE'));
    expect(channel.state).toBe('live');
    stream.last().send(denied('ACCOUNT_DELETED') + changed({ tenantId: 'after' }));
    expect(channel.state).toBe('denied');
    expect(events).toEqual([
      { type: 'ready' },
      { type: 'denied', code: 'SOMETHING_ELSE' },
      { type: 'denied', code: 'ACCOUNT_DELETED' },
    ]);
    vi.advanceTimersByTime(120_000);
    expect(stream.connections).toHaveLength(1);
  });

  it.each<[string, string, LiveChannelState, number]>([
    [
      'a 404 with a JSON error is an unknown route: retried',
      '{"code":"NOT_FOUND","message":"No such route."}',
      'retrying',
      2,
    ],
    ['a 404 without a JSON error: the stream is off', '<html>Not Found</html>', 'unsupported', 1],
    ['a 404 whose JSON lacks a message: off', '{"code":"NOT_FOUND"}', 'unsupported', 1],
  ])('%s', (_name, body, state, connections) => {
    const { stream, channel } = harness();
    channel.start();
    stream.last().status(404);
    stream.last().send(body.slice(0, 10));
    stream.last().send(body.slice(10));
    stream.last().close();
    expect(channel.state).toBe(state);
    vi.advanceTimersByTime(2_000);
    expect(stream.connections).toHaveLength(connections);
  });

  it('other statuses do not parse their body as events and are retried', () => {
    const { stream, channel, events } = harness();
    channel.start();
    stream.last().status(500);
    stream.last().send(READY);
    stream.last().close();
    expect(events).toEqual([]);
    expect(channel.state).toBe('retrying');
  });

  it('recycles a live connection after more than the maximum characters', () => {
    const { stream, channel } = harness({ maxBytes: 100 });
    channel.start();
    stream.last().status(200);
    const beat = ': keep-alive\n\n'; // 14 characters
    stream.last().send(beat.repeat(10)); // not live yet: kept open
    expect(stream.last().aborted).toBe(false);
    stream.last().send(READY);
    expect(stream.last().aborted).toBe(true);
    expect(channel.state).toBe('retrying');
    vi.advanceTimersByTime(1_000);
    expect(stream.connections).toHaveLength(2);
  });

  it('recycles a connection whose unfinished event grows past the cap, before ready, and reads events after', () => {
    const { stream, channel, events } = harness();
    channel.start();
    stream.last().status(200);
    const chunk = 'data: ' + 'x'.repeat(65_530);
    for (let sent = 0; sent < 16 && !stream.last().aborted; sent += 1) stream.last().send(chunk);
    expect(stream.last().aborted).toBe(true);
    expect(channel.state).toBe('retrying');
    expect(events).toEqual([]);

    vi.advanceTimersByTime(1_000);
    expect(stream.connections).toHaveLength(2);
    stream.last().status(200);
    stream.last().send(READY + changed({ tenantId: 't1' }));
    expect(channel.state).toBe('live');
    expect(events).toEqual([{ type: 'ready' }, { type: 'changed', tenantId: 't1' }]);
  });

  it('stop ends the connection, cancels the retry and ignores late callbacks', () => {
    const { stream, channel, events } = harness();
    channel.start();
    const first = stream.last();
    channel.stop();
    expect(first.aborted).toBe(true);
    expect(channel.state).toBe('off');

    channel.start();
    stream.last().close();
    channel.stop();
    vi.advanceTimersByTime(60_000);
    expect(stream.connections).toHaveLength(2);
    expect(events).toEqual([]);
  });
});
