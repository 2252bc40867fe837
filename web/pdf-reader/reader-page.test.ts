import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import {
  MAX_PAGE_PIXELS,
  MAX_PDF_BYTES,
  messages,
  pageScale,
  startReaderPage,
  type ReaderDocument,
  type ReaderEngine,
  type ReaderPage,
  type ReaderPageHandle,
  type RenderTask,
} from './reader-page';
import { assemblePageText, PAGE_TEXT_LIMIT } from './text';

const markup = readFileSync(join(import.meta.dirname, 'index.html'), 'utf8');

class FakeCancellation extends Error {}

function deferred<T>() {
  let resolve!: (value: T) => void;
  let reject!: (reason: unknown) => void;
  const promise = new Promise<T>((done, fail) => {
    resolve = done;
    reject = fail;
  });
  return { promise, resolve, reject };
}

interface FakePageOptions {
  width?: number;
  height?: number;
  rotate?: number;
  text?: () => Promise<{ items: { str?: string; hasEOL?: boolean }[] }>;
  /** Holds the drawing until the test settles it. */
  held?: boolean;
}

/** A page whose drawings and viewports are recorded; a held page draws only when told. */
function fakePage(options: FakePageOptions = {}) {
  const { width = 600, height = 800, rotate = 0 } = options;
  const renders: { scale: number; rotation: number; cancelled: boolean }[] = [];
  const viewports: { scale: number; rotation: number }[] = [];
  const page: ReaderPage = {
    rotate,
    getViewport({ scale, rotation }) {
      viewports.push({ scale, rotation });
      const turned = rotation % 180 !== 0;
      return {
        width: (turned ? height : width) * scale,
        height: (turned ? width : height) * scale,
        scale,
        rotation,
      };
    },
    render(_canvas, { scale, rotation }): RenderTask {
      const drawn = deferred<undefined>();
      const entry = { scale, rotation, cancelled: false };
      renders.push(entry);
      if (!options.held) drawn.resolve(undefined);
      return {
        promise: drawn.promise,
        cancel() {
          entry.cancelled = true;
          drawn.reject(new FakeCancellation('cancelled'));
        },
      };
    },
    getTextContent:
      options.text ?? (() => Promise.resolve({ items: [{ str: 'Hello', hasEOL: true }] })),
  };
  return { page, renders, viewports };
}

interface FakeEngineOptions {
  pages?: number;
  start?: (onWorkerError: () => void) => Promise<void>;
  open?: () => Promise<ReaderDocument>;
  getPage?: (pageNumber: number) => Promise<ReaderPage>;
}

function fakeEngine(options: FakeEngineOptions = {}) {
  const shared = fakePage();
  const state = { opened: [] as Uint8Array[], destroyed: 0, workerError: (): void => undefined };
  const document: ReaderDocument = {
    numPages: options.pages ?? 3,
    getPage: options.getPage ?? (() => Promise.resolve(shared.page)),
  };
  const engine: ReaderEngine = {
    start(onWorkerError) {
      state.workerError = onWorkerError;
      return options.start ? options.start(onWorkerError) : Promise.resolve();
    },
    open(bytes) {
      state.opened.push(bytes);
      return options.open ? options.open() : Promise.resolve(document);
    },
    isCancellation: (error) => error instanceof FakeCancellation,
    destroy() {
      state.destroyed += 1;
    },
  };
  return { engine, state, shared };
}

function $(id: string): HTMLElement {
  const found = document.getElementById(id);
  if (!found) throw new Error(`no #${id}`);
  return found;
}
const button = (id: string) => $(id) as HTMLButtonElement;
const text = (id: string) => $(id).textContent;

function at<T>(list: readonly T[], index: number): T {
  const found = list[index];
  if (found === undefined) throw new Error(`nothing at ${index}`);
  return found;
}

let handle: ReaderPageHandle | null = null;
let parent: { postMessage: ReturnType<typeof vi.fn<(message: unknown, target: string) => void>> };

function start(engine: ReaderEngine) {
  const createEngine = vi.fn(() => engine);
  handle = startReaderPage({ window, parent, createEngine });
  return createEngine;
}

function pdfBytes(size = 16) {
  return new Uint8Array(size).fill(37).buffer;
}

function hand(
  data: Record<string, unknown> = {},
  { source = parent, origin = window.location.origin }: { source?: unknown; origin?: string } = {},
) {
  window.dispatchEvent(
    new MessageEvent('message', {
      data: {
        type: 'kilu-private-pdf',
        nonce: 'n-1',
        name: 'Plan.pdf',
        bytes: pdfBytes(),
        ...data,
      },
      origin,
      source: source as Window,
    }),
  );
}

/** The messages the reader sent to the application window. */
const sent = () => parent.postMessage.mock.calls.map(([message, target]) => ({ message, target }));

const settle = () =>
  vi.waitFor(() => undefined).then(() => new Promise((done) => setTimeout(done, 0)));

async function until(check: () => void) {
  await vi.waitFor(check, { timeout: 2000, interval: 5 });
}

beforeEach(() => {
  // Only the page's body: its head names the real script and style sheet.
  document.body.innerHTML = /<body>([\s\S]*)<\/body>/.exec(markup)?.[1] ?? '';
  document.title = /<title>(.*)<\/title>/.exec(markup)?.[1] ?? '';
  parent = { postMessage: vi.fn<(message: unknown, target: string) => void>() };
});

afterEach(() => {
  handle?.retire();
  handle = null;
  vi.useRealTimers();
});

describe('the hand-over', () => {
  it('opens the one PDF it is given, shows its first page and answers ready once', async () => {
    const { engine, state } = fakeEngine();
    const createEngine = start(engine);
    expect(text('pdf-page')).toBe('Opening PDF…');
    expect(text('pdf-status')).toBe(messages.opening);
    for (const id of ['pdf-previous', 'pdf-next', 'pdf-zoom-out', 'pdf-zoom-in', 'pdf-rotate']) {
      expect(button(id).disabled).toBe(true);
    }

    hand();
    await until(() => {
      expect(text('pdf-page')).toBe('Page 1 of 3');
    });
    expect(document.title).toBe('Plan.pdf');
    expect($('pdf-canvas').hidden).toBe(false);
    expect($('pdf-canvas').getAttribute('aria-label')).toBe('PDF page 1 of 3');
    expect(text('pdf-zoom')).toBe('100%');
    expect(button('pdf-previous').disabled).toBe(true);
    expect(button('pdf-next').disabled).toBe(false);
    expect(button('pdf-rotate').disabled).toBe(false);
    expect(sent()).toEqual([
      { message: { type: 'kilu-pdf-ready', nonce: 'n-1' }, target: window.location.origin },
    ]);

    // A second hand-over, even a valid one, changes nothing.
    hand({ nonce: 'n-2', name: 'Other.pdf' });
    button('pdf-next').click();
    await until(() => {
      expect(text('pdf-page')).toBe('Page 2 of 3');
    });
    expect(createEngine).toHaveBeenCalledTimes(1);
    expect(state.opened).toHaveLength(1);
    expect(state.opened[0]?.byteLength).toBe(16);
    expect(document.title).toBe('Plan.pdf');
    expect(sent()).toHaveLength(1);
  });

  it.each([
    ['another window', { source: {} }, {}],
    ['another origin', { origin: 'https://elsewhere.example' }, {}],
    ['an empty buffer', {}, { bytes: new ArrayBuffer(0) }],
    ['a buffer over 100 MiB', {}, { bytes: new ArrayBuffer(MAX_PDF_BYTES + 1) }],
    ['bytes that are no buffer', {}, { bytes: new Uint8Array(4) }],
    ['a nonce that is no text', {}, { nonce: 7 }],
    ['an empty nonce', {}, { nonce: '' }],
    ['another message type', {}, { type: 'kilu-pdf-ready' }],
  ])('ignores a message from %s and still takes the real one', async (_, from, data) => {
    const { engine, state } = fakeEngine();
    const createEngine = start(engine);
    hand(data, from);
    await settle();
    expect(createEngine).not.toHaveBeenCalled();
    expect(text('pdf-status')).toBe(messages.opening);

    hand({ bytes: pdfBytes(1) });
    await until(() => {
      expect(text('pdf-page')).toBe('Page 1 of 3');
    });
    expect(state.opened[0]?.byteLength).toBe(1);
  });

  it('names an unnamed PDF "Protected PDF"', async () => {
    start(fakeEngine().engine);
    hand({ name: '  ' });
    await until(() => {
      expect(document.title).toBe('Protected PDF');
    });
  });
});

describe('failures', () => {
  it.each([
    [0, 'refused'],
    [10_001, 'refused'],
    [10_000, 'shown'],
  ])('a document of %i pages is %s', async (pages, outcome) => {
    const { engine, state } = fakeEngine({ pages });
    start(engine);
    hand();
    if (outcome === 'shown') {
      await until(() => {
        expect(text('pdf-page')).toBe(`Page 1 of ${pages}`);
      });
      return;
    }
    await until(() => {
      expect(sent()).toEqual([
        {
          message: { type: 'kilu-pdf-error', nonce: 'n-1', phase: 'document-open' },
          target: window.location.origin,
        },
      ]);
    });
    expect(text('pdf-status')).toBe(messages.openFailed);
    expect(state.destroyed).toBe(1);
  });

  it('a worker that cannot start fails in the reader-start phase and retires the reader', async () => {
    const { engine, state } = fakeEngine({
      start: () => Promise.reject(new Error('worker error')),
    });
    start(engine);
    hand();
    await until(() => {
      expect(sent()).toEqual([
        {
          message: { type: 'kilu-pdf-error', nonce: 'n-1', phase: 'reader-start' },
          target: window.location.origin,
        },
      ]);
    });
    expect(text('pdf-status')).toBe(messages.readerStartFailed);
    expect(state.opened).toHaveLength(0);
    expect(state.destroyed).toBe(1);
    expect($('pdf-canvas').hidden).toBe(true);
    expect(handle?.retired).toBe(true);
  });

  it('a worker that fails after the page is shown retires the reader in the reader-start phase', async () => {
    const { engine, state } = fakeEngine();
    start(engine);
    hand();
    await until(() => {
      expect(text('pdf-page')).toBe('Page 1 of 3');
    });
    state.workerError();
    expect(sent().at(-1)?.message).toEqual({
      type: 'kilu-pdf-error',
      nonce: 'n-1',
      phase: 'reader-start',
    });
    expect($('pdf-canvas').hidden).toBe(true);
    expect(button('pdf-next').disabled).toBe(true);
    expect(button('pdf-rotate').disabled).toBe(true);
    expect($('pdf-text').hidden).toBe(true);
  });

  it('a document that never opens times out after 15 seconds in the phase it reached', async () => {
    vi.useFakeTimers();
    const { engine, state } = fakeEngine({ open: () => new Promise<never>(() => undefined) });
    start(engine);
    hand();
    await vi.advanceTimersByTimeAsync(14_999);
    expect(sent()).toEqual([]);
    await vi.advanceTimersByTimeAsync(1);
    expect(sent().map(({ message }) => message)).toEqual([
      { type: 'kilu-pdf-error', nonce: 'n-1', phase: 'document-open' },
    ]);
    expect(text('pdf-status')).toBe(messages.openSlow);
    expect(state.destroyed).toBe(1);
  });

  it('a page that fails to draw retires the reader without a phase', async () => {
    const { engine } = fakeEngine({ getPage: () => Promise.reject(new Error('bad page')) });
    start(engine);
    hand();
    await until(() => {
      expect(sent().map(({ message }) => message)).toEqual([
        { type: 'kilu-pdf-error', nonce: 'n-1' },
      ]);
    });
    expect(text('pdf-status')).toBe(messages.pageFailed);
  });

  it('hiding or leaving the page retires the reader', async () => {
    for (const leave of [
      () => window.dispatchEvent(new Event('pagehide')),
      () => {
        Object.defineProperty(document, 'visibilityState', { value: 'hidden', configurable: true });
        document.dispatchEvent(new Event('visibilitychange'));
      },
    ]) {
      const { engine, state } = fakeEngine();
      start(engine);
      hand();
      await until(() => {
        expect(text('pdf-page')).toBe('Page 1 of 3');
      });
      leave();
      expect(state.destroyed).toBe(1);
      expect(handle?.retired).toBe(true);
      expect(button('pdf-next').disabled).toBe(true);
      expect($('pdf-canvas').hidden).toBe(true);
      Reflect.deleteProperty(document, 'visibilityState');
    }
  });
});

describe('controls', () => {
  it('zoom moves by 25 % and stops at 50 % and 200 %', async () => {
    const { engine, shared } = fakeEngine();
    start(engine);
    hand();
    await until(() => {
      expect(text('pdf-page')).toBe('Page 1 of 3');
    });
    const fit = (window.innerWidth - 36) / 600;

    for (const expected of ['75%', '50%']) {
      button('pdf-zoom-out').click();
      await until(() => {
        expect(text('pdf-zoom')).toBe(expected);
      });
    }
    expect(button('pdf-zoom-out').disabled).toBe(true);
    button('pdf-zoom-out').click();
    await settle();
    expect(shared.renders.map(({ scale }) => scale / fit)).toEqual([1, 0.75, 0.5]);

    for (const expected of ['75%', '100%', '125%', '150%', '175%', '200%']) {
      button('pdf-zoom-in').click();
      await until(() => {
        expect(text('pdf-zoom')).toBe(expected);
      });
    }
    expect(button('pdf-zoom-in').disabled).toBe(true);
    expect(button('pdf-zoom-out').disabled).toBe(false);
    button('pdf-zoom-in').click();
    await settle();
    expect(shared.renders.at(-1)?.scale).toBeCloseTo(2 * fit);
    expect(shared.renders).toHaveLength(9);
  });

  it('rotate adds 90° to the page own rotation', async () => {
    const turned = fakePage({ rotate: 270 });
    const { engine } = fakeEngine({ getPage: () => Promise.resolve(turned.page) });
    start(engine);
    hand();
    await until(() => {
      expect(text('pdf-page')).toBe('Page 1 of 3');
    });
    button('pdf-rotate').click();
    await until(() => {
      expect(turned.renders).toHaveLength(2);
    });
    expect(turned.renders.map(({ rotation }) => rotation)).toEqual([270, 0]);
  });

  it('a newer render wins over an older one that finishes later', async () => {
    const pages = [fakePage(), fakePage({ held: true }), fakePage()];
    const slowSecond = deferred<ReaderPage>();
    const { engine } = fakeEngine({
      getPage: (n) => (n === 2 ? slowSecond.promise : Promise.resolve(at(pages, n - 1).page)),
    });
    start(engine);
    hand();
    await until(() => {
      expect(text('pdf-page')).toBe('Page 1 of 3');
    });

    button('pdf-next').click(); // page 2: its page arrives late
    button('pdf-next').click(); // page 3: drawn at once
    await until(() => {
      expect(text('pdf-page')).toBe('Page 3 of 3');
    });
    slowSecond.resolve(at(pages, 1).page);
    await settle();
    expect(at(pages, 1).renders).toHaveLength(0);
    expect(text('pdf-page')).toBe('Page 3 of 3');
    expect(button('pdf-next').disabled).toBe(true);

    // A drawing still running when a newer one starts is cancelled, which is no failure.
    const second = deferred<ReaderPage>();
    second.resolve(at(pages, 1).page);
    button('pdf-previous').click(); // page 2: held mid-drawing
    await until(() => {
      expect(at(pages, 1).renders).toHaveLength(1);
    });
    button('pdf-next').click(); // back to page 3
    await until(() => {
      expect(at(pages, 2).renders).toHaveLength(2);
    });
    await settle();
    expect(at(pages, 1).renders[0]?.cancelled).toBe(true);
    expect(text('pdf-page')).toBe('Page 3 of 3');
    expect(sent().map(({ message }) => (message as { type: string }).type)).toEqual([
      'kilu-pdf-ready',
    ]);
  });
});

describe('page text', () => {
  it('joins items with a line feed at line ends and a space elsewhere, skipping marked content', () => {
    expect(
      assemblePageText([
        { str: 'Dear', hasEOL: false },
        { str: 'client,', hasEOL: true },
        {},
        { str: 'Total', hasEOL: false },
        { str: '12', hasEOL: true },
      ]),
    ).toBe('Dear client,\nTotal 12\n');
  });

  it('stops at 20000 characters', () => {
    const items = Array.from({ length: 3000 }, () => ({ str: 'abcdefghi', hasEOL: true }));
    const assembled = assemblePageText(items);
    expect(assembled).toHaveLength(PAGE_TEXT_LIMIT);
    expect(assembled.startsWith('abcdefghi\nabcdefghi\n')).toBe(true);
    expect(assemblePageText(items, 25)).toBe('abcdefghi\nabcdefghi\nabcde');
  });

  it('shows the text of the page, or says when it cannot be read', async () => {
    const readable = fakePage({
      text: () => Promise.resolve({ items: [{ str: 'Invoice', hasEOL: true }] }),
    });
    const unreadable = fakePage({ text: () => Promise.reject(new Error('no text')) });
    const blank = fakePage({
      text: () => Promise.resolve({ items: [{ str: ' ', hasEOL: false }] }),
    });
    const { engine } = fakeEngine({
      getPage: (n) => Promise.resolve(at([readable, unreadable, blank], n - 1).page),
    });
    start(engine);
    hand();
    await until(() => {
      expect($('pdf-text').hidden).toBe(false);
    });
    expect(text('pdf-text-body')).toBe('Invoice\n');

    button('pdf-next').click();
    await until(() => {
      expect(text('pdf-text-body')).toBe(messages.textUnavailable);
    });
    expect($('pdf-text').hidden).toBe(false);
    expect(sent().at(-1)?.message).toEqual({ type: 'kilu-pdf-ready', nonce: 'n-1' });

    button('pdf-next').click();
    await until(() => {
      expect(text('pdf-page')).toBe('Page 3 of 3');
    });
    await settle();
    expect($('pdf-text').hidden).toBe(true);
  });
});

describe('page scale', () => {
  it('fits the width less 36 px (at least 240 px) times the zoom, capped at 8000000 pixels', () => {
    const letter = { width: 612, height: 792 };
    expect(pageScale(letter, 1260, 1)).toBeCloseTo(1224 / 612);
    expect(pageScale(letter, 100, 1)).toBeCloseTo(240 / 612);
    expect(pageScale(letter, 1260, 0.5)).toBeCloseTo(612 / 612);
    const poster = { width: 1000, height: 10_000 };
    const scale = pageScale(poster, 3000, 2);
    expect(poster.width * poster.height * scale * scale).toBeCloseTo(MAX_PAGE_PIXELS);
  });
});
