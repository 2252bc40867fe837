// The shell's bridge as the updater and process chunks use it: `invoke` with a
// checked answer and `listen` for the shell's events. A native refusal keeps
// its message unchanged, because the update flow sorts failures by their text
// (a read-only location, a signature that did not verify).

import {
  DESKTOP_UNAVAILABLE_MESSAGE,
  DesktopBridgeError,
  isClientDesktop,
  UNREADABLE_ANSWER_MESSAGE,
} from '../desktop';

type Invoke = (command: string, args: Readonly<Record<string, unknown>>) => Promise<unknown>;
type Unlisten = () => Promise<unknown>;
type Listen = (
  event: string,
  handler: (message: { event: string; payload: unknown }) => void,
) => Promise<unknown>;

interface Bridge {
  readonly invoke: Invoke;
  /** Absent from a shell that sends no events. */
  readonly listen: Listen | null;
}

function bridge(command: string): Bridge {
  const shell: unknown = isClientDesktop() ? window.__KILU_SHELL__ : undefined;
  if (typeof shell === 'object' && shell !== null) {
    const { invoke, listen } = shell as { invoke?: unknown; listen?: unknown };
    if (typeof invoke === 'function') {
      return {
        invoke: (name, args) => (invoke as Invoke).call(shell, name, args),
        listen:
          typeof listen === 'function'
            ? (event, handler) => (listen as Listen).call(shell, event, handler)
            : null,
      };
    }
  }
  throw new DesktopBridgeError('unavailable', DESKTOP_UNAVAILABLE_MESSAGE, { command });
}

/** The type of a value, for failure details; never the value itself. */
function describe(value: unknown): string {
  if (value === null) return 'null';
  if (Array.isArray(value)) return 'an array';
  return typeof value === 'object' ? 'an object' : `a ${typeof value}`;
}

/** What a command must answer, with its name for the failure detail. */
export interface Shape<T> {
  readonly expected: string;
  readonly accepts: (answer: unknown) => answer is T;
}

export const NULL_ANSWER: Shape<null> = {
  expected: 'null',
  accepts: (answer): answer is null => answer === null,
};

/** Invokes a native command and answers its result once it has the expected shape. */
export async function invokeShell<T>(
  command: string,
  args: Readonly<Record<string, unknown>>,
  shape: Shape<T>,
): Promise<T> {
  const { invoke } = bridge(command);
  let answer: unknown;
  try {
    answer = await invoke(command, args);
  } catch (reason) {
    // The shell rejects with one plain message string; anything else means
    // the answer itself could not be read.
    if (typeof reason === 'string') throw new DesktopBridgeError('native', reason, { command });
    throw new DesktopBridgeError('unexpected-answer', UNREADABLE_ANSWER_MESSAGE, {
      command,
      detail: `the bridge failed with ${describe(reason)} instead of a message`,
      cause: reason,
    });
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
 * Listens for a shell event and answers the function that stops listening.
 * The handler gets each event's payload, unchecked: the caller reads it.
 */
export async function listenShell(
  event: string,
  handler: (payload: unknown) => void,
): Promise<() => Promise<void>> {
  const { listen } = bridge(`listen ${event}`);
  if (listen === null) {
    throw new DesktopBridgeError('unavailable', DESKTOP_UNAVAILABLE_MESSAGE, {
      command: `listen ${event}`,
    });
  }
  const unlisten = await listen(event, (message) => {
    handler(message.payload);
  });
  if (typeof unlisten !== 'function') {
    throw new DesktopBridgeError('unexpected-answer', UNREADABLE_ANSWER_MESSAGE, {
      command: `listen ${event}`,
      detail: `expected a function, got ${describe(unlisten)}`,
    });
  }
  return async () => {
    await (unlisten as Unlisten)();
  };
}
