// @vitest-environment node
// Properties of the event-stream parser over generated streams: whatever the
// service (or a broken proxy) sends, reading it never throws, where the
// transport cuts the text into chunks never changes what is read, and every
// event written in the stream's format is read back as it was written.

import fc from 'fast-check';
import { describe, expect, it } from 'vitest';
import { EventStreamParser, LIVE_MAX_PENDING_CHARS, type LiveEvent } from './events';

interface Reading {
  readonly events: LiveEvent[];
  readonly overflowed: boolean;
}

function read(chunks: readonly string[]): Reading {
  const parser = new EventStreamParser();
  const events = chunks.flatMap((chunk) => parser.push(chunk));
  return { events, overflowed: parser.overflowed };
}

/** The text cut at the given offsets (any order, repeats allowed: empty chunks are chunks too). */
function cut(text: string, offsets: readonly number[]): string[] {
  const points = offsets.map((offset) => offset % (text.length + 1)).sort((a, b) => a - b);
  const chunks: string[] = [];
  let from = 0;
  for (const point of points) {
    chunks.push(text.slice(from, point));
    from = point;
  }
  chunks.push(text.slice(from));
  return chunks;
}

const offsets = fc.array(fc.nat(), { maxLength: 12 });

/**
 * Streams built from the format's own lines (event names, data lines that
 * are JSON or broken JSON, comments, other fields, junk) with mixed line
 * ends, so that generated streams hold real and broken blocks alike.
 */
const eventLine = fc.constantFrom(
  'event: ready',
  'event:changed',
  'event: denied',
  'event: other',
  'event:',
);
const dataLine = fc.constantFrom(
  'data: {}',
  'data:{"tenantId":"t1"}',
  'data: {"code":"SESSION_REQUIRED"}',
  'data: {"tenantId":',
  'data:  "t2", "access": "ended"}',
  'data: [1',
  'data',
);
const otherLine = fc.oneof(
  fc.constantFrom(': keep-alive', 'id: 4', 'retry: 10', ''),
  fc.string({ unit: 'binary', maxLength: 8 }),
);
const anyLineEnd = fc.constantFrom('\n', '\r\n', '\r');
const streamBlock = fc
  .oneof(
    {
      weight: 3,
      arbitrary: fc
        .tuple(eventLine, fc.array(dataLine, { minLength: 1, maxLength: 2 }), otherLine)
        .chain(([event, data, other]) => {
          const lines = [event, ...data, other];
          return fc.shuffledSubarray(lines, { minLength: lines.length });
        }),
    },
    {
      weight: 1,
      arbitrary: fc.array(fc.oneof(eventLine, dataLine, otherLine), { minLength: 1, maxLength: 4 }),
    },
  )
  .chain((lines) =>
    fc
      .tuple(
        fc.array(anyLineEnd, { minLength: lines.length, maxLength: lines.length }),
        fc.constantFrom('\n', '\r\n', ''),
      )
      .map(
        ([ends, blank]) => lines.map((line, index) => line + (ends[index] ?? '')).join('') + blank,
      ),
  );
const streamText = fc.array(streamBlock, { maxLength: 8 }).map((blocks) => blocks.join(''));

const anyText = fc.oneof(
  { weight: 3, arbitrary: streamText },
  { weight: 1, arbitrary: fc.string({ unit: 'binary', maxLength: 200 }) },
);

describe('the event-stream parser on generated streams', () => {
  it('never throws and answers only well-formed events', () => {
    fc.assert(
      fc.property(anyText, offsets, (text, at) => {
        const { events } = read(cut(text, at));
        for (const event of events) {
          switch (event.type) {
            case 'ready':
              expect(Object.keys(event)).toEqual(['type']);
              break;
            case 'denied':
              expect(typeof event.code).toBe('string');
              break;
            case 'changed':
              if (event.tenantId !== undefined) expect(event.tenantId).not.toBe('');
              if (event.access !== undefined) expect(event.access).toBe('ended');
              break;
            default:
              throw new Error(`unexpected event ${JSON.stringify(event)}`);
          }
        }
      }),
      { numRuns: 400 },
    );
  });

  it('reads the same events however the stream is cut into chunks', () => {
    fc.assert(
      fc.property(anyText, offsets, (text, at) => {
        // Whether an unfinished block outgrows the cap depends on where the
        // chunks end; generated streams stay below it, so only the cuts differ.
        fc.pre(text.length <= LIVE_MAX_PENDING_CHARS);
        const whole = read([text]);
        expect(read(cut(text, at))).toEqual(whole);
        // One UTF-16 unit at a time, even halves of a surrogate pair.
        const units = Array.from({ length: text.length }, (_, index) => text.charAt(index));
        expect(read(units)).toEqual(whole);
      }),
      { numRuns: 400 },
    );
  });
});

// Writing events as the stream carries them, with the freedoms the format
// allows: either line end, a space after the colon or not, comments, other
// fields, and the JSON spread over several data lines.

const lineEnd = fc.constantFrom('\n', '\r\n');

interface Written {
  readonly event: LiveEvent;
  readonly name: string;
  readonly payload: Record<string, unknown>;
}

const tenantId = fc.string({ minLength: 1, maxLength: 40 });

const writtenEvent: fc.Arbitrary<Written> = fc.oneof(
  fc.constant<Written>({ event: { type: 'ready' }, name: 'ready', payload: {} }),
  fc.string({ maxLength: 40 }).map((code): Written => ({
    event: { type: 'denied', code },
    name: 'denied',
    payload: { code },
  })),
  fc
    .record(
      { tenantId, access: fc.constant('ended' as const), note: fc.string({ maxLength: 10 }) },
      { requiredKeys: [] },
    )
    .map((payload) => {
      const event: LiveEvent = {
        type: 'changed',
        ...(payload.tenantId !== undefined ? { tenantId: payload.tenantId } : {}),
        ...(payload.access !== undefined ? { access: payload.access } : {}),
      };
      return { event, name: 'changed', payload };
    }),
);

const blockForm: fc.Arbitrary<BlockForm> = fc.record({
  end: lineEnd,
  space: fc.boolean(),
  pretty: fc.boolean(),
  comment: fc.option(fc.constantFrom(': keep-alive', ':', ': x: y'), { nil: undefined }),
  otherField: fc.option(fc.constantFrom('id: 17', 'retry: 3000', 'id:'), { nil: undefined }),
  nameFirst: fc.boolean(),
});

interface BlockForm {
  readonly end: string;
  readonly space: boolean;
  readonly pretty: boolean;
  readonly comment: string | undefined;
  readonly otherField: string | undefined;
  readonly nameFirst: boolean;
}

function writeBlock(written: Written, form: BlockForm): string {
  const colon = form.space ? ': ' : ':';
  const json = form.pretty
    ? JSON.stringify(written.payload, null, 2)
    : JSON.stringify(written.payload);
  const data = json.split('\n').map((line) => `data${colon}${line}`);
  const name = `event${colon}${written.name}`;
  const lines = form.nameFirst ? [name, ...data] : [...data, name];
  if (form.comment !== undefined) lines.unshift(form.comment);
  if (form.otherField !== undefined) lines.splice(1, 0, form.otherField);
  return lines.map((line) => line + form.end).join('') + form.end;
}

describe('events written in the stream format', () => {
  it('are read back in order, whatever the form and the chunks', () => {
    fc.assert(
      fc.property(
        fc.array(fc.tuple(writtenEvent, blockForm), { maxLength: 8 }),
        fc.constantFrom('', ': heart-beat\n\n', '\n', '\r\n'),
        offsets,
        (blocks, between, at) => {
          const text = blocks.map(([written, form]) => writeBlock(written, form)).join(between);
          expect(read(cut(text, at)).events).toEqual(blocks.map(([written]) => written.event));
        },
      ),
      { numRuns: 300 },
    );
  });
});
