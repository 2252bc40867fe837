import { describe, expect, it } from 'vitest';
import { ApiError } from './api-error';
import { createCellClientApi, sameVerifiedPerson } from './cell-api';
import { CellRouteError, type CellSession } from './cells';
import { fakeService, json, type FakeHandler, failure, summary } from '../../test/fake-service';

const STANDARD = 'https://api.kilu.test';
const EU = 'https://eu.kilu.test';
const ALLOWED = [STANDARD, EU];
const TOKEN_STANDARD = `kilu_client_${'Q7'.repeat(21)}x`;
const TOKEN_EU = `kilu_client_${'Z9'.repeat(21)}y`;
const MOVED = '6f1c2a3b-4d5e-4f60-8a7b-9c0d1e2f3a4b';
const IN_EU = '11111111-2222-4333-8444-555555555555';
const UNLISTED = '99999999-8888-4777-8666-555555555555';

const standardCell: CellSession = {
  cellId: 'standard',
  origin: STANDARD,
  identityId: 'std-person',
  token: TOKEN_STANDARD,
};
const euCell: CellSession = {
  cellId: 'eu-1',
  origin: EU,
  identityId: 'eu-person',
  token: TOKEN_EU,
};

const identity = (id: string, email = 'Jane@Example.com ', phone = '') => ({
  realm: 'client',
  id,
  name: 'Jane',
  email,
  phone,
});
const home = (id: string, tenants: string[], email?: string) =>
  json(200, {
    identity: identity(id, email),
    connections: tenants.map((tenantId) => ({ tenantId })),
    items: [],
    invites: [],
  });
/** A home that lists the moved business only from its second read on. */
function euHomeAfterMove() {
  let reads = 0;
  return () => {
    reads += 1;
    return home('eu-person', reads === 1 ? [IN_EU] : [IN_EU, MOVED]);
  };
}

const directory = (status: string, origin: string | null = EU, id = 'eu-1') =>
  json(200, { cell: { id, class: 'standard', status, version: 2, origin } });

function setup(routes: Record<string, FakeHandler>, cells: CellSession[] = [standardCell, euCell]) {
  const service = fakeService({
    [`GET ${STANDARD}/v1/client/home`]: () => home('std-person', [MOVED]),
    [`GET ${EU}/v1/client/home`]: () => home('eu-person', [IN_EU], 'jane@example.com'),
    ...routes,
  });
  return { service, api: createCellClientApi(cells, ALLOWED, { fetch: service.fetch }) };
}

describe('building the cell API', () => {
  it('needs at least one cell session, and every session must be valid', () => {
    expect(() => createCellClientApi([], ALLOWED)).toThrow(CellRouteError);
    expect(() =>
      createCellClientApi([{ ...euCell, origin: 'https://other.kilu.test' }], ALLOWED),
    ).toThrow('CELL_SESSION_REQUIRED');
  });
});

describe('home across cells', () => {
  it('merges every cell’s home in cell order and routes each business to its cell', async () => {
    const { api, service } = setup({
      [`GET ${EU}/v1/client/t/${IN_EU}/status`]: () => json(200, [{ workId: 'w1' }]),
    });
    const merged = await api.home();
    expect(merged.identity.id).toBe('std-person');
    expect(merged.connections.map((connection) => connection.tenantId)).toEqual([MOVED, IN_EU]);
    expect(await api.status(IN_EU)).toEqual([{ workId: 'w1' }]);
    expect(service.requests.at(-1)?.headers.get('X-Kilu-Client-Session')).toBe(TOKEN_EU);
    expect(api.partition?.(IN_EU)).toBe(JSON.stringify(['eu-1', EU, 'eu-person']));
    expect(api.partition?.(UNLISTED)).toBeUndefined();
  });

  it('a tenant-routed call for a business no home read listed fails without any request', async () => {
    const { api, service } = setup({});
    expect(summary(await failure(api.documents(UNLISTED)))).toEqual({
      kind: 'unauthorized',
      status: 401,
      code: '',
      message: 'Reconnect to this business.',
    });
    await expect(
      api.command({ type: 'client.message.send', tenantId: UNLISTED }, 'k'),
    ).rejects.toThrow('Reconnect to this business.');
    expect(service.requests).toEqual([]);
  });

  it.each([
    [
      'a cell answering for another identity',
      { [`GET ${EU}/v1/client/home`]: () => home('someone-else', [IN_EU]) },
      'Reconnect to this business.',
      '',
    ],
    [
      'another verified person',
      { [`GET ${EU}/v1/client/home`]: () => home('eu-person', [IN_EU], 'other@example.com') },
      'Sign in again to continue.',
      'CELL_SESSION_REQUIRED',
    ],
  ])('%s fails and clears the routes', async (_name, routes, message, code) => {
    const { api, service } = setup({
      [`GET ${STANDARD}/v1/client/t/${MOVED}/status`]: () => json(200, []),
    });
    await api.home();
    service.route(`GET ${EU}/v1/client/home`, routes[`GET ${EU}/v1/client/home`]);
    expect(summary(await failure(api.home()))).toMatchObject({
      kind: 'unauthorized',
      status: 401,
      message,
      code,
    });
    const before = service.requests.length;
    await expect(api.status(MOVED)).rejects.toThrow('Reconnect to this business.');
    expect(service.requests).toHaveLength(before);
  });

  it('only the latest of two overlapping home reads installs its routes', async () => {
    let releaseFirst: () => void = () => undefined;
    let calls = 0;
    const { api } = setup({
      [`GET ${EU}/v1/client/home`]: () => {
        calls += 1;
        if (calls === 1)
          return new Promise((resolve) => {
            releaseFirst = () => {
              resolve(home('eu-person', [IN_EU]));
            };
          });
        return home('eu-person', [IN_EU]);
      },
    });
    const first = failure(api.home());
    await Promise.resolve();
    await api.home();
    releaseFirst();
    expect(summary(await first)).toEqual({
      kind: 'conflict',
      status: 409,
      code: 'CURSOR_STALE',
      message: 'Your business access changed during this read. Refresh to continue.',
    });
  });

  it.each([
    [identity('a', 'jane@example.com'), identity('b', ' JANE@example.com'), true],
    [identity('a', '', '+1 (415) 555-0134'), identity('b', 'x@example.com', '+14155550134'), true],
    [identity('a', '', ''), identity('b', '', ''), false],
    [identity('a', 'a@example.com'), identity('b', 'b@example.com'), false],
  ])('%o and %o are the same person: %s', (a, b, same) => {
    expect(sameVerifiedPerson(a as never, b as never)).toBe(same);
  });
});

describe('a business that moved (410)', () => {
  const movedStatus = `GET ${STANDARD}/v1/client/t/${MOVED}/status`;
  const cellEntry = `GET ${STANDARD}/v1/client/t/${MOVED}/cell`;

  it('is followed to its new cell once, and later calls go there directly', async () => {
    const { api, service } = setup({
      [movedStatus]: () => json(410, { code: 'TENANT_MOVED' }),
      [cellEntry]: () => directory('active'),
      [`GET ${EU}/v1/client/home`]: euHomeAfterMove(),
      [`GET ${EU}/v1/client/t/${MOVED}/status`]: () => json(200, [{ workId: 'moved-job' }]),
    });
    await api.home();
    expect(await api.status(MOVED)).toEqual([{ workId: 'moved-job' }]);
    expect(await api.status(MOVED)).toEqual([{ workId: 'moved-job' }]);
    expect(service.requests.map((request) => `${request.method} ${request.url}`)).toEqual([
      `GET ${STANDARD}/v1/client/home`,
      `GET ${EU}/v1/client/home`,
      movedStatus,
      cellEntry,
      `GET ${EU}/v1/client/home`,
      `GET ${EU}/v1/client/t/${MOVED}/status`,
      `GET ${EU}/v1/client/t/${MOVED}/status`,
    ]);
    expect(api.partition?.(MOVED)).toBe(JSON.stringify(['eu-1', EU, 'eu-person']));
  });

  it('a command answered 410 is followed too', async () => {
    const { api } = setup({
      [`POST ${STANDARD}/v1/client/commands`]: () =>
        json(410, { code: 'TENANT_MOVED', message: 'Moved.' }),
      [cellEntry]: () => directory('active'),
      [`GET ${EU}/v1/client/home`]: euHomeAfterMove(),
      [`POST ${EU}/v1/client/commands`]: () => json(200, { ok: true, message: 'Sent.' }),
    });
    await api.home();
    expect(await api.command({ type: 'client.message.send', tenantId: MOVED }, 'k1')).toMatchObject(
      { ok: true },
    );
  });

  it.each([
    [
      'a new cell the client holds no session for',
      { [cellEntry]: () => directory('active', 'https://eu.kilu.test', 'eu-2') },
      {
        kind: 'unauthorized',
        status: 401,
        code: 'CELL_SESSION_REQUIRED',
        message: 'Sign in again to this business service.',
      },
    ],
    [
      'a business in a moving cell',
      { [cellEntry]: () => directory('moving') },
      {
        kind: 'moving',
        status: 423,
        code: 'TENANT_MOVING',
        message: 'This business is moving. Try again shortly.',
      },
    ],
    [
      'a destination that does not list the business',
      { [cellEntry]: () => directory('active') },
      {
        kind: 'unauthorized',
        status: 401,
        code: 'CELL_SESSION_REQUIRED',
        message: 'Reconnect to this business service.',
      },
    ],
    [
      'a destination that answers 410 again',
      {
        [cellEntry]: () => directory('active'),
        [`GET ${EU}/v1/client/home`]: () => home('eu-person', [MOVED]),
        [`GET ${EU}/v1/client/t/${MOVED}/status`]: () => json(410, {}),
      },
      {
        kind: 'unauthorized',
        status: 401,
        code: 'CELL_SESSION_REQUIRED',
        message: 'Reconnect to this business service.',
      },
    ],
  ])('%s', async (_name, routes, expected) => {
    const { api, service } = setup({ [movedStatus]: () => json(410, { code: 'TENANT_MOVED' }) });
    await api.home();
    for (const [key, handler] of Object.entries(routes)) service.route(key, handler);
    expect(summary(await failure(api.status(MOVED)))).toEqual(expected);
  });

  it('a directory entry pointing outside the allowed origins is refused', async () => {
    const { api } = setup({
      [movedStatus]: () => json(410, {}),
      [cellEntry]: () => directory('active', 'https://evil.example', 'eu-1'),
    });
    await api.home();
    await expect(api.status(MOVED)).rejects.toThrow('CELL_ORIGIN_REFUSED');
  });
});

describe('other routing', () => {
  it('private files are routed by the business in their path, and refused without one', async () => {
    const path = `/client/t/${IN_EU}/documents/0b7f2d1c-6a59-4e3b-9c8d-7e6f5a4b3c2d/original`;
    const { api, service } = setup({
      [`GET ${EU}/v1${path}`]: () => new Response(new Uint8Array([7]), { status: 200 }),
    });
    await expect(api.originalBytes(path)).rejects.toThrow(
      'This private file has no verified business route.',
    );
    await api.home();
    expect([...(await api.originalBytes(path))]).toEqual([7]);
    await expect(api.originalBytes('/client/home')).rejects.toThrow(
      'This private file has no verified business route.',
    );
    expect(service.unexpected).toEqual([]);
  });

  it('closing the account is refused with several cells', async () => {
    const { api, service } = setup({});
    expect(summary(await failure(api.deleteAccount('k')))).toEqual({
      kind: 'forbidden',
      status: 403,
      code: '',
      message: 'Sign in to each business service separately to delete that account.',
    });
    expect(service.requests).toEqual([]);
  });

  it('signing out signs out of every cell, reports the first failure, and forgets every route', async () => {
    const { api, service } = setup({
      [`POST ${STANDARD}/v1/client/sign-out`]: () => json(200, {}),
      [`POST ${EU}/v1/client/sign-out`]: () => json(503, {}),
    });
    await api.home();
    await expect(api.signOutRemote()).rejects.toBeInstanceOf(ApiError);
    expect(service.requests.filter((request) => request.url.endsWith('/sign-out'))).toHaveLength(2);
    await expect(api.status(IN_EU)).rejects.toThrow('Reconnect to this business.');
  });

  it('a new name goes to every cell', async () => {
    const { api, service } = setup({
      [`POST ${STANDARD}/v1/client/profile`]: () => json(200, { ok: true }),
      [`POST ${EU}/v1/client/profile`]: () => json(200, { ok: true }),
    });
    await api.updateName('Jane');
    expect(service.requests.map((request) => request.json)).toEqual([
      { name: 'Jane' },
      { name: 'Jane' },
    ]);
  });
});
