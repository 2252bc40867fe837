// A scripted stream transport for tests: every opened connection is kept so
// that a test can answer it with a status, chunks and a close.

import type { StreamTransport } from '../core/live/stream-transport';

export interface FakeConnection {
  readonly url: string;
  readonly headers: Readonly<Record<string, string>>;
  /** Ended from the client's side. */
  aborted: boolean;
  /** Closed either way; nothing more reaches the client. */
  ended: boolean;
  status(code: number): void;
  send(text: string): void;
  close(): void;
}

export interface FakeStream {
  readonly transport: StreamTransport;
  readonly connections: FakeConnection[];
  /** The connections still open. */
  open(): FakeConnection[];
  last(): FakeConnection;
}

export function fakeStream(): FakeStream {
  const connections: FakeConnection[] = [];
  const transport: StreamTransport = (url, headers, handlers) => {
    const connection: FakeConnection = {
      url,
      headers,
      aborted: false,
      ended: false,
      status(code) {
        if (!this.ended) handlers.onStatus(code);
      },
      send(text) {
        if (!this.ended) handlers.onChunk(text);
      },
      close() {
        if (this.ended) return;
        this.ended = true;
        handlers.onClose();
      },
    };
    connections.push(connection);
    return {
      abort() {
        connection.aborted = true;
        connection.close();
      },
    };
  };
  return {
    transport,
    connections,
    open: () => connections.filter((connection) => !connection.ended),
    last() {
      const connection = connections.at(-1);
      if (connection === undefined) throw new Error('no connection was opened');
      return connection;
    },
  };
}

export const READY = 'event: ready\ndata: {}\n\n';

export function changed(fields: Record<string, string>): string {
  return `event: changed\ndata: ${JSON.stringify(fields)}\n\n`;
}

export function denied(code: string): string {
  return `event: denied\ndata: ${JSON.stringify({ code })}\n\n`;
}
