import { describe, expect, it } from 'vitest';
import { sessionTag } from '../session';
import { connection, snapshot } from '../../test/home-fixture';
import { restoreUploadAttempts, uploadRecovery } from './recovery';
import type { UploadAttempts } from './pipeline';

const TOKEN = `kilu_client_${'c'.repeat(43)}`;
const base = {
  home: snapshot(),
  connection: connection({ localDraftsAllowed: true }),
  origin: 'https://api.kilu.test',
  assignmentId: 'asg_1',
  version: 4,
  token: TOKEN,
  completed: false,
};

describe('uploadRecovery', () => {
  it('pins the record to the person, grant, ask version and session', () => {
    const descriptor = uploadRecovery(base);
    const authority = {
      identityId: 'cid_dana',
      tenantId: base.connection.tenantId,
      grantId: 'grant-north',
      capabilityVersion: 2,
      recordId: 'upload:asg_1',
    };
    expect(descriptor).toEqual({
      scope: JSON.stringify([base.origin, authority, [4, sessionTag(TOKEN)]]),
      authority,
      allowed: true,
      completed: false,
    });
    // Another version or another session is another record.
    expect(uploadRecovery({ ...base, version: 5 })?.scope).not.toBe(descriptor?.scope);
    expect(uploadRecovery({ ...base, token: `${TOKEN.slice(0, -1)}d` })?.scope).not.toBe(
      descriptor?.scope,
    );
  });

  it.each([
    { case: 'local drafts are not allowed', input: { connection: connection() }, allowed: false },
    { case: 'the ask was answered', input: { completed: true }, allowed: true },
  ])('marks the record to go when $case', ({ input, allowed }) => {
    const descriptor = uploadRecovery({ ...base, ...input });
    expect(descriptor?.allowed).toBe(allowed);
    expect(descriptor?.completed).toBe(input.completed ?? false);
  });

  it.each([
    { case: 'without the home', input: { home: undefined } },
    { case: 'without a session', input: { token: '' } },
    {
      case: 'with a capability version of 0',
      input: { connection: connection({ capabilityVersion: 0 }) },
    },
  ])('makes none $case', ({ input }) => {
    expect(uploadRecovery({ ...base, ...input })).toBeUndefined();
  });
});

describe('restoreUploadAttempts', () => {
  it('adds saved attempts without replacing those made on this screen', () => {
    const attempts: UploadAttempts = new Map([
      ['a', { idempotencyKey: '11111111-1111-4111-8111-111111111111' }],
    ]);
    const count = restoreUploadAttempts(attempts, [
      ['a', { idempotencyKey: '22222222-2222-4222-8222-222222222222' }],
      ['b', { idempotencyKey: '33333333-3333-4333-8333-333333333333' }],
    ]);
    expect(count).toBe(1);
    expect(attempts.get('a')?.idempotencyKey).toBe('11111111-1111-4111-8111-111111111111');
    expect(attempts.get('b')?.idempotencyKey).toBe('33333333-3333-4333-8333-333333333333');
  });
});
