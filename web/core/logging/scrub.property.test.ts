// @vitest-environment node
// Properties of the scrubber over generated text: it never throws, and no
// secret or address it knows (the client's session token, the published
// forms of other services' keys, credentials in headers and assignments,
// e-mail addresses and phone numbers) survives in what it answers, wherever
// the secret sits in the text, in a record's message or attributes, or at
// the point where long text is cut.

import fc from 'fast-check';
import { describe, expect, it } from 'vitest';
import { createLogger, type LogRecord } from './logger';
import { sanitizeAttributes } from './redaction';
import { SCRUB_INPUT_MAX, scrubString } from './scrub';

const UPPER = 'ABCDEFGHIJKLMNOPQRSTUVWXYZ';
const LOWER = 'abcdefghijklmnopqrstuvwxyz';
const DIGITS = '0123456789';
const ALNUM = UPPER + LOWER + DIGITS;
const BASE64URL = ALNUM + '-_';

const charsOf = (
  alphabet: string,
  minLength: number,
  maxLength = minLength,
): fc.Arbitrary<string> =>
  fc.string({ unit: fc.constantFrom(...Array.from(alphabet)), minLength, maxLength });

/** A secret as it appears in text, and the part of it that must not be kept. */
interface Secret {
  readonly kind: string;
  readonly text: string;
  readonly sensitive: string;
}

const whole =
  (kind: string) =>
  (text: string): Secret => ({ kind, text, sensitive: text });

// Also tokens whose random part happens to hold no capital or digit: rare,
// but still a valid session.
const clientToken = fc
  .oneof(charsOf(BASE64URL, 43), charsOf(LOWER + '-_', 43))
  .map((random) => whole('client token')(`kilu_client_${random}`));

const jwt = fc
  .tuple(charsOf(BASE64URL, 4, 30), charsOf(BASE64URL, 4, 40), charsOf(BASE64URL, 0, 40))
  .map(([header, body, signature]) => whole('jwt')(`eyJ${header}.${body}.${signature}`));

const publishedKey = fc.oneof(
  fc
    .tuple(
      fc.constantFrom('sk', 'pk', 'rk'),
      fc.constantFrom('live', 'test'),
      charsOf(ALNUM, 8, 40),
    )
    .map(([kind, mode, random]) => `${kind}_${mode}_${random}`),
  charsOf(BASE64URL, 16, 60).map((random) => `sk-${random}`),
  fc
    .tuple(fc.constantFrom('ghp', 'gho', 'ghu', 'ghs', 'ghr'), charsOf(ALNUM, 20, 40))
    .map(([kind, random]) => `${kind}_${random}`),
  charsOf(ALNUM + '_', 20, 80).map((random) => `github_pat_${random}`),
  fc
    .tuple(fc.constantFrom('xoxb', 'xoxp', 'xoxa', 'xapp'), charsOf(ALNUM + '-', 10, 50))
    .map(([kind, random]) => `${kind}-${random}`),
  fc
    .tuple(fc.constantFrom('AKIA', 'ASIA'), charsOf(UPPER + DIGITS, 16))
    .map(([kind, random]) => `${kind}${random}`),
  fc
    .tuple(charsOf(BASE64URL, 16, 30), charsOf(BASE64URL, 16, 40))
    .map(([id, random]) => `SG.${id}.${random}`),
);

const headerCredential = fc
  .tuple(fc.constantFrom('Bearer', 'bearer', 'Basic'), charsOf(ALNUM + '._~+/=-', 12, 60))
  .map(([scheme, credential]) => ({
    kind: 'header credential',
    text: `${scheme} ${credential}`,
    sensitive: credential,
  }));

const assignedSecret = fc
  .tuple(
    fc.constantFrom('password', 'client_secret', 'access_token', 'api_key', 'token', 'sig'),
    fc.constantFrom('=', ': ', '":"'),
    charsOf(ALNUM + '!#$%*+-./@^_|~', 12, 40),
  )
  .map(([name, assign, value]) => ({
    kind: 'assigned secret',
    text: assign === '":"' ? `{"${name}":"${value}"}` : `${name}${assign}${value}`,
    sensitive: value,
  }));

const label = fc
  .tuple(charsOf(ALNUM, 1), charsOf(ALNUM + '-', 0, 10), charsOf(ALNUM, 0, 1))
  .map((parts) => parts.join(''));
const email = fc
  .tuple(
    fc.array(charsOf(ALNUM + '_%+-', 1, 10), { minLength: 1, maxLength: 3 }),
    fc.array(label, { minLength: 1, maxLength: 3 }),
    charsOf(LOWER + UPPER, 2, 6),
  )
  .map(([local, domain, top]) => whole('e-mail')(`${local.join('.')}@${domain.join('.')}.${top}`));

const phone = fc
  .oneof(
    // International: a country code, then groups of digits, 8 to 15 digits in all.
    fc
      .tuple(
        charsOf(DIGITS, 1, 3),
        fc.array(charsOf(DIGITS, 2, 4), { minLength: 2, maxLength: 4 }),
        fc.constantFrom(' ', '-', '.', ''),
      )
      .filter(([country, groups]) => {
        const digits = country.length + groups.join('').length;
        return digits >= 8 && digits <= 15;
      })
      .map(([country, groups, gap]) => `+${country} ${groups.join(gap)}`),
    // North American.
    fc
      .tuple(
        charsOf(DIGITS, 3),
        charsOf(DIGITS, 3),
        charsOf(DIGITS, 4),
        fc.constantFrom('parens', '-', '.', ' '),
      )
      .map(([area, exchange, line, form]) =>
        form === 'parens' ? `(${area}) ${exchange}-${line}` : [area, exchange, line].join(form),
      ),
  )
  .map(whole('phone'));

const secret: fc.Arbitrary<Secret> = fc.oneof(
  clientToken,
  jwt,
  publishedKey.map(whole('published key')),
  headerCredential,
  assignedSecret,
  email,
  phone,
);

/**
 * What may stand right before a secret in running text, JSON or a query.
 * Not "." or "/": glued to the text before, they would make the secret part
 * of an address or a path that is replaced before the secret is reached.
 */
const before = fc.constantFrom(' ', '\n', '\t', '"', "'", '(', ')', '<', '>', ',', ';', ': ');
const after = fc.oneof(before, fc.constantFrom('.', '/'));

/** Text around secrets: words, punctuation, numbers and pieces of the scrubber's own forms. */
const filler = fc
  .array(
    fc.oneof(
      fc.constantFrom(
        'the',
        'Request',
        'failed',
        'id',
        '42',
        '2026-03-03',
        '12:30',
        'v1',
        'tokens',
        'name=',
        '/client/home',
        '{"a":',
        '}',
        '@',
        '+',
        '.',
        '-',
        '_',
        'é',
        '😀',
      ),
      fc.string({ maxLength: 8 }),
      fc.string({ unit: 'binary', maxLength: 4 }),
    ),
    { maxLength: 12 },
  )
  .chain((words) =>
    fc
      .array(fc.constantFrom(' ', ' ', '\n', ', ', ''), {
        minLength: words.length,
        maxLength: words.length,
      })
      .map((gaps) => words.map((word, index) => word + (gaps[index] ?? '')).join('')),
  );

function occurrences(text: string, part: string): number {
  let count = 0;
  for (let at = text.indexOf(part); at !== -1; at = text.indexOf(part, at + 1)) count += 1;
  return count;
}

/**
 * A secret between two boundaries. An assignment does not follow ": ", which
 * would make it the value of whatever name the text before it ends with (the
 * filler holds no such name for the same reason).
 */
const placedSecret = fc
  .tuple(before, secret, after)
  .filter(([first, found]) => !(first === ': ' && found.kind === 'assigned secret'))
  .map(([first, found, last]) => ({ found, text: first + found.text + last }));

/**
 * Secrets embedded in filler, each ending before a space (one secret's value
 * does not run into the next); the secrets' sensitive parts occur nowhere
 * else in the text.
 */
const textWithSecrets = fc
  .tuple(filler, fc.array(fc.tuple(placedSecret, filler), { minLength: 1, maxLength: 4 }))
  .map(([head, parts]) => ({
    text: head + parts.map(([placed, tail]) => `${placed.text} ${tail}`).join(''),
    secrets: parts.map(([placed]) => placed.found),
  }))
  .filter(({ text, secrets }) =>
    secrets.every(({ sensitive }) => occurrences(text, sensitive) === 1),
  );

function survivors(output: string, secrets: readonly Secret[]): Secret[] {
  return secrets.filter(({ sensitive }) => output.includes(sensitive));
}

describe('the scrubber on generated text', () => {
  it('never throws', () => {
    fc.assert(
      fc.property(
        fc.oneof(
          fc.string({ unit: 'binary', maxLength: 300 }),
          filler,
          fc.string({ unit: 'grapheme', maxLength: 100 }),
        ),
        (text) => {
          expect(typeof scrubString(text)).toBe('string');
        },
      ),
      { numRuns: 500 },
    );
  });

  it('sanitises any attributes without throwing, into plain values', () => {
    fc.assert(
      fc.property(fc.dictionary(fc.string(), fc.anything({ withNullPrototype: true })), (attrs) => {
        for (const value of Object.values(sanitizeAttributes(attrs).value)) {
          expect(value === null || ['string', 'number', 'boolean'].includes(typeof value)).toBe(
            true,
          );
        }
      }),
      { numRuns: 300 },
    );
  });

  it('keeps no secret, address or phone number embedded anywhere in text', () => {
    fc.assert(
      fc.property(textWithSecrets, ({ text, secrets }) => {
        expect(survivors(scrubString(text), secrets)).toEqual([]);
      }),
      { numRuns: 800 },
    );
  });

  it('keeps no piece of a secret that the cut at the length limit runs through', () => {
    fc.assert(
      fc.property(
        fc.string({
          unit: fc.constantFrom('a', 'b', ' ', '.', '\n'),
          minLength: 20,
          maxLength: 20,
        }),
        before,
        secret,
        fc.nat(),
        fc.string({ maxLength: 20 }),
        (pattern, first, found, cutAt, tail) => {
          // The secret sits so that the cut falls inside its sensitive part,
          // after at least four of its characters.
          const start = found.text.length - found.sensitive.length;
          const keep = 4 + (cutAt % Math.max(1, found.sensitive.length - 4));
          const headLength = SCRUB_INPUT_MAX - first.length - start - keep;
          const head = pattern.repeat(Math.ceil(headLength / pattern.length)).slice(0, headLength);
          const text = head + first + found.text + ' ' + tail;
          const kept = found.sensitive.slice(0, keep);
          fc.pre(occurrences(text, kept) === 1);
          expect(scrubString(text)).not.toContain(kept);
        },
      ),
      { numRuns: 500 },
    );
  });
});

/** A value with the secrets at random depths of objects and lists. */
function nested(values: readonly string[]): fc.Arbitrary<unknown> {
  return fc.letrec<{ node: unknown }>((tie) => ({
    node: fc.oneof(
      { depthSize: 'small', withCrossShrink: true },
      fc.constantFrom(...values),
      fc.array(tie('node'), { maxLength: 3 }),
      fc.dictionary(fc.string({ maxLength: 6 }), tie('node'), { maxKeys: 3 }),
    ),
  })).node;
}

const attributeKey = fc.oneof(
  fc.constantFrom('detail', 'reason', 'screen', 'value', 'note', 'url', 'userId', 'statusCode'),
  fc.stringMatching(/^[A-Za-z][A-Za-z0-9_]{0,10}$/),
);

/** Texts with secrets, placed under attribute keys and at random depths of one nested value. */
const recordInput = fc
  .tuple(
    fc.array(fc.tuple(attributeKey, textWithSecrets), { minLength: 1, maxLength: 3 }),
    textWithSecrets,
  )
  .chain(([entries, message]) =>
    nested(entries.map(([, { text }]) => text)).map((deep) => ({
      attrs: { ...Object.fromEntries(entries.map(([key, { text }]) => [key, text])), deep },
      message,
      code: entries[0]?.[1].text,
      secrets: [...entries.flatMap(([, { secrets }]) => secrets), ...message.secrets],
    })),
  );

describe('log records with generated secrets', () => {
  it('keep none in attributes, nested values, the message or the error', () => {
    fc.assert(
      fc.property(recordInput, ({ attrs, message, code, secrets }) => {
        const records: LogRecord[] = [];
        const logger = createLogger({
          source: 'test',
          sinks: [(record) => records.push(record)],
          redaction: { stringLength: 4096, messageLength: 1024 },
          now: () => 0,
        });
        logger.error('app.thing.failed', attrs, {
          msg: message.text,
          error: Object.assign(new Error(message.text), { code }),
        });
        expect(records).toHaveLength(1);
        expect(survivors(JSON.stringify(records), secrets)).toEqual([]);
        expect(survivors(JSON.stringify(sanitizeAttributes(attrs).value), secrets)).toEqual([]);
      }),
      { numRuns: 300 },
    );
  });
});
