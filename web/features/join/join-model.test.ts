import { describe, expect, it } from 'vitest';
import type { JoinPage } from '../../core/api';
import { HARBOR, connection, invite, joinRequest, snapshot } from '../../test/home-fixture';
import {
  JOIN_NOTE_MAX,
  claimRefusalTitle,
  inviteChoiceLabels,
  joinPageState,
  joinRefusalTitle,
  linkTenant,
  noteProblem,
} from './join-model';

const page = (overrides: Partial<JoinPage> = {}): JoinPage => ({
  open: true,
  tenantId: HARBOR,
  businessName: 'Harbor Plumbing',
  joinCode: 'harbor',
  ...overrides,
});

describe('joinPageState', () => {
  const declined = joinRequest({ status: 'declined', decidedAt: '2026-03-02T12:00:00.000Z' });
  const pending = joinRequest({ requestId: 'req-2' });
  it.each([
    { kind: 'unknown', page: undefined, signedIn: true, home: snapshot() },
    { kind: 'closed', page: page({ open: false }), signedIn: true, home: snapshot() },
    { kind: 'closed', page: page({ tenantId: '' }), signedIn: true, home: snapshot() },
    { kind: 'signed_out', page: page(), signedIn: false, home: undefined },
    {
      kind: 'connected',
      page: page(),
      signedIn: true,
      home: snapshot({ connections: [connection({ tenantId: HARBOR })], invites: [invite()] }),
    },
    {
      kind: 'waiting',
      page: page(),
      signedIn: true,
      home: snapshot({ joinRequests: [declined, pending], invites: [invite()] }),
    },
    // An invitation from the same business already waits: no need to ask.
    { kind: 'invited', page: page(), signedIn: true, home: snapshot({ invites: [invite()] }) },
    { kind: 'ask', page: page(), signedIn: true, home: snapshot() },
  ])('$kind', ({ kind, page: joinPage, signedIn, home }) => {
    expect(joinPageState(joinPage, signedIn, home).kind).toBe(kind);
  });

  it('carries the waiting request, and for asking the latest earlier answer', () => {
    const pending = joinRequest({ requestId: 'req-2' });
    expect(joinPageState(page(), true, snapshot({ joinRequests: [pending] }))).toEqual({
      kind: 'waiting',
      request: pending,
    });
    const older = joinRequest({ status: 'withdrawn', decidedAt: '2026-02-01T00:00:00.000Z' });
    expect(joinPageState(page(), true, snapshot({ joinRequests: [older, declined] }))).toEqual({
      kind: 'ask',
      before: declined,
    });
    expect(joinPageState(page(), true, snapshot())).toEqual({ kind: 'ask', before: undefined });
  });
});

describe('titles of refusals', () => {
  it.each([
    ['JOIN_CLOSED', "This business isn't taking requests here"],
    ['ALREADY_CONNECTED', "You're already connected"],
    ['INVITE_WAITING', 'You already have an invitation'],
    ['JOIN_PENDING', 'Your request is already waiting'],
    ['JOIN_COOLDOWN', 'Not right now'],
    ['JOIN_LIMIT', 'Not right now'],
    ['JOIN_BUSY', 'Not right now'],
    ['UNAVAILABLE', "Can't reach Kilu"],
    ['VALIDATION', "That didn't go through"],
    ['toString', "That didn't go through"],
  ])('asking: %s → %s', (code, title) => {
    expect(joinRefusalTitle(code)).toBe(title);
  });

  it.each([
    ['POLICY_DENIED', 'This business connects by invitation'],
    ['NOT_FOUND', "We couldn't find that request for you"],
    ['UNAVAILABLE', "Can't reach Kilu"],
    ['RATE_LIMITED', "That didn't go through"],
  ])('claiming: %s → %s', (code, title) => {
    expect(claimRefusalTitle(code)).toBe(title);
  });
});

describe('the note', () => {
  it.each([
    [JOIN_NOTE_MAX, ''],
    [JOIN_NOTE_MAX + 1, 'Keep the note under 280 characters (281 now).'],
  ])('of %i characters', (length, problem) => {
    expect(noteProblem('x'.repeat(length))).toBe(problem);
  });

  it('counts the note trimmed', () => {
    expect(noteProblem(`  ${'x'.repeat(JOIN_NOTE_MAX)}\n`)).toBe('');
  });
});

describe('the choice of invitations', () => {
  it('numbers only the names two invitations share', () => {
    expect(inviteChoiceLabels(['Harbor', 'North', 'Harbor'])).toEqual([
      'Harbor (1)',
      'North',
      'Harbor (2)',
    ]);
  });
});

describe('the tenant of an outside link', () => {
  it.each([
    [HARBOR, HARBOR],
    [null, ''],
    ['', ''],
    ['harbor', ''],
    [`${HARBOR}x`, ''],
    [`../${HARBOR.slice(3)}`, ''],
  ])('%s counts as %s', (value, tenant) => {
    expect(linkTenant(value)).toBe(tenant);
  });
});
