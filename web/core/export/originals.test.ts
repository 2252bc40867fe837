import { createHash } from 'node:crypto';
import { afterEach, describe, expect, it } from 'vitest';
import { fakeExportApi, paged, zipEntries, type FakeExportReads } from '../../test/export-fakes';
import { installFakeShell, removeFakeShell } from '../../test/fake-shell';
import { connection, NORTH, snapshot } from '../../test/home-fixture';
import type { DocumentContent } from '../api';
import { collectExport } from './collect';
import { TOO_LARGE_FOR_DESKTOP, saveExportBundle } from './hand-over';
import {
  ACCESS_FINGERPRINT_CHANGED,
  FORM_CHANGED,
  NO_ORIGINAL_REASON,
  ORIGINAL_MISMATCH,
  OTHER_SIGN_IN,
  README_TEXT,
  streamOriginalExport,
} from './originals';

const NOW = new Date('2026-03-05T10:00:00.000Z');
const always = () => true;
const MiB = 1_048_576;
const DOC_A = '11111111-1111-4111-8111-111111111111';
const DOC_B = '22222222-2222-4222-8222-222222222222';
const pathOf = (documentId: string) => `/client/t/${NORTH}/documents/${documentId}/original`;

const north = connection({
  scopes: ['documents', 'requests'],
  blocks: ['document', 'followup'],
});

function content(documentId: string, overrides: Partial<DocumentContent> = {}): DocumentContent {
  return {
    tenantId: NORTH,
    documentId,
    name: 'plan.pdf',
    mime: 'application/pdf',
    content: '',
    originalContentPath: pathOf(documentId),
    originalUnavailableReason: '',
    ...overrides,
  };
}

const displayAsk = {
  assignmentId: 'ask-1',
  version: 3,
  kind: 'form',
  formPurpose: 'display',
  title: 'Warranty card',
};
const formPath = `/client/t/${NORTH}/assignments/ask-1/form/original`;

function world(overrides: Partial<FakeExportReads> = {}): FakeExportReads {
  return {
    homes: [snapshot({ connections: [north] })],
    lists: {
      [`${NORTH}:documents`]: paged([{ documentId: DOC_A }, { documentId: DOC_B }]),
      [`${NORTH}:assignments`]: paged([
        displayAsk,
        { assignmentId: 'ask-2', version: 1, kind: 'form', formPurpose: 'client_input' },
        { assignmentId: 'ask-3', version: 1, kind: 'upload' },
      ]),
    },
    documents: { [DOC_A]: content(DOC_A), [DOC_B]: content(DOC_B) },
    forms: {
      'ask-1': {
        assignmentId: 'ask-1',
        assignmentVersion: 3,
        displayDocument: {
          originalContentPath: formPath,
          name: 'card.pdf',
          mime: 'application/pdf',
          unavailableReason: '',
        },
      },
    },
    originals: {
      [pathOf(DOC_A)]: new TextEncoder().encode('first plan'),
      [pathOf(DOC_B)]: new TextEncoder().encode('second plan'),
      [formPath]: new TextEncoder().encode('card'),
    },
    ...overrides,
  };
}

/** Collects the export from `reads`, then streams it with `later` as what the service answers next. */
async function stream(reads: FakeExportReads, later: Partial<FakeExportReads> = {}) {
  const first = fakeExportApi(reads);
  const exported = await collectExport(first.api, NOW, always);
  const fake = fakeExportApi({ ...reads, ...later });
  const pieces: Uint8Array[] = [];
  const streaming = streamOriginalExport(fake.api, exported, (piece) => pieces.push(piece), always);
  return { exported, fake, streaming, archive: () => Buffer.concat(pieces) };
}

const sha256 = (bytes: Uint8Array) => createHash('sha256').update(bytes).digest('hex');

afterEach(() => {
  removeFakeShell();
});

describe('streamOriginalExport', () => {
  it('writes each original, then records.json, originals-manifest.json and README.txt', async () => {
    const { exported, fake, streaming, archive } = await stream(world());
    await expect(streaming).resolves.toEqual({ files: 3, unavailable: 0 });
    const entries = zipEntries(archive());
    expect(entries.map((entry) => entry.name)).toEqual([
      'originals/00001-plan.pdf',
      'originals/00002-plan.pdf',
      'originals/00003-card.pdf',
      'records.json',
      'originals-manifest.json',
      'README.txt',
    ]);
    const text = (index: number) => Buffer.from(entries[index]?.bytes ?? []).toString();
    expect(text(0)).toBe('first plan');
    expect(text(3)).toBe(JSON.stringify(exported, null, 2));
    expect(text(4)).toBe(
      JSON.stringify(
        {
          format: 'kilu-client-originals-v1',
          files: [
            [DOC_A, 'originals/00001-plan.pdf', 'plan.pdf', 'first plan'],
            [DOC_B, 'originals/00002-plan.pdf', 'plan.pdf', 'second plan'],
            ['ask-1', 'originals/00003-card.pdf', 'card.pdf', 'card'],
          ].map(([sourceId, path, name, body]) => ({
            tenantId: NORTH,
            sourceId,
            path,
            name,
            mime: 'application/pdf',
            byteLength: (body ?? '').length,
            sha256: sha256(new TextEncoder().encode(body)),
          })),
          unavailable: [],
        },
        null,
        2,
      ),
    );
    expect(text(5)).toBe(README_TEXT);
    // Only the display form was opened; the home snapshot was read before and after.
    expect(fake.reads.filter((read) => read.startsWith('form'))).toEqual([`form ${NORTH} ask-1`]);
    expect(fake.reads[0]).toBe('home');
    expect(fake.reads.at(-1)).toBe('home');
  });

  it('lists a source without an original as unavailable and still completes', async () => {
    const reads = world({
      documents: {
        [DOC_A]: content(DOC_A, {
          name: 'old.pdf',
          originalContentPath: '',
          originalUnavailableReason: 'The business removed this file.',
        }),
        [DOC_B]: content(DOC_B, { name: 'gone.pdf', originalContentPath: '' }),
      },
    });
    const { streaming, archive } = await stream(reads);
    await expect(streaming).resolves.toEqual({ files: 1, unavailable: 2 });
    const entries = zipEntries(archive());
    expect(entries.map((entry) => entry.name)).toEqual([
      'originals/00001-card.pdf',
      'records.json',
      'originals-manifest.json',
      'README.txt',
    ]);
    const manifest = JSON.parse(Buffer.from(entries[2]?.bytes ?? []).toString()) as {
      unavailable: unknown[];
    };
    expect(manifest.unavailable).toEqual([
      {
        tenantId: NORTH,
        sourceId: DOC_A,
        name: 'old.pdf',
        reason: 'The business removed this file.',
      },
      { tenantId: NORTH, sourceId: DOC_B, name: 'gone.pdf', reason: NO_ORIGINAL_REASON },
    ]);
  });

  it('with no originals still holds records.json, originals-manifest.json and README.txt', async () => {
    const { streaming, archive } = await stream(world({ lists: {} }));
    await expect(streaming).resolves.toEqual({ files: 0, unavailable: 0 });
    expect(zipEntries(archive()).map((entry) => entry.name)).toEqual([
      'records.json',
      'originals-manifest.json',
      'README.txt',
    ]);
  });

  const other = snapshot({
    connections: [north],
    identity: { realm: 'client', id: 'cid_other', name: 'O', email: '', phone: '' },
  });
  const changedAccess = snapshot({ connections: [{ ...north, capabilityVersion: 3 }] });

  it.each([
    ['another sign-in', { homes: [other] }, OTHER_SIGN_IN, 0],
    [
      'a changed access fingerprint',
      { homes: [snapshot({ connections: [north] }), changedAccess] },
      ACCESS_FINGERPRINT_CHANGED,
      3,
    ],
    [
      'a document answering for another document',
      { documents: { [DOC_A]: content(DOC_B), [DOC_B]: content(DOC_B) } },
      ORIGINAL_MISMATCH,
      0,
    ],
    [
      'a changed ask form',
      { forms: { 'ask-1': { assignmentId: 'ask-1', assignmentVersion: 4 } } },
      FORM_CHANGED,
      2,
    ],
    [
      'an original that cannot be fetched',
      { originals: { [pathOf(DOC_A)]: new TextEncoder().encode('first plan') } },
      'This original is not available.',
      1,
    ],
  ])('%s stops it before the archive ends', async (_case, later, message, fetched) => {
    const { fake, streaming, archive } = await stream(world(), later);
    await expect(streaming).rejects.toThrow(message);
    expect(fake.reads.filter((read) => read.startsWith('original'))).toHaveLength(
      fetched + (message === 'This original is not available.' ? 1 : 0),
    );
    // Nothing past the originals was written: no records, no end record.
    const names = zipEntries(archive()).map((entry) => entry.name);
    expect(names).not.toContain('records.json');
  });
});

describe('saveExportBundle inside the desktop app', () => {
  it('stops once the archive passes the 100 MiB a desktop save takes, before fetching more', async () => {
    const big = new Uint8Array(40 * MiB);
    const ids = ['a', 'b', 'c', 'd'].map(
      (letter) => `${letter.repeat(8)}-1111-4111-8111-111111111111`,
    );
    const reads = world({
      lists: { [`${NORTH}:documents`]: paged(ids.map((documentId) => ({ documentId }))) },
      documents: Object.fromEntries(ids.map((id) => [id, content(id)])),
      originals: Object.fromEntries(ids.map((id) => [pathOf(id), big])),
    });
    const exported = await collectExport(fakeExportApi(reads).api, NOW, always);
    const fake = fakeExportApi(reads);
    const shell = installFakeShell({});

    await expect(
      saveExportBundle(
        'kilu-my-data-2026-03-05.zip',
        (sink) => streamOriginalExport(fake.api, exported, sink, always),
        always,
      ),
    ).rejects.toThrow(TOO_LARGE_FOR_DESKTOP);
    // The third original took the archive past the limit; the fourth was never fetched, and
    // nothing reached the native save.
    expect(fake.reads.filter((read) => read.startsWith('original'))).toHaveLength(3);
    expect(shell.calls).toEqual([]);
  });
});
