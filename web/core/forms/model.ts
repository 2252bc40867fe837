// The form model: a business's form as the service gives it, the checks an
// answer of each kind must pass, the normal form an answer is sent in, and
// the answers a filled form sends. Request forms, form asks and public forms
// all fill their forms with these rules.

import { ApiError } from '../api/api-error';

export type QuestionKind =
  | 'short_text'
  | 'long_text'
  | 'email'
  | 'phone'
  | 'number'
  | 'date'
  | 'currency'
  | 'choice'
  | 'file';

export interface Question {
  readonly id: string;
  readonly label: string;
  readonly kind: QuestionKind;
  readonly required: boolean;
  /** The offered answers of a choice; empty for other kinds. */
  readonly options: readonly string[];
}

export interface ContextOption {
  readonly value: string;
  readonly label: string;
}

/** An answer the business prepared for one question. */
export interface ContextField {
  readonly questionId: string;
  /** Filled by the business: shown, never edited and never sent. */
  readonly readonly: boolean;
  /** The pre-filled value, the answer until the client types. */
  readonly suggestedValue: string;
  /** The choice is bound to the business's records; its options come from this field. */
  readonly bound: boolean;
  readonly options: readonly ContextOption[];
  /** Where the business's value came from ('' when not said). */
  readonly provenance: string;
}

export interface FormContext {
  readonly digest: string;
  readonly recipientName: string;
  readonly fields: readonly ContextField[];
}

export type FormPurpose = 'client_input' | 'display' | 'internal';

export interface Form {
  readonly formId: string;
  readonly formVersion: number;
  readonly slug: string;
  readonly title: string;
  readonly description: string;
  readonly questions: readonly Question[];
  /** The privacy notice version the answers are given under, sent back exactly as read. */
  readonly noticeVersion: string | number;
  readonly purpose: FormPurpose;
  readonly context?: FormContext;
  /** The original of a form shared for reading; the ask screen reads its fields. */
  readonly displayDocument?: Readonly<Record<string, unknown>>;
}

export interface Answer {
  readonly questionId: string;
  readonly value: string;
}

/** Who sent a public form. */
export interface Respondent {
  readonly name: string;
  readonly email: string;
  readonly phone: string;
}

export type { FormDraft } from '../drafts';

export const LIMITS = {
  shortText: 200,
  longText: 4000,
  respondentName: 120,
  currencyText: 40,
} as const;

export const FORM_UNREADABLE_MESSAGE = 'This form could not be read. Refresh to try again.';
export const FORM_UNREADABLE_CODE = 'INVALID_FORM';

const KINDS: ReadonlySet<string> = new Set<QuestionKind>([
  'short_text',
  'long_text',
  'email',
  'phone',
  'number',
  'date',
  'currency',
  'choice',
  'file',
]);
const PURPOSES: ReadonlySet<string> = new Set<FormPurpose>(['client_input', 'display', 'internal']);

type Fields = Record<string, unknown>;

const isRecord = (value: unknown): value is Fields =>
  typeof value === 'object' && value !== null && !Array.isArray(value);

/** A malformed form: the service's answer is refused as a whole, saying which part failed. */
export class FormShapeError extends ApiError {
  /** The part of the form that failed, for the log; never shown. */
  readonly part: string;

  constructor(part: string) {
    super('server', FORM_UNREADABLE_MESSAGE, 502, FORM_UNREADABLE_CODE);
    this.part = part;
  }
}

function text(record: Fields, key: string, where: string, optional = false): string {
  const value = record[key];
  if (typeof value === 'string') return value;
  if (optional && (value === undefined || value === null)) return '';
  throw new FormShapeError(`${where}.${key}`);
}

function textList(value: unknown, where: string): readonly string[] {
  if (value === undefined || value === null) return [];
  if (!Array.isArray(value) || !value.every((entry) => typeof entry === 'string')) {
    throw new FormShapeError(where);
  }
  return value;
}

function readQuestion(value: unknown, index: number): Question {
  const where = `questions[${String(index)}]`;
  if (!isRecord(value)) throw new FormShapeError(where);
  const id = text(value, 'id', where);
  if (id === '') throw new FormShapeError(`${where}.id`);
  const kind = value.kind;
  if (typeof kind !== 'string' || !KINDS.has(kind)) throw new FormShapeError(`${where}.kind`);
  if (typeof value.required !== 'boolean') throw new FormShapeError(`${where}.required`);
  return {
    id,
    label: text(value, 'label', where),
    kind: kind as QuestionKind,
    required: value.required,
    options: textList(value.options, `${where}.options`),
  };
}

function readOption(value: unknown, where: string): ContextOption {
  if (!isRecord(value)) throw new FormShapeError(where);
  return { value: text(value, 'value', where), label: text(value, 'label', where) };
}

function readContextField(value: unknown, index: number): ContextField {
  const where = `context.fields[${String(index)}]`;
  if (!isRecord(value)) throw new FormShapeError(where);
  const { binding, options, provenance } = value;
  // A binding names the records a choice is drawn from; its inside is the business's own.
  const bound =
    binding === undefined || binding === null || binding === ''
      ? false
      : typeof binding === 'string' || isRecord(binding)
        ? true
        : undefined;
  if (bound === undefined) throw new FormShapeError(`${where}.binding`);
  if (options !== undefined && options !== null && !Array.isArray(options)) {
    throw new FormShapeError(`${where}.options`);
  }
  if (provenance !== undefined && provenance !== null && !isRecord(provenance)) {
    throw new FormShapeError(`${where}.provenance`);
  }
  const readonly = value.readonly ?? false;
  if (typeof readonly !== 'boolean') throw new FormShapeError(`${where}.readonly`);
  return {
    questionId: text(value, 'questionId', where),
    readonly,
    suggestedValue: text(value, 'suggestedValue', where, true),
    bound,
    options: (options ?? []).map((option, at) =>
      readOption(option, `${where}.options[${String(at)}]`),
    ),
    provenance: isRecord(provenance) ? text(provenance, 'label', `${where}.provenance`, true) : '',
  };
}

function readContext(value: unknown): FormContext | undefined {
  if (value === undefined || value === null) return undefined;
  if (!isRecord(value)) throw new FormShapeError('context');
  const fields = value.fields ?? [];
  if (!Array.isArray(fields)) throw new FormShapeError('context.fields');
  return {
    digest: text(value, 'digest', 'context', true),
    recipientName: text(value, 'recipientName', 'context', true),
    fields: fields.map(readContextField),
  };
}

/**
 * Checks a form read from the service and answers it in the model's shape.
 * A form of the wrong shape is refused with one error the screen can show.
 */
export function readForm(value: unknown): Form {
  if (!isRecord(value)) throw new FormShapeError('form');
  const { formVersion, questions, noticeVersion, purpose, displayDocument } = value;
  if (typeof formVersion !== 'number' || !Number.isSafeInteger(formVersion)) {
    throw new FormShapeError('form.formVersion');
  }
  if (!Array.isArray(questions)) throw new FormShapeError('form.questions');
  const read = questions.map(readQuestion);
  const ids = new Set(read.map((question) => question.id));
  // Answers and drafts are kept by question id, so two questions may not share one.
  if (ids.size !== read.length) throw new FormShapeError('form.questions.id');
  if (
    typeof noticeVersion !== 'string' &&
    !(typeof noticeVersion === 'number' && Number.isSafeInteger(noticeVersion))
  ) {
    throw new FormShapeError('form.noticeVersion');
  }
  const shownPurpose = purpose ?? 'client_input';
  if (typeof shownPurpose !== 'string' || !PURPOSES.has(shownPurpose)) {
    throw new FormShapeError('form.purpose');
  }
  if (displayDocument !== undefined && displayDocument !== null && !isRecord(displayDocument)) {
    throw new FormShapeError('form.displayDocument');
  }
  const context = readContext(value.context);
  return {
    formId: text(value, 'formId', 'form'),
    formVersion,
    slug: text(value, 'slug', 'form'),
    title: text(value, 'title', 'form'),
    description: text(value, 'description', 'form', true),
    questions: read,
    noticeVersion,
    purpose: shownPurpose as FormPurpose,
    ...(context === undefined ? {} : { context }),
    ...(isRecord(displayDocument) ? { displayDocument } : {}),
  };
}

// Answer checks.

export const ANSWER_REQUIRED = 'This question needs an answer.';
export const EXAMPLE_EMAIL = 'name@example.com';
export const EMAIL_MESSAGE = `Enter an email address like ${EXAMPLE_EMAIL}.`;
export const PHONE_MESSAGE = 'Enter a phone number with 7 to 15 digits.';
export const NUMBER_MESSAGE = 'Enter a number, for example 12 or 3.5.';
export const DATE_MESSAGE = 'Enter a real date as YYYY-MM-DD.';
export const CURRENCY_MESSAGE =
  'Enter an amount with up to 2 decimal places, for example 1,250.50.';
export const CHOICE_MESSAGE = 'Choose one of the options.';
export const FILE_MESSAGE = 'Choose the file using the attachment control.';
export const tooLongMessage = (limit: number): string =>
  `Keep this under ${String(limit)} characters.`;

const EMAIL = /^[^\s@]+@[^\s@]+\.[^\s@.]{2,}$/;
const PHONE = /^\+?[0-9 ().-]+$/;
const NUMBER = /^-?\d+(?:\.\d+)?$/;
const DATE = /^(\d{4})-(\d{2})-(\d{2})$/;
const CURRENCY = /^\$?(\d+|\d{1,3}(?:,\d{3})+)(?:\.(\d{1,2}))?$/;

export function isEmail(value: string): boolean {
  return EMAIL.test(value);
}

export function isPhone(value: string): boolean {
  if (!PHONE.test(value)) return false;
  const digits = value.replace(/\D/g, '').length;
  return digits >= 7 && digits <= 15;
}

function isCalendarDate(value: string): boolean {
  const match = DATE.exec(value);
  if (match === null) return false;
  const [year, month, day] = [Number(match[1]), Number(match[2]), Number(match[3])];
  const date = new Date(Date.UTC(year, month - 1, day));
  return (
    date.getUTCFullYear() === year && date.getUTCMonth() === month - 1 && date.getUTCDate() === day
  );
}

/** The options a choice offers: the business's when it gives any or binds the choice, else the question's. */
export function optionsOf(question: Question, field?: ContextField): readonly ContextOption[] {
  if (field !== undefined && (field.bound || field.options.length > 0)) return field.options;
  return question.options.map((option) => ({ value: option, label: option }));
}

/** The context field of a question, if the business prepared one. */
export function contextFieldOf(form: Form, questionId: string): ContextField | undefined {
  return form.context?.fields.find((field) => field.questionId === questionId);
}

/**
 * Why an answer cannot be sent, or '' when it can. A blank answer fails only
 * when the question is required; a file question is always optional here,
 * since its file travels through the attachment control and its answer is
 * always blank.
 */
export function validateAnswer(question: Question, value: string, field?: ContextField): string {
  const answer = normalizeText(question.kind, value);
  if (answer === '') {
    return question.required && question.kind !== 'file' ? ANSWER_REQUIRED : '';
  }
  switch (question.kind) {
    case 'short_text':
      return answer.length > LIMITS.shortText ? tooLongMessage(LIMITS.shortText) : '';
    case 'long_text':
      return answer.length > LIMITS.longText ? tooLongMessage(LIMITS.longText) : '';
    case 'email':
      return isEmail(answer) ? '' : EMAIL_MESSAGE;
    case 'phone':
      return isPhone(answer) ? '' : PHONE_MESSAGE;
    case 'number':
      return NUMBER.test(answer.replace(/,/g, '')) ? '' : NUMBER_MESSAGE;
    case 'date':
      return isCalendarDate(answer) ? '' : DATE_MESSAGE;
    case 'currency':
      return CURRENCY.test(answer) ? '' : CURRENCY_MESSAGE;
    case 'choice':
      return optionsOf(question, field).some((option) => option.value === answer)
        ? ''
        : CHOICE_MESSAGE;
    case 'file':
      return FILE_MESSAGE;
  }
}

/** Trimmed, with long text's CR LF line ends turned into LF. */
function normalizeText(kind: QuestionKind, value: string): string {
  const trimmed = value.trim();
  return kind === 'long_text' ? trimmed.replace(/\r\n/g, '\n') : trimmed;
}

function normalizeCurrency(answer: string): string {
  const match = CURRENCY.exec(answer);
  if (match === null) return answer;
  const digits = (match[1] ?? '').replace(/,/g, '');
  // Leading zeros go, but an amount below one keeps the zero before its point.
  const whole = digits.replace(/^0+(?=\d)/, '');
  const typed = match[2];
  const fixed = `${whole}.${(typed ?? '').padEnd(2, '0')}`;
  if (fixed.length <= LIMITS.currencyText) return fixed;
  return typed === undefined ? whole : `${whole}.${typed}`;
}

/** The text an answer is sent as. File answers are never sent, so theirs is blank. */
export function normalizeAnswer(question: Question, value: string): string {
  const answer = normalizeText(question.kind, value);
  switch (question.kind) {
    case 'email':
      return answer.toLowerCase();
    case 'number':
      return answer.replace(/,/g, '');
    case 'currency':
      return normalizeCurrency(answer);
    case 'file':
      return '';
    default:
      return answer;
  }
}

/** The hint under a question's field. */
export function answerHint(question: Question): string {
  switch (question.kind) {
    case 'email':
      return 'Email address';
    case 'phone':
      return 'Phone number, digits only is fine';
    case 'number':
      return 'A number';
    case 'date':
      return 'Date as YYYY-MM-DD';
    case 'currency':
      return 'Amount, up to 2 decimal places';
    case 'choice':
      return 'Choose one';
    default:
      return isRequired(question) ? 'Required' : 'Optional';
  }
}

/** Whether a question must be answered; a file question never must. */
export const isRequired = (question: Question): boolean =>
  question.required && question.kind !== 'file';

// The respondent of a public form.

export const RESPONDENT_NAME_REQUIRED = 'Tell the business who you are.';
export const RESPONDENT_CONTACT_REQUIRED = 'Add an email or a phone number so they can reply.';
export const respondentNameTooLong = (limit: number): string =>
  `Keep your name under ${String(limit)} characters.`;

export interface RespondentErrors {
  readonly name?: string;
  readonly email?: string;
  readonly phone?: string;
}

/** What is wrong with each respondent field; an empty object when the respondent can be sent. */
export function validateRespondent(respondent: Respondent): RespondentErrors {
  const name = respondent.name.trim();
  const email = respondent.email.trim();
  const phone = respondent.phone.trim();
  const errors: { name?: string; email?: string; phone?: string } = {};
  if (name === '') errors.name = RESPONDENT_NAME_REQUIRED;
  else if (name.length > LIMITS.respondentName)
    errors.name = respondentNameTooLong(LIMITS.respondentName);
  if (email === '' && phone === '') errors.email = RESPONDENT_CONTACT_REQUIRED;
  if (email !== '' && !isEmail(email)) errors.email = EMAIL_MESSAGE;
  if (phone !== '' && !isPhone(phone)) errors.phone = PHONE_MESSAGE;
  return errors;
}

export const normalizeRespondent = (respondent: Respondent): Respondent => ({
  name: respondent.name.trim(),
  email: respondent.email.trim().toLowerCase(),
  phone: respondent.phone.trim(),
});

// Collecting what a filled form sends.

/** A question the client answers: not filled by the business and not a file. */
export function isEditable(form: Form, question: Question): boolean {
  return question.kind !== 'file' && contextFieldOf(form, question.id)?.readonly !== true;
}

/** The answer a question holds: what the client typed, else the business's pre-filled value. */
export function currentValue(
  form: Form,
  question: Question,
  values: Readonly<Record<string, string>>,
): string {
  return values[question.id] ?? contextFieldOf(form, question.id)?.suggestedValue ?? '';
}

export type CollectedAnswers =
  | { readonly ok: true; readonly answers: readonly Answer[] }
  | { readonly ok: false; readonly questionId: string; readonly message: string };

/**
 * The answers to send: those of the editable questions, normalised, without
 * the empty ones; or the first question whose answer cannot be sent.
 */
export function collectAnswers(
  form: Form,
  values: Readonly<Record<string, string>>,
): CollectedAnswers {
  const answers: Answer[] = [];
  for (const question of form.questions) {
    if (!isEditable(form, question)) continue;
    const value = currentValue(form, question, values);
    const message = validateAnswer(question, value, contextFieldOf(form, question.id));
    if (message !== '') return { ok: false, questionId: question.id, message };
    const sent = normalizeAnswer(question, value);
    if (sent !== '') answers.push({ questionId: question.id, value: sent });
  }
  return { ok: true, answers };
}
