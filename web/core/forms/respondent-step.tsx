// The respondent step of a public form: who is sending and how the business can reply.

import type { RefObject } from 'react';
import { StepHeading, TextField } from './flow-parts';
import { EXAMPLE_EMAIL, type Respondent, type RespondentErrors } from './model';

/** The id of one respondent field, for focus and labels. */
export const respondentFieldId = (idBase: string, field: keyof Respondent): string =>
  `${idBase}-respondent-${field}`;

interface RespondentStepProps {
  readonly idBase: string;
  readonly businessName: string;
  readonly respondent: Respondent;
  readonly errors: RespondentErrors;
  readonly headingRef: RefObject<HTMLHeadingElement | null>;
  readonly desktop: boolean;
  readonly onChange: (field: keyof Respondent, value: string) => void;
}

export function RespondentStep({
  idBase,
  businessName,
  respondent,
  errors,
  headingRef,
  desktop,
  onChange,
}: RespondentStepProps) {
  return (
    <>
      <StepHeading headingRef={headingRef} desktop={desktop}>
        {`How can ${businessName} reach you?`}
      </StepHeading>
      <TextField
        id={respondentFieldId(idBase, 'name')}
        label="Your name"
        value={respondent.name}
        autoComplete="name"
        {...(errors.name === undefined ? {} : { error: errors.name })}
        onChange={(value) => {
          onChange('name', value);
        }}
      />
      <TextField
        id={respondentFieldId(idBase, 'email')}
        label="Email"
        hint="An email or a phone number is needed"
        type="email"
        inputMode="email"
        autoComplete="email"
        placeholder={EXAMPLE_EMAIL}
        value={respondent.email}
        {...(errors.email === undefined ? {} : { error: errors.email })}
        onChange={(value) => {
          onChange('email', value);
        }}
      />
      <TextField
        id={respondentFieldId(idBase, 'phone')}
        label="Phone (optional if you gave an email)"
        type="tel"
        inputMode="tel"
        autoComplete="tel"
        value={respondent.phone}
        {...(errors.phone === undefined ? {} : { error: errors.phone })}
        onChange={(value) => {
          onChange('phone', value);
        }}
      />
    </>
  );
}
