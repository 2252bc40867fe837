import { describe, expect, it } from 'vitest';
import { HARBOR, NORTH, connection, item } from '../../../test/home-fixture';
import type { ClientBlock } from '../../../core/vocabulary';
import {
  accessWitness,
  businessKeys,
  chooseSection,
  chooserSummary,
  firstThingToDo,
  sectionsOf,
  waitingCounts,
  welcomeKey,
  type WaitingCounts,
} from './hub-model';

describe('sections and their waiting counts', () => {
  it('takes the visible blocks in section order and counts what waits in each', () => {
    const north = connection({ blocks: ['payment', 'later-feature', 'message', 'decision'] });
    const sections = sectionsOf(north);
    expect(sections).toEqual(['decision', 'message', 'payment']);
    const counts = waitingCounts(
      [
        item({ kind: 'decision', id: 'a' }),
        item({ kind: 'decision', id: 'b' }),
        item({ kind: 'decision', id: 'c', needsAction: false }),
        item({ kind: 'message', id: 'd' }),
        // Another business's item, and a kind this business does not show.
        item({ kind: 'payment', id: 'e', tenantId: HARBOR }),
        item({ kind: 'document', id: 'f' }),
      ],
      NORTH,
      sections,
    );
    expect(counts).toEqual({ decision: 2, message: 1, payment: 0 });
  });
});

describe('the selected section', () => {
  const sections: ClientBlock[] = ['status', 'decision', 'message', 'document'];
  const counts: WaitingCounts = { status: 0, decision: 0, message: 2, document: 1 };
  it.each([
    { why: 'the route names a section', route: 'document', chosen: null, shown: 'document' },
    {
      why: 'the route wins over a choice',
      route: 'decision',
      chosen: 'message',
      shown: 'decision',
    },
    { why: 'an unknown route section is ignored', route: 'nope', chosen: null, shown: 'message' },
    {
      why: 'a route section this business does not show is ignored',
      route: 'payment',
      chosen: null,
      shown: 'message',
    },
    { why: 'a choice stays while it exists', route: null, chosen: 'status', shown: 'status' },
    { why: 'a vanished choice falls back', route: null, chosen: 'payment', shown: 'message' },
  ])('$why', ({ route, chosen, shown }) => {
    expect(chooseSection(sections, counts, route, chosen)).toBe(shown);
  });

  it('takes the first section when nothing waits, and none without sections', () => {
    expect(chooseSection(sections, { message: 0 }, null, null)).toBe('status');
    expect(chooseSection([], {}, 'status', 'status')).toBeUndefined();
  });
});

describe('the compact chooser summary', () => {
  const sections: ClientBlock[] = ['status', 'decision', 'followup', 'message', 'document'];
  it.each([
    { others: 0, summary: '5 sections · choose what to view' },
    { others: 1, summary: 'Also waiting: Estimates (2)' },
    { others: 2, summary: 'Also waiting: Estimates (2), Follow-ups (1)' },
    { others: 3, summary: 'Also waiting: Estimates (2), Follow-ups (1) + 1 more section' },
    { others: 4, summary: 'Also waiting: Estimates (2), Follow-ups (1) + 2 more sections' },
  ])('with $others other sections waiting', ({ others, summary }) => {
    // The selected section waits too; it is never listed among the others.
    const waiting = [2, 1, 4, 3].slice(0, others);
    const counts: WaitingCounts = {
      status: 5,
      decision: waiting[0] ?? 0,
      followup: waiting[1] ?? 0,
      message: waiting[2] ?? 0,
      document: waiting[3] ?? 0,
    };
    expect(chooserSummary(sections, counts, 'status')).toBe(summary);
  });

  it('says "1 section" for a business with one section', () => {
    expect(chooserSummary(['document'], { document: 3 }, 'document')).toBe(
      '1 section · choose what to view',
    );
  });
});

describe('the first thing to do', () => {
  const connections = [connection(), connection({ tenantId: HARBOR, blocks: ['followup'] })];
  const north = connection({ blocks: ['decision', 'followup', 'message', 'document'] });
  it.each([
    {
      rule: 'a follow-up before a newer estimate',
      items: [
        item({ kind: 'decision', id: 'est', updatedAt: '2026-03-05T09:00:00Z' }),
        item({ kind: 'followup', id: 'old-ask', updatedAt: '2026-03-01T09:00:00Z' }),
        item({ kind: 'followup', id: 'new-ask', updatedAt: '2026-03-02T09:00:00Z' }),
      ],
      first: 'new-ask',
    },
    {
      rule: 'an estimate before a newer message',
      items: [
        item({ kind: 'message', id: 'msg', updatedAt: '2026-03-05T09:00:00Z' }),
        item({ kind: 'decision', id: 'est', updatedAt: '2026-03-01T09:00:00Z' }),
      ],
      first: 'est',
    },
    {
      rule: 'else the newest waiting item',
      items: [
        item({ kind: 'document', id: 'older', updatedAt: '2026-03-01T09:00:00Z' }),
        item({ kind: 'message', id: 'newer', updatedAt: '2026-03-05T09:00:00Z' }),
        item({
          kind: 'message',
          id: 'read',
          updatedAt: '2026-03-06T09:00:00Z',
          needsAction: false,
        }),
      ],
      first: 'newer',
    },
    {
      rule: 'nothing when only other businesses wait',
      items: [item({ kind: 'followup', id: 'theirs', tenantId: HARBOR })],
      first: undefined,
    },
  ])('$rule', ({ items, first }) => {
    expect(firstThingToDo(items, [north, ...connections.slice(1)], NORTH)?.id).toBe(first);
  });
});

describe('the keys that start local state afresh', () => {
  const base = connection();
  const witness = accessWitness('cid_dana', base);
  it.each([
    { change: 'identity', identity: 'cid_other', overrides: {} },
    { change: 'grant', identity: 'cid_dana', overrides: { grantId: 'grant-2' } },
    { change: 'contact', identity: 'cid_dana', overrides: { contactId: 'contact-2' } },
    { change: 'capability version', identity: 'cid_dana', overrides: { capabilityVersion: 3 } },
    { change: 'scopes', identity: 'cid_dana', overrides: { scopes: ['messages'] } },
    { change: 'blocks', identity: 'cid_dana', overrides: { blocks: ['message'] } },
  ])('the access witness changes with the $change', ({ identity, overrides }) => {
    expect(accessWitness(identity, connection(overrides))).not.toBe(witness);
  });

  it('the access witness ignores what the grant does not decide', () => {
    expect(accessWitness('cid_dana', connection({ unread: 4, businessName: 'Renamed' }))).toBe(
      witness,
    );
  });

  it('the welcome key is the session, the business and the grant, told apart exactly', () => {
    expect(welcomeKey('tok', NORTH, 'grant-1')).toBe(JSON.stringify(['tok', NORTH, 'grant-1']));
    // Joined naïvely these two would read alike.
    expect(welcomeKey('a:b', 'c', 'd')).not.toBe(welcomeKey('a', 'b:c', 'd'));
  });
});

describe('the cached reads a refresh makes stale', () => {
  it('takes this session and business only, never the home snapshot', () => {
    const token = 'tok';
    const keys = [
      `home:${token}`,
      `pages:document:${token}:${NORTH}`,
      `pages:status:${token}:${NORTH}`,
      `learning:${token}:${NORTH}:grant-north:2`,
      `pages:document:${token}:${HARBOR}`,
      `pages:document:other:${NORTH}`,
      `estimate:${token}:${NORTH}-suffix`,
    ];
    expect(businessKeys(keys, token, NORTH)).toEqual([
      `pages:document:${token}:${NORTH}`,
      `pages:status:${token}:${NORTH}`,
      `learning:${token}:${NORTH}:grant-north:2`,
    ]);
  });
});
