// The question-by-question form flow shared by request forms, form asks and
// public forms: an intro, one step per question, the respondent step of a
// public form, and a review from which the answers are sent. The screen that
// uses it frames the body and puts the footer (the navigation buttons) in its
// own footer, and does the sending itself: the flow hands it the checked
// answers once per press.
//
// The steps themselves are the pure state machine of `flow-state`; this hook
// keeps its state, saves and restores it as a draft, moves focus and draws
// the step components.

import { useEffect, useId, useMemo, useRef, useState, type ReactNode } from 'react';
import { businessSkin, type BusinessSkin } from '../business';
import { useFormDraft, type DraftDescriptor, type FormDraft, type OpenDrafts } from '../drafts';
import { isDesktopLayout, theme } from '../shell';
import { Loading, Notice, usePrefersReducedMotion } from '../ui';
import { DisplayForm } from './display-form';
import { FlowFooter, type FooterPlace } from './flow-footer';
import { column, muted, type FileQuestionContent } from './flow-parts';
import { FlowProgress } from './flow-progress';
import {
  checkSend,
  initialFlowState,
  questionAt,
  reduceFlow,
  shownStep,
  stepsOf,
  type FlowEvent,
  type FlowLayout,
  type FlowState,
  type FormSubmission,
} from './flow-state';
import { DEFAULT_SUBMIT_LABEL, INTERNAL_NOTE, RECHECK_DRAFT, RESTORING_DRAFT } from './flow-texts';
import { IntroStep } from './intro-step';
import { currentValue, type Form, type Question } from './model';
import { QuestionStep } from './question-step';
import { RespondentStep, respondentFieldId } from './respondent-step';
import { ReviewStep } from './review-step';

export type { FileQuestionContent } from './flow-parts';
export type { FormSubmission } from './flow-state';

export interface FormFlowOptions {
  readonly form: Form;
  readonly businessName: string;
  /** The business's look; the default skin when not given. */
  readonly skin?: BusinessSkin;
  /** Public forms ask who is sending. */
  readonly askRespondent?: boolean;
  readonly submitLabel?: string;
  /** A send is in progress: nothing moves and the send button waits. */
  readonly sending?: boolean;
  /** The last send failed with this message; the button then reads "Try again". */
  readonly submitError?: string;
  /** Why sending is not possible now ('' or undefined when it is). */
  readonly disabledReason?: string;
  /** An earlier send is pinned: review cannot be left and the button checks that send. */
  readonly reviewLocked?: boolean;
  readonly introExtra?: ReactNode;
  readonly reviewExtra?: ReactNode;
  /** The attachment control of a file question (public forms); without it a file question explains it cannot attach. */
  readonly fileQuestion?: (question: Question) => FileQuestionContent | undefined;
  /** What the answers belong to; when it changes the flow starts over. */
  readonly draftScope: string;
  /** Where the answers are kept on the device, when they may be. */
  readonly recovery?: DraftDescriptor;
  /** Opens the drafts journal; tests hand their own. */
  readonly openDrafts?: OpenDrafts;
  /** Sends the answers. A returned promise keeps further presses out until it settles. */
  readonly onSubmit: (submission: FormSubmission) => unknown;
}

export interface FormFlow {
  readonly body: ReactNode;
  /** The navigation buttons; undefined when the form has none (display and internal forms, restoring). */
  readonly footer: ReactNode | undefined;
}

/** The id of a question's answer control. */
const questionFieldId = (idBase: string, questionId: string): string => `${idBase}-q-${questionId}`;

/** The flow's state for a scope, and the way to tell it what happened. */
function useFlowState(layout: FlowLayout, scope: string) {
  const [raw, setRaw] = useState(() => initialFlowState(scope));
  const forScope = (previous: FlowState): FlowState =>
    previous.scope === scope ? previous : reduceFlow(layout, previous, { type: 'reset', scope });
  const dispatch = (event: FlowEvent) => {
    setRaw((previous) => reduceFlow(layout, forScope(previous), event));
  };
  return [forScope(raw), dispatch] as const;
}

/**
 * The form flow of one form. It answers the body to draw and the footer with
 * the navigation buttons; the caller frames both.
 */
export function useFormFlow(options: FormFlowOptions): FormFlow {
  const {
    form,
    businessName,
    askRespondent = false,
    submitLabel = DEFAULT_SUBMIT_LABEL,
    sending = false,
    submitError = '',
    disabledReason = '',
    reviewLocked = false,
    introExtra,
    reviewExtra,
    fileQuestion,
    draftScope,
    recovery,
    openDrafts,
    onSubmit,
  } = options;
  const skin = options.skin ?? businessSkin(undefined);
  // The business's own colour marks progress; without a business, the app's accent does.
  const progressFill = options.skin === undefined ? theme.accent : skin.accent;
  const id = useId();
  const desktop = isDesktopLayout();
  const reducedMotion = usePrefersReducedMotion();

  const layout: FlowLayout = { form, askRespondent, sending, locked: reviewLocked };
  const [state, dispatch] = useFlowState(layout, draftScope);
  const steps = stepsOf(layout);
  const step = shownStep(layout, state);
  const locked = reviewLocked;
  const still = sending || locked;
  const fillable = form.purpose === 'client_input';

  // Drafts: kept after every change, restored on opening unless review is locked.
  const draft = useMemo<FormDraft | undefined>(
    () =>
      state.changed
        ? { at: state.step, values: state.values, respondent: state.respondent }
        : undefined,
    [state.changed, state.step, state.values, state.respondent],
  );
  const drafts = useFormDraft(fillable ? recovery : undefined, {
    draft,
    touched: state.touched,
    restore: (saved) => {
      dispatch({ type: 'restored', draft: saved });
    },
    ...(openDrafts === undefined ? {} : { open: openDrafts }),
  });

  // Each send press hands the answers over once; a second press waits until
  // the caller's send settled (or, for a caller that answers at once, until
  // the next render).
  const handing = useRef(false);

  // Moving between steps: the new step's heading takes focus, and the step
  // slides in from the side it came from unless the client asked for less motion.
  const stepRef = useRef<HTMLDivElement>(null);
  const headingRef = useRef<HTMLHeadingElement>(null);
  const shown = useRef(step);
  useEffect(() => {
    const from = shown.current;
    shown.current = step;
    if (from === step) return;
    headingRef.current?.focus();
    const element = stepRef.current;
    if (reducedMotion || element === null || typeof element.animate !== 'function') return;
    const offset = step > from ? 24 : -24;
    element.animate(
      [
        { transform: `translateX(${String(offset)}px)`, opacity: 0 },
        { transform: 'translateX(0)', opacity: 1 },
      ],
      { duration: 180, easing: 'ease-out' },
    );
  }, [step, reducedMotion]);

  // A failed check moves focus to the field it points at, after the heading of a new step took it.
  const attention = state.attention;
  useEffect(() => {
    if (attention === undefined) return;
    const { field } = attention;
    const target =
      'question' in field
        ? questionFieldId(id, field.question)
        : respondentFieldId(id, field.respondent);
    document.getElementById(target)?.focus();
  }, [attention, id]);

  const send = () => {
    if (sending || disabledReason !== '' || handing.current) return;
    const checked = checkSend(layout, state);
    if (!checked.ok) {
      // The failed check points at the field to mend.
      dispatch({ type: 'sent' });
      return;
    }
    handing.current = true;
    const release = () => {
      handing.current = false;
    };
    const result = onSubmit(checked.submission);
    if (result instanceof Promise) result.then(release, release);
    else window.setTimeout(release, 0);
  };

  // Display and internal forms: no steps and no footer.
  if (form.purpose === 'internal') {
    return { body: <p style={muted}>{INTERNAL_NOTE}</p>, footer: undefined };
  }
  if (form.purpose === 'display') {
    return {
      body: (
        <DisplayForm
          form={form}
          values={state.values}
          introExtra={introExtra}
          fileQuestion={fileQuestion}
          desktop={desktop}
        />
      ),
      footer: undefined,
    };
  }

  if (drafts.loading) {
    return { body: <Loading label={RESTORING_DRAFT} />, footer: undefined };
  }

  const draftNotice = drafts.message !== '' && (
    <div style={{ display: 'flex', flexWrap: 'wrap', alignItems: 'center', gap: 12 }}>
      <Notice tone="error">{drafts.message}</Notice>
      <button type="button" onClick={drafts.recheck}>
        {RECHECK_DRAFT}
      </button>
    </div>
  );

  const current = questionAt(form, step);
  let content: ReactNode;
  if (step === 0) {
    content = (
      <IntroStep
        form={form}
        businessName={businessName}
        introExtra={introExtra}
        headingRef={headingRef}
        desktop={desktop}
      />
    );
  } else if (current !== undefined) {
    content = (
      <QuestionStep
        key={current.id}
        form={form}
        question={current}
        fieldId={questionFieldId(id, current.id)}
        headingRef={headingRef}
        desktop={desktop}
        value={currentValue(form, current, state.values)}
        error={state.errors[current.id] ?? ''}
        skin={skin}
        file={current.kind === 'file' ? fileQuestion?.(current) : undefined}
        onChange={(value) => {
          dispatch({ type: 'answered', questionId: current.id, value });
        }}
      />
    );
  } else if (step === steps.respondentStep) {
    content = (
      <RespondentStep
        idBase={id}
        businessName={businessName}
        respondent={state.respondent}
        errors={state.respondentErrors}
        headingRef={headingRef}
        desktop={desktop}
        onChange={(field, value) => {
          dispatch({ type: 'respondentAnswered', field, value });
        }}
      />
    );
  } else {
    content = (
      <ReviewStep
        form={form}
        idBase={id}
        businessName={businessName}
        values={state.values}
        respondent={askRespondent ? state.respondent : undefined}
        still={still}
        locked={locked}
        submitError={submitError}
        reviewExtra={reviewExtra}
        fileQuestion={fileQuestion}
        headingRef={headingRef}
        desktop={desktop}
        respondentStep={steps.respondentStep}
        onEdit={(at) => {
          dispatch({ type: 'edited', step: at });
        }}
      />
    );
  }

  const body = (
    <section aria-label={form.title === '' ? 'Form' : form.title} style={column}>
      {draftNotice}
      {step > 0 && (
        <FlowProgress steps={steps} step={step} question={current} fill={progressFill} />
      )}
      <div ref={stepRef} style={{ ...column, ...(desktop ? { maxWidth: 720 } : {}) }}>
        {content}
      </div>
    </section>
  );

  let place: FooterPlace = 'review';
  if (step === 0) place = 'intro';
  else if (step !== steps.reviewStep) place = 'step';
  const footer = (
    <FlowFooter
      place={place}
      idBase={id}
      desktop={desktop}
      sending={sending}
      locked={locked}
      fromReview={state.fromReview}
      submitLabel={submitLabel}
      submitError={submitError}
      disabledReason={disabledReason}
      onAdvance={() => {
        dispatch({ type: 'advanced' });
      }}
      onBack={() => {
        dispatch({ type: 'wentBack' });
      }}
      onSend={send}
    />
  );

  return { body, footer };
}
