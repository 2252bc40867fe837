import { describe, expect, it } from 'vitest';
import type { HomeSnapshot } from '../api/types';
import { homeConnections, homeInvites, homeItems, homeJoinRequests, needsYou } from './index';

const identity = { realm: 'client', id: 'c-1', name: '', email: '', phone: '' } as const;

describe('reading the home snapshot', () => {
  it('types every field, with empty values where the service left one out or sent junk', () => {
    const home: HomeSnapshot = {
      identity,
      connections: [
        { tenantId: 't1', businessName: 'Alder', blocks: ['message', 7], unread: 'lots' },
        { tenantId: 't2', communicationSafetyPolicyFence: 'fence-1', unread: 2, scopes: null },
      ],
      items: [{ tenantId: 't1', kind: 'message', id: 'm1', needsAction: 'yes' }],
      invites: [
        { tenantId: 't3', grantId: 'g', expiresAt: '' },
        { tenantId: 't4', expiresAt: '2026-04-01T00:00:00Z', openedAt: '2026-03-01T00:00:00Z' },
      ],
    };

    const [alder, birch] = homeConnections(home);
    expect(alder).toEqual({
      tenantId: 't1',
      businessName: 'Alder',
      industry: '',
      brandAccent: '',
      brandIconDataUrl: '',
      grantId: '',
      contactId: '',
      clientName: '',
      scopes: [],
      blocks: ['message'],
      capabilityVersion: 0,
      unread: 0,
    });
    expect(birch).toMatchObject({
      unread: 2,
      scopes: [],
      communicationSafetyPolicyFence: 'fence-1',
    });

    expect(homeItems(home)).toEqual([
      {
        tenantId: 't1',
        kind: 'message',
        id: 'm1',
        title: '',
        status: '',
        updatedAt: '',
        needsAction: false,
      },
    ]);

    const [open, opened] = homeInvites(home);
    expect(open).not.toHaveProperty('expiresAt');
    expect(open?.openedAt).toBe('');
    expect(opened).toMatchObject({
      expiresAt: '2026-04-01T00:00:00Z',
      openedAt: '2026-03-01T00:00:00Z',
    });

    expect(homeJoinRequests(home)).toEqual([]);
  });

  it('keeps join requests of any status and feeds the vocabulary functions', () => {
    const home: HomeSnapshot = {
      identity,
      connections: [{ tenantId: 't1', blocks: ['decision'] }],
      items: [{ tenantId: 't1', kind: 'decision', id: 'e1', updatedAt: 'x', needsAction: true }],
      invites: [],
      joinRequests: [
        { tenantId: 't5', requestId: 'r1', status: 'withdrawn' },
        { tenantId: 't6', requestId: 'r2', status: 'on_hold' },
      ],
    };
    expect(homeJoinRequests(home).map((request) => request.status)).toEqual([
      'withdrawn',
      'on_hold',
    ]);
    expect(needsYou(homeItems(home), homeConnections(home)).map((item) => item.id)).toEqual(['e1']);
  });
});
