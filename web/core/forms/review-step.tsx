// The review of the form flow: every answer with a way back to it, who is sending (public
// forms), the privacy line, and the last send's error.

import type { ReactNode, RefObject } from 'react';
import { tagStyle, theme } from '../shell';
import { Notice } from '../ui';
import {
  StepHeading,
  answerTextOf,
  muted,
  reviewRow,
  tags,
  type FileQuestionContent,
} from './flow-parts';
import { contextFieldOf, type Form, type Question, type Respondent } from './model';

interface ReviewStepProps {
  readonly form: Form;
  readonly idBase: string;
  readonly businessName: string;
  readonly values: Readonly<Record<string, string>>;
  /** Who is sending, for a public form; undefined when the form asks for nobody. */
  readonly respondent: Respondent | undefined;
  /** Nothing may move: a send is in progress or review is locked. */
  readonly still: boolean;
  /** An earlier send is pinned. */
  readonly locked: boolean;
  readonly submitError: string;
  readonly reviewExtra: ReactNode;
  readonly fileQuestion: ((question: Question) => FileQuestionContent | undefined) | undefined;
  readonly headingRef: RefObject<HTMLHeadingElement | null>;
  readonly desktop: boolean;
  /** Opens a question (its step) from review; the respondent row opens `respondentStep`. */
  readonly onEdit: (step: number) => void;
  readonly respondentStep: number;
}

export function ReviewStep({
  form,
  idBase,
  businessName,
  values,
  respondent,
  still,
  locked,
  submitError,
  reviewExtra,
  fileQuestion,
  headingRef,
  desktop,
  onEdit,
  respondentStep,
}: ReviewStepProps) {
  const editLabel = locked ? 'Checking request' : 'Edit';
  return (
    <>
      <StepHeading headingRef={headingRef} desktop={desktop}>
        Check your answers.
      </StepHeading>
      <ul style={{ ...tags, flexDirection: 'column', flexWrap: 'nowrap', gap: 8 }}>
        {form.questions.map((question, index) => {
          const field = contextFieldOf(form, question.id);
          const labelId = `${idBase}-review-${String(index)}`;
          const shown = answerTextOf(form, question, values, fileQuestion);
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
                    onEdit(index + 1);
                  }}
                >
                  {editLabel}
                </button>
              )}
            </li>
          );
        })}
        {respondent !== undefined && (
          <li style={reviewRow}>
            <span style={{ display: 'flex', flexDirection: 'column', gap: 2, minWidth: 0 }}>
              <span id={`${idBase}-review-respondent`} style={{ fontWeight: 700 }}>
                Reach you at
              </span>
              {[respondent.name, respondent.email, respondent.phone]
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
              aria-describedby={`${idBase}-review-respondent`}
              onClick={() => {
                onEdit(respondentStep);
              }}
            >
              {editLabel}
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
