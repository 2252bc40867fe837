import assert from 'node:assert/strict';
import { describe, test } from 'node:test';
import {
  PREVIEW_CLOSED_JOIN_CODE,
  PREVIEW_FORM_SLUG,
  PREVIEW_JOIN_CODE,
  PREVIEW_TENANTS,
} from '../../web/core/preview';
import { createHttpApi } from './client';
import { DANA, HARBOR, assertRefused, call, signIn, startTestService } from './helpers';

describe("a signed-in person's reads", () => {
  test("answer every list, page and document of a business through the client's checks", async (t) => {
    const service = await startTestService(t);
    const api = createHttpApi({ baseUrl: service.url, token: await signIn(service, DANA) });

    const lists = [
      api.status(HARBOR),
      api.decisions(HARBOR),
      api.invoices(HARBOR),
      api.documents(HARBOR),
      api.appointments(HARBOR),
      api.conversations(HARBOR),
      api.forms(HARBOR),
      api.assignments(HARBOR),
      api.requests(HARBOR),
      api.equipmentStatus(HARBOR),
      api.findingApprovals(HARBOR),
      api.stagedInvoices(HARBOR),
      api.sharedRecords(HARBOR),
    ];
    for (const list of await Promise.all(lists)) assert.ok(Array.isArray(list));

    const first = await api.page(HARBOR, 'invoices', { limit: 1 });
    assert.equal(first.items.length, 1);
    assert.equal(typeof first.nextCursor, 'string');
    const second = await api.page(HARBOR, 'invoices', {
      limit: 1,
      cursor: first.nextCursor ?? '',
    });
    assert.notDeepEqual(second.items, first.items);

    const documentId = (await api.documents(HARBOR))[0]?.documentId;
    assert.equal(typeof documentId, 'string');
    const document = await api.documentContent(HARBOR, documentId as string);
    assert.equal(document.documentId, documentId);
    assert.notEqual(document.content, '');
    assert.deepEqual((await api.safetyPage(HARBOR, { kind: 'blocks' })).items, []);
    assert.equal((await api.learning(PREVIEW_TENANTS.builder)).nextCursor, null);
    assert.equal(
      (await api.assist(PREVIEW_TENANTS.builder, 'When is my visit?', 'assist-1')).status,
      'unavailable',
    );
    assert.deepEqual(await api.mediaCapabilities(), {
      enabled: true,
      reason: '',
      mimes: ['application/pdf', 'image/jpeg', 'image/png', 'video/mp4', 'video/quicktime'],
      photoMaxBytes: 20 * 1_048_576,
      videoMaxBytes: 100 * 1_048_576,
    });
    assert.deepEqual(await api.signInMethods(), {
      methods: [],
      recovery: { email: true, sms: true },
    });
  });

  test('refusals of the sample rules keep their status and code', async (t) => {
    const service = await startTestService(t);
    const api = createHttpApi({ baseUrl: service.url, token: await signIn(service, DANA) });
    const cases: [() => Promise<unknown>, number, string][] = [
      [() => api.status(PREVIEW_TENANTS.joinOpen), 404, 'NOT_FOUND'],
      [() => api.page(HARBOR, 'no-such-list'), 404, 'NOT_FOUND'],
      [() => api.page(HARBOR, 'invoices', { cursor: 'preview-page-999' }), 409, 'CURSOR_STALE'],
      [() => api.documentContent(HARBOR, 'no-such-document'), 404, 'NOT_FOUND'],
      [() => api.invoiceCheckout(HARBOR, 'no-such-invoice', 1), 404, 'NOT_FOUND'],
      [() => api.updateName(''), 400, 'NAME_INVALID'],
      // A page lookup by form slug and id at once is refused without a code of its own.
      [
        () => api.page(HARBOR, 'forms', { slug: PREVIEW_FORM_SLUG, id: 'x' }),
        400,
        'INVALID_REQUEST',
      ],
    ];
    for (const [read, status, code] of cases) {
      await assert.rejects(read(), { name: 'ApiError', status, code });
    }
  });

  test('routes that wait for later screens refuse clearly', async (t) => {
    const service = await startTestService(t);
    const token = await signIn(service, DANA);
    const cases: [string, string, number, string][] = [
      ['POST', `/public/forms/${PREVIEW_FORM_SLUG}/uploads`, 503, 'CLIENT_UPLOAD_UNAVAILABLE'],
      [
        'POST',
        `/public/forms/${PREVIEW_FORM_SLUG}/uploads/0f0e0d0c-0b0a-4908-8706-050403020100/chunks`,
        503,
        'CLIENT_UPLOAD_UNAVAILABLE',
      ],
    ];
    for (const [method, path, status, code] of cases) {
      const answer = await call(service.url, path, {
        method,
        token,
        headers: { 'Content-Type': 'application/octet-stream' },
      });
      assertRefused(answer, status, code);
    }
  });
});

describe('public routes', () => {
  test('answer join pages, forms and submissions without a session', async (t) => {
    const service = await startTestService(t);
    const api = createHttpApi({ baseUrl: service.url });

    const open = await api.joinPage(PREVIEW_JOIN_CODE);
    assert.equal(open.open, true);
    assert.equal(open.tenantId, PREVIEW_TENANTS.joinOpen);
    assert.equal((await api.joinPage(PREVIEW_CLOSED_JOIN_CODE)).open, false);
    await assert.rejects(api.joinPage('no-such-code'), { status: 404, code: 'NOT_FOUND' });
    await assert.rejects(api.publicJoinCell(PREVIEW_JOIN_CODE), { status: 404 });

    const form = await api.publicForm(PREVIEW_FORM_SLUG);
    assert.equal(form.status, 'open');
    const submission = { slug: PREVIEW_FORM_SLUG, clientKey: 'fill-1', answers: [] };
    const receipt = await api.submitPublic(PREVIEW_FORM_SLUG, submission);
    assert.equal(receipt.duplicate, false);
    const again = await api.submitPublic(PREVIEW_FORM_SLUG, submission);
    assert.deepEqual(again, { ...receipt, duplicate: true });
    await assert.rejects(api.publicForm('no-such-form'), { status: 404, code: 'NOT_FOUND' });

    const people = await api.sessions();
    assert.ok(people.length >= 2);
  });
});
