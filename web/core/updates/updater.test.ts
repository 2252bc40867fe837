import { afterEach, describe, expect, it } from 'vitest';
import { DesktopBridgeError } from '../desktop';
import type { DownloadEvent } from './interfaces';
import { relaunch } from './process';
import { check } from './updater';

// The updater and process chunks over a stand-in for the shell's bridge that
// offers `invoke` and `listen` as the real one does: answers as JSON, refusals
// as one plain message string, events as `{event, payload}`.

type Handler = (message: { event: string; payload: unknown }) => void;

interface Call {
  command: string;
  args: unknown;
}

function installShell(
  answer: (
    command: string,
    args: Record<string, unknown>,
    emit: (payload: unknown) => void,
  ) => unknown,
) {
  const calls: Call[] = [];
  const listeners = new Map<string, Set<Handler>>();
  const log: string[] = [];
  const emit = (payload: unknown) => {
    for (const handler of listeners.get('updater:download') ?? []) {
      handler({
        event: 'updater:download',
        payload: JSON.parse(JSON.stringify(payload)) as unknown,
      });
    }
  };
  window.__KILU_CLIENT_DESKTOP__ = true;
  window.__KILU_SHELL__ = {
    async invoke(command: string, args: Record<string, unknown>) {
      calls.push({ command, args: JSON.parse(JSON.stringify(args)) as unknown });
      log.push(command);
      const result = await answer(command, args, emit);
      if (result instanceof Refusal) {
        // The real bridge rejects with the bare message string.
        // eslint-disable-next-line @typescript-eslint/prefer-promise-reject-errors
        return Promise.reject(result.message);
      }
      return result;
    },
    listen(event: string, handler: Handler) {
      log.push(`listen ${event}`);
      const set = listeners.get(event) ?? new Set<Handler>();
      set.add(handler);
      listeners.set(event, set);
      return Promise.resolve(() => {
        log.push(`unlisten ${event}`);
        set.delete(handler);
        return Promise.resolve();
      });
    },
  };
  return { calls, log, listening: () => listeners.get('updater:download')?.size ?? 0 };
}

class Refusal {
  constructor(readonly message: string) {}
}

afterEach(() => {
  delete window.__KILU_SHELL__;
  delete window.__KILU_CLIENT_DESKTOP__;
});

/** The failure of `work`, which must fail. */
async function failureOf(work: Promise<unknown>): Promise<Error> {
  try {
    await work;
  } catch (error) {
    return error as Error;
  }
  throw new Error('expected a failure');
}

describe('the updater chunk', () => {
  it('checks with the time limit and answers null when there is no newer version', async () => {
    const shell = installShell(() => null);
    expect(await check({ timeout: 15_000 })).toBeNull();
    expect(shell.calls).toEqual([{ command: 'updater.check', args: { timeout: 15_000 } }]);
  });

  it('downloads with the events of its own handle only, then stops listening', async () => {
    const shell = installShell((command, args, emit) => {
      if (command === 'updater.check') return { rid: 7, version: '2.0.0' };
      if (command === 'updater.download') {
        emit({ rid: 7, event: 'Started', data: { contentLength: 200 } });
        emit({ rid: 8, event: 'Progress', data: { chunkLength: 999 } });
        emit({ rid: 7, event: 'Progress', data: { chunkLength: 120 } });
        emit({ rid: 7, event: 'Progress', data: { chunkLength: -1 } });
        emit({ rid: 7, event: 'Progress', data: { chunkLength: '80' } });
        emit({ rid: 7, event: 'Paused' });
        emit({ rid: 7, event: 'Progress', data: { chunkLength: 80 } });
        emit({ rid: 7, event: 'Finished' });
        expect(args).toEqual({ rid: 7 });
      }
      return null;
    });
    const handle = await check({ timeout: 15_000 });
    expect(handle?.version).toBe('2.0.0');
    const events: DownloadEvent[] = [];
    await handle?.download((event) => events.push(event));
    expect(events).toEqual([
      { event: 'Started', contentLength: 200 },
      { event: 'Progress', chunkLength: 120 },
      { event: 'Progress', chunkLength: 80 },
      { event: 'Finished' },
    ]);
    expect(shell.log).toEqual([
      'updater.check',
      'listen updater:download',
      'updater.download',
      'unlisten updater:download',
    ]);
    expect(shell.listening()).toBe(0);
  });

  it('reads a Started event without a length as an unknown total', async () => {
    installShell((command, _args, emit) => {
      if (command === 'updater.check') return { rid: 1, version: '2.0.0' };
      emit({ rid: 1, event: 'Started', data: { contentLength: null } });
      emit({ rid: 1, event: 'Started', data: {} });
      return null;
    });
    const events: DownloadEvent[] = [];
    await (await check({ timeout: 1 }))?.download((event) => events.push(event));
    expect(events).toEqual([
      { event: 'Started', contentLength: null },
      { event: 'Started', contentLength: null },
    ]);
  });

  it('stops listening when the download fails, and passes the native message on unchanged', async () => {
    const shell = installShell((command) =>
      command === 'updater.check'
        ? { rid: 3, version: '2.0.0' }
        : new Refusal('signature verification failed'),
    );
    const handle = await check({ timeout: 1 });
    const failure = await failureOf(handle?.download(() => undefined) ?? Promise.resolve());
    expect(failure).toBeInstanceOf(DesktopBridgeError);
    expect(failure.message).toBe('signature verification failed');
    expect(shell.listening()).toBe(0);
    expect(shell.log.at(-1)).toBe('unlisten updater:download');
  });

  it('installs and closes its own handle', async () => {
    const shell = installShell((command) =>
      command === 'updater.check' ? { rid: 12, version: '2.0.0' } : null,
    );
    const handle = await check({ timeout: 1 });
    await handle?.install();
    await handle?.close();
    expect(shell.calls.slice(1)).toEqual([
      { command: 'updater.install', args: { rid: 12 } },
      { command: 'resource.close', args: { rid: 12 } },
    ]);
  });

  it.each([
    ['a bare version', '2.0.0'],
    ['a handle without a rid', { version: '2.0.0' }],
    ['a negative rid', { rid: -1, version: '2.0.0' }],
    ['a fractional rid', { rid: 1.5, version: '2.0.0' }],
    ['a rid as text', { rid: '1', version: '2.0.0' }],
    ['a blank version', { rid: 1, version: ' ' }],
    ['a version that is not text', { rid: 1, version: 2 }],
    ['an overlong version', { rid: 1, version: '1'.repeat(65) }],
    ['an array', [1, '2.0.0']],
  ])('refuses a check answer that is %s', async (_name, answer) => {
    installShell(() => answer);
    const failure = await failureOf(check({ timeout: 1 }));
    expect(failure).toBeInstanceOf(DesktopBridgeError);
    expect((failure as Partial<DesktopBridgeError>).kind).toBe('unexpected-answer');
  });

  it('refuses an install answer other than null', async () => {
    installShell((command) => (command === 'updater.check' ? { rid: 1, version: '2.0.0' } : true));
    const handle = await check({ timeout: 1 });
    const failure = await failureOf(handle?.install() ?? Promise.resolve());
    expect((failure as Partial<DesktopBridgeError>).kind).toBe('unexpected-answer');
  });

  it('is unavailable outside the desktop app', async () => {
    installShell(() => null);
    delete window.__KILU_CLIENT_DESKTOP__;
    const failure = await failureOf(check({ timeout: 1 }));
    expect((failure as Partial<DesktopBridgeError>).kind).toBe('unavailable');
  });
});

describe('the process chunk', () => {
  it('restarts through process.restart, and passes a refusal on with its message', async () => {
    const shell = installShell(() => null);
    await relaunch();
    expect(shell.calls).toEqual([{ command: 'process.restart', args: {} }]);

    installShell(() => new Refusal('exec failed: No such file or directory'));
    const failure = await failureOf(relaunch());
    expect(failure.message).toBe('exec failed: No such file or directory');
  });
});
