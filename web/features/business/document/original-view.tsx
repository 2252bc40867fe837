// The original file of a shared document: previewed here when it is an image, a video or a
// PDF, and saved as the user's own copy with "Download original".

import { useEffect, useId, useRef, useState } from 'react';
import {
  ApiError,
  describeError,
  isOriginalPath,
  plainErrorSentence,
  type ClientApi,
} from '../../../core/api';
import { DesktopBridgeError, isClientDesktop, savedDespiteFailure } from '../../../core/desktop';
import { handOverFile, isNoLongerCurrent } from '../../../core/export';
import { theme } from '../../../core/shell';
import { Loading, Notice } from '../../../core/ui';
import { originalKind } from './document-model';
import { PdfFrame } from './pdf-frame';

export const ORIGINAL_FETCH_FAILED =
  'The original is no longer available, or the file service could not be reached. Refresh the document and try again.';
export const ORIGINAL_DRAW_FAILED =
  'This original could not be opened. Refresh the document and try again.';
export const VIDEO_FAILED = 'This video could not be opened. Refresh the document and try again.';
export const SAVE_TO_OPEN = 'Save to open in a document viewer.';
export const SAVE_FAILED = 'The original could not be saved. Check your connection and try again.';
export const SAVING_MAKES_A_COPY = 'Saving creates your own copy.';
export const SAVING = 'Saving your copy…';
/** What "Download original" says once it is done: the desktop save placed the file. */
export const savedLine = (name: string): string => `Your copy of ${name} is saved.`;
/** A browser takes the file from here; its own downloads show the rest. */
export const downloadStartedLine = (name: string): string => `Download started for ${name}.`;

export interface OriginalViewProps {
  readonly api: ClientApi;
  readonly path: string;
  readonly name: string;
  readonly mime: string;
}

export function OriginalView({ api, path, name, mime }: OriginalViewProps) {
  const kind = originalKind(mime);
  const headingId = useId();
  const fetchBytes = (signal: AbortSignal) => api.originalBytes(path, signal);
  return (
    <section
      aria-labelledby={headingId}
      style={{ display: 'flex', flexDirection: 'column', gap: 12 }}
    >
      <h2 id={headingId} style={{ margin: 0, fontSize: 18 }}>
        Original file
      </h2>
      {kind === 'pdf' && <PdfFrame name={name} fetchBytes={fetchBytes} />}
      {(kind === 'image' || kind === 'video') && (
        <MediaPreview kind={kind} api={api} path={path} mime={mime} name={name} />
      )}
      {kind === 'other' && <p style={{ margin: 0, color: theme.muted }}>{SAVE_TO_OPEN}</p>}
      <DownloadOriginal api={api} path={path} name={name} mime={mime} />
    </section>
  );
}

interface MediaPreviewProps {
  readonly kind: 'image' | 'video';
  readonly api: ClientApi;
  readonly path: string;
  readonly mime: string;
  readonly name: string;
}

/** An image or video original; "Try again" starts a fresh fetch. */
function MediaPreview(props: MediaPreviewProps) {
  const [round, setRound] = useState(0);
  return (
    <MediaAttempt
      key={round}
      {...props}
      onRetry={() => {
        setRound((value) => value + 1);
      }}
    />
  );
}

/** One fetch of the original, shown from a local address that lives only while it is shown. */
function MediaAttempt({
  kind,
  api,
  path,
  mime,
  name,
  onRetry,
}: MediaPreviewProps & { readonly onRetry: () => void }) {
  const [url, setUrl] = useState<string | undefined>(undefined);
  const [problem, setProblem] = useState('');

  useEffect(() => {
    const controller = new AbortController();
    let made: string | undefined;
    api.originalBytes(path, controller.signal).then(
      (bytes) => {
        if (controller.signal.aborted) return;
        made = URL.createObjectURL(new Blob([bytes as Uint8Array<ArrayBuffer>], { type: mime }));
        setUrl(made);
      },
      () => {
        if (!controller.signal.aborted) setProblem(ORIGINAL_FETCH_FAILED);
      },
    );
    return () => {
      controller.abort();
      if (made !== undefined) URL.revokeObjectURL(made);
    };
  }, [api, path, mime]);

  if (problem !== '') {
    return (
      <div
        role="alert"
        style={{ display: 'flex', flexDirection: 'column', gap: 8, alignItems: 'flex-start' }}
      >
        <p className="kl-error">{problem}</p>
        <button type="button" onClick={onRetry}>
          Try again
        </button>
      </div>
    );
  }
  if (url === undefined) return <Loading label="Opening the original" />;
  if (kind === 'image') {
    return (
      <img
        src={url}
        alt={name}
        onError={() => {
          setProblem(ORIGINAL_DRAW_FAILED);
        }}
        style={{ height: 320, maxWidth: '100%', objectFit: 'contain', alignSelf: 'flex-start' }}
      />
    );
  }
  return (
    <video
      src={url}
      controls
      loop={false}
      aria-label={name}
      onError={() => {
        setProblem(VIDEO_FAILED);
      }}
      style={{ maxWidth: '100%', maxHeight: 480, borderRadius: 12 }}
    />
  );
}

/**
 * A readable sentence of why a save failed. The desktop save's messages come from the shell and
 * are shown as they stand (one may name the folder); the service's pass the product-message
 * filter.
 */
function saveProblem(error: unknown): string {
  if (error instanceof DesktopBridgeError) return error.message;
  if (error instanceof ApiError) return describeError(error).body;
  return plainErrorSentence(error) ?? SAVE_FAILED;
}

/** Where the last save got to; a failure and a note are kept until the next try. */
type SaveState =
  | { readonly step: 'idle' }
  | { readonly step: 'saving' }
  | { readonly step: 'done'; readonly line: string; readonly note?: string }
  | { readonly step: 'failed'; readonly problem: string };

/** "Download original": one save at a time, then what came of it. */
function DownloadOriginal({ api, path, name, mime }: OriginalViewProps) {
  const [state, setState] = useState<SaveState>({ step: 'idle' });
  const shown = useRef(true);
  useEffect(() => {
    shown.current = true;
    return () => {
      shown.current = false;
    };
  }, []);
  const stillShown = (): boolean => shown.current;
  const valid = isOriginalPath(path);
  const saving = state.step === 'saving';

  const save = async (): Promise<void> => {
    if (saving || !valid) return;
    setState({ step: 'saving' });
    try {
      const bytes = await api.originalBytes(path);
      if (!stillShown()) return;
      const outcome = await handOverFile({ name, bytes, mime }, stillShown);
      if (!stillShown()) return;
      if (outcome === 'dismissed') setState({ step: 'idle' });
      else {
        setState({
          step: 'done',
          line: isClientDesktop() ? savedLine(name) : downloadStartedLine(name),
        });
      }
    } catch (error) {
      // A viewer that went away says nothing about a save it started.
      if (!stillShown() || isNoLongerCurrent(error)) return;
      if (savedDespiteFailure(error)) {
        // The file is in place; what went wrong after placing it is said as the shell says it.
        setState({ step: 'done', line: savedLine(name), note: saveProblem(error) });
      } else {
        setState({ step: 'failed', problem: saveProblem(error) });
      }
    }
  };

  return (
    <div style={{ display: 'flex', flexDirection: 'column', gap: 8, alignItems: 'flex-start' }}>
      {state.step === 'failed' && (
        <div
          role="alert"
          style={{ display: 'flex', flexDirection: 'column', gap: 8, alignItems: 'flex-start' }}
        >
          <p className="kl-error">{state.problem}</p>
          <button type="button" onClick={() => void save()}>
            Try again
          </button>
        </div>
      )}
      <button
        type="button"
        aria-busy={saving}
        disabled={saving || !valid}
        onClick={() => void save()}
      >
        Download original
      </button>
      <p role="status" className="kl-status" style={{ margin: 0, color: theme.muted }}>
        {saving ? SAVING : state.step === 'done' ? state.line : ''}
      </p>
      {state.step === 'done' && state.note !== undefined && (
        <Notice tone="error">{state.note}</Notice>
      )}
      <p style={{ margin: 0, color: theme.muted, fontSize: 13 }}>{SAVING_MAKES_A_COPY}</p>
    </div>
  );
}
