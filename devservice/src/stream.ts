// The event stream of signed-in clients: server-sent events `ready` when a
// stream opens, `changed` when something a client sees has changed, and
// `denied` (after which the stream ends) when its session has ended. A
// comment line goes out at a steady beat so that proxies and the client's
// transport never see an idle connection.

import type { OutgoingHttpHeaders, ServerResponse } from 'node:http';

export const HEARTBEAT_MS = 15_000;

/** Whose stream it is: the person (their preview token) and the session (its token digest). */
export interface StreamOwner {
  readonly person: string;
  readonly session: string;
}

interface OpenStream extends StreamOwner {
  readonly response: ServerResponse;
  readonly heartbeat: NodeJS.Timeout;
}

function frame(event: string, data: unknown): string {
  return `event: ${event}\ndata: ${JSON.stringify(data)}\n\n`;
}

export class EventStreams {
  readonly #open = new Set<OpenStream>();
  readonly #heartbeatMs: number;

  constructor(heartbeatMs: number = HEARTBEAT_MS) {
    this.#heartbeatMs = heartbeatMs;
  }

  /** Starts a stream on the response: headers, then `ready`. */
  open(response: ServerResponse, owner: StreamOwner, headers: OutgoingHttpHeaders): void {
    response.writeHead(200, {
      ...headers,
      'Content-Type': 'text/event-stream; charset=utf-8',
      'Cache-Control': 'no-store',
      'X-Accel-Buffering': 'no',
      'X-Content-Type-Options': 'nosniff',
    });
    response.flushHeaders();
    const heartbeat = setInterval(() => {
      response.write(': keep-alive\n\n');
    }, this.#heartbeatMs);
    heartbeat.unref();
    const stream: OpenStream = { ...owner, response, heartbeat };
    this.#open.add(stream);
    response.on('close', () => {
      this.#forget(stream);
    });
    response.write(frame('ready', {}));
  }

  #forget(stream: OpenStream): void {
    clearInterval(stream.heartbeat);
    this.#open.delete(stream);
  }

  #matching(owner: Partial<StreamOwner>): OpenStream[] {
    return [...this.#open].filter(
      (stream) =>
        (owner.person === undefined || stream.person === owner.person) &&
        (owner.session === undefined || stream.session === owner.session),
    );
  }

  /** Sends `changed` to the person's streams; `tenantId` names the business when one changed. */
  changed(person: string, data: { readonly tenantId?: string; readonly access?: 'ended' }): void {
    for (const stream of this.#matching({ person })) stream.response.write(frame('changed', data));
  }

  /** Sends `denied` with a session denial code and ends the matching streams. */
  deny(owner: Partial<StreamOwner>, code: string): void {
    for (const stream of this.#matching(owner)) {
      this.#forget(stream);
      stream.response.end(frame('denied', { code }));
    }
  }

  /** Ends every stream (the service is stopping). */
  endAll(): void {
    for (const stream of [...this.#open]) {
      this.#forget(stream);
      stream.response.end();
    }
  }
}
