// One live connection to one service instance: it opens the event stream,
// reports its state, passes the stream's events on, and reconnects with
// growing, jittered delays until it is stopped or its session is refused.

import { EventStreamParser, SESSION_DENIAL_CODES, type LiveEvent } from './events';
import type { StreamConnection, StreamTransport } from './stream-transport';

export type LiveChannelState =
  'off' | 'connecting' | 'retrying' | 'live' | 'denied' | 'unsupported';

export const LIVE_RETRY_MS: readonly number[] = [1_000, 2_000, 5_000, 10_000, 30_000];
export const LIVE_JITTER = 0.5;
export const LIVE_STABLE_MS = 30_000;
export const LIVE_MAX_BYTES = 262_144;
/** How much of a refused answer's body is kept to read its error. */
const ERROR_BODY_CHARS = 4_096;

export interface LiveChannelOptions {
  readonly url: string;
  readonly headers: Readonly<Record<string, string>>;
  readonly transport: StreamTransport;
  readonly retryDelaysMs?: readonly number[];
  readonly maxBytes?: number;
  readonly onState: (state: LiveChannelState) => void;
  readonly onEvent: (event: LiveEvent) => void;
  /** A fraction in [0, 1); Math.random by default. */
  readonly random?: () => number;
}

interface Connection {
  handle: StreamConnection | undefined;
  status: number | undefined;
  chars: number;
  errorBody: string;
  liveSince: number | undefined;
  final: 'denied' | 'unsupported' | undefined;
  closed: boolean;
  readonly parser: EventStreamParser;
}

/** Whether a body is the service's JSON error: an object with non-empty string code and message. */
export function isJsonError(body: string): boolean {
  let parsed: unknown;
  try {
    parsed = JSON.parse(body);
  } catch {
    return false;
  }
  if (typeof parsed !== 'object' || parsed === null || Array.isArray(parsed)) return false;
  const { code, message } = parsed as Record<string, unknown>;
  return typeof code === 'string' && code !== '' && typeof message === 'string' && message !== '';
}

export class LiveChannel {
  private readonly options: LiveChannelOptions;
  private readonly delays: readonly number[];
  private readonly maxBytes: number;
  private readonly random: () => number;
  private current: Connection | undefined;
  private retryTimer: ReturnType<typeof setTimeout> | undefined;
  private attempts = 0;
  private stateValue: LiveChannelState = 'off';

  constructor(options: LiveChannelOptions) {
    this.options = options;
    this.delays = options.retryDelaysMs ?? LIVE_RETRY_MS;
    this.maxBytes = options.maxBytes ?? LIVE_MAX_BYTES;
    this.random = options.random ?? Math.random;
  }

  get state(): LiveChannelState {
    return this.stateValue;
  }

  /** Opens the stream; only from "off" (a final state needs a stop first). */
  start(): void {
    if (this.stateValue !== 'off') return;
    this.attempts = 0;
    this.open();
  }

  /** Ends the connection, cancels a pending retry and turns the channel off. */
  stop(): void {
    this.cancelRetry();
    const connection = this.current;
    this.current = undefined;
    if (connection !== undefined) {
      connection.closed = true;
      connection.handle?.abort();
    }
    this.setState('off');
  }

  private open(): void {
    this.cancelRetry();
    this.setState(this.attempts === 0 ? 'connecting' : 'retrying');
    this.attempts += 1;
    const connection: Connection = {
      handle: undefined,
      status: undefined,
      chars: 0,
      errorBody: '',
      liveSince: undefined,
      final: undefined,
      closed: false,
      parser: new EventStreamParser(),
    };
    this.current = connection;
    const handle = this.options.transport(this.options.url, this.options.headers, {
      onStatus: (status) => {
        this.status(connection, status);
      },
      onChunk: (text) => {
        this.chunk(connection, text);
      },
      onClose: () => {
        this.closed(connection);
      },
    });
    if (connection.closed) {
      // The transport ended (or was ended) before it handed its connection back.
      handle.abort();
      return;
    }
    connection.handle = handle;
  }

  private status(connection: Connection, status: number): void {
    if (connection.closed || this.current !== connection) return;
    connection.status = status;
    if (status === 401 || status === 403) {
      this.options.onEvent({ type: 'denied', code: 'SESSION_REQUIRED' });
      this.end(connection, 'denied');
    } else if (status === 501) {
      this.end(connection, 'unsupported');
    }
  }

  private chunk(connection: Connection, text: string): void {
    if (connection.closed || this.current !== connection) return;
    const status = connection.status ?? 0;
    if (status !== 200 && status !== 0) {
      if (connection.errorBody.length < ERROR_BODY_CHARS)
        connection.errorBody = (connection.errorBody + text).slice(0, ERROR_BODY_CHARS);
      return;
    }
    connection.chars += text.length;
    for (const event of connection.parser.push(text)) {
      if (event.type === 'ready') {
        connection.liveSince ??= Date.now();
        this.setState('live');
      } else if (event.type === 'denied' && SESSION_DENIAL_CODES.has(event.code)) {
        this.options.onEvent(event);
        this.end(connection, 'denied');
        return;
      }
      this.options.onEvent(event);
      // A handler may have stopped this channel.
      if (!this.active(connection)) return;
    }
    if (connection.parser.overflowed) {
      // An unfinished event past the parser's cap: the stream is out of step,
      // so it is opened again, live or not.
      this.end(connection, undefined);
      return;
    }
    if (connection.liveSince !== undefined && connection.chars > this.maxBytes) {
      // Recycle the connection so that the buffered response text stays small.
      this.end(connection, undefined);
    }
  }

  /** Ends the connection from this side and handles its close at once. */
  private end(connection: Connection, final: 'denied' | 'unsupported' | undefined): void {
    connection.final = final;
    this.closed(connection);
    connection.handle?.abort();
  }

  private closed(connection: Connection): void {
    if (connection.closed) return;
    connection.closed = true;
    if (this.current !== connection) return;
    this.current = undefined;
    if (connection.final !== undefined) {
      this.setState(connection.final);
      return;
    }
    if (connection.status === 404 && !isJsonError(connection.errorBody)) {
      // The service has no stream; polling carries on.
      this.setState('unsupported');
      return;
    }
    if (connection.liveSince !== undefined && Date.now() - connection.liveSince >= LIVE_STABLE_MS) {
      // The connection that just ended counts as the first attempt of a new series.
      this.attempts = 1;
    }
    this.scheduleRetry();
  }

  private scheduleRetry(): void {
    const last = this.delays.length - 1;
    const base = this.delays[Math.min(Math.max(this.attempts - 1, 0), last)] ?? 0;
    const delay = Math.round(base * (LIVE_JITTER + this.random()));
    this.setState('retrying');
    this.retryTimer = setTimeout(() => {
      this.retryTimer = undefined;
      this.open();
    }, delay);
  }

  private cancelRetry(): void {
    if (this.retryTimer === undefined) return;
    clearTimeout(this.retryTimer);
    this.retryTimer = undefined;
  }

  private active(connection: Connection): boolean {
    return !connection.closed && this.current === connection;
  }

  private setState(state: LiveChannelState): void {
    if (this.stateValue === state) return;
    this.stateValue = state;
    this.options.onState(state);
  }
}
