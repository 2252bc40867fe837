// The one place where the web application invokes native commands. It checks
// that the page runs in the desktop app with a usable bridge, tracks store
// writes for the restart guard, passes native refusals on with their message
// unchanged and checks every answer before anyone relies on it.

import { isClientDesktop } from './detection';
import {
  DESKTOP_UNAVAILABLE_MESSAGE,
  DesktopBridgeError,
  UNREADABLE_ANSWER_MESSAGE,
} from './errors';
import { recordDesktopStorageResult, trackClientOperation } from './restart-guard';

export type DesktopCommand =
  | 'client_store_read'
  | 'client_store_write'
  | 'client_store_remove'
  | 'client_open_url'
  | 'client_pending_link'
  | 'begin_original_save'
  | 'write_original_save'
  | 'finish_original_save'
  | 'abort_original_save'
  // The shell's own services that the update flow uses.
  | 'updater.check'
  | 'updater.download'
  | 'updater.install'
  | 'resource.close'
  | 'process.restart';

/** The arguments of a command: one JSON object. */
export type DesktopArgs = Readonly<Record<string, unknown>>;

/** What a command must answer, with a name for the failure detail. */
export interface AnswerShape<T> {
  readonly expected: string;
  readonly accepts: (answer: unknown) => answer is T;
}

export const NULL_ANSWER: AnswerShape<null> = {
  expected: 'null',
  accepts: (answer): answer is null => answer === null,
};
export const STRING_ANSWER: AnswerShape<string> = {
  expected: 'a string',
  accepts: (answer): answer is string => typeof answer === 'string',
};
export const STRING_OR_NULL_ANSWER: AnswerShape<string | null> = {
  expected: 'a string or null',
  accepts: (answer): answer is string | null => answer === null || typeof answer === 'string',
};
export const BOOLEAN_ANSWER: AnswerShape<boolean> = {
  expected: 'a boolean',
  accepts: (answer): answer is boolean => typeof answer === 'boolean',
};

type ShellInvoke = (command: string, args: DesktopArgs) => Promise<unknown>;

/** The shell's `invoke`, or null when there is no bridge object that offers one. */
function shellInvoke(): ShellInvoke | null {
  const shell = window.__KILU_SHELL__;
  if (typeof shell !== 'object' || shell === null) return null;
  const invoke: unknown = (shell as { invoke?: unknown }).invoke;
  if (typeof invoke !== 'function') return null;
  return (command, args) => (invoke as ShellInvoke).call(shell, command, args);
}

type ShellInvokeBytes = (command: string, args: DesktopArgs, bytes: Uint8Array) => Promise<unknown>;

/**
 * The shell's `invokeBytes`, which carries bytes as the raw body of the
 * request, or a stand-in over `invoke` that sends them as a JSON array of
 * numbers when the shell offers only that. The command sees the same `bytes`
 * argument either way.
 */
function shellInvokeBytes(invoke: ShellInvoke): ShellInvokeBytes {
  const shell = window.__KILU_SHELL__ as { invokeBytes?: unknown };
  const invokeBytes = shell.invokeBytes;
  if (typeof invokeBytes === 'function') {
    return (command, args, bytes) =>
      (invokeBytes as ShellInvokeBytes).call(shell, command, args, bytes);
  }
  return (command, args, bytes) => invoke(command, { ...args, bytes: Array.from(bytes) });
}

/** The type of an answer, for failure details; never the answer itself. */
function describe(answer: unknown): string {
  if (answer === null) return 'null';
  if (Array.isArray(answer)) return 'an array';
  return typeof answer === 'object' ? 'an object' : `a ${typeof answer}`;
}

/**
 * Sorts a rejection of the bridge. The shell rejects with one plain message
 * string, which is passed on as it stands. Anything else (for example an
 * answer body that is not JSON) means the answer could not be read.
 */
function failureOf(command: DesktopCommand, reason: unknown): DesktopBridgeError {
  if (typeof reason === 'string') return new DesktopBridgeError('native', reason, { command });
  return new DesktopBridgeError('unexpected-answer', UNREADABLE_ANSWER_MESSAGE, {
    command,
    detail: `the bridge failed with ${describe(reason)} instead of a message`,
    cause: reason,
  });
}

async function invokeChecked<T>(
  invoke: ShellInvoke,
  command: DesktopCommand,
  args: DesktopArgs,
  shape: AnswerShape<T>,
): Promise<T> {
  let answer: unknown;
  try {
    answer = await invoke(command, args);
  } catch (reason) {
    throw failureOf(command, reason);
  }
  if (!shape.accepts(answer)) {
    throw new DesktopBridgeError('unexpected-answer', UNREADABLE_ANSWER_MESSAGE, {
      command,
      detail: `expected ${shape.expected}, got ${describe(answer)}`,
    });
  }
  return answer;
}

/**
 * Invokes a native command and answers its checked result. Store writes and
 * removals run as tracked operations, so that no restart happens while one is
 * pending, and their outcome is recorded per key, so that a write that did not
 * stick blocks restarts until that key is written again.
 */
export async function invokeDesktop<T>(
  command: DesktopCommand,
  args: DesktopArgs,
  shape: AnswerShape<T>,
): Promise<T> {
  const invoke = isClientDesktop() ? shellInvoke() : null;
  if (invoke === null) {
    throw new DesktopBridgeError('unavailable', DESKTOP_UNAVAILABLE_MESSAGE, { command });
  }
  if (command !== 'client_store_write' && command !== 'client_store_remove') {
    return invokeChecked(invoke, command, args, shape);
  }
  const key = typeof args.key === 'string' ? args.key : '';
  try {
    const answer = await trackClientOperation(() => invokeChecked(invoke, command, args, shape));
    recordDesktopStorageResult(key, true);
    return answer;
  } catch (error) {
    recordDesktopStorageResult(key, false);
    throw error;
  }
}

/**
 * Invokes a native command whose `bytes` argument is a block of bytes, sent
 * without turning it into JSON text where the shell allows, and answers its
 * checked result.
 */
export async function invokeDesktopBytes<T>(
  command: DesktopCommand,
  args: DesktopArgs,
  bytes: Uint8Array,
  shape: AnswerShape<T>,
): Promise<T> {
  const invoke = isClientDesktop() ? shellInvoke() : null;
  if (invoke === null) {
    throw new DesktopBridgeError('unavailable', DESKTOP_UNAVAILABLE_MESSAGE, { command });
  }
  const invokeBytes = shellInvokeBytes(invoke);
  return invokeChecked((name, sent) => invokeBytes(name, sent, bytes), command, args, shape);
}
