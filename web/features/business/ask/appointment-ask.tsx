// Pick a time: one of the times the business offered that are still ahead. A pick whose outcome
// is unknown (its key recorded, its answer not settled) stays pinned: the choice is frozen and
// the action checks that same pick again before another can be chosen.

import { useId, useState } from 'react';
import { useNavigate } from 'react-router';
import { choiceRowStyle, usePinnedAttempt } from '../../../core/forms';
import { useCommand } from '../../../core/outbox';
import { Notice, useNow } from '../../../core/ui';
import { businessSectionPath, hasBlock, timeZoneLabel } from '../../../core/vocabulary';
import { offeredTimes, type OfferedTime } from './ask-model';
import { ASK_CHANGED_CODES, ASK_COMMAND_PREFIX, askChangedMessage, askSubject } from './kind';
import type { AskKindProps, AskKindView } from './kind';
import { KindError, SendButton, kindColumn, kindMuted } from './kind-parts';

export const OFFERED_TIMES = 'Offered times';
export const PICK_A_TIME = 'Pick a time';
export const CHECK_EARLIER_TIME = 'Check earlier time';
export const PICK_AN_OFFERED = 'Pick one of the offered times.';
export const PICK_A_CURRENT = 'Pick one of the current offered times.';
export const confirmTime = (label: string): string => `Confirm ${label}`;
export const checkEarlierTime = (label: string): string =>
  `Check whether your earlier time (${label}) was booked before choosing another.`;
export const passedMessage = (business: string): string =>
  `These times have passed. Message ${business} for new times.`;
export const passedReply = (business: string): string =>
  `These times have passed. Reply to ${business} to get new times.`;
export const allPassed = (business: string): string =>
  `Every offered time has passed. Ask ${business} for new times.`;

/** What a picked time is sent with. */
interface Pick {
  readonly time: OfferedTime;
}

export function useAppointmentAsk(props: AskKindProps): AskKindView {
  const { ask, tenantId, connection, skin, open, onAnswered, onChanged } = props;
  const navigate = useNavigate();
  const business = connection.businessName;
  const command = useCommand(ASK_COMMAND_PREFIX, {
    intentContext: askSubject(tenantId, ask.assignmentId),
  });
  const attempt = usePinnedAttempt<Pick>(command);
  const [chosen, setChosen] = useState('');
  const [problem, setProblem] = useState('');
  const [settling, setSettling] = useState(false);
  const id = useId();
  const times = offeredTimes(ask.slotStarts, ask.timezone, useNow());
  const pinned = attempt.pinned?.time;
  const busy = attempt.sending || settling;
  const shownChoice = pinned?.start ?? chosen;
  const choice = times.find((time) => time.start === shownChoice);

  const press = async (): Promise<void> => {
    if (busy || !open) return;
    let time = pinned;
    if (time === undefined) {
      if (chosen === '') {
        setProblem(PICK_AN_OFFERED);
        return;
      }
      // The times are checked again as they stand now, not as they stood when drawn.
      time = offeredTimes(ask.slotStarts, ask.timezone, Date.now()).find(
        (offered) => offered.start === chosen,
      );
      if (time === undefined) {
        setProblem(PICK_A_CURRENT);
        return;
      }
    }
    setProblem('');
    const result = await attempt.send(
      { time },
      {
        type: 'client.assignment.submit',
        tenantId,
        assignmentId: ask.assignmentId,
        expectedVersion: ask.version,
        pickedStart: time.start,
      },
    );
    if (result === undefined) return;
    if (result.ok) {
      setSettling(true);
      try {
        await onAnswered(result);
      } finally {
        setSettling(false);
      }
      return;
    }
    if (ASK_CHANGED_CODES.includes(result.code)) {
      setProblem(askChangedMessage(result.message));
      setChosen('');
      onChanged(result);
    } else {
      setProblem(result.message);
    }
  };

  const minutes = ask.slotMinutes > 0 ? `${String(ask.slotMinutes)} min each` : 'Pick one';
  const messages = hasBlock(connection, 'message');
  const none = times.length === 0 && pinned === undefined;
  const body = (
    <section aria-labelledby={`${id}-heading`} style={kindColumn}>
      <h2 id={`${id}-heading`} style={{ margin: 0, fontSize: 18 }}>
        {OFFERED_TIMES}
      </h2>
      <p id={`${id}-hint`} style={kindMuted}>
        {`${minutes} · times in ${timeZoneLabel(ask.timezone)}`}
      </p>
      {none ? (
        messages ? (
          <div
            style={{ display: 'flex', flexDirection: 'column', gap: 8, alignItems: 'flex-start' }}
          >
            <p style={{ margin: 0 }}>{passedMessage(business)}</p>
            <button
              type="button"
              onClick={() => void navigate(businessSectionPath(tenantId, 'message'))}
            >
              {`Message ${business}`}
            </button>
          </div>
        ) : (
          <p style={{ margin: 0 }}>{passedReply(business)}</p>
        )
      ) : (
        <div
          role="radiogroup"
          aria-labelledby={`${id}-heading`}
          aria-describedby={`${id}-hint`}
          style={{ display: 'flex', flexDirection: 'column', gap: 8 }}
        >
          {(pinned !== undefined && !times.some((time) => time.start === pinned.start)
            ? [pinned, ...times]
            : times
          ).map((time) => {
            const checked = time.start === shownChoice;
            return (
              <label key={time.start} style={choiceRowStyle(checked, skin)}>
                <input
                  type="radio"
                  name={`${id}-time`}
                  value={time.start}
                  checked={checked}
                  disabled={pinned !== undefined || busy}
                  onChange={() => {
                    setChosen(time.start);
                    setProblem('');
                  }}
                />
                <span>{time.label}</span>
              </label>
            );
          })}
        </div>
      )}
      {pinned !== undefined && <Notice>{checkEarlierTime(pinned.label)}</Notice>}
      <KindError id={`${id}-error`} message={problem} />
    </section>
  );
  let label = PICK_A_TIME;
  if (pinned !== undefined) label = CHECK_EARLIER_TIME;
  else if (choice !== undefined) label = confirmTime(choice.label);
  const action = (
    <SendButton
      label={label}
      busy={busy}
      disabled={!open}
      reason={none ? allPassed(business) : ''}
      onPress={() => void press()}
    />
  );
  return { body, action };
}
