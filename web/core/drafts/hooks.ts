// The hooks the form and ask screens keep their unsent work with. The journal
// itself is fetched on first use; until it answers, a screen works from memory.

import { useCallback, useEffect, useRef, useState } from 'react';
import type { DraftJournal } from './journal';
import { openProtectedDrafts } from './load';
import {
  FORM_DRAFT_UNRESTORABLE_MESSAGE,
  isFormDraft,
  readUploadDraft,
  type DraftDescriptor,
  type FormDraft,
  type UploadDraft,
} from './recovery';

export const FORM_DRAFT_NOT_SAVED_MESSAGE =
  'This draft could not be saved. Keep this screen open until you send it.';
export const FORM_DRAFT_NO_JOURNAL_MESSAGE =
  'This draft could not be saved on this device. Keep this screen open until you send it.';
export const UPLOAD_RECOVERY_LOADING_MESSAGE =
  'Upload recovery is still being checked. Try the same files again shortly.';
export const UPLOAD_NO_JOURNAL_MESSAGE =
  'This upload attempt could not be saved. Keep the files selected and retry device storage.';
export const UPLOAD_ACCESS_CHANGED_MESSAGE =
  'Your sign-in, source or access changed. Reopen this ask before uploading.';
export const UPLOAD_RECOVERY_UNCHECKED_MESSAGE = 'Upload recovery could not be checked.';

/** Opens the journal; tests hand their own. */
export type OpenDrafts = () => Promise<DraftJournal>;

const messageOf = (error: unknown, fallback: string): string =>
  error instanceof Error && error.message !== '' ? error.message : fallback;

/** What decides a draft's fate; a change of any part is a new descriptor. */
const identity = (descriptor: DraftDescriptor | undefined): string =>
  descriptor === undefined
    ? ''
    : JSON.stringify([descriptor.scope, descriptor.allowed, descriptor.completed]);

/** Whether two form drafts hold the same answers at the same step. */
function sameFormDraft(a: FormDraft, b: FormDraft): boolean {
  const keys = Object.keys(a.values);
  return (
    a.at === b.at &&
    a.respondent.name === b.respondent.name &&
    a.respondent.email === b.respondent.email &&
    a.respondent.phone === b.respondent.phone &&
    keys.length === Object.keys(b.values).length &&
    keys.every((key) => Object.hasOwn(b.values, key) && a.values[key] === b.values[key])
  );
}

/**
 * One journal object per screen, made when the screen first needs it. The
 * opener is read once, so a screen that passes a new function on every
 * render still keeps its one journal.
 */
function useJournal(open: OpenDrafts): () => Promise<DraftJournal> {
  const [journal] = useState(() => {
    let opened: Promise<DraftJournal> | undefined;
    return () => {
      opened ??= open().catch((error: unknown) => {
        // A journal that could not be opened may open on a later try (a
        // recheck, another save), so the failure is not kept.
        opened = undefined;
        throw error;
      });
      return opened;
    };
  });
  return journal;
}

export interface FormDraftOptions {
  /** The form's current answers; undefined before the user changed anything. */
  readonly draft: FormDraft | undefined;
  /** Puts a restored draft back on the screen. */
  readonly restore: (draft: FormDraft) => void;
  /** True once the user has started typing; a late restore never overwrites that. */
  readonly touched: boolean;
  readonly open?: OpenDrafts;
}

export interface FormDraftState {
  /** The message to show ('' when none). */
  readonly message: string;
  /** True while the saved draft of the current descriptor is being read. */
  readonly loading: boolean;
  /** Clears the message, reads the saved draft again and saves the current answers again. */
  readonly recheck: () => void;
}

/** Restores and keeps a form's draft. */
export function useFormDraft(
  descriptor: DraftDescriptor | undefined,
  { draft, restore, touched, open = openProtectedDrafts }: FormDraftOptions,
): FormDraftState {
  const journal = useJournal(open);
  const [message, setMessage] = useState('');
  const [attempt, setAttempt] = useState(0);
  const key = identity(descriptor);
  // The descriptor and attempt whose saved draft has been read.
  const [loaded, setLoaded] = useState('');
  const latest = useRef({ descriptor, restore, touched });
  latest.current = { descriptor, restore, touched };
  // The draft just put back, with the descriptor it was read for: the screen hands it back as
  // its own answers, and saving it again would renew a draft the user only opened.
  const restored = useRef<{ key: string; draft: FormDraft } | undefined>(undefined);
  const reading = JSON.stringify([key, attempt]);

  useEffect(() => {
    const current = latest.current.descriptor;
    if (current === undefined) return;
    const run = { live: true };
    const done = () => {
      if (run.live) setLoaded(reading);
    };
    void (async () => {
      let opened: DraftJournal;
      try {
        opened = await journal();
      } catch (error) {
        if (run.live) setMessage(messageOf(error, FORM_DRAFT_NO_JOURNAL_MESSAGE));
        done();
        return;
      }
      try {
        if (!current.allowed || current.completed) {
          await opened.remove(current.scope);
          return;
        }
        const value = await opened.load(current.scope);
        if (!run.live || value === null) return;
        if (!isFormDraft(value)) {
          setMessage(FORM_DRAFT_UNRESTORABLE_MESSAGE);
          return;
        }
        if (!latest.current.touched) {
          restored.current = { key: identity(current), draft: value };
          latest.current.restore(value);
        }
      } catch (error) {
        if (run.live) setMessage(messageOf(error, FORM_DRAFT_UNRESTORABLE_MESSAGE));
      } finally {
        done();
      }
    })();
    return () => {
      run.live = false;
    };
  }, [reading, journal]);

  useEffect(() => {
    const current = latest.current.descriptor;
    if (draft === undefined || current === undefined) return;
    if (!current.allowed || current.completed) return;
    const putBack = restored.current;
    restored.current = undefined;
    if (putBack?.key === key && sameFormDraft(putBack.draft, draft)) return;
    void (async () => {
      let opened: DraftJournal;
      try {
        opened = await journal();
      } catch {
        setMessage(FORM_DRAFT_NO_JOURNAL_MESSAGE);
        return;
      }
      try {
        await opened.save(current.scope, current.authority, draft);
        // The sign-in, source or access changed while the save ran: the draft
        // belongs to what no longer is, so it goes again.
        if (identity(latest.current.descriptor) !== identity(current)) {
          await opened.remove(current.scope);
        }
      } catch (error) {
        setMessage(
          error instanceof Error && error.message.startsWith('This draft is too large')
            ? error.message
            : FORM_DRAFT_NOT_SAVED_MESSAGE,
        );
      }
    })();
  }, [draft, key, attempt, journal]);

  const recheck = useCallback(() => {
    setMessage('');
    setAttempt((count) => count + 1);
  }, []);

  return {
    message,
    loading:
      descriptor !== undefined && descriptor.allowed && !descriptor.completed && loaded !== reading,
    recheck,
  };
}

export interface UploadDraftState {
  /** True until the saved attempts of this ask have been checked. */
  readonly loading: boolean;
  /** The attempts saved earlier, once checked. */
  readonly restored: UploadDraft | undefined;
  /** The message of a failed check ('' when none). */
  readonly message: string;
  /** Saves the attempts just before uploading; fails with the message to show. */
  readonly checkpoint: (attempts: UploadDraft) => Promise<void>;
  /** Clears the message and checks the saved attempts again. */
  readonly recheck: () => void;
}

/** Restores and keeps the upload attempts of an ask. */
export function useUploadDraft(
  descriptor: DraftDescriptor | undefined,
  open: OpenDrafts = openProtectedDrafts,
): UploadDraftState {
  const journal = useJournal(open);
  const [attempt, setAttempt] = useState(0);
  // The descriptor and the check of it: a recheck reads the same descriptor again.
  const key = JSON.stringify([identity(descriptor), attempt]);
  const [state, setState] = useState<{
    key: string;
    loading: boolean;
    restored?: UploadDraft | undefined;
    message: string;
  }>({ key, loading: true, message: '' });
  const latest = useRef(descriptor);
  latest.current = descriptor;

  useEffect(() => {
    const current = latest.current;
    if (current === undefined) return;
    const run = { live: true };
    setState({ key, loading: true, message: '' });
    void (async () => {
      try {
        const opened = await journal();
        if (!current.allowed || current.completed) {
          await opened.remove(current.scope);
          if (run.live) setState({ key, loading: false, message: '' });
          return;
        }
        const value = await opened.load(current.scope);
        const restored = value === null ? undefined : readUploadDraft(value);
        if (run.live) setState({ key, loading: false, restored, message: '' });
      } catch (error) {
        if (run.live) {
          setState({
            key,
            loading: false,
            message: messageOf(error, UPLOAD_RECOVERY_UNCHECKED_MESSAGE),
          });
        }
      }
    })();
    return () => {
      run.live = false;
    };
  }, [key, journal]);

  const recheck = useCallback(() => {
    setAttempt((count) => count + 1);
  }, []);

  const loading = state.key !== key || state.loading;
  const checkpoint = useCallback(
    async (attempts: UploadDraft) => {
      const current = latest.current;
      if (loading) throw new Error(UPLOAD_RECOVERY_LOADING_MESSAGE);
      if (current === undefined || !current.allowed || current.completed) return;
      let opened: DraftJournal;
      try {
        opened = await journal();
      } catch {
        throw new Error(UPLOAD_NO_JOURNAL_MESSAGE);
      }
      await opened.save(current.scope, current.authority, attempts);
      if (identity(latest.current) !== identity(current)) {
        await opened.remove(current.scope);
        throw new Error(UPLOAD_ACCESS_CHANGED_MESSAGE);
      }
    },
    [loading, journal],
  );

  return {
    loading,
    restored: state.key === key ? state.restored : undefined,
    message: state.key === key ? state.message : '',
    checkpoint,
    recheck,
  };
}
