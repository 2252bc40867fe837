// Sending a form's answers (a request form, or a form ask) so that they are never applied twice
// and never sent with answers other than the ones whose outcome is still unknown. The first send pins its command: until the
// service's answer is settled, the only send allowed is that same command again (which the
// command hook sends under the same key). A send that never reached the point of recording its
// key leaves nothing to protect, so it releases the pin.

import { useCallback, useLayoutEffect, useMemo, useRef, useState } from 'react';
import type { ClientCommand, CommandAnswer } from '../api';
import { apiGeneration } from '../api';
import { fingerprint, useCommand, type CommandHandle } from '../outbox';
import { useSession } from '../session';

export const REFRESH_TO_SEND = 'Refresh this form before sending a separate request.';
export const KEEP_ORIGINAL_ANSWERS =
  'Your earlier send is not confirmed. Keep its original answers before retrying.';
export const FORM_CHANGED_WHILE_PINNED =
  'This form changed while your earlier send was unconfirmed. Ask the business to check it before sending again.';

export const REQUEST_PREFIX = 'request';

/** One answer as the request command carries it. */
export interface RequestAnswer {
  readonly questionId: string;
  readonly value: string;
}

/** The version of the form being answered. */
export interface RequestFormVersion {
  readonly formId: string;
  readonly formVersion: number;
  /** As the service gives it: a text or a whole number. */
  readonly noticeVersion: string | number;
}

/** The client's access the form is answered under. */
export interface RequestGrant {
  readonly grantId: string;
  readonly contactId: string;
  readonly capabilityVersion: number;
}

/** What a request send is about: the form of one business and the access it is answered under. */
export interface RequestTarget {
  readonly tenantId: string;
  readonly slug: string;
  /** The form as last read; undefined while it is not read. */
  readonly form: RequestFormVersion | undefined;
  /** The business connection's grant; undefined while the connection is not known. */
  readonly grant: RequestGrant | undefined;
}

/**
 * What a form send other than a request goes as: the name its pin is scoped by (in place of the
 * request's slug) and the command the answers are sent in.
 */
export interface FormSendCommand {
  readonly name: string;
  readonly build: (answers: readonly RequestAnswer[]) => ClientCommand;
}

export interface PinnedSendOptions extends RequestTarget {
  /** For forms other than request forms: how their answers are sent; a request by default. */
  readonly sendAs?: FormSendCommand;
  /** The command hook of `useRequestCommand` for the same target. */
  readonly command: CommandHandle;
  /**
   * The form read is current: it has a value that is not stale and, after an earlier send was
   * resolved, it was read again since (the earlier form request panel's `refreshNeeded`).
   */
  readonly formCurrent: boolean;
  /**
   * The earlier form request panel's count of resolved earlier sends. While a send is pinned its
   * intent is the only one the command hook lets the panel resolve, so a new resolution settles
   * the pinned send: the pin and the screen's message go.
   */
  readonly earlierResolutions?: number;
}

export interface PinnedSend {
  /** Sends the answers; the command's answer, or undefined when the send was refused here. */
  readonly send: (answers: readonly RequestAnswer[]) => Promise<CommandAnswer | undefined>;
  readonly sending: boolean;
  /** Why the last send did not go through, for the form's review step. */
  readonly error: string | undefined;
  /** Why sending is disabled now, or undefined. */
  readonly disabledReason: string | undefined;
  /** An earlier send is pinned: the answers must not change until it settles. */
  readonly locked: boolean;
  /**
   * The pinned send cannot be repeated as it was (its answers or its form changed under it), so
   * only a check or stop through the earlier form request panel lets go of it.
   */
  readonly retryBlocked: boolean;
  /** The request was sent and the service confirmed it. */
  readonly complete: boolean;
  /** The service's message for the completed send. */
  readonly resultMessage: string | undefined;
}

/** The text the command hook binds a form send to: the form version and the grant. */
export function requestFormBinding(
  form: RequestFormVersion | undefined,
  grant: RequestGrant | undefined,
): string | undefined {
  if (form === undefined || grant === undefined) return undefined;
  return JSON.stringify([
    form.formId,
    form.formVersion,
    form.noticeVersion,
    [grant.grantId, grant.contactId, grant.capabilityVersion],
  ]);
}

export const requestIntentContext = (tenantId: string, slug: string): string =>
  `form:${tenantId}:${slug}`;

interface Pin {
  readonly scope: string;
  readonly command: ClientCommand;
  readonly fingerprint: string;
  /** The form binding the command was made under. */
  readonly binding: string;
  /** Its key is durably recorded: the outcome may be unknown from here on. */
  readonly prepared: boolean;
}

interface Outcome {
  readonly scope: string;
  readonly error: string | undefined;
  readonly complete: boolean;
  readonly message: string | undefined;
}

/**
 * The command hook a request form is sent with. The screen makes one and hands it to both the
 * pinned send and the earlier form request panel: the journal lets only one hook instance hold an
 * intent, and the panel must see the intents this one holds.
 */
export function useRequestCommand({ tenantId, slug, form, grant }: RequestTarget): CommandHandle {
  return useFormCommand(REQUEST_PREFIX, requestIntentContext(tenantId, slug), form, grant);
}

/**
 * The command hook of any form send: bound to the form version and the grant like a request's,
 * under its own prefix and intent context, queued under `queueSubject` when the command may wait.
 */
export function useFormCommand(
  prefix: string,
  intentContext: string,
  form: RequestFormVersion | undefined,
  grant: RequestGrant | undefined,
  queueSubject?: string,
): CommandHandle {
  const binding = requestFormBinding(form, grant);
  return useCommand(prefix, {
    intentContext,
    ...(queueSubject === undefined ? {} : { queue: { subject: queueSubject } }),
    ...(binding === undefined ? {} : { formBinding: binding }),
  });
}

export function usePinnedSend({
  tenantId,
  slug,
  form,
  grant,
  command,
  formCurrent,
  earlierResolutions = 0,
  sendAs,
}: PinnedSendOptions): PinnedSend {
  const { session, api } = useSession();
  const token = session?.token ?? '';
  const binding = requestFormBinding(form, grant);
  const name = sendAs?.name;
  const build = sendAs?.build;
  const scope = JSON.stringify([
    token,
    tenantId,
    name === undefined ? slug : [name],
    apiGeneration(api),
    grant === undefined ? null : [grant.grantId, grant.contactId, grant.capabilityVersion],
  ]);

  // The pin is read and changed inside a send, across awaits, so it lives in a ref; the state
  // copy draws the screen.
  const pinRef = useRef<Pin | undefined>(undefined);
  const [pinShown, setPinShown] = useState<Pin | undefined>(undefined);
  const setPin = useCallback((next: (previous: Pin | undefined) => Pin | undefined) => {
    pinRef.current = next(pinRef.current);
    setPinShown(pinRef.current);
  }, []);
  const [outcome, setOutcome] = useState<Outcome | undefined>(undefined);
  const [sending, setSending] = useState(false);
  const scopeRef = useRef(scope);
  useLayoutEffect(() => {
    scopeRef.current = scope;
  });

  const currentPin = (pin: Pin | undefined): Pin | undefined =>
    pin?.scope === scope ? pin : undefined;
  const pin = currentPin(pinShown);
  const shownOutcome = outcome?.scope === scope ? outcome : undefined;
  const formChanged = pin !== undefined && pin.prepared && pin.binding !== binding;

  const send = useCallback(
    async (answers: readonly RequestAnswer[]): Promise<CommandAnswer | undefined> => {
      const sendScope = scope;
      const report = (change: Omit<Outcome, 'scope'>) => {
        if (scopeRef.current === sendScope) setOutcome({ scope: sendScope, ...change });
      };
      const refuse = (message: string): void => {
        report({ error: message, complete: false, message: undefined });
      };
      const pinned = pinRef.current?.scope === sendScope ? pinRef.current : undefined;
      if (pinned !== undefined && pinned.prepared && pinned.binding !== binding) {
        refuse(FORM_CHANGED_WHILE_PINNED);
        return undefined;
      }
      if (!formCurrent || form === undefined || binding === undefined) {
        refuse(REFRESH_TO_SEND);
        return undefined;
      }
      const sent = answers.map(({ questionId, value }) => ({ questionId, value }));
      const fresh: ClientCommand =
        build === undefined
          ? {
              type: 'client.request.submit',
              tenantId,
              slug,
              answers: sent,
              noticeVersion: form.noticeVersion,
            }
          : build(sent);
      let attempt: Pin;
      if (pinned === undefined) {
        attempt = {
          scope: sendScope,
          command: fresh,
          fingerprint: fingerprint(fresh),
          binding,
          prepared: false,
        };
        setPin(() => attempt);
      } else if (pinned.fingerprint !== fingerprint(fresh)) {
        refuse(KEEP_ORIGINAL_ANSWERS);
        return undefined;
      } else {
        attempt = pinned;
      }
      const release = () => {
        setPin((previous) => (previous === attempt ? undefined : previous));
      };

      setSending(true);
      let answer: CommandAnswer;
      try {
        answer = await command.run(attempt.command, {
          onIntentPrepared: () => {
            setPin((previous) => {
              if (previous !== attempt) return previous;
              attempt = { ...attempt, prepared: true };
              return attempt;
            });
          },
          onReceiptSettled: release,
        });
      } finally {
        if (scopeRef.current === sendScope) setSending(false);
      }
      // Nothing was recorded for a send that never prepared its key, so nothing is at risk.
      if (!attempt.prepared) release();
      if (answer.ok) report({ error: undefined, complete: true, message: answer.message });
      else report({ error: answer.message, complete: false, message: undefined });
      return answer;
    },
    [scope, binding, formCurrent, form, tenantId, slug, command, setPin, build],
  );

  // A resolution through the earlier form request panel settles the pinned send.
  const [seenResolutions, setSeenResolutions] = useState(earlierResolutions);
  if (seenResolutions !== earlierResolutions) {
    setSeenResolutions(earlierResolutions);
    pinRef.current = undefined;
    setPinShown(undefined);
    setOutcome((previous) =>
      previous === undefined || previous.complete ? previous : { ...previous, error: undefined },
    );
  }

  return useMemo(
    () => ({
      send,
      sending,
      error: shownOutcome?.error,
      disabledReason: formChanged ? FORM_CHANGED_WHILE_PINNED : undefined,
      locked: pin !== undefined,
      retryBlocked:
        pin !== undefined && (formChanged || shownOutcome?.error === KEEP_ORIGINAL_ANSWERS),
      complete: shownOutcome?.complete === true,
      resultMessage: shownOutcome?.message,
    }),
    [send, sending, shownOutcome, formChanged, pin],
  );
}
