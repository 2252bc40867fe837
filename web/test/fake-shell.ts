// A stand-in for the window shell's bridge object, for tests. It behaves like
// the real one at the seam: arguments and answers cross as JSON, a refusal
// rejects with one plain message string, and a command the test did not
// expect is refused loudly so that it cannot pass unnoticed.

export interface RecordedCall {
  command: string;
  args: Record<string, unknown>;
  /** Set when the call's bytes crossed as a raw body rather than as JSON. */
  rawBytes?: true;
}

/** A native refusal: the fake rejects with `message` as a plain string. */
export class NativeRefusal {
  constructor(readonly message: string) {}
}

export function refuse(message: string): NativeRefusal {
  return new NativeRefusal(message);
}

export type NativeHandler = (args: Record<string, unknown>) => unknown;

export interface FakeShell {
  readonly calls: RecordedCall[];
  /** The names of the commands invoked so far, in order. */
  commands(): string[];
}

/**
 * Installs the fake bridge and marks the page as running in the desktop app.
 * A handler answers a value (or a promise of one), or a `NativeRefusal`.
 * With `withoutBytes` the bridge offers no `invokeBytes`, like an older shell.
 */
export function installFakeShell(
  handlers: Record<string, NativeHandler>,
  options: { readonly withoutBytes?: boolean } = {},
): FakeShell {
  const calls: RecordedCall[] = [];
  const call = async (command: string, args: object, rawBytes: boolean): Promise<unknown> => {
    const sent = JSON.parse(JSON.stringify(args)) as Record<string, unknown>;
    calls.push(rawBytes ? { command, args: sent, rawBytes } : { command, args: sent });
    const handler = handlers[command];
    const answer: unknown = handler
      ? await handler(sent)
      : refuse(`The test did not expect the command ${command}.`);
    if (answer instanceof NativeRefusal) {
      // The real bridge rejects with the bare message string, not an Error.
      // eslint-disable-next-line @typescript-eslint/prefer-promise-reject-errors
      return Promise.reject(answer.message);
    }
    return answer === undefined ? null : (JSON.parse(JSON.stringify(answer)) as unknown);
  };
  const invoke = (command: string, args: object = {}) => call(command, args, false);
  // Bytes sent as a raw body reach the command as the same `bytes` argument.
  const invokeBytes = (command: string, args: object, bytes: Uint8Array) =>
    call(command, { ...args, bytes: Array.from(bytes) }, true);
  window.__KILU_CLIENT_DESKTOP__ = true;
  window.__KILU_SHELL__ = Object.freeze(
    options.withoutBytes ? { invoke } : { invoke, invokeBytes },
  );
  return { calls, commands: () => calls.map((call) => call.command) };
}

export function removeFakeShell(): void {
  delete window.__KILU_SHELL__;
  delete window.__KILU_CLIENT_DESKTOP__;
}
