// One question of the form flow: a business-filled answer, a file question's attachment
// control, a choice, or a text field of the question's kind.

import type { RefObject } from 'react';
import type { BusinessSkin } from '../business';
import { ChoiceOptions } from './choice-options';
import { StepHeading, TextField, muted, shownAnswer, type FileQuestionContent } from './flow-parts';
import { FILLED_BY_BUSINESS, NO_FILE_CONTROL } from './flow-texts';
import {
  EXAMPLE_EMAIL,
  answerHint,
  contextFieldOf,
  isRequired,
  optionsOf,
  type Form,
  type Question,
} from './model';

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

interface QuestionStepProps {
  readonly form: Form;
  readonly question: Question;
  /** The id of the answer's control; the heading is `<fieldId>-label`. */
  readonly fieldId: string;
  readonly headingRef: RefObject<HTMLHeadingElement | null>;
  readonly desktop: boolean;
  readonly value: string;
  readonly error: string;
  readonly skin: BusinessSkin;
  readonly file: FileQuestionContent | undefined;
  readonly onChange: (value: string) => void;
}

export function QuestionStep({
  form,
  question,
  fieldId,
  headingRef,
  desktop,
  value,
  error,
  skin,
  file,
  onChange,
}: QuestionStepProps) {
  const field = contextFieldOf(form, question.id);
  const errorId = `${fieldId}-error`;
  const headingId = `${fieldId}-label`;
  const heading = (
    <StepHeading headingRef={headingRef} desktop={desktop} id={headingId}>
      {question.label}
    </StepHeading>
  );

  if (field?.readonly === true) {
    const shown = shownAnswer(question, value, field, undefined);
    return (
      <>
        {heading}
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
        {heading}
        {file?.control ?? <p style={muted}>{NO_FILE_CONTROL}</p>}
      </>
    );
  }
  if (question.kind === 'choice') {
    return (
      <>
        {heading}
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
      {heading}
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
