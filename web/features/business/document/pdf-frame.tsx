// A PDF original shown in the locked-down reader page inside a frame. The application fetches
// the bytes with the client's session and hands them to the frame as one transferred buffer;
// the reader never holds the session and can load nothing from outside. The frame is sandboxed
// without its own origin, so script in a hostile PDF's reader cannot reach this page, its
// storage or the desktop bridge. The reader is shown only while this window is in front, so a
// PDF is never drawn behind the user's back.

import { useEffect, useRef, useState } from 'react';
import { isRecord } from '../../../core/api';
import { theme } from '../../../core/shell';

export const PDF_READER_PATH = '/pdf-reader/index.html';
/**
 * The reader frame may run its own script and nothing more: without `allow-same-origin` its
 * origin is opaque, so it shares nothing with the application's page.
 */
export const PDF_READER_SANDBOX = 'allow-scripts';
/** How long the reader may take from receiving the bytes to showing the first page. */
export const PDF_READY_MS = 30_000;
export const PDF_MAX_BYTES = 104_857_600;

export const PDF_BEHIND = 'Bring Kilu Rezurod to the front to read this PDF.';
export const PDF_READER_START_FAILED =
  'The PDF reader could not start in this window. Try again, or download the original.';
export const PDF_OPEN_FAILED =
  'This PDF could not be opened here. Try again, or download the original.';
export const PDF_TOO_SLOW = 'This PDF took too long to open. Try again, or download the original.';
export const PDF_FETCH_FAILED =
  'The original could not be opened. Refresh the document and try again.';

export type PdfHostState =
  | { readonly phase: 'opening' }
  | { readonly phase: 'ready' }
  | { readonly phase: 'failed'; readonly message: string };

export interface PdfAttemptSeams {
  readonly name: string;
  readonly fetchBytes: (signal: AbortSignal) => Promise<Uint8Array>;
  /** Posts the message to the reader, transferring the buffers. */
  readonly post: (message: unknown, transfer: Transferable[]) => void;
  readonly nonce: string;
  readonly onState: (state: PdfHostState) => void;
}

export interface PdfAttempt {
  /** Whether the reader has still to answer: no page shown yet, and no failure. */
  readonly inProgress: boolean;
  /** A message from the reader window. */
  receive(data: unknown): void;
  /** Stops the attempt: its fetch, its timer, and whatever answers arrive later. */
  cancel(): void;
}

/**
 * One attempt to show a PDF in a freshly loaded reader: fetch, post, then wait for the reader's
 * answer carrying this attempt's nonce. The time limit starts once the bytes are posted, so a
 * slow download is bounded by the fetch's own limit, not mistaken for a reader that hangs.
 */
export function startPdfAttempt(seams: PdfAttemptSeams): PdfAttempt {
  const controller = new AbortController();
  let timer: ReturnType<typeof setTimeout> | undefined;
  let settled = false;
  const settle = (state: PdfHostState): void => {
    if (settled) return;
    settled = true;
    clearTimeout(timer);
    seams.onState(state);
  };
  seams.onState({ phase: 'opening' });

  void (async () => {
    let bytes: Uint8Array;
    try {
      bytes = await seams.fetchBytes(controller.signal);
    } catch {
      if (!controller.signal.aborted) settle({ phase: 'failed', message: PDF_FETCH_FAILED });
      return;
    }
    if (controller.signal.aborted) return;
    if (bytes.byteLength < 1 || bytes.byteLength > PDF_MAX_BYTES) {
      settle({ phase: 'failed', message: PDF_FETCH_FAILED });
      return;
    }
    // The reader gets a buffer of exactly the file, moved rather than copied where it can be.
    const buffer =
      bytes.byteOffset === 0 && bytes.byteLength === bytes.buffer.byteLength
        ? bytes.buffer
        : bytes.slice().buffer;
    timer = setTimeout(() => {
      settle({ phase: 'failed', message: PDF_TOO_SLOW });
    }, PDF_READY_MS);
    try {
      seams.post(
        { type: 'kilu-private-pdf', nonce: seams.nonce, name: seams.name, bytes: buffer },
        [buffer as ArrayBuffer],
      );
    } catch {
      settle({ phase: 'failed', message: PDF_READER_START_FAILED });
    }
  })();

  return {
    get inProgress() {
      return !settled && !controller.signal.aborted;
    },
    receive(data) {
      if (settled || controller.signal.aborted) return;
      if (!isRecord(data) || data.nonce !== seams.nonce) return;
      if (data.type === 'kilu-pdf-ready') settle({ phase: 'ready' });
      else if (data.type === 'kilu-pdf-error')
        settle({
          phase: 'failed',
          message: data.phase === 'reader-start' ? PDF_READER_START_FAILED : PDF_OPEN_FAILED,
        });
    },
    cancel() {
      settled = true;
      clearTimeout(timer);
      controller.abort();
    },
  };
}

const inFront = (): boolean =>
  document.visibilityState === 'visible' &&
  (typeof document.hasFocus !== 'function' || document.hasFocus());

/**
 * Whether this window is shown and has the focus. Focus moving into a frame of this page blurs
 * the window but leaves the document focused, so a blur is checked again once it has settled.
 */
export function useInFront(): boolean {
  const [front, setFront] = useState(inFront);
  useEffect(() => {
    let check: ReturnType<typeof setTimeout> | undefined;
    const update = (): void => {
      setFront(inFront());
    };
    const later = (): void => {
      clearTimeout(check);
      check = setTimeout(update, 0);
    };
    window.addEventListener('focus', update);
    window.addEventListener('blur', later);
    document.addEventListener('visibilitychange', update);
    return () => {
      clearTimeout(check);
      window.removeEventListener('focus', update);
      window.removeEventListener('blur', later);
      document.removeEventListener('visibilitychange', update);
    };
  }, []);
  return front;
}

export interface PdfFrameProps {
  readonly name: string;
  readonly fetchBytes: (signal: AbortSignal) => Promise<Uint8Array>;
}

/**
 * The reader frame, covered by a note while the window is behind, with "Try PDF again" after a
 * failure. The frame stays in place while it is covered, so the reader keeps its page and the
 * screen its scroll position; a transfer still in progress is stopped, and a hidden window
 * retires the reader itself, so either starts a fresh attempt once the window is in front again.
 */
export function PdfFrame({ name, fetchBytes }: PdfFrameProps) {
  const front = useInFront();
  const [round, setRound] = useState(0);
  const [state, setState] = useState<PdfHostState>({ phase: 'opening' });
  const frame = useRef<HTMLIFrameElement>(null);
  const attempt = useRef<PdfAttempt | undefined>(undefined);
  const shown = useRef<PdfHostState['phase']>(state.phase);
  const restart = useRef(false);

  useEffect(() => {
    shown.current = state.phase;
  }, [state.phase]);

  // Only the reader window of this page may answer, and it speaks from its opaque origin.
  useEffect(() => {
    const listen = (event: MessageEvent): void => {
      const reader = frame.current?.contentWindow;
      if (reader === null || reader === undefined || event.source !== reader) return;
      if (event.origin !== 'null') return;
      attempt.current?.receive(event.data);
    };
    window.addEventListener('message', listen);
    return () => {
      window.removeEventListener('message', listen);
    };
  }, []);

  // A new round, or leaving the screen, ends the attempt in progress.
  useEffect(
    () => () => {
      attempt.current?.cancel();
      attempt.current = undefined;
    },
    [round],
  );

  useEffect(() => {
    if (front) {
      if (!restart.current) return;
      restart.current = false;
      setState({ phase: 'opening' });
      setRound((value) => value + 1);
      return;
    }
    const inProgress = attempt.current?.inProgress === true;
    const retired = document.visibilityState === 'hidden' && shown.current === 'ready';
    if (inProgress || retired) {
      attempt.current?.cancel();
      attempt.current = undefined;
      restart.current = true;
    }
  }, [front]);

  // The round whose frame has loaded the reader page; each round's frame loads it once.
  const loadedRound = useRef(-1);
  const loaded = (): void => {
    attempt.current?.cancel();
    attempt.current = undefined;
    const reader = frame.current?.contentWindow;
    // A second load in the same frame is the frame navigating on its own, to a page that is no
    // longer the reader: it gets nothing.
    const again = loadedRound.current === round;
    loadedRound.current = round;
    if (reader === null || reader === undefined || again) {
      setState({ phase: 'failed', message: PDF_READER_START_FAILED });
      return;
    }
    attempt.current = startPdfAttempt({
      name,
      nonce: crypto.randomUUID(),
      fetchBytes,
      // An opaque origin can only be addressed as "*": the message goes to this frame's window,
      // which has just loaded the reader page for the first time.
      post: (message, transfer) => {
        reader.postMessage(message, { targetOrigin: '*', transfer });
      },
      onState: setState,
    });
  };

  return (
    <div style={{ display: 'flex', flexDirection: 'column', gap: 8 }}>
      <div style={{ position: 'relative' }}>
        <iframe
          key={round}
          ref={frame}
          src={PDF_READER_PATH}
          title={`PDF: ${name}`}
          sandbox={PDF_READER_SANDBOX}
          referrerPolicy="no-referrer"
          onLoad={loaded}
          style={{
            display: 'block',
            width: '100%',
            height: 640,
            border: `1px solid ${theme.line}`,
            borderRadius: 12,
            background: theme.page,
            visibility: front ? 'visible' : 'hidden',
          }}
        />
        {!front && (
          <p
            style={{
              position: 'absolute',
              inset: 0,
              margin: 0,
              padding: 24,
              display: 'grid',
              placeItems: 'center',
              textAlign: 'center',
              color: theme.muted,
            }}
          >
            {PDF_BEHIND}
          </p>
        )}
      </div>
      {state.phase === 'failed' && (
        <div role="alert" style={{ display: 'flex', flexDirection: 'column', gap: 8 }}>
          <p className="kl-error">{state.message}</p>
          <div>
            <button
              type="button"
              onClick={() => {
                setState({ phase: 'opening' });
                setRound((value) => value + 1);
              }}
            >
              Try PDF again
            </button>
          </div>
        </div>
      )}
    </div>
  );
}
