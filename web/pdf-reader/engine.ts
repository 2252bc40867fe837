// The reader's PDF engine over the PDF library: a worker running the library's worker module
// from the reader's own vendor folder, and one document opened from bytes with everything that could run code, reach
// the network or use extra machinery switched off.

import {
  getDocument,
  PDFWorker,
  RenderingCancelledException,
  type PDFDocumentLoadingTask,
  type PDFPageProxy,
} from 'pdfjs-dist';
import type { ReaderDocument, ReaderEngine, ReaderPage } from './reader-page';

/** The most pixels an image inside the PDF may have before it is left undrawn. */
export const MAX_IMAGE_PIXELS = 32_000_000;

function isWorkerReady(data: unknown): boolean {
  return typeof data === 'object' && data !== null && 'action' in data && data.action === 'ready';
}

function readerPage(page: PDFPageProxy): ReaderPage {
  return {
    rotate: page.rotate,
    getViewport: (options) => page.getViewport(options),
    render: (canvas, options) => page.render({ canvas, viewport: page.getViewport(options) }),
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
