// @vitest-environment node
// Properties of the two checks a home answer passes (the API layer's, which
// routing relies on, and the screens' field-by-field reading) over generated
// answers: nothing fails with anything but the API's own error, every
// well-formed snapshot is accepted as it was sent, and a snapshot with any
// one part of the wrong kind or any required part missing is refused.

import fc from 'fast-check';
import { describe, expect, it } from 'vitest';
import { ApiError } from '../api';
import { homeSnapshot } from '../api/validators';
import { HOME_UNREADABLE_CODE, readHomeSnapshot } from './home-snapshot';

type Json = fc.JsonValue;

const time = fc
  .date({
    min: new Date('1990-01-01T00:00:00Z'),
    max: new Date('2100-01-01T00:00:00Z'),
    noInvalidDate: true,
  })
  .map((date) => date.toISOString());
const timeOrEmpty = fc.oneof(fc.constant(''), time);
const filled = fc.string({ minLength: 1, maxLength: 12 });
const text = fc.string({ maxLength: 12 });
const texts = fc.array(text, { maxLength: 3 });
const count = fc.oneof(fc.nat(), fc.constant(Number.MAX_SAFE_INTEGER));
const tenantId = fc.uuid();
const brand = {
  businessName: filled,
  brandAccent: fc.oneof(fc.constant(''), fc.stringMatching(/^#[0-9a-f]{6}$/)),
  brandIconDataUrl: fc.oneof(fc.constant(''), fc.constant('data:image/png;base64,iVBORw0KGgo=')),
};

const identity = fc.record({
  realm: fc.constant('client'),
  id: fc.stringMatching(/^[A-Za-z0-9][A-Za-z0-9._:-]{0,127}$/),
  name: text,
  email: text,
  phone: text,
});

const connection = fc.record(
  {
    tenantId,
    ...brand,
    industry: text,
    grantId: filled,
    contactId: text,
    clientName: text,
    scopes: texts,
    blocks: texts,
    capabilityVersion: count,
    unread: count,
    communicationSafetyPolicyFence: text,
    localDraftsAllowed: fc.boolean(),
  },
  {
    requiredKeys: [
      'tenantId',
      'businessName',
      'brandAccent',
      'brandIconDataUrl',
      'industry',
      'grantId',
      'contactId',
      'clientName',
      'scopes',
      'blocks',
      'capabilityVersion',
      'unread',
    ],
  },
);

const item = fc.record({
  tenantId,
  kind: filled,
  id: filled,
  title: text,
  status: text,
  updatedAt: time,
  needsAction: fc.boolean(),
});

const invite = fc.record(
  { tenantId, grantId: filled, ...brand, scopes: texts, expiresAt: time, openedAt: timeOrEmpty },
  {
    requiredKeys: [
      'tenantId',
      'grantId',
      'businessName',
      'brandAccent',
      'brandIconDataUrl',
      'scopes',
      'openedAt',
    ],
  },
);

const joinRequest = fc.record({
  tenantId,
  requestId: filled,
  ...brand,
  status: fc.constantFrom('pending', 'approved', 'declined', 'withdrawn'),
  requestedAt: timeOrEmpty,
  decidedAt: timeOrEmpty,
});

const snapshot = fc.record(
  {
    identity,
    connections: fc.array(connection, { maxLength: 3 }),
    items: fc.array(item, { maxLength: 3 }),
    invites: fc.array(invite, { maxLength: 2 }),
    joinRequests: fc.array(joinRequest, { maxLength: 2 }),
  },
  { requiredKeys: ['identity', 'connections', 'items', 'invites'] },
);

/** Keys the answer may leave out, by the list their entry sits in ('' for the snapshot itself). */
const OPTIONAL_KEYS: Readonly<Record<string, readonly string[]>> = {
  '': ['joinRequests'],
  connections: ['communicationSafetyPolicyFence', 'localDraftsAllowed'],
  invites: ['expiresAt'],
};

type Path = readonly (string | number)[];

function isObject(value: Json): value is Record<string, Json> {
  return typeof value === 'object' && value !== null && !Array.isArray(value);
}

/** Every path to a part of the value, the value itself first. */
function pathsOf(value: Json, at: Path = []): Path[] {
  const children: [string | number, Json][] = Array.isArray(value)
    ? value.map((entry, index) => [index, entry])
    : isObject(value)
      ? Object.entries(value)
      : [];
  return [at, ...children.flatMap(([key, child]) => pathsOf(child, [...at, key]))];
}

function get(value: Json, path: Path): Json {
  return path.reduce<Json>(
    (part, key) => (part as Record<string | number, Json>)[key] as Json,
    value,
  );
}

/** A copy of the value with the part at the path replaced, or removed when `next` is undefined. */
function changed(value: Json, path: Path, next: Json | undefined): Json | undefined {
  const key = path.at(-1);
  if (key === undefined) return next;
  const copy = structuredClone(value);
  const parent = get(copy, path.slice(0, -1)) as Record<string | number, Json>;
  if (next === undefined) Reflect.deleteProperty(parent, key);
  else parent[key] = next;
  return copy;
}

function jsonType(value: Json): string {
  if (value === null) return 'null';
  return Array.isArray(value) ? 'array' : typeof value;
}

/** Whether the key at the path may be absent: it is optional where its record sits. */
function mayBeAbsent(path: Path): boolean {
  const key = path[path.length - 1];
  if (typeof key !== 'string') return false;
  const list = path.length === 1 ? '' : path.length === 3 ? String(path[0]) : undefined;
  return list !== undefined && (OPTIONAL_KEYS[list] ?? []).includes(key);
}

type Outcome = 'accepted' | 'refused';

/** How a check ended; anything thrown but its own refusal fails the property. */
function outcome(check: () => unknown): Outcome {
  try {
    check();
    return 'accepted';
  } catch (error) {
    expect(error).toBeInstanceOf(ApiError);
    expect(error).toMatchObject({ kind: 'server', code: HOME_UNREADABLE_CODE });
    return 'refused';
  }
}

const readByScreens = (body: unknown): Outcome => outcome(() => readHomeSnapshot(body));
const readByApi = (body: unknown): Outcome => outcome(() => homeSnapshot(body, 200));

/** A generated snapshot and one of its paths (picked by index, so shrinking keeps it valid). */
const snapshotAndPath = fc.tuple(snapshot, fc.nat()).map(([generated, pick]) => {
  const body: Json = generated;
  const paths = pathsOf(body);
  return { body, path: paths[pick % paths.length] ?? [] };
});

describe('reading generated home answers', () => {
  it('accepts every well-formed snapshot as it was sent', () => {
    fc.assert(
      fc.property(snapshot, (body) => {
        const sent = JSON.parse(JSON.stringify(body)) as unknown;
        expect(readHomeSnapshot(sent)).toEqual({ ...body, joinRequests: body.joinRequests ?? [] });
        expect(homeSnapshot(sent, 200)).toEqual(body);
      }),
      { numRuns: 200 },
    );
  });

  it('fails on any value only with its own refusal', () => {
    fc.assert(
      fc.property(fc.oneof(fc.jsonValue(), fc.anything({ withNullPrototype: true })), (body) => {
        readByScreens(body);
        readByApi(body);
      }),
      { numRuns: 300 },
    );
  });

  it('fails on a snapshot with any part replaced by any value only with its own refusal, and the screens accept nothing the API refuses', () => {
    fc.assert(
      fc.property(snapshotAndPath, fc.jsonValue({ maxDepth: 2 }), ({ body, path }, next) => {
        const sent = changed(body, path, next);
        const screens = readByScreens(sent);
        const api = readByApi(sent);
        if (screens === 'accepted') expect(api).toBe('accepted');
      }),
      { numRuns: 300 },
    );
  });

  it('refuses a snapshot with any part of another kind', () => {
    fc.assert(
      fc.property(snapshotAndPath, fc.jsonValue({ maxDepth: 1 }), ({ body, path }, next) => {
        fc.pre(jsonType(next) !== jsonType(get(body, path)));
        expect(readByScreens(changed(body, path, next))).toBe('refused');
      }),
      { numRuns: 300 },
    );
  });

  it('refuses a snapshot without a required part and accepts one without an optional part', () => {
    fc.assert(
      fc.property(snapshotAndPath, ({ body, path }) => {
        fc.pre(path.length > 0 && typeof path[path.length - 1] === 'string');
        const expected: Outcome = mayBeAbsent(path) ? 'accepted' : 'refused';
        expect(readByScreens(changed(body, path, undefined))).toBe(expected);
      }),
      { numRuns: 300 },
    );
  });
});
