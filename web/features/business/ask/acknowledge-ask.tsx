// Read and confirm: the client confirms having read the business's text, with an optional note.
// A confirmation needs a connection; it is never left waiting on the device.

import { useId, useState } from 'react';
import { useOffline } from '../../../core/live';
import { useCommand } from '../../../core/outbox';
import { SlideToConfirm } from '../../../core/ui';
import { ASK_CHANGED_CODES, ASK_COMMAND_PREFIX, askChangedMessage, askSubject } from './kind';
import type { AskKindProps, AskKindView } from './kind';
import { KindError, kindColumn, kindMuted } from './kind-parts';

export const NOTE_MAX = 500;
export const NOTE_LABEL = 'Add a note (optional)';
export const SLIDE_TO_CONFIRM = "Slide to confirm you've read it";
export const CONFIRM_READ = "Confirm I've read it";
export const OFFLINE_REASON = "You're offline. This needs a connection to reach the business.";
export const recordedAs = (business: string): string =>
  `Confirming is recorded with ${business} as your acknowledgement.`;

export function useAcknowledgeAsk(props: AskKindProps): AskKindView {
  const { ask, tenantId, connection, open, onAnswered, onChanged } = props;
  const command = useCommand(ASK_COMMAND_PREFIX, {
    intentContext: askSubject(tenantId, ask.assignmentId),
  });
  const offline = useOffline();
  const [note, setNote] = useState('');
  const [problem, setProblem] = useState('');
  const [sending, setSending] = useState(false);
  const [round, setRound] = useState(0);
  const id = useId();

  const confirm = async (): Promise<void> => {
    if (sending || !open || offline) return;
    setProblem('');
    setSending(true);
    try {
      const result = await command.run({
        type: 'client.assignment.submit',
        tenantId,
        assignmentId: ask.assignmentId,
        expectedVersion: ask.version,
        answer: note.trim(),
      });
      if (result.ok) {
        await onAnswered(result);
        return;
      }
      if (ASK_CHANGED_CODES.includes(result.code)) {
        setProblem(askChangedMessage(result.message));
        onChanged(result);
      } else {
        setProblem(result.message);
      }
      setRound((value) => value + 1);
    } finally {
      setSending(false);
    }
  };

  const body = (
    <section aria-label="Your confirmation" style={kindColumn}>
      <div className="kl-field">
        <label htmlFor={`${id}-note`}>{NOTE_LABEL}</label>
        <textarea
          id={`${id}-note`}
          rows={3}
          maxLength={NOTE_MAX}
          value={note}
          readOnly={sending}
          onChange={(event) => {
            setNote(event.target.value);
          }}
        />
      </div>
      <p style={kindMuted}>{recordedAs(connection.businessName)}</p>
      <KindError id={`${id}-error`} message={problem} />
    </section>
  );
  const action = (
    <SlideToConfirm
      slideLabel={SLIDE_TO_CONFIRM}
      buttonLabel={CONFIRM_READ}
      onConfirm={() => void confirm()}
      busy={sending}
      disabled={offline || !open}
      {...(offline ? { disabledReason: OFFLINE_REASON } : {})}
      resetKey={round}
    />
  );
  return { body, action };
}
