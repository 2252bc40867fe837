// Small home snapshots for the screens' tests, and the service answers that
// carry them.

import { json, type FakeHandler } from './fake-service';
import type {
  BusinessConnection,
  BusinessInvite,
  ClientHome,
  HomeItem,
  JoinRequest,
} from '../core/business';

export const NORTH = '5f0c2b7e-8d1a-4c3e-9b2f-6a7d8e9f0a1b';
export const HARBOR = '0e9d8c7b-6a5f-4e3d-8c2b-1a0f9e8d7c6b';

export function connection(overrides: Partial<BusinessConnection> = {}): BusinessConnection {
  return {
    tenantId: NORTH,
    businessName: 'North Build',
    industry: 'Renovation',
    brandAccent: '#8a4b2a',
    brandIconDataUrl: '',
    grantId: 'grant-north',
    contactId: 'contact-1',
    clientName: 'Dana W.',
    scopes: ['decisions', 'messages', 'documents'],
    blocks: ['decision', 'payment', 'message', 'document'],
    capabilityVersion: 2,
    unread: 0,
    ...overrides,
  };
}

export function item(overrides: Partial<HomeItem> = {}): HomeItem {
  return {
    tenantId: NORTH,
    kind: 'decision',
    id: 'est-1',
    title: 'Kitchen estimate',
    status: 'sent',
    updatedAt: '2026-03-03T09:00:00.000Z',
    needsAction: true,
    ...overrides,
  };
}

export function invite(overrides: Partial<BusinessInvite> = {}): BusinessInvite {
  return {
    tenantId: HARBOR,
    grantId: 'grant-harbor',
    businessName: 'Harbor Plumbing',
    brandAccent: '#2a6fb0',
    brandIconDataUrl: '',
    scopes: ['requests', 'messages'],
    expiresAt: '2026-04-01T00:00:00.000Z',
    openedAt: '2026-03-01T10:00:00.000Z',
    ...overrides,
  };
}

export function joinRequest(overrides: Partial<JoinRequest> = {}): JoinRequest {
  return {
    tenantId: HARBOR,
    requestId: 'req-1',
    businessName: 'Harbor Plumbing',
    brandAccent: '',
    brandIconDataUrl: '',
    status: 'pending',
    requestedAt: '2026-03-02T10:00:00.000Z',
    decidedAt: '',
    ...overrides,
  };
}

export function snapshot(overrides: Partial<ClientHome> = {}): ClientHome {
  return {
    identity: {
      realm: 'client',
      id: 'cid_dana',
      name: 'Dana Whitfield',
      email: 'dana@example.com',
      phone: '',
    },
    connections: [connection()],
    items: [],
    invites: [],
    joinRequests: [],
    ...overrides,
  };
}

/** A home route answering with the snapshot (or body) given. */
export const answersHome =
  (body: unknown): FakeHandler =>
  () =>
    json(200, body);
