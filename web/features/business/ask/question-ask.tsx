// A question: one of the offered answers, or the client's own words. An answer may wait in the
// outbox while the app is offline and goes once the business can be reached.

import { useId, useState } from 'react';
import type { ClientCommand } from '../../../core/api';
import { ChoiceOptions } from '../../../core/forms';
import { QUEUED_CODE, useCommand } from '../../../core/outbox';
import { ASK_CHANGED_CODES, ASK_COMMAND_PREFIX, askChangedMessage, askSubject } from './kind';
import type { AskKindProps, AskKindView } from './kind';
import { KindError, SendButton, kindColumn } from './kind-parts';

export const QUESTION_MAX = 2000;
export const CHOOSE_AN_OFFERED = 'Choose one of the offered answers.';
export const WRITE_FIRST = 'Write your answer first.';
export const SEND_ANSWER = 'Send answer';
const YOUR_ANSWER_LABEL = 'Your answer';

export function useQuestionAsk(props: AskKindProps): AskKindView {
  const { ask, tenantId, skin, open, onAnswered, onChanged } = props;
  const subject = askSubject(tenantId, ask.assignmentId);
  const command = useCommand(ASK_COMMAND_PREFIX, { intentContext: subject, queue: { subject } });
  const [text, setText] = useState('');
  const [problem, setProblem] = useState('');
  const [sending, setSending] = useState(false);
  const id = useId();
  const errorId = `${id}-error`;
  const offered = ask.choices.length > 0;

  const send = async (): Promise<void> => {
    if (sending || !open) return;
    const answer = text.trim();
    if (answer === '') {
      setProblem(offered ? CHOOSE_AN_OFFERED : WRITE_FIRST);
      return;
    }
    setProblem('');
    setSending(true);
    try {
      const sent: ClientCommand = {
        type: 'client.assignment.submit',
        tenantId,
        assignmentId: ask.assignmentId,
        expectedVersion: ask.version,
        answer,
      };
      const result = await command.run(sent);
      if (result.ok || result.code === QUEUED_CODE) {
        setText('');
        await onAnswered(result);
      } else if (ASK_CHANGED_CODES.includes(result.code)) {
        setProblem(askChangedMessage(result.message));
        onChanged(result);
      } else {
        setProblem(result.message);
      }
    } finally {
      setSending(false);
    }
  };

  const body = (
    <div className="kl-ask-answer" style={kindColumn}>
      {offered && (
        <h2 id={`${id}-heading`} style={{ margin: 0, fontSize: 18 }}>
          {YOUR_ANSWER_LABEL}
        </h2>
      )}
      {offered ? (
        <ChoiceOptions
          id={`${id}-choices`}
          label={ask.title}
          labelledBy={`${id}-heading`}
          describedBy={problem === '' ? '' : errorId}
          options={ask.choices.map((choice) => ({ value: choice, label: choice }))}
          bound={false}
          value={text}
          invalid={problem !== ''}
          skin={skin}
          onChoose={(value) => {
            if (sending) return;
            setText(value);
            setProblem('');
          }}
        />
      ) : (
        <div className="kl-field">
          <label htmlFor={`${id}-text`}>{YOUR_ANSWER_LABEL}</label>
          <textarea
            id={`${id}-text`}
            rows={5}
            maxLength={QUESTION_MAX}
            value={text}
            readOnly={sending}
            aria-invalid={problem !== '' || undefined}
            aria-describedby={problem === '' ? undefined : errorId}
            onChange={(event) => {
              setText(event.target.value);
              setProblem('');
            }}
          />
        </div>
      )}
      <KindError id={errorId} message={problem} />
    </div>
  );
  const action = (
    <SendButton label={SEND_ANSWER} busy={sending} onPress={() => void send()} disabled={!open} />
  );
  return { body, action };
}
