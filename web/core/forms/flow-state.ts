// The steps of the form flow as a pure state machine: every press and keystroke is an event that
// happened, and `reduceFlow` answers the state after it. The flow's hook keeps the state and
// draws it; nothing here reads the page, the clock or the drafts journal.
//
// Steps: 0 is the intro, 1 to n the questions, then the respondent step of a public form, then
// review.

import {
  RESPONDENT_CONTACT_REQUIRED,
  collectAnswers,
  contextFieldOf,
  currentValue,
  isEditable,
  normalizeRespondent,
  validateAnswer,
  validateRespondent,
  type Form,
  type FormDraft,
  type Question,
  type Answer,
  type Respondent,
  type RespondentErrors,
} from './model';

/** What the flow hands the caller to send: normalised answers, and the respondent of a public form. */
export interface FormSubmission {
  readonly answers: readonly Answer[];
  readonly respondent?: Respondent;
}

const EMPTY_RESPONDENT: Respondent = { name: '', email: '', phone: '' };

/** A field a failed check points at: one question's answer, or one respondent field. */
export type FlowField = { readonly question: string } | { readonly respondent: keyof Respondent };

export interface FlowState {
  /** What the answers belong to; another scope starts over. */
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
  /** The field the last failed check points at; `serial` tells one failed check from the next. */
  readonly attention: { readonly field: FlowField; readonly serial: number } | undefined;
}

/** What the steps are made of, and whether anything may move now. */
export interface FlowLayout {
  readonly form: Form;
  /** Public forms ask who is sending. */
  readonly askRespondent: boolean;
  /** A send is in progress. */
  readonly sending: boolean;
  /** An earlier send is pinned: review cannot be left and no saved draft is restored. */
  readonly locked: boolean;
}

export type FlowEvent =
  /** "Start", "Next" or "Back to review" was pressed. */
  | { readonly type: 'advanced' }
  /** "Back" was pressed. */
  | { readonly type: 'wentBack' }
  /** "Edit" was pressed on the review row of a step. */
  | { readonly type: 'edited'; readonly step: number }
  /** The client changed an answer. */
  | { readonly type: 'answered'; readonly questionId: string; readonly value: string }
  /** The client changed one field of who is sending. */
  | {
      readonly type: 'respondentAnswered';
      readonly field: keyof Respondent;
      readonly value: string;
    }
  /** A saved draft was read back. */
  | { readonly type: 'restored'; readonly draft: FormDraft }
  /** The answers now belong to another scope. */
  | { readonly type: 'reset'; readonly scope: string }
  /** The send button was pressed. */
  | { readonly type: 'sent' };

export const initialFlowState = (scope: string): FlowState => ({
  scope,
  step: 0,
  values: {},
  respondent: EMPTY_RESPONDENT,
  errors: {},
  respondentErrors: {},
  fromReview: false,
  touched: false,
  changed: false,
  attention: undefined,
});

export interface FlowSteps {
  readonly count: number;
  /** The respondent step, or -1 when the form asks for none. */
  readonly respondentStep: number;
  readonly reviewStep: number;
}

export function stepsOf(layout: Pick<FlowLayout, 'form' | 'askRespondent'>): FlowSteps {
  const count = layout.form.questions.length;
  return {
    count,
    respondentStep: layout.askRespondent ? count + 1 : -1,
    reviewStep: count + 1 + (layout.askRespondent ? 1 : 0),
  };
}

/** The step shown: a step beyond the form (its questions changed) shows review. */
export function shownStep(layout: Pick<FlowLayout, 'form' | 'askRespondent'>, state: FlowState) {
  return Math.min(Math.max(state.step, 0), stepsOf(layout).reviewStep);
}

/** The question of a step, if the step is one. */
export function questionAt(form: Form, step: number): Question | undefined {
  return step >= 1 && step <= form.questions.length ? form.questions[step - 1] : undefined;
}

/** The result of pressing send: the submission, or the state that shows what is wrong. */
export type SendCheck =
  | { readonly ok: true; readonly submission: FormSubmission }
  | { readonly ok: false; readonly state: FlowState };

/** Checks the answers (and the respondent) as pressing send would. */
export function checkSend(layout: FlowLayout, state: FlowState): SendCheck {
  const { form } = layout;
  const collected = collectAnswers(form, state.values);
  if (!collected.ok) {
    const at = form.questions.findIndex((question) => question.id === collected.questionId) + 1;
    return {
      ok: false,
      state: attend(
        {
          ...state,
          step: at,
          fromReview: true,
          changed: true,
          errors: { ...state.errors, [collected.questionId]: collected.message },
        },
        { question: collected.questionId },
      ),
    };
  }
  if (!layout.askRespondent) return { ok: true, submission: { answers: collected.answers } };
  const errors = validateRespondent(state.respondent);
  const first = firstRespondentError(errors);
  if (first !== undefined) {
    return {
      ok: false,
      state: attend(
        {
          ...state,
          step: stepsOf(layout).respondentStep,
          fromReview: true,
          changed: true,
          respondentErrors: errors,
        },
        { respondent: first },
      ),
    };
  }
  return {
    ok: true,
    submission: { answers: collected.answers, respondent: normalizeRespondent(state.respondent) },
  };
}

export function reduceFlow(layout: FlowLayout, state: FlowState, event: FlowEvent): FlowState {
  const { form } = layout;
  const held = layout.sending || layout.locked;
  const { respondentStep, reviewStep } = stepsOf(layout);
  const step = shownStep(layout, state);
  const moveTo = (at: number, fromReview: boolean): FlowState => ({
    ...state,
    step: at,
    fromReview,
    touched: true,
    changed: true,
  });

  switch (event.type) {
    case 'advanced': {
      if (held || step === reviewStep) return state;
      if (step === 0) return moveTo(1, false);
      const question = questionAt(form, step);
      if (question !== undefined && isEditable(form, question)) {
        const message = validateAnswer(
          question,
          currentValue(form, question, state.values),
          contextFieldOf(form, question.id),
        );
        if (message !== '') {
          return attend(
            { ...state, errors: { ...state.errors, [question.id]: message } },
            { question: question.id },
          );
        }
      }
      if (step === respondentStep) {
        const errors = validateRespondent(state.respondent);
        const first = firstRespondentError(errors);
        if (first !== undefined) {
          return attend({ ...state, respondentErrors: errors }, { respondent: first });
        }
      }
      return moveTo(state.fromReview ? reviewStep : step + 1, false);
    }
    case 'wentBack':
      if (held || step === 0) return state;
      return moveTo(step - 1, state.fromReview);
    case 'edited':
      if (held || event.step < 1 || event.step >= reviewStep) return state;
      return moveTo(event.step, true);
    case 'answered':
      if (held) return state;
      return {
        ...state,
        values: { ...state.values, [event.questionId]: event.value },
        errors: without(state.errors, event.questionId),
        touched: true,
        changed: true,
      };
    case 'respondentAnswered': {
      if (held) return state;
      let respondentErrors: RespondentErrors = without(state.respondentErrors, event.field);
      // An email or a phone answers the same need, so either clears the want of both.
      if (respondentErrors.email === RESPONDENT_CONTACT_REQUIRED && event.value.trim() !== '') {
        respondentErrors = without(respondentErrors, 'email');
      }
      return {
        ...state,
        respondent: { ...state.respondent, [event.field]: event.value },
        respondentErrors,
        touched: true,
        changed: true,
      };
    }
    case 'restored':
      if (layout.locked) return state;
      return {
        ...state,
        step: Math.min(event.draft.at, reviewStep),
        values: event.draft.values,
        respondent: event.draft.respondent,
        errors: {},
        respondentErrors: {},
        changed: true,
      };
    case 'reset':
      return initialFlowState(event.scope);
    case 'sent': {
      if (layout.sending) return state;
      const checked = checkSend(layout, state);
      return checked.ok ? state : checked.state;
    }
  }
}

/** The state with its attention on a field, as a new failed check. */
function attend(state: FlowState, field: FlowField): FlowState {
  return { ...state, attention: { field, serial: (state.attention?.serial ?? 0) + 1 } };
}

const RESPONDENT_FIELDS = ['name', 'email', 'phone'] as const;

function firstRespondentError(errors: RespondentErrors): keyof Respondent | undefined {
  const named = Object.keys(errors);
  if (named.length === 0) return undefined;
  return RESPONDENT_FIELDS.find((field) => field === named[0]) ?? 'name';
}

/** The record without one key. */
const without = <T extends object>(record: T, key: string): T =>
  Object.fromEntries(Object.entries(record).filter(([name]) => name !== key)) as T;
