// The updater chunk: the shell's updater commands behind `UpdaterInterface`.
// Every answer and every download event is checked before it is used.

import type { DownloadEvent, UpdateHandle } from './interfaces';
import { invokeDesktop, NULL_ANSWER, type AnswerShape } from '../desktop';
import { listenShell } from './shell-bridge';

const DOWNLOAD_EVENT = 'updater:download';
const MAX_VERSION_LENGTH = 64;

interface Found {
  readonly rid: number;
  readonly version: string;
}

const isRid = (value: unknown): value is number =>
  typeof value === 'number' && Number.isSafeInteger(value) && value >= 0;

const isVersion = (value: unknown): value is string =>
  typeof value === 'string' && value.trim() !== '' && value.length <= MAX_VERSION_LENGTH;

const CHECK_ANSWER: AnswerShape<Found | null> = {
  expected: 'null or a handle with a rid and a version',
  accepts: (answer): answer is Found | null => {
    if (answer === null) return true;
    if (typeof answer !== 'object' || Array.isArray(answer)) return false;
    const { rid, version } = answer as { rid?: unknown; version?: unknown };
    return isRid(rid) && isVersion(version);
  },
};

const isLength = (value: unknown): value is number =>
  typeof value === 'number' && Number.isFinite(value) && value >= 0;

/**
 * The download event in `payload` when it belongs to the handle `rid`, else
 * null. Events of other handles, and events whose shape is not one the shell
 * sends, are left out: progress is only shown, and the download's own answer
 * says whether it succeeded.
 */
export function downloadEventOf(payload: unknown, rid: number): DownloadEvent | null {
  if (typeof payload !== 'object' || payload === null) return null;
  const { rid: from, event, data } = payload as { rid?: unknown; event?: unknown; data?: unknown };
  if (from !== rid) return null;
  const fields = typeof data === 'object' && data !== null ? (data as Record<string, unknown>) : {};
  switch (event) {
    case 'Started': {
      const length = fields.contentLength;
      if (length === null || length === undefined) return { event, contentLength: null };
      return isLength(length) ? { event, contentLength: length } : null;
    }
    case 'Progress':
      return isLength(fields.chunkLength) ? { event, chunkLength: fields.chunkLength } : null;
    case 'Finished':
      return { event };
    default:
      return null;
  }
}

class ShellUpdate implements UpdateHandle {
  constructor(
    private readonly rid: number,
    readonly version: string,
  ) {}

  async download(onEvent: (event: DownloadEvent) => void): Promise<void> {
    // Listening starts before the download, so that its first events are not missed.
    const stop = await listenShell(DOWNLOAD_EVENT, (payload) => {
      const event = downloadEventOf(payload, this.rid);
      if (event !== null) onEvent(event);
    });
    try {
      await invokeDesktop('updater.download', { rid: this.rid }, NULL_ANSWER);
    } finally {
      // A listener that cannot be removed only hears events of a finished
      // download; it must not hide the download's own outcome.
      await stop().catch(() => undefined);
    }
  }

  async install(): Promise<void> {
    await invokeDesktop('updater.install', { rid: this.rid }, NULL_ANSWER);
  }

  async close(): Promise<void> {
    await invokeDesktop('resource.close', { rid: this.rid }, NULL_ANSWER);
  }
}

/** Asks the shell for a newer version, waiting at most `timeout` milliseconds. */
export async function check(options: { readonly timeout: number }): Promise<UpdateHandle | null> {
  const found = await invokeDesktop('updater.check', { timeout: options.timeout }, CHECK_ANSWER);
  return found === null ? null : new ShellUpdate(found.rid, found.version);
}
