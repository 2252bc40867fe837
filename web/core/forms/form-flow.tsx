// The question-by-question form flow shared by request forms, form asks and
// public forms: an intro, one step per question, the respondent step of a
// public form, and a review from which the answers are sent. The screen that
// uses it frames the body and puts the footer (the navigation buttons) in its
// own footer, and does the sending itself: the flow hands it the checked
// answers once per press.

import {
  useEffect,
  useId,
  useMemo,
  useRef,
  useState,
  type CSSProperties,
  type ReactNode,
} from 'react';
import { businessSkin, type BusinessSkin } from '../business';
import { useFormDraft, type DraftDescriptor, type FormDraft, type OpenDrafts } from '../drafts';
import { isDesktopLayout, tagStyle, theme } from '../shell';
import { Loading, Notice, usePrefersReducedMotion } from '../ui';
import { ChoiceOptions } from './choice-options';
import {
  EXAMPLE_EMAIL,
  RESPONDENT_CONTACT_REQUIRED,
  answerHint,
  collectAnswers,
  contextFieldOf,
  currentValue,
  isEditable,
  isRequired,
  normalizeRespondent,
  optionsOf,
  validateAnswer,
  validateRespondent,
  type Answer,
  type ContextField,
  type Form,
  type Question,
  type Respondent,
  type RespondentErrors,
} from './model';

export const DEFAULT_SUBMIT_LABEL = 'Send request';
export const RESTORING_DRAFT = 'Restoring your saved answers';
export const RECHECK_DRAFT = 'Recheck saved draft';
export const NO_FILE_CONTROL =
  'Photos and files can’t be attached on this page yet. You can send this form without a file.';
export const RETRY_HINT = 'Retries the same submission; it won’t be duplicated';
export const DISPLAY_NOTE =
  'For your information. Opening this document records that it was viewed; it does not approve a quote or request an answer.';
export const INTERNAL_NOTE = 'This form is for the business only.';
export const FILLED_BY_BUSINESS = 'Filled by the business';
export const NOT_PROVIDED = 'Not provided';
export const NO_ANSWER = 'No answer';
export const CHOICE_GONE = 'Choice no longer available';

/** What the caller shows for a file question: its attachment control and its line on review. */
export interface FileQuestionContent {
  readonly control: ReactNode;
  readonly review: string;
}

/** What the flow hands the caller to send: normalised answers, and the respondent of a public form. */
export interface FormSubmission {
  readonly answers: readonly Answer[];
  readonly respondent?: Respondent;
}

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

const EMPTY_RESPONDENT: Respondent = { name: '', email: '', phone: '' };

interface FlowState {
  readonly scope: string;
  readonly step: number;
  readonly values: Readonly<Record<string, string>>;
  readonly respondent: Respondent;
  /** Question errors by question id. */
  readonly errors: Readonly<Record<string, string>>;
  readonly respondentErrors: RespondentErrors;
  /** The client came from review, so moving on returns there. */
  readonly fromReview: boolean;
  /** The client has typed or moved; a late restore never overwrites that. */
  readonly touched: boolean;
  /** Something worth keeping changed (the client's work or a restored draft). */
  readonly changed: boolean;
}

const initialState = (scope: string): FlowState => ({
  scope,
  step: 0,
  values: {},
  respondent: EMPTY_RESPONDENT,
  errors: {},
  respondentErrors: {},
  fromReview: false,
  touched: false,
  changed: false,
});

/** The shown text of an answer: the option's label for a choice. */
function shownAnswer(
  question: Question,
  value: string,
  field: ContextField | undefined,
  file: FileQuestionContent | undefined,
): string {
  if (question.kind === 'file') return file?.review ?? NO_ANSWER;
  if (field?.readonly === true) {
    const option = field.options.find((entry) => entry.value === value);
    return option?.label ?? (value === '' ? NOT_PROVIDED : value);
  }
  if (value.trim() === '') return NO_ANSWER;
  if (question.kind === 'choice') {
    const option = optionsOf(question, field).find((entry) => entry.value === value);
    if (option !== undefined) return option.label;
    if (field?.bound === true) return CHOICE_GONE;
  }
  return value;
}

/** The record without one key. */
const without = <T extends object>(record: T, key: string): T =>
  Object.fromEntries(Object.entries(record).filter(([name]) => name !== key)) as T;

const questionCount = (count: number) =>
  `${String(count)} ${count === 1 ? 'question' : 'questions'}`;

const column: CSSProperties = { display: 'flex', flexDirection: 'column', gap: 16 };
const muted: CSSProperties = { margin: 0, color: theme.muted };
const tags: CSSProperties = {
  margin: 0,
  padding: 0,
  listStyle: 'none',
  display: 'flex',
  flexWrap: 'wrap',
  gap: 8,
};

function placeholderOf(question: Question): string | undefined {
  if (question.kind === 'date') return 'YYYY-MM-DD';
  if (question.kind === 'currency') return '0.00';
  if (question.kind === 'email') return EXAMPLE_EMAIL;
  return undefined;
}

const INPUT_TYPE: Partial<Record<Question['kind'], string>> = { email: 'email', phone: 'tel' };
const INPUT_MODE: Partial<Record<Question['kind'], 'decimal' | 'numeric'>> = {
  number: 'decimal',
  currency: 'decimal',
  date: 'numeric',
};

interface TextFieldProps {
  readonly id: string;
  readonly label: string;
  readonly hint?: string;
  readonly error?: string;
  readonly value: string;
  readonly multiline?: boolean;
  readonly type?: string;
  readonly inputMode?: 'decimal' | 'numeric' | 'email' | 'tel';
  readonly placeholder?: string;
  readonly autoComplete?: string;
  readonly onChange: (value: string) => void;
}

/** A labelled field with its hint and error, both tied to it for screen readers. */
function TextField({
  id,
  label,
  hint,
  error,
  value,
  multiline = false,
  type,
  inputMode,
  placeholder,
  autoComplete,
  onChange,
}: TextFieldProps) {
  const hintId = `${id}-hint`;
  const errorId = `${id}-error`;
  const describedBy = [hint === undefined ? '' : hintId, error ? errorId : '']
    .filter((part) => part !== '')
    .join(' ');
  const common = {
    id,
    value,
    placeholder,
    autoComplete,
    'aria-invalid': error ? true : undefined,
    'aria-describedby': describedBy === '' ? undefined : describedBy,
  };
  return (
    <div className="kl-field">
      <label htmlFor={id}>{label}</label>
      {multiline ? (
        <textarea
          {...common}
          rows={6}
          style={{ resize: 'vertical' }}
          onChange={(event) => {
            onChange(event.target.value);
          }}
        />
      ) : (
        <input
          {...common}
          type={type ?? 'text'}
          inputMode={inputMode}
          onChange={(event) => {
            onChange(event.target.value);
          }}
        />
      )}
      {hint !== undefined && (
        <p id={hintId} style={{ ...muted, fontSize: 13 }}>
          {hint}
        </p>
      )}
      {error ? (
        <p id={errorId} className="kl-error" role="alert">
          {error}
        </p>
      ) : null}
    </div>
  );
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

  const [raw, setRaw] = useState(() => initialState(draftScope));
  const state = raw.scope === draftScope ? raw : initialState(draftScope);
  /** Changes the state of the current scope; a change of scope starts from the initial state. */
  const update = (change: (current: FlowState) => Partial<FlowState>) => {
    setRaw((previous) => {
      const base = previous.scope === draftScope ? previous : initialState(draftScope);
      return { ...base, ...change(base) };
    });
  };

  const questions = form.questions;
  const count = questions.length;
  const respondentStep = askRespondent ? count + 1 : -1;
  const reviewStep = count + 1 + (askRespondent ? 1 : 0);
  const step = Math.min(Math.max(state.step, 0), reviewStep);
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
      if (locked) return;
      update(() => ({
        step: Math.min(saved.at, reviewStep),
        values: saved.values,
        respondent: saved.respondent,
        errors: {},
        respondentErrors: {},
        changed: true,
      }));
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
  const shownStep = useRef(step);
  useEffect(() => {
    const from = shownStep.current;
    shownStep.current = step;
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

  const fieldId = (questionId: string) => `${id}-q-${questionId}`;
  const focusField = (target: string) => {
    // After the step has been drawn.
    window.setTimeout(() => {
      document.getElementById(target)?.focus();
    }, 0);
  };

  const questionAt = (at: number): Question | undefined =>
    at >= 1 && at <= count ? questions[at - 1] : undefined;
  const valueOf = (question: Question) => currentValue(form, question, state.values);

  const moveTo = (at: number, fromReview: boolean) => {
    update(() => ({ step: at, fromReview, touched: true, changed: true }));
  };

  const next = () => {
    if (still) return;
    const question = questionAt(step);
    if (question !== undefined && isEditable(form, question)) {
      const message = validateAnswer(
        question,
        valueOf(question),
        contextFieldOf(form, question.id),
      );
      if (message !== '') {
        update((current) => ({ errors: { ...current.errors, [question.id]: message } }));
        focusField(fieldId(question.id));
        return;
      }
    }
    if (step === respondentStep) {
      const errors = validateRespondent(state.respondent);
      if (Object.keys(errors).length > 0) {
        update(() => ({ respondentErrors: errors }));
        focusField(`${id}-respondent-${Object.keys(errors)[0] ?? 'name'}`);
        return;
      }
    }
    moveTo(state.fromReview ? reviewStep : step + 1, false);
  };

  const back = () => {
    if (still || step === 0) return;
    moveTo(step - 1, state.fromReview);
  };

  const send = () => {
    if (sending || disabledReason !== '' || handing.current) return;
    const collected = collectAnswers(form, state.values);
    if (!collected.ok) {
      const at = questions.findIndex((question) => question.id === collected.questionId) + 1;
      update((current) => ({
        step: at,
        fromReview: true,
        changed: true,
        errors: { ...current.errors, [collected.questionId]: collected.message },
      }));
      focusField(fieldId(collected.questionId));
      return;
    }
    let respondent: Respondent | undefined;
    if (askRespondent) {
      const errors = validateRespondent(state.respondent);
      if (Object.keys(errors).length > 0) {
        update(() => ({
          step: respondentStep,
          fromReview: true,
          changed: true,
          respondentErrors: errors,
        }));
        focusField(`${id}-respondent-${Object.keys(errors)[0] ?? 'name'}`);
        return;
      }
      respondent = normalizeRespondent(state.respondent);
    }
    handing.current = true;
    const release = () => {
      handing.current = false;
    };
    const result = onSubmit(
      respondent === undefined
        ? { answers: collected.answers }
        : { answers: collected.answers, respondent },
    );
    if (result instanceof Promise) result.then(release, release);
    else window.setTimeout(release, 0);
  };

  const setAnswer = (question: Question, value: string) => {
    update((current) => {
      return {
        values: { ...current.values, [question.id]: value },
        errors: without(current.errors, question.id),
        touched: true,
        changed: true,
      };
    });
  };

  const setRespondent = (field: keyof Respondent, value: string) => {
    update((current) => {
      let respondentErrors: RespondentErrors = without(current.respondentErrors, field);
      // An email or a phone answers the same need, so either clears the want of both.
      if (respondentErrors.email === RESPONDENT_CONTACT_REQUIRED && value.trim() !== '') {
        respondentErrors = without(respondentErrors, 'email');
      }
      return {
        respondent: { ...current.respondent, [field]: value },
        respondentErrors,
        touched: true,
        changed: true,
      };
    });
  };

  const headingStyle: CSSProperties = {
    margin: 0,
    fontSize: desktop ? 20 : 22,
    lineHeight: desktop ? '26px' : '28px',
    outline: 'none',
  };
  const heading = (text: string, headingId?: string) => (
    <h2 ref={headingRef} id={headingId} tabIndex={-1} style={headingStyle}>
      {text}
    </h2>
  );

  // Display and internal forms: no steps and no footer.
  if (form.purpose === 'internal') {
    return { body: <p style={muted}>{INTERNAL_NOTE}</p>, footer: undefined };
  }
  if (form.purpose === 'display') {
    return {
      body: (
        <section aria-label={form.title === '' ? 'Form' : form.title} style={column}>
          <h2 style={{ ...headingStyle, fontSize: desktop ? 24 : 22 }}>{form.title}</h2>
          {form.description !== '' && <p style={muted}>{form.description}</p>}
          {introExtra}
          <dl style={{ margin: 0, display: 'flex', flexDirection: 'column', gap: 12 }}>
            {questions.map((question) => (
              <div key={question.id} style={reviewRow}>
                <dt style={{ fontWeight: 700 }}>{question.label}</dt>
                <dd style={{ margin: 0, color: theme.muted }}>
                  {shownAnswer(
                    question,
                    valueOf(question),
                    contextFieldOf(form, question.id),
                    question.kind === 'file' ? fileQuestion?.(question) : undefined,
                  )}
                </dd>
              </div>
            ))}
          </dl>
          <p style={muted}>{DISPLAY_NOTE}</p>
        </section>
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

  // Progress: a question counts as its number, the respondent step as the
  // questions and a half, review as all of them and one more.
  const progressOf = (at: number): number => {
    if (at === reviewStep) return 1;
    if (at === respondentStep) return (count + 0.5) / (count + 1);
    return at / (count + 1);
  };
  const current = questionAt(step);
  let stepLine: ReactNode = null;
  if (current !== undefined) {
    stepLine = (
      <>
        <span>{`Question ${String(step)} of ${String(count)}`}</span>
        <span style={tagStyle}>{isRequired(current) ? 'Required' : 'Optional'}</span>
      </>
    );
  } else if (step === respondentStep) {
    stepLine = <span>Almost done</span>;
  } else if (step === reviewStep) {
    stepLine = <span>Review and send</span>;
  }
  const percent = Math.round(progressOf(step) * 100);
  const progress = step > 0 && (
    <div style={{ display: 'flex', flexDirection: 'column', gap: 8 }}>
      <div
        role="progressbar"
        aria-label="Form progress"
        aria-valuemin={0}
        aria-valuemax={100}
        aria-valuenow={percent}
        style={{ height: 6, borderRadius: 999, background: theme.raised, overflow: 'hidden' }}
      >
        <div
          style={{
            width: `${String(percent)}%`,
            height: '100%',
            borderRadius: 999,
            background: progressFill,
            transition: 'width 200ms ease-out',
          }}
        />
      </div>
      <p
        style={{
          ...muted,
          display: 'flex',
          alignItems: 'center',
          gap: 8,
          fontSize: 13,
          fontWeight: 600,
        }}
      >
        {stepLine}
      </p>
    </div>
  );

  let content: ReactNode;
  if (step === 0) {
    const recipient = form.context?.recipientName ?? '';
    content = (
      <>
        <h2 ref={headingRef} tabIndex={-1} style={{ ...headingStyle, fontSize: desktop ? 24 : 22 }}>
          {form.title}
        </h2>
        {form.description !== '' && <p style={muted}>{form.description}</p>}
        <ul aria-label="About this form" style={tags}>
          <li style={tagStyle}>{questionCount(count)}</li>
          <li style={tagStyle}>{`Goes to ${businessName}`}</li>
          {recipient !== '' && <li style={tagStyle}>{`Prepared for ${recipient}`}</li>}
        </ul>
        {introExtra}
      </>
    );
  } else if (current !== undefined) {
    content = (
      <QuestionStep
        key={current.id}
        form={form}
        question={current}
        fieldId={fieldId(current.id)}
        heading={heading(current.label, `${fieldId(current.id)}-label`)}
        value={valueOf(current)}
        error={state.errors[current.id] ?? ''}
        skin={skin}
        file={current.kind === 'file' ? fileQuestion?.(current) : undefined}
        onChange={(value) => {
          setAnswer(current, value);
        }}
      />
    );
  } else if (step === respondentStep) {
    const errors = state.respondentErrors;
    content = (
      <>
        {heading(`How can ${businessName} reach you?`)}
        <TextField
          id={`${id}-respondent-name`}
          label="Your name"
          value={state.respondent.name}
          autoComplete="name"
          {...(errors.name === undefined ? {} : { error: errors.name })}
          onChange={(value) => {
            setRespondent('name', value);
          }}
        />
        <TextField
          id={`${id}-respondent-email`}
          label="Email"
          hint="An email or a phone number is needed"
          type="email"
          inputMode="email"
          autoComplete="email"
          placeholder={EXAMPLE_EMAIL}
          value={state.respondent.email}
          {...(errors.email === undefined ? {} : { error: errors.email })}
          onChange={(value) => {
            setRespondent('email', value);
          }}
        />
        <TextField
          id={`${id}-respondent-phone`}
          label="Phone (optional if you gave an email)"
          type="tel"
          inputMode="tel"
          autoComplete="tel"
          value={state.respondent.phone}
          {...(errors.phone === undefined ? {} : { error: errors.phone })}
          onChange={(value) => {
            setRespondent('phone', value);
          }}
        />
      </>
    );
  } else {
    content = (
      <>
        {heading('Check your answers.')}
        <ul style={{ ...tags, flexDirection: 'column', flexWrap: 'nowrap', gap: 8 }}>
          {questions.map((question, index) => {
            const field = contextFieldOf(form, question.id);
            const labelId = `${id}-review-${String(index)}`;
            const shown = shownAnswer(
              question,
              valueOf(question),
              field,
              question.kind === 'file' ? fileQuestion?.(question) : undefined,
            );
            return (
              <li key={question.id} style={reviewRow}>
                <span style={{ display: 'flex', flexDirection: 'column', gap: 2, minWidth: 0 }}>
                  <span id={labelId} style={{ fontWeight: 700 }}>
                    {question.label}
                  </span>
                  <span
                    style={{ color: theme.muted, whiteSpace: 'pre-wrap', overflowWrap: 'anywhere' }}
                  >
                    {shown}
                  </span>
                </span>
                {field?.readonly === true ? (
                  <span style={tagStyle}>Business filled</span>
                ) : (
                  <button
                    type="button"
                    disabled={still}
                    aria-describedby={labelId}
                    onClick={() => {
                      moveTo(index + 1, true);
                    }}
                  >
                    {locked ? 'Checking request' : 'Edit'}
                  </button>
                )}
              </li>
            );
          })}
          {askRespondent && (
            <li style={reviewRow}>
              <span style={{ display: 'flex', flexDirection: 'column', gap: 2, minWidth: 0 }}>
                <span id={`${id}-review-respondent`} style={{ fontWeight: 700 }}>
                  Reach you at
                </span>
                {[state.respondent.name, state.respondent.email, state.respondent.phone]
                  .map((part) => part.trim())
                  .filter((part) => part !== '')
                  .map((part) => (
                    <span key={part} style={{ color: theme.muted, overflowWrap: 'anywhere' }}>
                      {part}
                    </span>
                  ))}
              </span>
              <button
                type="button"
                disabled={still}
                aria-describedby={`${id}-review-respondent`}
                onClick={() => {
                  moveTo(respondentStep, true);
                }}
              >
                {locked ? 'Checking request' : 'Edit'}
              </button>
            </li>
          )}
        </ul>
        <p style={{ ...muted, fontSize: 13 }}>
          {`Your answers go only to ${businessName}, who uses them to reply to this request. Privacy notice version ${String(form.noticeVersion)}.`}
        </p>
        {submitError !== '' && <Notice tone="error">{submitError}</Notice>}
        {reviewExtra}
      </>
    );
  }

  const body = (
    <section aria-label={form.title === '' ? 'Form' : form.title} style={column}>
      {draftNotice}
      {progress}
      <div ref={stepRef} style={{ ...column, ...(desktop ? { maxWidth: 720 } : {}) }}>
        {content}
      </div>
    </section>
  );

  const footerStyle = footerStyleOf(desktop);
  const note: CSSProperties = { ...muted, fontSize: 13, flex: desktop ? '1 1 200px' : '1 1 100%' };
  const reasonId = `${id}-send-reason`;
  const hintId = `${id}-send-hint`;
  let footer: ReactNode;
  if (step === 0) {
    footer = (
      <div style={footerStyle}>
        <button
          type="button"
          className="kl-button"
          disabled={still}
          onClick={() => {
            moveTo(1, false);
          }}
        >
          Start
        </button>
      </div>
    );
  } else if (step !== reviewStep) {
    footer = (
      <div style={footerStyle}>
        <button type="button" disabled={still} onClick={back}>
          Back
        </button>
        <button type="button" className="kl-button" disabled={still} onClick={next}>
          {state.fromReview ? 'Back to review' : 'Next'}
        </button>
      </div>
    );
  } else {
    const retry = !locked && submitError !== '';
    const label = locked ? 'Check request' : retry ? 'Try again' : submitLabel;
    const hinted = retry && disabledReason === '';
    const describedBy = [disabledReason !== '' ? reasonId : '', hinted ? hintId : '']
      .filter((part) => part !== '')
      .join(' ');
    footer = (
      <div style={footerStyle}>
        {disabledReason !== '' && (
          <p id={reasonId} style={note}>
            {disabledReason}
          </p>
        )}
        {hinted && (
          <p id={hintId} style={note}>
            {RETRY_HINT}
          </p>
        )}
        <button type="button" disabled={still} onClick={back}>
          Back
        </button>
        <button
          type="button"
          className="kl-button"
          disabled={sending || disabledReason !== ''}
          aria-describedby={describedBy === '' ? undefined : describedBy}
          aria-busy={sending || undefined}
          onClick={send}
        >
          {label}
        </button>
      </div>
    );
  }

  return { body, footer };
}

const reviewRow: CSSProperties = {
  display: 'flex',
  alignItems: 'center',
  justifyContent: 'space-between',
  gap: 12,
  padding: '12px 16px',
  borderRadius: 16,
  background: theme.surface,
  border: `1px solid ${theme.line}`,
};

/** The desktop frame pads its footer and sets the buttons at its end; the compact one spans them. */
const footerStyleOf = (desktop: boolean): CSSProperties =>
  desktop
    ? {
        display: 'flex',
        flexWrap: 'wrap',
        alignItems: 'center',
        justifyContent: 'flex-end',
        gap: 12,
        width: '100%',
      }
    : {
        display: 'flex',
        flexWrap: 'wrap',
        alignItems: 'center',
        justifyContent: 'space-between',
        gap: 12,
        padding: '12px 0',
      };

interface QuestionStepProps {
  readonly form: Form;
  readonly question: Question;
  readonly fieldId: string;
  readonly heading: ReactNode;
  readonly value: string;
  readonly error: string;
  readonly skin: BusinessSkin;
  readonly file: FileQuestionContent | undefined;
  readonly onChange: (value: string) => void;
}

function QuestionStep({
  form,
  question,
  fieldId,
  heading,
  value,
  error,
  skin,
  file,
  onChange,
}: QuestionStepProps) {
  const field = contextFieldOf(form, question.id);
  const errorId = `${fieldId}-error`;
  const headingId = `${fieldId}-label`;
  const labelled = heading;

  if (field?.readonly === true) {
    const shown = shownAnswer(question, value, field, undefined);
    return (
      <>
        {labelled}
        <p style={{ margin: 0, fontSize: 18, fontWeight: 600 }}>{shown}</p>
        <p style={muted}>
          {FILLED_BY_BUSINESS}
          {field.provenance !== '' && ` · ${field.provenance}`}
        </p>
      </>
    );
  }
  if (question.kind === 'file') {
    return (
      <>
        {labelled}
        {file?.control ?? <p style={muted}>{NO_FILE_CONTROL}</p>}
      </>
    );
  }
  if (question.kind === 'choice') {
    return (
      <>
        {labelled}
        <ChoiceOptions
          id={fieldId}
          label={question.label}
          labelledBy={headingId}
          describedBy={error === '' ? '' : errorId}
          options={optionsOf(question, field)}
          bound={field?.bound === true}
          value={value}
          invalid={error !== ''}
          skin={skin}
          onChoose={onChange}
        />
        {error !== '' && (
          <p id={errorId} className="kl-error" role="alert">
            {error}
          </p>
        )}
      </>
    );
  }
  const kind = question.kind;
  const placeholder = placeholderOf(question);
  const type = INPUT_TYPE[kind];
  const inputMode = INPUT_MODE[kind];
  return (
    <>
      {labelled}
      <TextField
        id={fieldId}
        label={isRequired(question) ? 'Your answer (required)' : 'Your answer (optional)'}
        hint={answerHint(question)}
        value={value}
        multiline={kind === 'long_text'}
        {...(error === '' ? {} : { error })}
        {...(type === undefined ? {} : { type })}
        {...(inputMode === undefined ? {} : { inputMode })}
        {...(placeholder === undefined ? {} : { placeholder })}
        onChange={onChange}
      />
    </>
  );
}
