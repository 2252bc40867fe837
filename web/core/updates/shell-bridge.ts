// Listening for the shell's events, which the updater chunk needs for download
// progress. Commands go through the desktop bridge's `invokeDesktop`.

import {
  DESKTOP_UNAVAILABLE_MESSAGE,
  DesktopBridgeError,
  isClientDesktop,
  UNREADABLE_ANSWER_MESSAGE,
} from '../desktop';

type Unlisten = () => Promise<unknown>;
type Listen = (
  event: string,
  handler: (message: { event: string; payload: unknown }) => void,
) => Promise<unknown>;

/** The shell's `listen`, or null when there is no bridge object that offers one. */
function shellListen(): Listen | null {
  const shell: unknown = isClientDesktop() ? window.__KILU_SHELL__ : undefined;
  if (typeof shell !== 'object' || shell === null) return null;
  const listen: unknown = (shell as { listen?: unknown }).listen;
  if (typeof listen !== 'function') return null;
  return (event, handler) => (listen as Listen).call(shell, event, handler);
}

/**
 * Listens for a shell event and answers the function that stops listening.
 * The handler gets each event's payload, unchecked: the caller reads it.
 */
export async function listenShell(
  event: string,
  handler: (payload: unknown) => void,
): Promise<() => Promise<void>> {
  const listen = shellListen();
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
      detail: `expected a function, got ${unlisten === null ? 'null' : `a ${typeof unlisten}`}`,
    });
  }
  return async () => {
    await (unlisten as Unlisten)();
  };
}
