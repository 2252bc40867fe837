import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { createClientLogger } from './client-logger';
import { DiagnosticReporter, type Diagnostic } from './diagnostics';

const TOKEN = `kilu_client_${'Q7'.repeat(21)}x`;
const PERSON = '6f1c2a3b-4d5e-4f60-8a7b-9c0d1e2f3a4b';
const EMAIL = 'jane.doe@example.com';
const PHONE = '+1 415 555 0134';
const NAME = 'Jane Doe';
const QUERY_URL = `https://files.example.com/u/jane?token=abc123&email=${EMAIL}`;
const HEX_ID = 'a3f9c2e81b7d4c60';

function loggerWithSink(options: Parameters<typeof createClientLogger>[0] = {}) {
  const sent: Diagnostic[] = [];
  const send = vi.fn((diagnostic: Diagnostic) => {
    sent.push(diagnostic);
    return Promise.resolve();
  });
  const logger = createClientLogger({
    console: false,
    send,
    version: '0.1.6',
    platform: 'web',
    ...options,
  });
  return { logger, sent, send };
}

describe('diagnostics carry nothing personal', () => {
  it('no e-mail, phone, name, token, person id, URL or long text leaves in a diagnostic of hostile records', async () => {
    const { logger, sent } = loggerWithSink();
    const hostileAttrs = {
      email: EMAIL,
      phone: PHONE,
      name: NAME,
      personId: PERSON,
      token: TOKEN,
      url: QUERY_URL,
      nested: { profile: { email: EMAIL, phone: PHONE } },
      long: `${EMAIL} `.repeat(400),
      screen: PERSON,
      action: EMAIL,
      stage: HEX_ID,
      step: TOKEN,
      code: PERSON,
      outcome: NAME,
      method: TOKEN,
    };
    // Earlier records become breadcrumbs: make them hostile too.
    logger.debug('ui.screen.viewed', hostileAttrs, { msg: `${NAME} ${EMAIL}` });
    logger.info('ui.action.done', { action: PERSON, screen: `b/${PERSON}` });
    const hostileError = Object.assign(new Error(`${NAME} <${EMAIL}> ${TOKEN}`), {
      code: PERSON,
      cause: { code: EMAIL },
    });
    const context = { actor: PERSON, tenant: PERSON, operation: 'jane', job: EMAIL };
    logger.warn('sync.pull.failed', hostileAttrs, {
      context,
      msg: `${NAME} ${PHONE} ${QUERY_URL}`,
      error: hostileError,
    });
    logger.error('sync.push.failed', hostileAttrs, { context, errorCode: TOKEN });
    logger.fatal('app.error.uncaught', hostileAttrs, {
      context,
      error: { code: HEX_ID, cause: { code: PERSON } },
    });
    await logger.flushDiagnostics();

    expect(sent).toHaveLength(3);
    const text = JSON.stringify(sent);
    for (const secret of [
      EMAIL,
      PHONE,
      NAME,
      'Jane',
      PERSON,
      TOKEN,
      'kilu_client_',
      QUERY_URL,
      'files.example.com',
      HEX_ID,
      'abc123',
    ]) {
      expect(text).not.toContain(secret);
    }
    expect(sent[0]).toMatchObject({
      code: 'sync.pull.failed',
      causeCode: 'Error',
      action: 'sync.pull',
      severity: 'warning',
      outcome: 'partial',
      correlation: { request: null, trace: null, operation: null, job: null },
      frames: [],
    });
    expect(sent[0]?.breadcrumbs.map((crumb) => crumb.code)).toEqual([
      'ui.screen.viewed',
      'ui.action.done',
    ]);
  });

  it('the diagnostic describes the record by codes: cause, action, outcome, retries, correlation', async () => {
    const { logger, sent } = loggerWithSink();
    const request = '0b7f2d1c-6a59-4e3b-9c8d-7e6f5a4b3c2d';
    logger.error(
      'api.request.failed',
      { action: 'api.write', outcome: 'timeout', method: 'POST', attempt: 3 },
      {
        errorCode: 'RESPONSE_TIMEOUT',
        context: { request, trace: '0af7651916cd43dd8448eb211c80319c' },
      },
    );
    logger.error(
      'api.request.failed',
      { outcome: 'network_error', retryCount: 5000 },
      { errorCode: 'OTHER' },
    );
    logger.error('ui.render.failed', { code: 'RENDER_BOUNDARY' });
    logger.warn(
      'ui.render.slow',
      {},
      { error: Object.assign(new Error('x'), { cause: { code: 'INNER' } }) },
    );
    await logger.flushDiagnostics();
    expect(
      sent.map(({ causeCode, action, outcome, retryCount, severity }) => ({
        causeCode,
        action,
        outcome,
        retryCount,
        severity,
      })),
    ).toEqual([
      {
        causeCode: 'RESPONSE_TIMEOUT',
        action: 'api.write',
        outcome: 'uncertain',
        retryCount: 2,
        severity: 'error',
      },
      {
        causeCode: 'OTHER',
        action: 'api.request',
        outcome: 'failed',
        retryCount: 1000,
        severity: 'error',
      },
      {
        causeCode: 'RENDER_BOUNDARY',
        action: 'ui.render',
        outcome: 'failed',
        retryCount: 0,
        severity: 'error',
      },
      {
        causeCode: 'INNER',
        action: 'ui.render',
        outcome: 'partial',
        retryCount: 0,
        severity: 'warning',
      },
    ]);
    expect(sent[0]?.correlation).toEqual({
      request,
      trace: '0af7651916cd43dd8448eb211c80319c',
      operation: null,
      job: null,
    });
    expect(sent[0]).toMatchObject({
      surface: 'client',
      version: '0.1.6',
      release: 'unknown',
      platform: 'web',
    });
  });

  it('records below warn, or below a higher diagnostic level, make no diagnostic and answer null', async () => {
    const { logger, send } = loggerWithSink({ diagnosticLevel: 'error' });
    logger.info('a.b');
    expect(logger.warn('a.c')).toBeNull();
    expect(logger.error('a.d')).not.toBeNull();
    await logger.flushDiagnostics();
    expect(send).toHaveBeenCalledTimes(1);
  });

  it('a diagnostic level below warn is raised to warn', async () => {
    const { logger, send } = loggerWithSink({ diagnosticLevel: 'debug' });
    logger.info('a.b');
    await logger.flushDiagnostics();
    expect(send).not.toHaveBeenCalled();
  });

  it('without an upload function nothing is queued and warnings answer null', () => {
    const logger = createClientLogger({ console: false });
    expect(logger.warn('a.b')).toBeNull();
    expect(logger.queuedDiagnostics()).toEqual([]);
  });
});

describe('cooldown', () => {
  beforeEach(() => {
    vi.useFakeTimers();
    vi.setSystemTime(Date.UTC(2026, 2, 3));
  });
  afterEach(() => {
    vi.useRealTimers();
  });

  it('a second identical warning within 60 seconds sends nothing new and answers the first reference', async () => {
    const { logger, send } = loggerWithSink();
    const first = logger.warn('sync.pull.failed', { code: 'OFFLINE' });
    vi.advanceTimersByTime(59_999);
    expect(logger.warn('sync.pull.failed', { code: 'OFFLINE' })).toBe(first);
    const otherCause = logger.warn('sync.pull.failed', { code: 'DENIED' });
    expect(otherCause).not.toBe(first);
    vi.advanceTimersByTime(1);
    const later = logger.warn('sync.pull.failed', { code: 'OFFLINE' });
    expect(later).not.toBe(first);
    await logger.flushDiagnostics();
    expect(send).toHaveBeenCalledTimes(3);
  });

  it('the last reference is answered only while it is recent enough', () => {
    const { logger } = loggerWithSink();
    const reference = logger.error('a.b');
    vi.advanceTimersByTime(1_800_000);
    expect(logger.lastReference()).toBe(reference);
    vi.advanceTimersByTime(1);
    expect(logger.lastReference()).toBeNull();
    expect(logger.lastReference(10_000_000)).toBe(reference);
  });

  it('reset forgets the cooldowns, the queue, the buffer and the last reference', async () => {
    const send = vi.fn(() => Promise.reject(new Error('offline')));
    const logger = createClientLogger({ console: false, send });
    const first = logger.warn('a.b');
    await logger.flushDiagnostics();
    expect(logger.queuedDiagnostics()).toHaveLength(1);
    logger.reset();
    expect(logger.queuedDiagnostics()).toEqual([]);
    expect(logger.recent()).toEqual([]);
    expect(logger.lastReference()).toBeNull();
    expect(logger.warn('a.b')).not.toBe(first);
  });
});

describe('DiagnosticReporter', () => {
  const diagnostic = (code: string): Diagnostic => ({ code }) as unknown as Diagnostic;

  it('a 21st queued diagnostic pushes out the oldest', async () => {
    const reporter = new DiagnosticReporter(() => Promise.reject(new Error('offline')));
    for (let i = 1; i <= 21; i += 1) await reporter.capture(diagnostic(`d${i}`));
    const queued = reporter.queued().map((entry) => entry.code);
    expect(queued).toHaveLength(20);
    expect(queued[0]).toBe('d2');
    expect(queued.at(-1)).toBe('d21');
  });

  it('sends in order, one flush at a time, stops at the first failure and keeps the rest', async () => {
    const sent: string[] = [];
    let fail = false;
    const reporter = new DiagnosticReporter((entry) => {
      if (fail) return Promise.reject(new Error('offline'));
      sent.push(entry.code);
      return Promise.resolve();
    });
    fail = true;
    await reporter.capture(diagnostic('a'));
    await reporter.capture(diagnostic('b'));
    expect(sent).toEqual([]);
    fail = false;
    const one = reporter.flush();
    const two = reporter.flush();
    expect(two).toBe(one);
    await one;
    expect(sent).toEqual(['a', 'b']);
    expect(reporter.queued()).toEqual([]);
  });

  it('a capture made while a send is in flight is sent by the same flush', async () => {
    const sent: string[] = [];
    let release: () => void = () => undefined;
    const reporter = new DiagnosticReporter((entry) => {
      sent.push(entry.code);
      return entry.code === 'a'
        ? new Promise<void>((resolve) => (release = resolve))
        : Promise.resolve();
    });
    const flushing = reporter.capture(diagnostic('a'));
    void reporter.capture(diagnostic('b'));
    release();
    await flushing;
    expect(sent).toEqual(['a', 'b']);
  });
});
