import { describe, expect, it, vi } from 'vitest';
import { createLogger, type LogRecord } from './logger';
import { RingBuffer } from './ring-buffer';

function collecting(config: Partial<Parameters<typeof createLogger>[0]> = {}) {
  const records: LogRecord[] = [];
  const logger = createLogger({
    source: 'test',
    sinks: [(record) => records.push(record)],
    now: () => 0,
    ...config,
  });
  return { logger, records };
}

describe('RingBuffer', () => {
  it('overwrites the oldest entry when full and lists the newest oldest first', () => {
    const buffer = new RingBuffer<number>(3);
    for (const n of [1, 2, 3, 4, 5]) buffer.push(n);
    expect(buffer.toArray()).toEqual([3, 4, 5]);
    expect(buffer.toArray(2)).toEqual([4, 5]);
    expect(buffer.size()).toBe(3);
    buffer.clear();
    expect(buffer.toArray()).toEqual([]);
  });

  it.each([0, -1, 1.5, Number.NaN])('refuses capacity %s', (capacity) => {
    expect(() => new RingBuffer(capacity)).toThrow(
      'RingBuffer capacity must be a positive integer.',
    );
  });
});

describe('writing records', () => {
  it('emits at or above the threshold, buffers from the buffer level, and writes nothing for silent or unknown levels', () => {
    const { logger, records } = collecting({ level: 'warn' });
    logger.info('ui.screen.viewed', { screen: 'home' });
    logger.warn('ui.window-control.failed');
    logger.log('silent', 'a.b');
    logger.log('verbose', 'a.b');
    expect(records.map((record) => record.event)).toEqual(['ui.window-control.failed']);
    expect(logger.recent().map((record) => record.event)).toEqual([
      'ui.screen.viewed',
      'ui.window-control.failed',
    ]);
  });

  it('emits required events below the threshold', () => {
    const { logger, records } = collecting({ level: 'error', requiredEvents: ['app.started'] });
    logger.info('app.started');
    expect(records).toHaveLength(1);
  });

  it('replaces an invalid event name and builds the record from bound and given parts', () => {
    const { logger, records } = collecting({
      build: { version: '0.1.6', release: 'ABCDEF1234567', env: 'production' },
      contextProvider: () => ({ tenant: 'tenant-1', job: 'job-1' }),
    });
    logger
      .child({ context: { job: 'job-2' }, attrs: { screen: 'home', stage: 'one' } })
      .error(
        'Not A Name',
        { stage: 'two', skipped: undefined },
        { msg: 'Mail jane@example.com', errorCode: 'E_X' },
      );
    expect(records[0]).toEqual({
      ts: '1970-01-01T00:00:00.000Z',
      level: 'error',
      source: 'test',
      event: 'log.event.invalid',
      msg: 'Mail [email]',
      version: '0.1.6',
      release: 'abcdef1234567',
      env: 'production',
      context: { tenant: 'tenant-1', job: 'job-2' },
      attrs: { screen: 'home', stage: 'two' },
      error: { code: 'E_X', name: 'Failure' },
      redactions: 1,
    });
  });

  it('never throws: a failing sink, a hostile value and a broken context provider are all swallowed', () => {
    const hostile = {
      get code(): string {
        throw new Error('boom');
      },
    };
    const good: LogRecord[] = [];
    const logger = createLogger({
      source: 'test',
      sinks: [
        () => {
          throw new Error('sink down');
        },
        (record) => good.push(record),
      ],
    });
    expect(() => logger.error('a.b', {}, { error: hostile })).not.toThrow();
    expect(good).toHaveLength(1);
    const broken = createLogger({
      source: 'test',
      contextProvider: () => {
        throw new Error('no context');
      },
    });
    expect(() => broken.fatal('a.b')).not.toThrow();
  });

  it('samples below warn by exact event, the longest wildcard, then "*"', () => {
    const draws = [0.4, 0.6, 0.05, 0.2];
    const { logger, records } = collecting({
      sampling: { 'api.request.completed': 0.5, 'api.*': 0.9, 'api.request.*': 0.1, '*': 0 },
      random: () => draws.shift() ?? 1,
    });
    logger.debug('api.request.completed'); // 0.4 < 0.5 → kept
    logger.debug('api.request.completed'); // 0.6 ≥ 0.5 → dropped
    logger.debug('api.request.slow'); // longest wildcard 0.1: 0.05 → kept
    logger.debug('ui.screen.viewed'); // "*" = 0 → dropped
    logger.warn('ui.screen.viewed'); // warn is never sampled
    expect(records.map((record) => [record.event, record.sampleRate])).toEqual([
      ['api.request.completed', 0.5],
      ['api.request.slow', 0.1],
      ['ui.screen.viewed', undefined],
    ]);
  });

  it('answers breadcrumbs of at most 30 buffered records with their detail attribute', () => {
    const { logger } = collecting({ buffer: 100 });
    for (let i = 0; i < 40; i += 1) logger.debug('ui.screen.viewed', { screen: `s${i}` });
    logger.info('ui.step.done', {
      screen: 'b/6f1c2a3b-4d5e-4f60-8a7b-9c0d1e2f3a4b',
      action: 'save',
    });
    const crumbs = logger.breadcrumbs(50);
    expect(crumbs).toHaveLength(30);
    expect(crumbs.at(-1)?.code).toBe('ui.step.done:save');
    expect(crumbs.at(-2)?.code).toBe('ui.screen.viewed:s39');
  });

  it('changes and reports its threshold', () => {
    const { logger, records } = collecting();
    logger.setLevel('error');
    expect(logger.enabled('warn')).toBe(false);
    logger.warn('a.b');
    logger.setLevel('debug');
    logger.debug('a.b');
    expect(records).toHaveLength(1);
  });
});

describe('timers', () => {
  it('logs start, outcome at its natural level with the duration, and a slow record past the threshold', () => {
    let now = 1000;
    const { logger, records } = collecting({ monotonic: () => now });
    const timer = logger.timer('sync.pull', { stage: 'one' }, { slowMs: 100 });
    now += 123.456;
    expect(timer.end('failed', { count: 2 })).toBe(123.5);
    expect(timer.end('completed')).toBeUndefined();
    expect(records.map((record) => [record.event, record.level])).toEqual([
      ['sync.pull.started', 'debug'],
      ['sync.pull.failed', 'error'],
      ['sync.pull.slow', 'warn'],
    ]);
    expect(records[1]?.attrs).toEqual({ stage: 'one', count: 2, durationMs: 123.5 });
    expect(records[2]?.attrs).toMatchObject({ outcome: 'failed', thresholdMs: 100 });
  });

  it.each([
    ['ok', undefined, 'info'],
    ['ok', 'debug', 'debug'],
    ['retried', 'debug', 'warn'],
    ['timed_out', 'debug', 'error'],
    ['Not Valid', undefined, 'info'],
  ] as const)('outcome %s with timer level %s is logged at %s', (outcome, level, expected) => {
    const { logger, records } = collecting();
    logger
      .timer('bad prefix!', {}, { start: false, ...(level === undefined ? {} : { level }) })
      .end(outcome);
    expect(records[0]?.level).toBe(expected);
    expect(records[0]?.event.startsWith('log.timer.')).toBe(true);
  });

  it('uses the wall clock only for record times', () => {
    const now = vi.fn(() => Date.UTC(2026, 2, 3));
    const { logger, records } = collecting({ now });
    logger.info('a.b');
    expect(records[0]?.ts).toBe('2026-03-03T00:00:00.000Z');
  });
});
