import { describe, expect, it } from 'vitest';
import {
  CellRouteError,
  ClientCellSessions,
  cellOrigin,
  clientCellPartition,
  rezurodCellOrigins,
  rezurodStandardPartition,
  verifiedCellDestination,
  type CellSession,
} from './cells';

const TOKEN = `kilu_client_${'Q7'.repeat(21)}x`;
const TENANT_A = '6f1c2a3b-4d5e-4f60-8a7b-9c0d1e2f3a4b';
const TENANT_B = '11111111-2222-4333-8444-555555555555';
const STANDARD = 'https://api.kilu.example';
const EU = 'https://eu.kilu.example';

function codeOf(work: () => unknown): string | undefined {
  try {
    work();
  } catch (error) {
    return error instanceof CellRouteError ? error.code : `not a CellRouteError: ${String(error)}`;
  }
  return undefined;
}

describe('cellOrigin', () => {
  it.each([
    ['https://eu.kilu.example', 'https://eu.kilu.example'],
    ['https://EU.Kilu.Example/', 'https://eu.kilu.example'],
    ['https://eu.kilu.example:443', 'https://eu.kilu.example'],
  ])('%s normalises to %s', (value, origin) => {
    expect(cellOrigin(value)).toBe(origin);
  });

  it.each([
    'http://eu.kilu.example',
    'https://user@eu.kilu.example',
    'https://user:pw@eu.kilu.example',
    'https://eu.kilu.example/?',
    'https://eu.kilu.example/?a=1',
    'https://eu.kilu.example/#top',
    'https://eu.kilu.example/v1',
    'https://eu.kilu.example:8443',
    'https://localhost',
    'https://eu.kilu.example.',
    'https://10.0.0.1',
    'https://123.kilu.example',
    'https://[::1]',
    'not a url',
    42,
  ])('%s is refused', (value) => {
    expect(codeOf(() => cellOrigin(value))).toBe('CELL_ORIGIN_REFUSED');
  });
});

describe('rezurodCellOrigins', () => {
  it('normalises, collapses duplicates, includes the standard origin and freezes the list', () => {
    const origins = rezurodCellOrigins(
      STANDARD,
      JSON.stringify([`${STANDARD}/`, EU, 'https://EU.kilu.example']),
    );
    expect(origins).toEqual([STANDARD, EU]);
    expect(Object.isFrozen(origins)).toBe(true);
    expect(rezurodCellOrigins(STANDARD)).toEqual([STANDARD]);
  });

  it.each([
    ['not json', STANDARD],
    ['{}', STANDARD],
    ['[]', STANDARD],
    [JSON.stringify([EU]), STANDARD],
    [JSON.stringify([STANDARD, 5]), STANDARD],
    [JSON.stringify([STANDARD, 'http://eu.kilu.example']), STANDARD],
    [JSON.stringify(Array.from({ length: 33 }, (_, i) => `https://c${i}.kilu.example`)), STANDARD],
    [JSON.stringify(['http://127.0.0.1:3001']), 'http://127.0.0.1:3001'],
  ])('%s for %s is refused', (configured, standard) => {
    expect(codeOf(() => rezurodCellOrigins(standard, configured))).toBe('CELL_ORIGIN_REFUSED');
  });
});

describe('partitions', () => {
  it('is the JSON of cell id, normalised origin and identity id', () => {
    expect(clientCellPartition({ cellId: 'eu-1', origin: `${EU}/`, identityId: 'person-1' })).toBe(
      JSON.stringify(['eu-1', EU, 'person-1']),
    );
    expect(rezurodStandardPartition('person-1', STANDARD)).toBe(
      JSON.stringify(['standard', STANDARD, 'person-1']),
    );
  });

  it('a development base that cannot be normalised is used as it is', () => {
    expect(rezurodStandardPartition('person-1', 'http://127.0.0.1:3001')).toBe(
      JSON.stringify(['standard', 'http://127.0.0.1:3001', 'person-1']),
    );
  });

  it.each([
    [{ cellId: 'eu-1', origin: EU, identityId: '' }],
    [{ cellId: 'E', origin: EU, identityId: 'person-1' }],
  ])('%o requires a cell session', (session) => {
    expect(codeOf(() => clientCellPartition(session))).toBe('CELL_SESSION_REQUIRED');
  });
});

describe('verifiedCellDestination', () => {
  const allowed = [STANDARD, EU];
  const entry = (cell: Record<string, unknown>, extra: Record<string, unknown> = {}) => ({
    ...extra,
    cell: { id: 'eu-1', class: 'standard', status: 'active', version: 3, origin: EU, ...cell },
  });

  it('answers where the business lives, and a standard cell without an origin is at the standard origin', () => {
    expect(verifiedCellDestination(TENANT_A, entry({}), STANDARD, allowed)).toEqual({
      tenantId: TENANT_A,
      cellId: 'eu-1',
      class: 'standard',
      origin: EU,
      version: 3,
      moving: false,
    });
    expect(
      verifiedCellDestination(
        TENANT_A,
        entry({ origin: null, status: 'moving' }),
        STANDARD,
        allowed,
      ),
    ).toMatchObject({
      origin: STANDARD,
      moving: true,
    });
  });

  it.each([
    [entry({ id: 'E1' }), 'CELL_DIRECTORY_INVALID'],
    [entry({ id: 'e' }), 'CELL_DIRECTORY_INVALID'],
    [entry({ class: 'gold' }), 'CELL_DIRECTORY_INVALID'],
    [entry({ status: 'gone' }), 'CELL_DIRECTORY_INVALID'],
    [entry({ version: 0 }), 'CELL_DIRECTORY_INVALID'],
    [entry({ version: 1.5 }), 'CELL_DIRECTORY_INVALID'],
    [entry({ class: 'compliance', origin: null }), 'CELL_DIRECTORY_INVALID'],
    [entry({ origin: 5 }), 'CELL_DIRECTORY_INVALID'],
    [entry({}, { tenantId: TENANT_B }), 'CELL_DIRECTORY_INVALID'],
    [{ cell: 'eu-1' }, 'CELL_DIRECTORY_INVALID'],
    [null, 'CELL_DIRECTORY_INVALID'],
    [entry({ origin: 'https://evil.example' }), 'CELL_ORIGIN_REFUSED'],
    [entry({ origin: 'http://eu.kilu.example' }), 'CELL_ORIGIN_REFUSED'],
  ])('%o fails with %s', (value, code) => {
    expect(codeOf(() => verifiedCellDestination(TENANT_A, value, STANDARD, allowed))).toBe(code);
  });
});

describe('ClientCellSessions', () => {
  const standard: CellSession = {
    cellId: 'standard',
    origin: STANDARD,
    identityId: 'person-1',
    token: TOKEN,
  };
  const eu: CellSession = {
    cellId: 'eu-1',
    origin: EU,
    identityId: 'person-1',
    token: `kilu_client_${'Z9'.repeat(21)}y`,
  };

  it('routes each business to the one cell that lists it, with that cell’s session header', () => {
    const registry = new ClientCellSessions([STANDARD, EU]);
    registry.replace(standard, [TENANT_A]);
    registry.replace(eu, [TENANT_B]);
    expect(registry.credential(TENANT_B)).toEqual({
      tenantId: TENANT_B,
      cellId: 'eu-1',
      origin: EU,
      identityId: 'person-1',
      headers: { 'X-Kilu-Client-Session': eu.token },
    });
    expect(registry.list().map((entry) => entry.tenantId)).toEqual([TENANT_A, TENANT_B]);
    registry.forgetTenant(TENANT_B);
    expect(registry.credential(TENANT_B)).toBeUndefined();
    registry.remove('standard');
    expect(registry.credential(TENANT_A)).toBeUndefined();
  });

  it.each([
    [
      'an origin outside the list',
      { ...eu, origin: 'https://other.kilu.example' },
      [],
      'CELL_SESSION_REQUIRED',
    ],
    ['an unverified token', { ...eu, token: 'preview-x' }, [], 'CELL_SESSION_REQUIRED'],
    ['no identity', { ...eu, identityId: '' }, [], 'CELL_SESSION_REQUIRED'],
    ['a bad cell id', { ...eu, cellId: 'EU' }, [], 'CELL_SESSION_REQUIRED'],
    [
      'the standard cell id at another origin',
      { ...standard, origin: EU },
      [],
      'CELL_ORIGIN_REFUSED',
    ],
    ['a repeated business', eu, [TENANT_B, TENANT_B], 'CELL_DIRECTORY_INVALID'],
    ['an empty business id', eu, [''], 'CELL_DIRECTORY_INVALID'],
    ['a business listed under another cell', eu, [TENANT_A], 'CELL_DIRECTORY_INVALID'],
  ])('refuses %s', (_name, session: CellSession, tenants: string[], code) => {
    const registry = new ClientCellSessions([STANDARD, EU]);
    registry.replace(standard, [TENANT_A]);
    expect(
      codeOf(() => {
        registry.replace(session, tenants);
      }),
    ).toBe(code);
    expect(registry.credential(TENANT_A)?.cellId).toBe('standard');
  });
});
