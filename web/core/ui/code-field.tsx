// The one-time code field of the e-mail sign-in, the e-mail proof of a social
// sign-in and the step-up confirmation of weighty decisions. Codes are exactly
// six digits; spaces that come with a pasted code are dropped as the user types.

import { useId, type Ref } from 'react';

export const CODE_HINT = 'The code is 6 digits. Check it and try again.';

/** The code without the spaces a paste or a message may have put in it. */
export function normalizeCode(value: string): string {
  return value.replace(/\s+/g, '');
}

export function isCompleteCode(value: string): boolean {
  return /^[0-9]{6}$/.test(value);
}

/** True while the value may still become a code (0 to 6 digits). */
export function isCodeSoFar(value: string): boolean {
  return /^[0-9]{0,6}$/.test(value);
}

export interface CodeFieldProps {
  readonly value: string;
  readonly onChange: (value: string) => void;
  /** A problem reported about the code, tied to the field. */
  readonly problem?: string;
  readonly inputRef?: Ref<HTMLInputElement>;
}

export function CodeField({ value, onChange, problem = '', inputRef }: CodeFieldProps) {
  const id = useId();
  const malformed = !isCodeSoFar(value);
  const described = [malformed ? `${id}-hint` : '', problem === '' ? '' : `${id}-problem`]
    .filter((part) => part !== '')
    .join(' ');
  return (
    <div className="kl-field">
      <label htmlFor={id}>Code</label>
      <input
        id={id}
        ref={inputRef}
        inputMode="numeric"
        autoComplete="one-time-code"
        spellCheck={false}
        value={value}
        aria-invalid={malformed || problem !== ''}
        aria-describedby={described === '' ? undefined : described}
        onChange={(event) => {
          onChange(normalizeCode(event.target.value));
        }}
      />
      {malformed && (
        <p id={`${id}-hint`} className="kl-error">
          {CODE_HINT}
        </p>
      )}
      {problem !== '' && (
        <p id={`${id}-problem`} role="alert" className="kl-error">
          {problem}
        </p>
      )}
    </div>
  );
}
