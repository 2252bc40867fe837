import { act, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import {
  PDF_BEHIND,
  PDF_FETCH_FAILED,
  PDF_OPEN_FAILED,
  PDF_READER_START_FAILED,
  PDF_READY_MS,
  PDF_TOO_SLOW,
  PdfFrame,
  startPdfAttempt,
  type PdfHostState,
} from './pdf-frame';

afterEach(() => {
  vi.useRealTimers();
  vi.restoreAllMocks();
});

const PDF = new Uint8Array([0x25, 0x50, 0x44, 0x46]);

function attempt(
  fetchBytes: (signal: AbortSignal) => Promise<Uint8Array> = () => Promise.resolve(PDF),
) {
  const states: PdfHostState[] = [];
  const posted: { message: Record<string, unknown>; transfer: Transferable[] }[] = [];
  const running = startPdfAttempt({
    name: 'plan.pdf',
    nonce: 'nonce-1',
    fetchBytes,
    post: (message, transfer) => {
      posted.push({ message: message as Record<string, unknown>, transfer });
    },
    onState: (state) => {
      states.push(state);
    },
  });
  return { running, states, posted, last: () => states.at(-1) };
}

const flush = () => act(() => Promise.resolve());

describe('one attempt at showing a PDF', () => {
  it('posts the bytes once, transferred, and takes only answers with its nonce', async () => {
    const { running, posted, last } = attempt();
    await flush();
    expect(posted).toHaveLength(1);
    const [{ message, transfer }] = posted as [(typeof posted)[number]];
    expect(message).toMatchObject({ type: 'kilu-private-pdf', nonce: 'nonce-1', name: 'plan.pdf' });
    expect(transfer).toEqual([message.bytes]);
    running.receive({ type: 'kilu-pdf-ready', nonce: 'nonce-2' });
    expect(last()).toEqual({ phase: 'opening' });
    running.receive({ type: 'kilu-pdf-ready', nonce: 'nonce-1' });
    expect(last()).toEqual({ phase: 'ready' });
  });

  it.each([
    [{ type: 'kilu-pdf-error', nonce: 'nonce-1', phase: 'reader-start' }, PDF_READER_START_FAILED],
    [{ type: 'kilu-pdf-error', nonce: 'nonce-1', phase: 'document-open' }, PDF_OPEN_FAILED],
    [{ type: 'kilu-pdf-error', nonce: 'nonce-1' }, PDF_OPEN_FAILED],
  ])('names what failed: %j', async (answer, message) => {
    const { running, last } = attempt();
    await flush();
    running.receive(answer);
    expect(last()).toEqual({ phase: 'failed', message });
  });

  it('starts the time limit when the bytes are posted, not while they download', async () => {
    vi.useFakeTimers();
    let deliver: (bytes: Uint8Array) => void = () => undefined;
    const { posted, last } = attempt(
      () =>
        new Promise((resolve) => {
          deliver = resolve;
        }),
    );
    await act(() => vi.advanceTimersByTimeAsync(PDF_READY_MS * 2));
    expect(last()).toEqual({ phase: 'opening' });
    deliver(PDF);
    await flush();
    expect(posted).toHaveLength(1);
    await act(() => vi.advanceTimersByTimeAsync(PDF_READY_MS - 1));
    expect(last()).toEqual({ phase: 'opening' });
    await act(() => vi.advanceTimersByTimeAsync(1));
    expect(last()).toEqual({ phase: 'failed', message: PDF_TOO_SLOW });
  });

  it.each([
    ['a failed fetch', () => Promise.reject(new Error('offline'))],
    ['an empty file', () => Promise.resolve(new Uint8Array(0))],
  ])('refuses %s before posting anything', async (_name, fetchBytes) => {
    const { posted, last } = attempt(fetchBytes);
    await flush();
    expect(posted).toHaveLength(0);
    expect(last()).toEqual({ phase: 'failed', message: PDF_FETCH_FAILED });
  });

  it('once cancelled, stops its fetch and hears nothing more', async () => {
    let aborted = false;
    const { running, posted, states } = attempt(
      (signal) =>
        new Promise((_resolve, reject) => {
          signal.addEventListener('abort', () => {
            aborted = true;
            reject(new Error('aborted'));
          });
        }),
    );
    running.cancel();
    await flush();
    running.receive({ type: 'kilu-pdf-ready', nonce: 'nonce-1' });
    expect(aborted).toBe(true);
    expect(posted).toHaveLength(0);
    expect(states).toEqual([{ phase: 'opening' }]);
  });
});

describe('the reader frame', () => {
  const setFocus = (focused: { value: boolean }, value: boolean) =>
    act(async () => {
      focused.value = value;
      window.dispatchEvent(new Event(value ? 'focus' : 'blur'));
      await vi.advanceTimersByTimeAsync(1);
    });

  it('is covered by a note while the window is behind, and stays the same frame with its reader', async () => {
    vi.useFakeTimers();
    const focused = { value: true };
    vi.spyOn(document, 'hasFocus').mockImplementation(() => focused.value);
    render(<PdfFrame name="plan.pdf" fetchBytes={() => Promise.resolve(PDF)} />);
    const reader = screen.getByTitle<HTMLIFrameElement>('PDF: plan.pdf');
    expect(reader.getAttribute('src')).toBe('/pdf-reader/index.html');
    expect(reader.getAttribute('sandbox')).toBe('allow-scripts');

    // A click into the reader blurs the window, but this document keeps the focus.
    await act(async () => {
      window.dispatchEvent(new Event('blur'));
      await vi.advanceTimersByTimeAsync(1);
    });
    expect(screen.queryByText(PDF_BEHIND)).toBeNull();

    // Another window in front (a save dialog): the reader is covered, not taken away, so it
    // keeps its page and the screen keeps its height.
    await setFocus(focused, false);
    expect(screen.getByText(PDF_BEHIND)).toBeTruthy();
    expect(screen.getByTitle('PDF: plan.pdf')).toBe(reader);
    expect(reader.style.visibility).toBe('hidden');
    expect(reader.style.height).toBe('640px');

    await setFocus(focused, true);
    expect(screen.queryByText(PDF_BEHIND)).toBeNull();
    expect(screen.getByTitle('PDF: plan.pdf')).toBe(reader);
    expect(reader.style.visibility).toBe('visible');
  });

  it('starts the reader afresh when the window went behind before the PDF was shown', async () => {
    vi.useFakeTimers();
    const focused = { value: true };
    vi.spyOn(document, 'hasFocus').mockImplementation(() => focused.value);
    let aborted = false;
    render(
      <PdfFrame
        name="plan.pdf"
        fetchBytes={(signal) =>
          new Promise((_resolve, reject) => {
            signal.addEventListener('abort', () => {
              aborted = true;
              reject(new Error('aborted'));
            });
          })
        }
      />,
    );
    const first = screen.getByTitle('PDF: plan.pdf');
    // The test page loads no frame content; the reader's window is a stand-in.
    Object.defineProperty(first, 'contentWindow', { value: { postMessage: vi.fn() } });
    fireEvent.load(first);
    await setFocus(focused, false);
    expect(aborted).toBe(true);
    await setFocus(focused, true);
    expect(screen.getByTitle('PDF: plan.pdf')).not.toBe(first);
  });

  it('hands nothing to a frame that loads a second page on its own', async () => {
    const postMessage = vi.fn();
    render(<PdfFrame name="plan.pdf" fetchBytes={() => Promise.resolve(PDF)} />);
    const reader = screen.getByTitle('PDF: plan.pdf');
    Object.defineProperty(reader, 'contentWindow', { value: { postMessage } });
    fireEvent.load(reader);
    await flush();
    expect(postMessage).toHaveBeenCalledTimes(1);
    fireEvent.load(reader);
    await flush();
    expect(postMessage).toHaveBeenCalledTimes(1);
    expect(screen.getByRole('alert').textContent).toContain(PDF_READER_START_FAILED);
  });
});
