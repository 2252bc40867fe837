// The streaming GET the live channel reads: it reports the status once the
// headers arrive, each new piece of body text as a chunk, and exactly one
// close (on completion, error, abort or when the headers are too slow).

import type { FetchLike } from '../logging';

export interface StreamHandlers {
  onStatus(status: number): void;
  onChunk(text: string): void;
  onClose(): void;
}

export interface StreamConnection {
  abort(): void;
}

export type StreamTransport = (
  url: string,
  headers: Readonly<Record<string, string>>,
  handlers: StreamHandlers,
) => StreamConnection;

/** How long the response headers may take before the attempt is given up. */
export const STREAM_CONNECT_TIMEOUT_MS = 15_000;

export interface FetchStreamOptions {
  readonly fetch?: FetchLike;
  readonly connectTimeoutMs?: number;
}

/** The transport over fetch with a streaming body reader. */
export function fetchStreamTransport(options: FetchStreamOptions = {}): StreamTransport {
  const connectTimeoutMs = options.connectTimeoutMs ?? STREAM_CONNECT_TIMEOUT_MS;
  return (url, headers, handlers) => {
    const doFetch: FetchLike = options.fetch ?? ((input, init) => fetch(input, init));
    const controller = new AbortController();
    let closed = false;
    const isClosed = (): boolean => closed;
    const close = (): void => {
      if (closed) return;
      closed = true;
      clearTimeout(timer);
      handlers.onClose();
    };
    const timer = setTimeout(() => {
      controller.abort();
      close();
    }, connectTimeoutMs);

    void (async () => {
      try {
        // A redirect could carry the session header to another origin, so
        // the stream follows none.
        const response = await doFetch(url, {
          method: 'GET',
          headers: { ...headers },
          signal: controller.signal,
          redirect: 'error',
          cache: 'no-store',
          credentials: 'omit',
        });
        clearTimeout(timer);
        if (isClosed()) return;
        handlers.onStatus(response.status);
        const body = response.body;
        if (body === null || isClosed()) return;
        const reader = body.getReader();
        const decoder = new TextDecoder();
        for (;;) {
          const { done, value } = await reader.read();
          if (isClosed()) {
            void reader.cancel().catch(() => undefined);
            return;
          }
          if (done) {
            const rest = decoder.decode();
            if (rest !== '') handlers.onChunk(rest);
            return;
          }
          const text = decoder.decode(value, { stream: true });
          if (text !== '') handlers.onChunk(text);
        }
      } catch {
        // Network failures and aborts end the same way: one close.
      } finally {
        close();
      }
    })();

    return {
      abort() {
        controller.abort();
        close();
      },
    };
  };
}
