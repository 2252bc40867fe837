import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdtemp, rm, writeFile } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { describe, test } from 'node:test';
import { deflateSync, inflateSync } from 'node:zlib';
import { PREVIEW_TENANTS, createPreviewWorld } from '../../web/core/preview';
import type { DocumentItem } from '../../web/core/preview/model';
import { pdfOf, pngOf, sampleOriginal } from '../src/originals';
import { createHttpApi } from './client';
import { DANA, HARBOR, MARCUS, assertRefused, call, signIn, startTestService } from './helpers';

const PNG_SIGNATURE = [0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a];
const latin1 = (bytes: Uint8Array): string => Buffer.from(bytes).toString('latin1');

/** The standard reflected CRC-32, written out here rather than taken from zlib. */
function crc32(bytes: Uint8Array): number {
  let crc = 0xffffffff;
  for (const byte of bytes) {
    crc ^= byte;
    for (let bit = 0; bit < 8; bit += 1) crc = crc & 1 ? (crc >>> 1) ^ 0xedb88320 : crc >>> 1;
  }
  return (crc ^ 0xffffffff) >>> 0;
}

/** The chunks of a PNG, each checked against its CRC. */
function pngChunks(bytes: Uint8Array): { type: string; data: Buffer }[] {
  const file = Buffer.from(bytes);
  assert.deepEqual([...file.subarray(0, 8)], PNG_SIGNATURE);
  const chunks: { type: string; data: Buffer }[] = [];
  let at = 8;
  while (at < file.length) {
    const length = file.readUInt32BE(at);
    const typeAndData = file.subarray(at + 4, at + 8 + length);
    assert.equal(file.readUInt32BE(at + 8 + length), crc32(typeAndData), 'chunk CRC');
    chunks.push({
      type: typeAndData.subarray(0, 4).toString('latin1'),
      data: file.subarray(at + 8, at + 8 + length),
    });
    at += 12 + length;
  }
  assert.equal(at, file.length);
  return chunks;
}

/** Checks a PDF's cross-reference table and answers its page count. */
function checkedPdf(bytes: Uint8Array): { pages: number; text: string } {
  const text = latin1(bytes);
  assert.ok(text.startsWith('%PDF-1.4\n'));
  assert.ok(text.endsWith('%%EOF\n'));
  const start = Number(/startxref\n(\d+)\n%%EOF\n$/.exec(text)?.[1]);
  assert.equal(text.slice(start, start + 5), 'xref\n');
  const [, first, count] = /^xref\n(\d+) (\d+)\n/.exec(text.slice(start)) ?? [];
  assert.equal(first, '0');
  const table = text.slice(start + `xref\n0 ${count}\n`.length);
  for (let number = 0; number < Number(count); number += 1) {
    const entry = table.slice(number * 20, number * 20 + 20);
    assert.match(entry, /^\d{10} \d{5} [fn]\r\n$/, `entry ${number}`);
    if (number === 0) continue;
    const offset = Number(entry.slice(0, 10));
    assert.ok(text.startsWith(`${number} 0 obj\n`, offset), `object ${number} at ${offset}`);
  }
  assert.match(text.slice(start), new RegExp(`trailer\\n<< /Size ${count} /Root 1 0 R`));
  // Every stream's stated length ends exactly where its data does.
  for (const found of text.matchAll(/<< \/Length (\d+) >>\nstream\n/g)) {
    const end = (found.index ?? 0) + found[0].length + Number(found[1]);
    assert.equal(text.slice(end, end + 10), '\nendstream');
  }
  const pages = Number(/\/Type \/Pages \/Kids \[[^\]]*\] \/Count (\d+)/.exec(text)?.[1]);
  return { pages, text };
}

describe('the sample originals', () => {
  test('PDFs carry a correct cross-reference table and set their text in unembedded Helvetica', () => {
    const pdf = pdfOf('Report (draft)', [
      { heading: 'One', lines: ['a \\ b', 'c (d) e'] },
      { heading: 'Two', lines: [] },
      { heading: 'Three', lines: ['f'] },
    ]);
    const { pages, text } = checkedPdf(pdf);
    assert.equal(pages, 3);
    assert.equal(text.match(/\/Type \/Page /g)?.length, 3);
    assert.match(text, /\/Subtype \/Type1 \/BaseFont \/Helvetica /);
    assert.doesNotMatch(text, /\/FontFile|\/FontDescriptor/);
    // The characters that end or escape a PDF string are escaped.
    assert.ok(text.includes('(a \\\\ b) Tj'));
    assert.ok(text.includes('(c \\(d\\) e) Tj'));
    assert.ok(text.includes('/Title (Report \\(draft\\))'));
    assert.throws(() => pdfOf('x', [{ heading: 'Café', lines: [] }]), /printable ASCII/);
    assert.throws(() => pdfOf('x', []), /at least one page/);
  });

  test('PNGs hold checked chunks whose pixels are the ones painted', () => {
    const png = pngOf(3, 2, (x, y) => [x * 100, y * 200, 7]);
    const chunks = pngChunks(png);
    assert.deepEqual(
      chunks.map((chunk) => chunk.type),
      ['IHDR', 'IDAT', 'IEND'],
    );
    const header = chunks[0]?.data ?? Buffer.alloc(0);
    assert.deepEqual(
      [header.readUInt32BE(0), header.readUInt32BE(4), ...header.subarray(8)],
      [3, 2, 8, 2, 0, 0, 0],
    );
    const rows = inflateSync(chunks[1]?.data ?? Buffer.alloc(0));
    assert.deepEqual(
      [...rows],
      [0, 0, 0, 7, 100, 0, 7, 200, 0, 7, 0, 0, 200, 7, 100, 200, 7, 200, 200, 7],
    );
    assert.throws(() => pngOf(0, 1, () => [0, 0, 0]), /at least 1/);
  });

  test("every sample document with an original path has bytes here of the document's size and type", () => {
    const world = createPreviewWorld();
    const served: string[] = [];
    for (const business of [
      ...world.businesses.values(),
      ...world.invitable.values(),
      ...world.joinable.values(),
    ]) {
      for (const item of business.documents) {
        const body = business.documentContents.get(item.documentId);
        if (body === undefined || body.originalContentPath === '') continue;
        served.push(item.documentId);
        const original = sampleOriginal(item.documentId);
        assert.ok(original, `no original for ${item.documentId}`);
        assert.equal(original.bytes.byteLength, item.size, item.documentId);
        assert.equal(original.contentType.split(';')[0], item.mime, item.documentId);
      }
    }
    assert.ok(served.length >= 3);
    assert.equal(sampleOriginal('doc-hp-agreement'), undefined);
  });
});

describe('originals over HTTP', () => {
  test("are fetched through the client's checks with their type, length and signature", async (t) => {
    const service = await startTestService(t);
    const api = createHttpApi({ baseUrl: service.url, token: await signIn(service, DANA) });
    const seen = new Map<string, string>();
    for (const tenantId of [HARBOR, PREVIEW_TENANTS.builder]) {
      for (const record of await api.documents(tenantId)) {
        const item = record as unknown as DocumentItem;
        const content = await api.documentContent(tenantId, item.documentId);
        const path = content.originalContentPath;
        if (path === '') continue;
        const source = await api.originalSource(path);
        seen.set(item.name, source.contentType);
        assert.equal(source.contentType.split(';')[0], item.mime, item.name);
        assert.equal(source.bytes.byteLength, item.size, item.name);
        assert.deepEqual(await api.originalBytes(`/v1${path}`), source.bytes);
        if (item.mime === 'application/pdf') assert.equal(checkedPdf(source.bytes).pages, 3);
        if (item.mime === 'image/png') pngChunks(source.bytes);
      }
    }
    assert.deepEqual(Object.fromEntries(seen), {
      'Furnace sizing report.pdf': 'application/pdf',
      'Thermostat wiring photo.png': 'image/png',
      'Airflow readings.csv': 'text/csv; charset=utf-8',
      'Kitchen addition plans, revision C.pdf': 'application/pdf',
    });
    const sizing = checkedPdf(
      await api.originalBytes(
        `/client/t/${HARBOR}/documents/document-2041-furnace-sizing-report/original`,
      ),
    ).text;
    for (const heading of ['Furnace sizing report', 'Heat loss by room', 'Recommendation'])
      assert.ok(sizing.includes(`(${heading}) Tj`), heading);
  });

  test('are answered with private, unsniffed headers', async (t) => {
    const service = await startTestService(t);
    const token = await signIn(service, DANA);
    const response = await fetch(
      `${service.url}/client/t/${HARBOR}/documents/document-2042-thermostat-wiring-photo/original`,
      { headers: { 'X-Kilu-Client-Session': token, Origin: 'kilu://localhost' } },
    );
    assert.equal(response.status, 200);
    assert.equal(response.headers.get('content-type'), 'image/png');
    assert.equal(response.headers.get('content-length'), '562');
    assert.equal(response.headers.get('cache-control'), 'private, no-store');
    assert.equal(response.headers.get('x-content-type-options'), 'nosniff');
    assert.equal(response.headers.get('access-control-allow-origin'), 'kilu://localhost');
    assert.deepEqual(
      [...new Uint8Array(await response.arrayBuffer()).subarray(0, 8)],
      PNG_SIGNATURE,
    );
  });

  test('are refused for a document the person cannot see or that has no original', async (t) => {
    const service = await startTestService(t);
    const dana = await signIn(service, DANA);
    const marcus = await signIn(service, MARCUS);
    const original = (tenantId: string, documentId: string) =>
      `/client/t/${tenantId}/documents/${documentId}/original`;
    const cases: [string, string, string][] = [
      ['an unknown document', dana, original(HARBOR, 'document-9999-no-such-report')],
      ['a document without an original', dana, original(HARBOR, 'doc-hp-checklist')],
      ['an original kept on paper', dana, original(HARBOR, 'doc-hp-agreement')],
      ['an inline picture', dana, original(HARBOR, 'doc-hp-nameplate')],
      [
        "another business's document under this business",
        dana,
        original(HARBOR, 'document-3012-kitchen-plans-rev-c'),
      ],
      [
        'a business the person is not connected to',
        dana,
        original(PREVIEW_TENANTS.joinOpen, 'document-2041-furnace-sizing-report'),
      ],
      [
        'a person who is not connected to the business',
        marcus,
        original(HARBOR, 'document-2041-furnace-sizing-report'),
      ],
    ];
    for (const [name, token, path] of cases) {
      const answer = await call(service.url, path, { token });
      assert.equal(answer.status, 404, name);
      assertRefused(answer, 404, 'CLIENT_ORIGINAL_NOT_FOUND');
    }

    // The client refuses the same through its own call, with the same code.
    const api = createHttpApi({ baseUrl: service.url, token: marcus });
    await assert.rejects(
      api.originalSource(original(HARBOR, 'document-2041-furnace-sizing-report')),
      {
        name: 'ApiError',
        status: 404,
        code: 'CLIENT_ORIGINAL_NOT_FOUND',
      },
    );
  });
});

describe('bulk originals, for measuring exports', () => {
  test('are absent by default, and add files of at most 10 MiB that survive a reset', async (t) => {
    const plain = await startTestService(t);
    const plainApi = createHttpApi({ baseUrl: plain.url, token: await signIn(plain, DANA) });
    const plainNames = (await plainApi.documents(HARBOR)).map(
      (record) => (record as unknown as DocumentItem).name,
    );
    assert.equal(plainNames.filter((name) => name.startsWith('Bulk original')).length, 0);

    const bulky = await startTestService(t, { bulkOriginalsMiB: 25 });
    for (const round of ['first', 'after a reset']) {
      const api = createHttpApi({ baseUrl: bulky.url, token: await signIn(bulky, DANA) });
      const bulk = (await api.documents(HARBOR))
        .map((record) => record as unknown as DocumentItem)
        .filter((item) => item.category === 'Bulk');
      assert.deepEqual(
        bulk.map((item) => [item.name, item.size]),
        [
          ['Bulk original 01.bin', 10 * 1_048_576],
          ['Bulk original 02.bin', 10 * 1_048_576],
          ['Bulk original 03.bin', 5 * 1_048_576],
        ],
        round,
      );
      const contents = await Promise.all(
        bulk.map((item) => api.documentContent(HARBOR, item.documentId)),
      );
      const [first, second, last] = await Promise.all(
        contents.map((content) => api.originalSource(content.originalContentPath)),
      );
      assert.equal(last?.bytes.byteLength, 5 * 1_048_576, round);
      // Different bytes per file, the same on every fetch, and not compressible.
      assert.notDeepEqual(first?.bytes.subarray(0, 64), second?.bytes.subarray(0, 64));
      const again = await api.originalSource(contents[0]?.originalContentPath ?? '');
      assert.deepEqual(again.bytes, first?.bytes);
      assert.ok(
        deflateSync(first?.bytes.subarray(0, 1_048_576) ?? new Uint8Array()).length > 1_048_576,
      );
      bulky.service.reset();
    }
  });
});

describe('project records over HTTP', () => {
  test("are a ZIP of the project's published files, for a person who sees the project", async (t) => {
    const service = await startTestService(t);
    const dana = createHttpApi({ baseUrl: service.url, token: await signIn(service, DANA) });
    const archive = await dana.handoverSource(PREVIEW_TENANTS.builder, 'work-nb-kitchen');
    assert.match(archive.contentType, /application\/zip/);
    const folder = await mkdtemp(join(tmpdir(), 'kilu-handover-'));
    t.after(() => rm(folder, { recursive: true, force: true }));
    const file = join(folder, 'records.zip');
    await writeFile(file, archive.bytes);
    const tested = execFileSync('unzip', ['-t', file], { encoding: 'utf8' });
    assert.match(tested, /No errors detected/);
    const listing = execFileSync('unzip', ['-Z1', file], { encoding: 'utf8' }).trim().split('\n');
    assert.deepEqual(listing, [
      'README.txt',
      'plans/Kitchen addition plans rev C.pdf',
      'warranty/Cabinet warranty.txt',
    ]);

    const marcus = createHttpApi({ baseUrl: service.url, token: await signIn(service, MARCUS) });
    for (const [api, tenantId, workId] of [
      [dana, PREVIEW_TENANTS.builder, 'work-nb-unknown'],
      [dana, HARBOR, 'work-nb-kitchen'],
      [marcus, PREVIEW_TENANTS.builder, 'work-nb-kitchen'],
    ] as const) {
      await assert.rejects(api.handoverSource(tenantId, workId), (error: Error) => {
        assert.equal(error.message, 'This handover is not available.', `${tenantId} ${workId}`);
        return true;
      });
    }
  });
});
