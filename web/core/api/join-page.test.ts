import { describe, expect, it } from 'vitest';
import { fakeService, json, type FakeHandler } from '../../test/fake-service';
import { CellRouteError } from './cells';
import { createHttpApi } from './http-api';
import { JOIN_NO_LONGER_OPEN, readVerifiedCellJoin } from './join-page';

const STANDARD = 'https://api.kilu.test';
const CELL = 'https://eu.kilu.test';
const TENANT = '7a1c2e3f-4b5d-4e6f-8a9b-0c1d2e3f4a5b';
const OTHER = '0e9d8c7b-6a5f-4e3d-8c2b-1a0f9e8d7c6b';
const POINTER = `GET ${STANDARD}/v1/public/join/fixit/cell`;
const STANDARD_PAGE = `GET ${STANDARD}/v1/public/join/fixit`;
const CELL_PAGE = `GET ${CELL}/v1/public/join/fixit`;

const entry = {
  tenantId: TENANT,
  cell: { id: 'eu', class: 'standard', status: 'active', version: 1, origin: CELL },
};
const page = (overrides: Record<string, unknown> = {}) => ({
  open: true,
  tenantId: TENANT,
  businessName: 'Fixit',
  joinCode: 'fixit',
  ...overrides,
});

function read(
  routes: Record<string, FakeHandler>,
  { allowed = [STANDARD, CELL], verify = true }: { allowed?: string[]; verify?: boolean } = {},
) {
  const service = fakeService(routes);
  const at = (base: string) => createHttpApi({ baseUrl: base, fetch: service.fetch });
  const result = readVerifiedCellJoin('fixit', {
    standard: at(`${STANDARD}/v1`),
    standardOrigin: STANDARD,
    allowedOrigins: () => allowed,
    at,
    verify,
  });
  return { result, service };
}

describe('readVerifiedCellJoin', () => {
  it('reads the page on the standard cell when the link has no cell pointer', async () => {
    const { result } = read({
      [POINTER]: () => json(404, { code: 'NOT_FOUND', message: 'Not found.' }),
      [STANDARD_PAGE]: () => json(200, page()),
    });
    const answer = await result;
    expect(answer).toEqual(page());
    expect(answer.cell).toBeUndefined();
  });

  it('reads the page on the verified cell and says which cell it is', async () => {
    const { result } = read({
      [POINTER]: () => json(200, entry),
      [CELL_PAGE]: () => json(200, page()),
    });
    expect(await result).toMatchObject({ ...page(), cell: { origin: CELL, tenantId: TENANT } });
  });

  it('refuses a cell this build is not configured for, without reading from it', async () => {
    const { result, service } = read(
      { [POINTER]: () => json(200, entry) },
      { allowed: [STANDARD] },
    );
    await expect(result).rejects.toBeInstanceOf(CellRouteError);
    expect(service.requests.map((request) => request.url)).toEqual([
      `${STANDARD}/v1/public/join/fixit/cell`,
    ]);
  });

  it.each([
    ['closed', page({ open: false })],
    ['naming another business', page({ tenantId: OTHER })],
    ['naming another code', page({ joinCode: 'fixit-2' })],
  ])('treats a cell page %s as no longer open', async (_name, cellPage) => {
    const { result } = read({
      [POINTER]: () => json(200, entry),
      [CELL_PAGE]: () => json(200, cellPage),
    });
    await expect(result).rejects.toMatchObject({
      kind: 'not_found',
      code: 'NOT_FOUND',
      message: JOIN_NO_LONGER_OPEN,
    });
  });

  it('passes on a failed pointer read other than not found', async () => {
    const { result } = read({ [POINTER]: () => json(503, { code: 'UNAVAILABLE' }) });
    await expect(result).rejects.toMatchObject({ status: 503 });
  });

  it('reads the plain page without asking for a cell when it is not to verify', async () => {
    const { result, service } = read(
      { [STANDARD_PAGE]: () => json(200, page()) },
      { verify: false },
    );
    expect(await result).toEqual(page());
    expect(service.requests).toHaveLength(1);
  });
});
