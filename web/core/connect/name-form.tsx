// The client's own name: a field and a save button. Businesses see this name
// when the client asks to connect or sends them something. Used on Home when
// the account has no name yet, and on the profile screens.

import { useEffect, useId, useRef, useState, type SyntheticEvent } from 'react';
import { ApiError, apiGeneration, describeError } from '../api';
import { useSession } from '../session';
import { SESSION_ENDED_NOTICE } from '../session';
import { theme } from '../shell';

export const CLIENT_NAME_MAX = 100;
/** Typing stops here; anything over CLIENT_NAME_MAX is refused with a reason. */
export const NAME_INPUT_MAX = 120;

export const NAME_HINT = 'Businesses see this name when you ask to connect or send them something.';

export interface NameFormProps {
  readonly hint?: string;
  readonly buttonLabel?: string;
  /** The initial text of the field. */
  readonly initialName?: string;
  /** Called after the service confirmed the new name. */
  readonly onSaved?: (name: string) => void;
}

/** Why the name can't be saved as typed, or "" when it can. */
export function nameProblem(text: string): string {
  const name = text.trim();
  if (name === '') return 'Enter your name.';
  if (name.length > CLIENT_NAME_MAX) return 'Keep your name under 101 characters.';
  return '';
}

interface Failure {
  readonly message: string;
  readonly signInAgain: boolean;
}

function failureOf(error: unknown): Failure {
  if (error instanceof ApiError && error.kind === 'unauthorized') {
    if (error.code === 'REVIEW_ACCOUNT_MANAGEMENT_DENIED')
      return { message: "The review account's name can't be changed.", signInAgain: false };
    return {
      message: 'Your session has ended. Sign in again to save your name.',
      signInAgain: true,
    };
  }
  if (error instanceof ApiError && error.code === 'NAME_INVALID') {
    const message = error.message.trim();
    return {
      message: message === '' || /^HTTP [0-9]+$/.test(message) ? 'Enter your name.' : message,
      signInAgain: false,
    };
  }
  const { title, body } = describeError(error);
  return {
    message: `${title}. ${body} Your name was not saved.`.replace(/`/g, ''),
    signInAgain: false,
  };
}

export function NameForm(props: NameFormProps) {
  const { api } = useSession();
  // A different API object is a different account or service: start over.
  return <NameFormBody key={apiGeneration(api)} {...props} />;
}

function NameFormBody({
  hint = NAME_HINT,
  buttonLabel = 'Save name',
  initialName = '',
  onSaved,
}: NameFormProps) {
  const session = useSession();
  const { api } = session;
  const [text, setText] = useState(initialName);
  const [saving, setSaving] = useState(false);
  const [failure, setFailure] = useState<Failure | null>(null);
  const busy = useRef(false);
  const mounted = useRef(true);
  useEffect(() => {
    mounted.current = true;
    return () => {
      mounted.current = false;
    };
  }, []);
  const fieldId = useId();
  const hintId = useId();
  const problemId = useId();
  const failureId = useId();

  const problem = nameProblem(text);
  const tooLong = text.trim().length > CLIENT_NAME_MAX;

  const save = async () => {
    if (busy.current || problem !== '') return;
    const name = text.trim();
    busy.current = true;
    setSaving(true);
    setFailure(null);
    try {
      await api.updateName(name);
      if (mounted.current) onSaved?.(name);
    } catch (error) {
      if (mounted.current) setFailure(failureOf(error));
    } finally {
      busy.current = false;
      if (mounted.current) setSaving(false);
    }
  };

  const onSubmit = (event: SyntheticEvent) => {
    event.preventDefault();
    void save();
  };

  const described = [hintId, tooLong ? problemId : '', failure === null ? '' : failureId]
    .filter((id) => id !== '')
    .join(' ');

  return (
    <form className="kl-name-form" onSubmit={onSubmit} noValidate>
      <div className="kl-field" style={{ display: 'flex', flexDirection: 'column', gap: 6 }}>
        <label htmlFor={fieldId}>Your name</label>
        <input
          id={fieldId}
          name="name"
          autoComplete="name"
          autoCapitalize="words"
          maxLength={NAME_INPUT_MAX}
          value={text}
          aria-invalid={tooLong}
          aria-describedby={described}
          onChange={(event) => {
            setText(event.target.value.slice(0, NAME_INPUT_MAX));
            setFailure(null);
          }}
        />
        <p id={hintId} style={{ margin: 0, color: theme.muted, fontSize: 13 }}>
          {hint}
        </p>
        {tooLong && (
          <p id={problemId} className="kl-error" style={{ margin: 0, color: theme.danger }}>
            {problem}
          </p>
        )}
      </div>
      {failure !== null && (
        <p id={failureId} role="alert" className="kl-error" style={{ color: theme.danger }}>
          {failure.message}
        </p>
      )}
      {failure?.signInAgain === true ? (
        <button
          type="button"
          onClick={() => {
            session.signOut(SESSION_ENDED_NOTICE).catch(() => undefined);
          }}
        >
          Sign in again
        </button>
      ) : (
        <button
          type="submit"
          disabled={problem !== '' || saving}
          aria-busy={saving}
          title={problem === '' ? undefined : problem}
          aria-describedby={problem === '' ? undefined : `${fieldId}-reason`}
        >
          {buttonLabel}
        </button>
      )}
      {problem !== '' && (
        <span id={`${fieldId}-reason`} hidden>
          {problem}
        </span>
      )}
    </form>
  );
}
