// The file ask: the client picks originals, each goes through a verified,
// resumable upload, and the answer names the uploads only once every one of
// them is usable. Nothing is submitted before that, and a failed send keeps
// the files picked and the attempts saved so that sending again resumes.

import {
  useCallback,
  useEffect,
  useId,
  useLayoutEffect,
  useMemo,
  useRef,
  useState,
  type ChangeEvent,
  type CSSProperties,
} from 'react';
import {
  ApiError,
  plainErrorSentence,
  productErrorMessage,
  refusalMessage,
} from '../../../core/api';
import { blockDesktopRestart } from '../../../core/desktop';
import { useUploadDraft, type OpenDrafts } from '../../../core/drafts';
import { useOffline, useResource } from '../../../core/live';
import { useCommand } from '../../../core/outbox';
import { useSession } from '../../../core/session';
import { theme } from '../../../core/shell';
import { Notice } from '../../../core/ui';
import {
  UPLOAD_RECOVERY_NOTICE,
  UploadFailure,
  pickFile,
  preparePickedFiles,
  restoreUploadAttempts,
  unavailableReason,
  uploadClientOriginals,
  uploadCountError,
  uploadCountWords,
  uploadRecovery,
  type PickedFile,
  type UploadAttempts,
} from '../../../core/uploads';
import { documentTypeLabel, formatBytes, plural } from '../../../core/vocabulary';
import {
  ASK_CHANGED_CODES,
  ASK_COMMAND_PREFIX,
  askChangedMessage,
  askSubject,
  type AskKindProps,
  type AskKindView,
} from './kind';

export const UPLOAD_RESTART_BLOCKER =
  'Finish uploading or remove your selected files before updating.';
export const UPLOAD_SEND_FAILED = 'Kilu could not send these originals. Try again.';
const CHECKING_CAPABILITY = 'Checking secure upload availability…';
const CAPABILITY_OK = 'Uploads available';
const CHECKING_RECOVERY = 'Checking saved upload recovery…';
const OFFLINE_REASON = "You're offline. This needs a connection to reach the business.";

/** The seams a test replaces: the drafts journal and the wait between status checks. */
export interface UploadAskSeams {
  readonly openDrafts?: OpenDrafts;
  readonly sleep?: (ms: number) => Promise<void>;
}

/** The message of a failed send: this app's own words as they stand, the service's filtered. */
function failureMessage(error: unknown): string {
  if (error instanceof UploadFailure) return error.message;
  if (error instanceof ApiError) return productErrorMessage(error.message, UPLOAD_SEND_FAILED);
  return plainErrorSentence(error) ?? UPLOAD_SEND_FAILED;
}

const cardStyle: CSSProperties = {
  display: 'flex',
  flexDirection: 'column',
  gap: 14,
  padding: 20,
  borderRadius: 16,
  background: theme.surface,
  border: `1px solid ${theme.line}`,
  minWidth: 0,
};

const listStyle: CSSProperties = {
  listStyle: 'none',
  margin: 0,
  padding: 0,
  display: 'flex',
  flexDirection: 'column',
  gap: 8,
};

const rowStyle: CSSProperties = {
  display: 'flex',
  alignItems: 'center',
  gap: 12,
  padding: '12px 14px',
  borderRadius: 12,
  background: theme.raised,
  minWidth: 0,
};

const fileIconStyle: CSSProperties = {
  flex: 'none',
  width: 36,
  height: 36,
  borderRadius: 10,
  display: 'grid',
  placeItems: 'center',
  background: theme.page,
  color: theme.accent,
  fontSize: 11,
  fontWeight: 800,
  letterSpacing: 0.4,
};

// Out of sight but in the document: the styled button opens it, and automation fills it directly.
const hiddenInputStyle: CSSProperties = {
  position: 'absolute',
  width: 1,
  height: 1,
  margin: -1,
  padding: 0,
  border: 0,
  overflow: 'hidden',
  clipPath: 'inset(50%)',
  whiteSpace: 'nowrap',
  opacity: 0,
};

const mutedStyle: CSSProperties = { margin: 0, color: theme.muted, fontSize: 14 };

/** The file ask's part of the ask screen and its send action. */
export function useUploadAsk(props: AskKindProps, seams: UploadAskSeams = {}): AskKindView {
  const { ask, tenantId, connection, home, draftsOrigin, open } = props;
  const session = useSession();
  const token = session.session?.token ?? '';
  const api = session.api;
  const offline = useOffline();
  const headingId = useId();
  const chooserId = useId();
  const inputRef = useRef<HTMLInputElement>(null);
  const chooserRef = useRef<HTMLButtonElement>(null);
  // Set when a removed file's button goes away: focus moves to the chooser once it is drawn.
  const focusChooser = useRef(false);

  const capability = useResource(
    token === '' ? null : `media-capabilities:${token}`,
    () => api.mediaCapabilities(),
    { poll: false, share: true },
  );
  const media = capability.data;
  const available = media?.enabled === true;

  const [picked, setPicked] = useState<readonly PickedFile[]>([]);
  const [sending, setSending] = useState(false);
  const [progress, setProgress] = useState('');
  const [error, setError] = useState('');

  // The attempts of this session, business and ask; a new map when any of them changes.
  const scopeKey = JSON.stringify([token, tenantId, ask.assignmentId]);
  // eslint-disable-next-line react-hooks/exhaustive-deps -- the scope is what makes a new map
  const attempts = useMemo<UploadAttempts>(() => new Map(), [scopeKey]);

  const descriptor = uploadRecovery({
    home,
    connection,
    origin: draftsOrigin,
    assignmentId: ask.assignmentId,
    version: ask.version,
    token,
    completed: !open,
  });
  const draft = useUploadDraft(descriptor, seams.openDrafts);
  const checkingRecovery =
    open && (home === undefined || (descriptor !== undefined && draft.loading));
  const restored = draft.restored;
  useEffect(() => {
    if (restored !== undefined) restoreUploadAttempts(attempts, restored);
  }, [restored, attempts]);

  const command = useCommand(ASK_COMMAND_PREFIX, {
    intentContext: askSubject(tenantId, ask.assignmentId),
  });

  // What a send that is under way checks it still belongs to.
  const latest = useRef({ scopeKey, mounted: true });
  useLayoutEffect(() => {
    latest.current.scopeKey = scopeKey;
  });
  useEffect(() => {
    const state = latest.current;
    state.mounted = true;
    return () => {
      state.mounted = false;
    };
  }, []);

  // Picked files go when the ask closes, but never under a send.
  if (!open && !sending && picked.length > 0) setPicked([]);

  // Every file that leaves the list is let go of; closing the screen lets go of the rest.
  const held = useRef<readonly PickedFile[]>([]);
  useEffect(() => {
    for (const file of held.current) if (!picked.includes(file)) file.release();
    held.current = picked;
    if (focusChooser.current) {
      focusChooser.current = false;
      chooserRef.current?.focus();
    }
  }, [picked]);
  useEffect(
    () => () => {
      for (const file of held.current) file.release();
    },
    [],
  );

  const blocking = (open && picked.length > 0) || sending;
  useEffect(() => {
    if (!blocking) return undefined;
    return blockDesktopRestart(UPLOAD_RESTART_BLOCKER);
  }, [blocking]);

  const max = ask.uploadMax;
  const atMax = Number.isSafeInteger(max) && max > 0 && picked.length >= max;

  const onChosen = (event: ChangeEvent<HTMLInputElement>) => {
    const input = event.currentTarget;
    const selection = Array.from(input.files ?? [], (file) => pickFile(file));
    // The chooser starts empty next time, and a chosen path never reads as an open edit.
    input.value = '';
    if (selection.length === 0) return;
    const prepared = preparePickedFiles({
      open,
      max,
      capability: media,
      picked,
      selection,
    });
    setError(prepared.message);
    if (prepared.message === '') {
      setProgress('');
      setPicked(prepared.picked);
    }
  };

  const remove = (file: PickedFile) => {
    focusChooser.current = true;
    setPicked((files) => files.filter((other) => other.selectionId !== file.selectionId));
    setError('');
  };

  const { onAnswered, onChanged } = props;
  const send = useCallback(async () => {
    const countError = uploadCountError(picked.length, ask.uploadMin, ask.uploadMax);
    if (countError !== '') {
      setError(countError);
      return;
    }
    if (media?.enabled !== true) {
      setError(unavailableReason(media));
      return;
    }
    // The send works from what is shown now, whatever changes while it runs.
    const files = picked;
    const started = scopeKey;
    const { version, assignmentId, workId } = ask;
    const stillCurrent = () => latest.current.mounted && latest.current.scopeKey === started;
    const { checkpoint: save } = draft;
    const checkpoint = descriptor === undefined ? () => Promise.resolve() : save;
    setError('');
    setProgress('');
    setSending(true);
    try {
      const outcome = await uploadClientOriginals({
        api,
        tenantId,
        assignmentId,
        version,
        workId,
        files,
        attempts,
        checkpoint,
        stillCurrent,
        progress: (line) => {
          if (stillCurrent()) setProgress(line);
        },
        ...(seams.sleep === undefined ? {} : { sleep: seams.sleep }),
      });
      if (!stillCurrent()) return;
      if (!outcome.uploaded) {
        setProgress(outcome.message);
        return;
      }
      const reply = await command.run({
        type: 'client.assignment.submit',
        tenantId,
        assignmentId,
        expectedVersion: version,
        uploadIds: [...outcome.uploadIds],
      });
      if (!stillCurrent()) return;
      if (reply.ok) {
        setPicked((current) => current.filter((file) => !files.includes(file)));
        setProgress('');
        await onAnswered(reply);
        return;
      }
      setProgress('');
      if (ASK_CHANGED_CODES.includes(reply.code)) {
        setError(askChangedMessage(refusalMessage(reply.code, reply.message)));
        onChanged(reply);
        return;
      }
      setError(productErrorMessage(reply.message, UPLOAD_SEND_FAILED));
    } catch (failure) {
      if (!stillCurrent()) return;
      setProgress('');
      // A refusal of the session also ends it, so the app asks for a new sign-in.
      if (failure instanceof ApiError && failure.kind === 'unauthorized')
        session.reportSessionEnded();
      setError(failureMessage(failure));
    } finally {
      if (latest.current.mounted) setSending(false);
    }
  }, [
    picked,
    ask,
    media,
    scopeKey,
    descriptor,
    draft,
    api,
    tenantId,
    attempts,
    seams.sleep,
    command,
    onAnswered,
    onChanged,
    session,
  ]);

  if (!open) {
    return { body: error === '' ? null : <Notice tone="error">{error}</Notice> };
  }

  const capabilityLine =
    capability.loading && media === undefined
      ? CHECKING_CAPABILITY
      : available
        ? CAPABILITY_OK
        : unavailableReason(media);
  const chooseDisabled = sending || atMax || !available;
  const sendReason = checkingRecovery ? CHECKING_RECOVERY : offline ? OFFLINE_REASON : '';
  const sendDisabled = sending || offline || !available || checkingRecovery;
  const sendLabel = picked.length === 0 ? 'Send files' : `Send ${plural(picked.length, 'file')}`;
  const showRecovered = restored !== undefined && restored.length > 0;

  const body = (
    <section aria-labelledby={headingId} style={cardStyle} className="kl-upload-ask">
      <div style={{ display: 'flex', flexDirection: 'column', gap: 4 }}>
        <h2 id={headingId} style={{ margin: 0, fontSize: 18 }}>
          {uploadCountWords(ask.uploadMin, max)}
        </h2>
        <p style={mutedStyle}>{`${String(picked.length)} of ${String(max)} added`}</p>
      </div>
      {draft.message !== '' ? (
        <div style={{ display: 'flex', flexWrap: 'wrap', alignItems: 'center', gap: 12 }}>
          <Notice tone="error">{draft.message}</Notice>
          <button type="button" onClick={draft.recheck}>
            Recheck upload recovery
          </button>
        </div>
      ) : (
        showRecovered && <Notice>{UPLOAD_RECOVERY_NOTICE}</Notice>
      )}
      <Notice tone={available ? 'ok' : 'neutral'}>{capabilityLine}</Notice>
      {picked.length > 0 && (
        <ul aria-label="Selected files" style={listStyle}>
          {picked.map((file) => (
            <li key={file.selectionId} style={rowStyle}>
              <span aria-hidden="true" style={fileIconStyle}>
                {documentTypeLabel(file.mime, file.name)}
              </span>
              <span style={{ display: 'flex', flexDirection: 'column', flex: 1, minWidth: 0 }}>
                <span style={{ fontWeight: 600, overflowWrap: 'anywhere' }}>{file.name}</span>
                <span style={{ color: theme.muted, fontSize: 13 }}>
                  {formatBytes(file.size) === '' ? 'Ready to upload' : formatBytes(file.size)}
                </span>
              </span>
              <button
                type="button"
                aria-label={`Remove ${file.name}`}
                disabled={sending}
                onClick={() => {
                  remove(file);
                }}
                style={{ flex: 'none', padding: '6px 14px' }}
              >
                Remove
              </button>
            </li>
          ))}
        </ul>
      )}
      <div style={{ display: 'flex', flexWrap: 'wrap', alignItems: 'center', gap: 12 }}>
        <button
          type="button"
          id={chooserId}
          ref={chooserRef}
          disabled={chooseDisabled}
          onClick={() => inputRef.current?.click()}
        >
          {picked.length === 0 ? 'Choose files' : 'Choose more files'}
        </button>
        <input
          ref={inputRef}
          type="file"
          multiple
          data-testid="upload-input"
          aria-hidden="true"
          tabIndex={-1}
          disabled={chooseDisabled}
          accept={media === undefined ? undefined : media.mimes.join(',')}
          onChange={onChosen}
          style={hiddenInputStyle}
        />
        {atMax && !sending && (
          <p
            style={mutedStyle}
          >{`${String(max)} is the most this ask takes. Remove one to swap it.`}</p>
        )}
      </div>
      {error !== '' ? (
        <Notice tone="error">{error}</Notice>
      ) : (
        progress !== '' && <Notice tone="ok">{progress}</Notice>
      )}
    </section>
  );

  const action = (
    <div style={{ display: 'flex', flexWrap: 'wrap', alignItems: 'center', gap: 12 }}>
      {/* While the files upload the button stays focusable, only marked as not pressable: the
          focus it was pressed with stays on it, and a compact screen whose other controls are
          all disabled keeps something to scroll it by keyboard. */}
      <button
        type="button"
        className="kl-button"
        disabled={sendDisabled && !sending}
        aria-disabled={sending || undefined}
        aria-busy={sending}
        onClick={() => {
          if (!sending) void send();
        }}
      >
        {sendLabel}
      </button>
      {sendReason !== '' && <p style={mutedStyle}>{sendReason}</p>}
    </div>
  );

  return { body, action };
}
