// A choice sent as one command whose outcome may stay unknown: a picked time, a time request.
// From the moment the command's key is durably recorded until its answer is settled, the attempt
// is pinned: the choice it was sent with is frozen, and sending again repeats that same command
// (under the same key) whatever the screen shows now. A send that never recorded its key leaves
// nothing to protect and pins nothing.

import { useCallback, useMemo, useRef, useState } from 'react';
import type { ClientCommand, CommandAnswer } from '../api';
import type { CommandHandle } from '../outbox';

export interface PinnedAttempt<T> {
  /** The choice of the pinned attempt, while one is pinned. */
  readonly pinned: T | undefined;
  /** A send runs. */
  readonly sending: boolean;
  /**
   * Sends `command`, made from `choice`; while an attempt is pinned, repeats the pinned command
   * instead. Undefined when a send is already running.
   */
  readonly send: (choice: T, command: ClientCommand) => Promise<CommandAnswer | undefined>;
}

interface Attempt<T> {
  readonly choice: T;
  readonly command: ClientCommand;
}

export function usePinnedAttempt<T>(command: Pick<CommandHandle, 'run'>): PinnedAttempt<T> {
  // Read and changed across awaits, so kept in refs; the state copies draw the screen.
  const pinRef = useRef<Attempt<T> | undefined>(undefined);
  const runningRef = useRef(false);
  const [pinned, setPinned] = useState<Attempt<T> | undefined>(undefined);
  const [sending, setSending] = useState(false);

  const send = useCallback(
    async (choice: T, fresh: ClientCommand): Promise<CommandAnswer | undefined> => {
      if (runningRef.current) return undefined;
      const attempt: Attempt<T> = pinRef.current ?? { choice, command: fresh };
      runningRef.current = true;
      setSending(true);
      try {
        return await command.run(attempt.command, {
          onIntentPrepared: () => {
            pinRef.current = attempt;
            setPinned(attempt);
          },
          onReceiptSettled: () => {
            if (pinRef.current !== attempt) return;
            pinRef.current = undefined;
            setPinned(undefined);
          },
        });
      } finally {
        runningRef.current = false;
        setSending(false);
      }
    },
    [command],
  );

  return useMemo(() => ({ pinned: pinned?.choice, sending, send }), [pinned, sending, send]);
}
