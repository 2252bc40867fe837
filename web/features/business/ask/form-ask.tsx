// Fill in a form: the question-by-question form flow over the ask's form, sent as the ask's
// answer. A send whose outcome is unknown is only ever repeated with the same answers, and an
// earlier unconfirmed send is checked through the earlier form request panel. A form shared for
// reading shows its original instead of taking answers.

import { useCallback, useMemo, useState, type ReactNode } from 'react';
import { isOriginalPath, type ClientCommand } from '../../../core/api';
import { formDraftRecovery } from '../../../core/drafts';
import {
  readForm,
  useFormCommand,
  useFormFlow,
  usePinnedSend,
  type Form,
  type FormSendCommand,
  type RequestAnswer,
} from '../../../core/forms';
import {
  EarlierFormRequest,
  formReadControls,
  useEarlierFormRequest,
} from '../../../core/forms/earlier-form-request';
import { useResource } from '../../../core/live';
import { QUEUED_CODE } from '../../../core/outbox';
import { useSession } from '../../../core/session';
import { ErrorState, Loading, StaleNote } from '../../../core/ui';
import { isOpenAskStatus } from '../../../core/vocabulary';
import { OriginalView } from '../document';
import { OPENING_FOLLOW_UP, askFormKey } from './ask-model';
import { ASK_CHANGED_CODES, ASK_COMMAND_PREFIX, askSubject } from './kind';
import type { AskKindProps, AskKindView } from './kind';
import { kindMuted } from './kind-parts';

export const SEND_ANSWERS = 'Send answers';
export const ORIGINAL_NOT_AVAILABLE =
  'This original is not available. Refresh or ask the business for its current document.';

/** What the flow is given before the ask's form is read; nothing of it is drawn. */
const NO_FORM: Form = {
  formId: '',
  formVersion: 0,
  slug: '',
  title: '',
  description: '',
  questions: [],
  noticeVersion: '',
  purpose: 'internal',
};

const textOf = (record: Readonly<Record<string, unknown>>, field: string): string => {
  const value = record[field];
  return typeof value === 'string' ? value : '';
};

/** The original of a form shared for reading, through the document viewer's original view. */
function DisplayOriginal({ form }: { form: Form }) {
  const { api } = useSession();
  const shown = form.displayDocument ?? {};
  const path = textOf(shown, 'originalContentPath');
  if (!isOriginalPath(path) || textOf(shown, 'unavailableReason') !== '') {
    return <p style={kindMuted}>{ORIGINAL_NOT_AVAILABLE}</p>;
  }
  const name = textOf(shown, 'name');
  return (
    <OriginalView
      api={api}
      path={path}
      name={name === '' ? form.title : name}
      mime={textOf(shown, 'mime')}
    />
  );
}

export function useFormAsk(props: AskKindProps): AskKindView {
  const { ask, tenantId, connection, home, skin, draftsOrigin, open, onAnswered, onChanged } =
    props;
  const { session, api } = useSession();
  const token = session?.token ?? '';
  const assignmentId = ask.assignmentId;
  const key = token === '' ? null : askFormKey(token, tenantId, assignmentId);
  const read = useResource<Form>(
    key,
    async () => readForm(await api.assignmentForm(tenantId, assignmentId)),
    { poll: false },
  );
  const form = read.data;
  const version =
    form === undefined
      ? undefined
      : { formId: form.formId, formVersion: form.formVersion, noticeVersion: form.noticeVersion };
  const grant = {
    grantId: connection.grantId,
    contactId: connection.contactId,
    capabilityVersion: connection.capabilityVersion,
  };
  const subject = askSubject(tenantId, assignmentId);
  const command = useFormCommand(ASK_COMMAND_PREFIX, subject, version, grant, subject);
  const [retryBlocked, setRetryBlocked] = useState(false);
  const earlier = useEarlierFormRequest({
    tenantId,
    command,
    formRead: formReadControls(read, key),
    listAll: retryBlocked || !open,
  });

  const expectedVersion = ask.version;
  const contextual = ask.contextRequired;
  const digest = form?.context?.digest ?? '';
  const build = useCallback(
    (answers: readonly RequestAnswer[]): ClientCommand => ({
      // A form prepared for one recipient goes with the context it was prepared under.
      type: contextual ? 'client.assignment.submitContextual' : 'client.assignment.submit',
      tenantId,
      assignmentId,
      expectedVersion,
      answers: answers.map(({ questionId, value }) => ({ questionId, value })),
      ...(contextual ? { contextDigest: digest } : {}),
    }),
    [contextual, tenantId, assignmentId, expectedVersion, digest],
  );
  const sendAs = useMemo<FormSendCommand>(
    () => ({ name: `ask:${assignmentId}`, build }),
    [assignmentId, build],
  );
  const pinned = usePinnedSend({
    tenantId,
    slug: ask.slug,
    form: version,
    grant,
    command,
    formCurrent: form !== undefined && !earlier.refreshNeeded,
    earlierResolutions: earlier.resolutions,
    sendAs,
  });
  if (pinned.retryBlocked !== retryBlocked) setRetryBlocked(pinned.retryBlocked);

  const finished = pinned.complete || !isOpenAskStatus(ask.status);
  const recovery = useMemo(
    () =>
      form === undefined
        ? undefined
        : formDraftRecovery(
            home,
            connection,
            draftsOrigin,
            `ask:${assignmentId}`,
            [expectedVersion, form],
            finished,
          ),
    [home, connection, draftsOrigin, assignmentId, expectedVersion, form, finished],
  );
  const flow = useFormFlow({
    form: form ?? NO_FORM,
    businessName: connection.businessName,
    skin,
    submitLabel: SEND_ANSWERS,
    sending: pinned.sending,
    ...(pinned.error === undefined ? {} : { submitError: pinned.error }),
    disabledReason: pinned.disabledReason ?? earlier.sendBlockedReason ?? '',
    reviewLocked: pinned.locked,
    draftScope: JSON.stringify([
      home?.identity.id ?? '',
      tenantId,
      assignmentId,
      expectedVersion,
      form === undefined ? null : [form.formId, form.formVersion],
      grant.grantId,
      grant.contactId,
      grant.capabilityVersion,
    ]),
    ...(recovery === undefined ? {} : { recovery }),
    ...(form?.purpose === 'display' ? { introExtra: <DisplayOriginal form={form} /> } : {}),
    onSubmit: async ({ answers }) => {
      const answer = await pinned.send(answers);
      if (answer === undefined) return;
      if (answer.ok || answer.code === QUEUED_CODE) await onAnswered(answer);
      else if (ASK_CHANGED_CODES.includes(answer.code)) onChanged(answer);
    },
  });

  let body: ReactNode;
  if (form === undefined) {
    body =
      read.error === undefined ? (
        <Loading label={OPENING_FOLLOW_UP} />
      ) : (
        <ErrorState error={read.error} onRetry={() => void read.refresh()} />
      );
  } else {
    body = flow.body;
  }
  return {
    body: (
      <>
        <StaleNote resource={read} />
        <EarlierFormRequest earlier={earlier} />
        {body}
      </>
    ),
    ...(form === undefined || flow.footer === undefined ? {} : { footer: flow.footer }),
  };
}
