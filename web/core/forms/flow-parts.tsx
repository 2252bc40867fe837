// What the steps of the form flow share: the shown text of an answer, the labelled text field,
// the step heading that takes focus, and the common styles.

import type { CSSProperties, ReactNode, RefObject } from 'react';
import { theme } from '../shell';
import { CHOICE_GONE, NOT_PROVIDED, NO_ANSWER } from './flow-texts';
import {
  contextFieldOf,
  currentValue,
  optionsOf,
  type ContextField,
  type Form,
  type Question,
} from './model';

/** What the caller shows for a file question: its attachment control and its line on review. */
export interface FileQuestionContent {
  readonly control: ReactNode;
  readonly review: string;
}

/** The shown text of an answer: the option's label for a choice. */
export function shownAnswer(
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

/** The shown text of a question's current answer in a form, as review and a shared form list it. */
export function answerTextOf(
  form: Form,
  question: Question,
  values: Readonly<Record<string, string>>,
  fileQuestion: ((question: Question) => FileQuestionContent | undefined) | undefined,
): string {
  return shownAnswer(
    question,
    currentValue(form, question, values),
    contextFieldOf(form, question.id),
    question.kind === 'file' ? fileQuestion?.(question) : undefined,
  );
}

export const column: CSSProperties = { display: 'flex', flexDirection: 'column', gap: 16 };
export const muted: CSSProperties = { margin: 0, color: theme.muted };
export const tags: CSSProperties = {
  margin: 0,
  padding: 0,
  listStyle: 'none',
  display: 'flex',
  flexWrap: 'wrap',
  gap: 8,
};
export const reviewRow: CSSProperties = {
  display: 'flex',
  alignItems: 'center',
  justifyContent: 'space-between',
  gap: 12,
  padding: '12px 16px',
  borderRadius: 16,
  background: theme.surface,
  border: `1px solid ${theme.line}`,
};

export const headingStyleOf = (desktop: boolean): CSSProperties => ({
  margin: 0,
  fontSize: desktop ? 20 : 22,
  lineHeight: desktop ? '26px' : '28px',
  outline: 'none',
});

/** The larger heading of the form's title (intro and display forms). */
export const titleStyleOf = (desktop: boolean): CSSProperties => ({
  ...headingStyleOf(desktop),
  fontSize: desktop ? 24 : 22,
});

interface StepHeadingProps {
  /** The heading that takes focus when its step is shown. */
  readonly headingRef: RefObject<HTMLHeadingElement | null>;
  readonly desktop: boolean;
  readonly id?: string;
  readonly children: ReactNode;
}

/** A step's heading; the flow moves focus to it when the step changes. */
export function StepHeading({ headingRef, desktop, id, children }: StepHeadingProps) {
  return (
    <h2 ref={headingRef} id={id} tabIndex={-1} style={headingStyleOf(desktop)}>
      {children}
    </h2>
  );
}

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
export function TextField({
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
