import { describe, expect, it } from 'vitest';
import { connection, invite, item, joinRequest, snapshot } from '../../test/home-fixture';
import { ApiError } from '../api';
import { PREVIEW_SAMPLE_TOKENS, createPreviewApi, createPreviewWorld } from '../preview';
import { HOME_UNREADABLE_CODE, HOME_UNREADABLE_MESSAGE, readHomeSnapshot } from './home-snapshot';

const good = snapshot({
  items: [item()],
  invites: [invite()],
  joinRequests: [joinRequest()],
});

function failureOf(body: unknown): unknown {
  try {
    readHomeSnapshot(body);
  } catch (error) {
    return error;
  }
  return undefined;
}

describe('reading the home snapshot', () => {
  it('accepts a well-formed snapshot and fills in absent join requests', () => {
    expect(readHomeSnapshot(good)).toEqual(good);
    const allowing = { ...good, connections: [connection({ localDraftsAllowed: true })] };
    expect(readHomeSnapshot(allowing)).toEqual(allowing);
    const without: Record<string, unknown> = { ...good };
    delete without.joinRequests;
    expect(readHomeSnapshot(without).joinRequests).toEqual([]);
  });

  it.each([
    ['not an object', 'home'],
    ['null', null],
    ['an identity of another realm', { ...good, identity: { ...good.identity, realm: 'staff' } }],
    ['an identity id of the wrong form', { ...good, identity: { ...good.identity, id: '-x' } }],
    ['connections that are not a list', { ...good, connections: {} }],
    [
      'a business id that is no UUID',
      { ...good, connections: [connection({ tenantId: 'north' })] },
    ],
    ['a negative unread count', { ...good, connections: [connection({ unread: -1 })] }],
    [
      'a fractional capability version',
      { ...good, connections: [connection({ capabilityVersion: 1.5 })] },
    ],
    [
      'a local drafts flag that is no boolean',
      { ...good, connections: [{ ...connection(), localDraftsAllowed: 'yes' }] },
    ],
    ['scopes that are not texts', { ...good, connections: [{ ...connection(), scopes: [1] }] }],
    ['an item without an id', { ...good, items: [item({ id: '' })] }],
    ['an item with an unreadable time', { ...good, items: [item({ updatedAt: 'soon' })] }],
    [
      'an item whose needsAction is no boolean',
      { ...good, items: [{ ...item(), needsAction: 'yes' }] },
    ],
    ['an invite without a grant', { ...good, invites: [invite({ grantId: '' })] }],
    ['an invite with an unreadable expiry', { ...good, invites: [invite({ expiresAt: 'later' })] }],
    [
      'a join request of an unknown status',
      { ...good, joinRequests: [{ ...joinRequest(), status: 'lost' }] },
    ],
    ['join requests that are not a list', { ...good, joinRequests: 'none' }],
  ])('fails on %s, as an error the screens can show', (_case, body) => {
    const error = failureOf(body);
    expect(error).toBeInstanceOf(ApiError);
    expect(error).toMatchObject({
      kind: 'server',
      code: HOME_UNREADABLE_CODE,
      message: HOME_UNREADABLE_MESSAGE,
    });
  });

  it('accepts what the sample world answers for every sample account', async () => {
    for (const token of PREVIEW_SAMPLE_TOKENS) {
      const api = createPreviewApi(token, createPreviewWorld());
      const home = readHomeSnapshot(await api.home());
      expect(home.identity.realm).toBe('client');
    }
  });

  it('lets Harbor & Pine keep drafts on the device and not Northfield Builders', async () => {
    const allowed = new Map<string, boolean | undefined>();
    for (const token of PREVIEW_SAMPLE_TOKENS) {
      const home = readHomeSnapshot(await createPreviewApi(token, createPreviewWorld()).home());
      for (const { businessName, localDraftsAllowed } of home.connections) {
        allowed.set(businessName, localDraftsAllowed);
      }
    }
    expect(allowed.get('Harbor & Pine Home Services')).toBe(true);
    expect(allowed.get('Northfield Builders')).toBe(false);
  });
});
