import { describe, expect, it } from 'vitest';
import { uploadReceiptOf } from '../api/operations/media';
import { connection, snapshot } from '../../test/home-fixture';
import {
  formDraftRecovery,
  isFormDraft,
  readUploadDraft,
  UPLOAD_DRAFT_UNREADABLE_MESSAGE,
  UPLOAD_DRAFT_UNVERIFIED_MESSAGE,
  UPLOAD_RECEIPT_UNVERIFIED_MESSAGE,
} from './recovery';

const ORIGIN = 'https://north.example';
const KEY = '0123abcd-0123-4567-89ab-0123456789ab';

describe('formDraftRecovery', () => {
  it('pins the draft to origin, authority and source', () => {
    const home = snapshot();
    const allowed = connection({ localDraftsAllowed: true });
    const descriptor = formDraftRecovery(
      home,
      allowed,
      ORIGIN,
      'request:kitchen',
      ['v3', 'x'],
      false,
    );
    const authority = {
      identityId: home.identity.id,
      tenantId: allowed.tenantId,
      grantId: allowed.grantId,
      capabilityVersion: allowed.capabilityVersion,
      recordId: 'request:kitchen',
    };
    expect(descriptor).toEqual({
      scope: JSON.stringify([ORIGIN, authority, ['v3', 'x']]),
      authority,
      allowed: true,
      completed: false,
    });
  });

  it.each([
    { case: 'an absent flag', flag: undefined },
    { case: 'a false flag', flag: false },
  ])('is not allowed with $case', ({ flag }) => {
    const base = connection();
    const current = flag === undefined ? base : { ...base, localDraftsAllowed: flag };
    expect(formDraftRecovery(snapshot(), current, ORIGIN, 'r', 1, true)).toMatchObject({
      allowed: false,
      completed: true,
    });
  });

  it.each([
    { case: 'no home', home: undefined, current: connection(), record: 'r' },
    { case: 'no connection', home: snapshot(), current: undefined, record: 'r' },
    { case: 'an empty record id', home: snapshot(), current: connection(), record: '' },
    { case: 'an empty grant', home: snapshot(), current: connection({ grantId: '' }), record: 'r' },
    {
      case: 'capability version 0',
      home: snapshot(),
      current: connection({ capabilityVersion: 0 }),
      record: 'r',
    },
    {
      case: 'an empty identity',
      home: snapshot({ identity: { realm: 'client', id: '', name: '', email: '', phone: '' } }),
      current: connection(),
      record: 'r',
    },
  ])('answers nothing with $case', ({ home, current, record }) => {
    expect(formDraftRecovery(home, current, ORIGIN, record, 1, false)).toBeUndefined();
  });
});

describe('draft contents', () => {
  it.each([
    {
      draft: { at: 1, values: { a: 'x' }, respondent: { name: '', email: '', phone: '' } },
      ok: true,
    },
    { draft: { at: -1, values: {}, respondent: { name: '', email: '', phone: '' } }, ok: false },
    {
      draft: { at: 1, values: { a: 2 }, respondent: { name: '', email: '', phone: '' } },
      ok: false,
    },
    { draft: { at: 1, values: {}, respondent: { name: '', email: '' } }, ok: false },
  ])('checks a form draft ($ok)', ({ draft, ok }) => {
    expect(isFormDraft(draft)).toBe(ok);
  });

  const receipt = {
    upload: { uploadId: 'up-1' },
    contentPath: '/client/t/x/content',
    statusPath: '/client/t/x/status',
    retryPath: '/client/t/x/retry',
  };

  it.each([
    { case: 'not an array', draft: {}, message: UPLOAD_DRAFT_UNREADABLE_MESSAGE },
    {
      case: '101 files',
      draft: Array.from({ length: 101 }, (_, n) => [`f${String(n)}`, { idempotencyKey: KEY }]),
      message: UPLOAD_DRAFT_UNREADABLE_MESSAGE,
    },
    {
      case: 'a file key of 2,001 characters',
      draft: [['f'.repeat(2001), { idempotencyKey: KEY }]],
      message: UPLOAD_DRAFT_UNREADABLE_MESSAGE,
    },
    {
      case: 'a short idempotency key',
      draft: [['f', { idempotencyKey: KEY.slice(1) }]],
      message: UPLOAD_DRAFT_UNVERIFIED_MESSAGE,
    },
    {
      case: 'a receipt outside the client paths',
      draft: [['f', { idempotencyKey: KEY, receipt: { ...receipt, retryPath: '/admin/x' } }]],
      message: UPLOAD_RECEIPT_UNVERIFIED_MESSAGE,
    },
  ])('refuses an upload draft with $case', ({ draft, message }) => {
    expect(() => readUploadDraft(draft)).toThrow(message);
  });

  it('accepts 100 files with keys of 2,000 characters and receipts', () => {
    const draft = Array.from({ length: 100 }, (_, n) => [
      String(n).padEnd(2000, 'f'),
      n % 2 === 0 ? { idempotencyKey: KEY } : { idempotencyKey: KEY, receipt },
    ]);
    expect(readUploadDraft(draft)).toEqual(draft);
  });

  it('reads back a receipt the service gave with paths from its origin root', () => {
    // A service behind a path prefix gives its status path as "/v1/client/t/…".
    const at =
      '/client/t/0b7c6f1e-3d4a-4c2b-9e8f-1a2b3c4d5e6f/assignments/a/work/w/media/uploads/u';
    const given = uploadReceiptOf(
      {
        upload: { uploadId: 'u', state: 'created', errorCode: null, evidenceVisible: false },
        contentPath: `/v1${at}/content`,
        statusPath: `/v1${at}`,
        retryPath: `${at}/retry`,
        resumablePath: `/v1${at}/resume`,
      },
      201,
    );
    expect(given).toMatchObject({
      contentPath: `${at}/content`,
      statusPath: at,
      retryPath: `${at}/retry`,
      resumablePath: `${at}/resume`,
    });
    const draft = [
      ['f', { idempotencyKey: KEY, receipt: JSON.parse(JSON.stringify(given)) as unknown }],
    ];
    expect(readUploadDraft(draft)).toEqual(draft);
  });
});
