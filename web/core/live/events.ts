// The events of the live stream and the parser that turns the stream's text
// into them. The stream is read as server-sent events: blocks separated by a
// blank line, each with an optional event name and one or more data lines.

export const SESSION_DENIAL_CODES: ReadonlySet<string> = new Set([
  'SESSION_REQUIRED',
  'ACCOUNT_DELETED',
]);

export type LiveEvent =
  | { readonly type: 'ready' }
  | { readonly type: 'denied'; readonly code: string }
  | { readonly type: 'changed'; readonly tenantId?: string; readonly access?: 'ended' };

/**
 * The most text an unfinished block may hold. The service's events carry a
 * name and a small JSON object (a code, a tenant id), well under a kilobyte;
 * a block still unfinished past this is not one of them, and keeping it would
 * let one stream fill the page's memory, before `ready` as much as after.
 */
export const LIVE_MAX_PENDING_CHARS = 65_536;

const BLOCK_END = /\r?\n\r?\n/;
const LINE_END = /\r?\n|\r/;

function record(value: unknown): Readonly<Record<string, unknown>> | undefined {
  return typeof value === 'object' && value !== null && !Array.isArray(value)
    ? (value as Record<string, unknown>)
    : undefined;
}

/** The live event for a delivered block's name and data; undefined when it is not one. */
export function liveEvent(name: string, data: string): LiveEvent | undefined {
  let parsed: unknown;
  try {
    parsed = JSON.parse(data);
  } catch {
    return undefined;
  }
  const fields = record(parsed);
  switch (name) {
    case 'ready':
      return { type: 'ready' };
    case 'denied': {
      const code = fields?.code;
      return { type: 'denied', code: typeof code === 'string' ? code : '' };
    }
    case 'changed': {
      const tenantId = fields?.tenantId;
      const access = fields?.access;
      return {
        type: 'changed',
        ...(typeof tenantId === 'string' && tenantId !== '' ? { tenantId } : {}),
        ...(access === 'ended' ? { access: 'ended' as const } : {}),
      };
    }
    default:
      return undefined;
  }
}

function parseBlock(block: string): LiveEvent | undefined {
  let name = 'message';
  const data: string[] = [];
  for (const line of block.split(LINE_END)) {
    if (line === '' || line.startsWith(':')) continue;
    if (line.startsWith('event:')) {
      name = withoutLeadingSpace(line.slice('event:'.length));
    } else if (line.startsWith('data:')) {
      data.push(withoutLeadingSpace(line.slice('data:'.length)));
    }
  }
  return data.length === 0 ? undefined : liveEvent(name, data.join('\n'));
}

function withoutLeadingSpace(value: string): string {
  return value.startsWith(' ') ? value.slice(1) : value;
}

/**
 * Joins the chunks of one stream and answers the events of every block that
 * is complete; an unfinished block waits for the next chunk. An unfinished
 * block longer than `LIVE_MAX_PENDING_CHARS` is dropped and the parser is
 * then `overflowed`: it answers nothing more, and its connection should be
 * opened again.
 */
export class EventStreamParser {
  private buffer = '';
  private overflow = false;

  get overflowed(): boolean {
    return this.overflow;
  }

  push(chunk: string): LiveEvent[] {
    if (this.overflow) return [];
    this.buffer += chunk;
    const events: LiveEvent[] = [];
    for (;;) {
      const end = BLOCK_END.exec(this.buffer);
      if (end === null) break;
      const block = this.buffer.slice(0, end.index);
      this.buffer = this.buffer.slice(end.index + end[0].length);
      const event = parseBlock(block);
      if (event !== undefined) events.push(event);
    }
    if (this.buffer.length > LIVE_MAX_PENDING_CHARS) {
      this.buffer = '';
      this.overflow = true;
    }
    return events;
  }
}
