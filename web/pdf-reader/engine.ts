// The reader's PDF engine over the PDF library: a worker running the library's worker module
// from the reader's own vendor folder, and one document opened from bytes with everything that could run code, reach
// the network or use extra machinery switched off.

import {
  getDocument,
  OPS,
  PDFWorker,
  RenderingCancelledException,
  type PDFDocumentLoadingTask,
  type PDFPageProxy,
} from 'pdfjs-dist';
import type { ReaderDocument, ReaderEngine, ReaderPage, RenderTask } from './reader-page';

/** The most pixels an image inside the PDF may have before it is left undrawn. */
export const MAX_IMAGE_PIXELS = 32_000_000;

/**
 * The most drawing steps one page may ask for: one per drawing operation, and one more per
 * PATH_NUMBERS_PER_STEP numbers of a path's outline. Every operation the library hands over is
 * kept until the page is drawn, at about a kilobyte each, so a small compressed file of millions
 * of strokes or of forms drawn inside forms would otherwise take gigabytes; a page within the
 * limit takes a few hundred megabytes at most, and real pages need far fewer steps.
 */
const MAX_PAGE_DRAWING_STEPS = 300_000;
const PATH_NUMBERS_PER_STEP = 8;

/** A page that asks for more drawing than MAX_PAGE_DRAWING_STEPS allows. */
class DrawingLimitExceeded extends Error {
  constructor() {
    super('The page asks for more drawing than the reader allows');
    this.name = 'DrawingLimitExceeded';
  }
}

/** The drawing steps of one operation of a page's operator list. */
function drawingSteps(fn: number, args: unknown): number {
  if (fn !== OPS.constructPath || !Array.isArray(args)) return 1;
  // A path operation carries its outline as [numbers] until it is first drawn.
  const data: unknown = args[1];
  const outline: unknown = Array.isArray(data) ? data[0] : undefined;
  return outline instanceof Float32Array
    ? 1 + Math.ceil(outline.length / PATH_NUMBERS_PER_STEP)
    : 1;
}

/**
 * Draws `page`, counting the drawing steps of the operator list as it arrives from the worker
 * (the library shows each operation to the filter before drawing it, with the list received so
 * far). Past the limit the drawing stops at once and fails with DrawingLimitExceeded; the
 * failure retires the reader, which ends the worker's work on the page and frees what it held.
 */
function renderWithinLimit(
  page: Pick<PDFPageProxy, 'render' | 'getViewport'>,
  canvas: HTMLCanvasElement,
  options: { scale: number; rotation: number },
): RenderTask {
  let counted = 0;
  let steps = 0;
  let exceeded = false;
  const task = page.render({
    canvas,
    viewport: page.getViewport(options),
    operationsFilter: (_index, list) => {
      if (exceeded) return false;
      for (; counted < list.fnArray.length; counted += 1)
        steps += drawingSteps(list.fnArray[counted] ?? 0, list.argsArray[counted]);
      if (steps <= MAX_PAGE_DRAWING_STEPS) return true;
      exceeded = true;
      // Thrown out of the library's drawing step, which ends the render with this error.
      throw new DrawingLimitExceeded();
    },
  });
  return {
    promise: task.promise.then(
      () => {
        if (exceeded) throw new DrawingLimitExceeded();
      },
      (error: unknown) => {
        throw exceeded ? new DrawingLimitExceeded() : error;
      },
    ),
    cancel: () => {
      task.cancel();
    },
  };
}

function isWorkerReady(data: unknown): boolean {
  return typeof data === 'object' && data !== null && 'action' in data && data.action === 'ready';
}

function readerPage(page: PDFPageProxy): ReaderPage {
  return {
    rotate: page.rotate,
    getViewport: (options) => page.getViewport(options),
    render: (canvas, options) => renderWithinLimit(page, canvas, options),
    getTextContent: () => readTextContent(page),
  };
}

/**
 * The page's text items, read chunk by chunk from the library's text stream. The library's own
 * `getTextContent` iterates the stream with `for await`, which the desktop web view's streams do
 * not support, so every page's text would be unreadable there.
 */
async function readTextContent(page: PDFPageProxy): Promise<{ items: object[] }> {
  const reader = (page.streamTextContent() as ReadableStream<{ items?: unknown }>).getReader();
  const items: object[] = [];
  try {
    for (;;) {
      const { done, value } = await reader.read();
      if (done) return { items };
      if (Array.isArray(value.items)) items.push(...(value.items as object[]));
    }
  } finally {
    reader.releaseLock();
  }
}

/** The engine for one attempt; `vendor` is the address of the reader's vendor folder. */
export function createPdfEngine(vendor: URL): ReaderEngine {
  let worker: Worker | null = null;
  let pdfWorker: PDFWorker | null = null;
  let loading: PDFDocumentLoadingTask | null = null;
  let destroyed = false;

  return {
    start(onWorkerError) {
      return new Promise<void>((resolve, reject) => {
        let ready = false;
        // The sandboxed reader's opaque origin may not start a worker from an address of the
        // application's origin, nor a module worker from a local address. So a small worker of
        // its own imports the library's worker module from the vendor folder, which answers the
        // reader's origin; an import that fails is thrown where the worker's error event hears it.
        const bootstrap = URL.createObjectURL(
          new Blob(
            [
              `import(${JSON.stringify(new URL('pdf.worker.js', vendor).href)}).catch((error) => {
                 setTimeout(() => { throw error; });
               });`,
            ],
            { type: 'text/javascript' },
          ),
        );
        const started = new Worker(bootstrap, { name: 'kilu-clients-pdf' });
        worker = started;
        const failed = (event: Event) => {
          event.preventDefault();
          URL.revokeObjectURL(bootstrap);
          if (ready) onWorkerError();
          else reject(new Error('The PDF worker could not start'));
        };
        started.addEventListener('error', failed);
        started.addEventListener('messageerror', failed);
        // The worker says "ready" once its script ran; only then is the library given the port,
        // so a worker that cannot load is told apart from a document that cannot open.
        const onReady = (event: MessageEvent) => {
          if (!isWorkerReady(event.data)) return;
          started.removeEventListener('message', onReady);
          URL.revokeObjectURL(bootstrap);
          if (destroyed) return;
          ready = true;
          // The library's parameter type omits the port form it accepts.
          pdfWorker = new PDFWorker({ port: started } as unknown as ConstructorParameters<
            typeof PDFWorker
          >[0]);
          resolve();
        };
        started.addEventListener('message', onReady);
      });
    },
    async open(bytes): Promise<ReaderDocument> {
      if (!pdfWorker) throw new Error('The PDF worker has not started');
      loading = getDocument({
        data: bytes,
        worker: pdfWorker,
        enableXfa: false,
        disableFontFace: true,
        useSystemFonts: true,
        useWorkerFetch: false,
        useWasm: false,
        isOffscreenCanvasSupported: false,
        isImageDecoderSupported: false,
        maxImageSize: MAX_IMAGE_PIXELS,
        stopAtErrors: true,
        cMapUrl: new URL('cmaps/', vendor).href,
        cMapPacked: true,
        standardFontDataUrl: new URL('standard_fonts/', vendor).href,
        wasmUrl: new URL('wasm/', vendor).href,
        disableAutoFetch: true,
        disableStream: true,
        disableRange: true,
      });
      const pdf = await loading.promise;
      return {
        numPages: pdf.numPages,
        getPage: async (pageNumber) => readerPage(await pdf.getPage(pageNumber)),
      };
    },
    isCancellation: (error) => error instanceof RenderingCancelledException,
    destroy() {
      destroyed = true;
      void loading?.destroy().catch(() => undefined);
      loading = null;
      pdfWorker?.destroy();
      pdfWorker = null;
      worker?.terminate();
      worker = null;
    },
  };
}
