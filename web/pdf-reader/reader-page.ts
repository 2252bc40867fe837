// The protected PDF reader page: it takes one PDF handed over by the application window, opens it
// through a PDF engine and draws one page at a time with a few controls. The page never holds the
// client's session and loads nothing but its own files, so all it can do with a hostile PDF is
// draw it or fail.

import { PAGE_TEXT_TIMEOUT_MS, readPageText, type PageTextItem } from './text';

export const PRIVATE_PDF_MESSAGE = 'kilu-private-pdf';
export const READY_MESSAGE = 'kilu-pdf-ready';
export const ERROR_MESSAGE = 'kilu-pdf-error';

export const MAX_PDF_BYTES = 104_857_600;
export const MAX_PAGES = 10_000;
export const OPEN_TIMEOUT_MS = 15_000;
export const PAGE_TIMEOUT_MS = 30_000;
export const MAX_PAGE_PIXELS = 8_000_000;
export const MIN_ZOOM = 0.5;
export const MAX_ZOOM = 2;
export const ZOOM_STEP = 0.25;

export type FailurePhase = 'reader-start' | 'document-open';

export const messages = {
  opening: 'Opening the protected original…',
  openingPage: 'Opening page…',
  readerStartFailed: 'The PDF reader could not start.',
  openFailed: 'This PDF could not be opened. It may need a password or a separate PDF app.',
  openSlow: 'This PDF took too long to open.',
  pageFailed: 'This page could not be opened. Use Try PDF again or download the original.',
  pageSlow: 'This page took too long to open. Use Try PDF again or download the original.',
  textUnavailable:
    'Text is unavailable for this page. You can still read the PDF or download the original.',
} as const;

/** A page's size at a given scale and rotation, as the engine measures it. */
export interface PageViewport {
  readonly width: number;
  readonly height: number;
}

/** One drawing of a page; `cancel` makes `promise` reject with a cancellation. */
export interface RenderTask {
  readonly promise: Promise<unknown>;
  cancel(): void;
}

export interface ReaderPage {
  /** The page's own rotation in degrees. */
  readonly rotate: number;
  getViewport(options: { scale: number; rotation: number }): PageViewport;
  /** Draws the page into the canvas at the scale and rotation it was measured with. */
  render(canvas: HTMLCanvasElement, options: { scale: number; rotation: number }): RenderTask;
  getTextContent(): Promise<{ items: Iterable<PageTextItem> }>;
}

export interface ReaderDocument {
  readonly numPages: number;
  getPage(pageNumber: number): Promise<ReaderPage>;
}

/**
 * The PDF engine behind the page: its worker and the one document it opens. `start` settles once
 * the worker answered and rejects when it could not start; `onWorkerError` hears of a worker that
 * fails later. `destroy` ends the document and the worker, whatever state they are in.
 */
export interface ReaderEngine {
  start(onWorkerError: () => void): Promise<void>;
  open(bytes: Uint8Array): Promise<ReaderDocument>;
  /** Tells whether a rejected render was a cancellation rather than a failure. */
  isCancellation(error: unknown): boolean;
  destroy(): void;
}

export interface MessageTarget {
  postMessage(message: unknown, targetOrigin: string): void;
}

export interface ReaderPageOptions {
  /** The reader page's own window: its events, width, origin and document. */
  window: Window;
  /** The application window that frames the reader; the only sender it listens to. */
  parent: MessageTarget;
  createEngine: () => ReaderEngine;
}

/** The running reader: it can be retired from outside, and tells whether it has retired. */
export interface ReaderPageHandle {
  retire(): void;
  readonly retired: boolean;
}

interface Elements {
  previous: HTMLButtonElement;
  indicator: HTMLElement;
  next: HTMLButtonElement;
  zoomOut: HTMLButtonElement;
  zoom: HTMLElement;
  zoomIn: HTMLButtonElement;
  rotate: HTMLButtonElement;
  status: HTMLElement;
  canvas: HTMLCanvasElement;
  text: HTMLDetailsElement;
  textBody: HTMLElement;
}

function findElements(doc: Document): Elements {
  const element = (id: string): HTMLElement => {
    const found = doc.getElementById(id);
    if (!found) throw new Error(`The reader page lacks #${id}`);
    return found;
  };
  return {
    previous: element('pdf-previous') as HTMLButtonElement,
    indicator: element('pdf-page'),
    next: element('pdf-next') as HTMLButtonElement,
    zoomOut: element('pdf-zoom-out') as HTMLButtonElement,
    zoom: element('pdf-zoom'),
    zoomIn: element('pdf-zoom-in') as HTMLButtonElement,
    rotate: element('pdf-rotate') as HTMLButtonElement,
    status: element('pdf-status'),
    canvas: element('pdf-canvas') as HTMLCanvasElement,
    text: element('pdf-text') as HTMLDetailsElement,
    textBody: element('pdf-text-body'),
  };
}

function isRecord(value: unknown): value is Record<string, unknown> {
  return typeof value === 'object' && value !== null;
}

/** The accepted hand-over, or null when the message is anything else. */
export function readPrivatePdf(
  data: unknown,
): { nonce: string; name: string; bytes: ArrayBuffer } | null {
  if (!isRecord(data) || data.type !== PRIVATE_PDF_MESSAGE) return null;
  const { nonce, name, bytes } = data;
  if (typeof nonce !== 'string' || nonce === '') return null;
  if (!(bytes instanceof ArrayBuffer) || bytes.byteLength < 1 || bytes.byteLength > MAX_PDF_BYTES)
    return null;
  return { nonce, name: typeof name === 'string' ? name.trim() : '', bytes };
}

/**
 * The scale that fits the page's width to the window (minus a margin, at least 240 px) times the
 * zoom, lowered so that the drawn page has at most MAX_PAGE_PIXELS pixels.
 */
export function pageScale(unscaled: PageViewport, windowWidth: number, zoom: number): number {
  const width = Math.max(240, windowWidth - 36) * zoom;
  let scale = width / unscaled.width;
  const area = unscaled.width * unscaled.height;
  if (area * scale * scale > MAX_PAGE_PIXELS) scale = Math.sqrt(MAX_PAGE_PIXELS / area);
  return scale;
}

class Timeout extends Error {}

/** Starts the reader on its page; it waits for the application's one hand-over. */
export function startReaderPage({
  window: win,
  parent,
  createEngine,
}: ReaderPageOptions): ReaderPageHandle {
  const doc = win.document;
  const ui = findElements(doc);
  // Framed by the application, the reader runs sandboxed with an opaque origin of its own; its
  // address still names the application's origin, the only one it answers and listens to. An
  // address without an origin of its own (a custom scheme) leaves only the sender to check.
  const appOrigin = new URL(win.location.href).origin;
  const targetOrigin = appOrigin === 'null' ? '*' : appOrigin;
  const controls = [ui.previous, ui.next, ui.zoomOut, ui.zoomIn, ui.rotate];

  let accepted = false;
  let retired = false;
  // Read through a function after each wait: the reader may retire while it waits.
  const isRetired = () => retired;
  let nonce = '';
  let engine: ReaderEngine | null = null;
  let pdf: ReaderDocument | null = null;
  let openTimer: ReturnType<typeof setTimeout> | undefined;
  let generation = 0;
  let renderTask: RenderTask | null = null;
  let readySent = false;
  let pageNumber = 1;
  let zoom = 1;
  let userRotation = 0;

  const post = (message: Record<string, unknown>) => {
    parent.postMessage({ ...message, nonce }, targetOrigin);
  };

  const setControls = () => {
    const total = pdf?.numPages ?? 0;
    ui.previous.disabled = pageNumber <= 1;
    ui.next.disabled = pageNumber >= total;
    ui.zoomOut.disabled = zoom <= MIN_ZOOM;
    ui.zoomIn.disabled = zoom >= MAX_ZOOM;
    ui.rotate.disabled = false;
  };

  const hideText = () => {
    ui.text.hidden = true;
    ui.text.open = false;
    ui.textBody.textContent = '';
  };

  function retire() {
    if (retired) return;
    retired = true;
    generation += 1;
    clearTimeout(openTimer);
    win.removeEventListener('message', onMessage);
    renderTask?.cancel();
    renderTask = null;
    engine?.destroy();
    engine = null;
    pdf = null;
    ui.canvas.getContext('2d')?.clearRect(0, 0, ui.canvas.width, ui.canvas.height);
    ui.canvas.width = 0;
    ui.canvas.height = 0;
    ui.canvas.hidden = true;
    ui.canvas.setAttribute('aria-label', 'PDF page');
    hideText();
    for (const control of controls) control.disabled = true;
  }

  function fail(message: string, phase?: FailurePhase) {
    if (retired) return;
    retire();
    ui.status.textContent = message;
    post(phase ? { type: ERROR_MESSAGE, phase } : { type: ERROR_MESSAGE });
  }

  async function open(bytes: Uint8Array) {
    let phase: FailurePhase = 'reader-start';
    openTimer = setTimeout(() => {
      fail(messages.openSlow, phase);
    }, OPEN_TIMEOUT_MS);
    try {
      const started = createEngine();
      engine = started;
      await started.start(() => {
        fail(messages.readerStartFailed, 'reader-start');
      });
      if (isRetired()) return;
      phase = 'document-open';
      const opened = await started.open(bytes);
      if (isRetired()) return;
      const pages = opened.numPages;
      if (!Number.isInteger(pages) || pages < 1 || pages > MAX_PAGES)
        throw new Error(`A document of ${pages} pages`);
      clearTimeout(openTimer);
      pdf = opened;
      void show();
    } catch {
      fail(phase === 'reader-start' ? messages.readerStartFailed : messages.openFailed, phase);
    }
  }

  async function show() {
    const opened = pdf;
    if (retired || !opened) return;
    generation += 1;
    const mine = generation;
    const current = () => !retired && mine === generation;
    renderTask?.cancel();
    renderTask = null;
    ui.status.textContent = messages.openingPage;
    let timer: ReturnType<typeof setTimeout> | undefined;
    const expired = new Promise<never>((_, reject) => {
      timer = setTimeout(() => {
        reject(new Timeout());
      }, PAGE_TIMEOUT_MS);
    });
    try {
      const page = await Promise.race([opened.getPage(pageNumber), expired]);
      if (!current()) return;
      const rotation = (((page.rotate + userRotation) % 360) + 360) % 360;
      const scale = pageScale(page.getViewport({ scale: 1, rotation }), win.innerWidth, zoom);
      const viewport = page.getViewport({ scale, rotation });
      ui.canvas.width = Math.floor(viewport.width);
      ui.canvas.height = Math.floor(viewport.height);
      const task = page.render(ui.canvas, { scale, rotation });
      renderTask = task;
      await Promise.race([task.promise, expired]);
      if (!current()) return;
      renderTask = null;
      const total = opened.numPages;
      ui.canvas.hidden = false;
      ui.canvas.setAttribute('aria-label', `PDF page ${pageNumber} of ${total}`);
      ui.indicator.textContent = `Page ${pageNumber} of ${total}`;
      ui.zoom.textContent = `${Math.round(zoom * 100)}%`;
      ui.status.textContent = '';
      setControls();
      if (!readySent) {
        readySent = true;
        post({ type: READY_MESSAGE });
      }
      hideText();
      const text = await readPageText(() => page.getTextContent(), PAGE_TEXT_TIMEOUT_MS);
      if (!current()) return;
      if (text === null) {
        ui.textBody.textContent = messages.textUnavailable;
        ui.text.hidden = false;
      } else if (text.trim() !== '') {
        ui.textBody.textContent = text;
        ui.text.hidden = false;
      }
    } catch (error) {
      // A render superseded by a newer one, or cancelled by retiring, is no failure.
      if (!current() || (!(error instanceof Timeout) && engine?.isCancellation(error) === true))
        return;
      fail(error instanceof Timeout ? messages.pageSlow : messages.pageFailed);
    } finally {
      clearTimeout(timer);
    }
  }

  function onMessage(event: MessageEvent) {
    if (accepted || retired) return;
    if (event.source !== parent) return;
    if (appOrigin !== 'null' && event.origin !== appOrigin) return;
    const handed = readPrivatePdf(event.data);
    if (!handed) return;
    accepted = true;
    win.removeEventListener('message', onMessage);
    nonce = handed.nonce;
    doc.title = handed.name === '' ? 'Protected PDF' : handed.name;
    void open(new Uint8Array(handed.bytes));
  }

  const change = (apply: () => void) => () => {
    if (retired || !pdf) return;
    apply();
    setControls();
    void show();
  };
  ui.previous.addEventListener(
    'click',
    change(() => {
      pageNumber = Math.max(1, pageNumber - 1);
    }),
  );
  ui.next.addEventListener(
    'click',
    change(() => {
      pageNumber = Math.min(pdf?.numPages ?? 1, pageNumber + 1);
    }),
  );
  ui.zoomOut.addEventListener(
    'click',
    change(() => {
      zoom = Math.max(MIN_ZOOM, zoom - ZOOM_STEP);
    }),
  );
  ui.zoomIn.addEventListener(
    'click',
    change(() => {
      zoom = Math.min(MAX_ZOOM, zoom + ZOOM_STEP);
    }),
  );
  ui.rotate.addEventListener(
    'click',
    change(() => {
      userRotation = (userRotation + 90) % 360;
    }),
  );

  win.addEventListener('message', onMessage);
  win.addEventListener('pagehide', retire);
  doc.addEventListener('visibilitychange', () => {
    if (doc.visibilityState === 'hidden') retire();
  });

  return {
    retire,
    get retired() {
      return retired;
    },
  };
}
