import assert from 'node:assert/strict';
import { describe, test } from 'node:test';
import {
  PREVIEW_CONTEXT_FORM_SLUG,
  PREVIEW_INVITE_CODE,
  PREVIEW_TENANTS,
} from '../../web/core/preview';
import { createHttpApi } from './client';
import { DANA, HARBOR, MARCUS, call, signIn, startTestService } from './helpers';

const GREENLEAF = PREVIEW_TENANTS.inviting;

interface ContextField {
  readonly questionId: string;
  readonly readonly: boolean;
  readonly suggestedValue: string;
  readonly binding?: unknown;
  readonly options: readonly { value: string; label: string }[];
}

interface FormItem {
  readonly slug: string;
  readonly questions: readonly { id: string; kind: string }[];
  readonly context?: { recipientName: string; fields: readonly ContextField[] };
}

describe('requests and request forms over HTTP', () => {
  test("a person's requests: a plain list in every state, each with its receipt code", async (t) => {
    const service = await startTestService(t);
    const token = await signIn(service, DANA);
    const answer = await call(service.url, `/client/t/${HARBOR}/requests`, { token });
    assert.equal(answer.status, 200);
    assert.ok(Array.isArray(answer.body));
    const requests = answer.body as {
      state: string;
      workId: string;
      workTitle: string;
      receiptCode: string;
    }[];
    assert.deepEqual([...new Set(requests.map((request) => request.state))].sort(), [
      'became_job',
      'closed',
      'received',
      'reviewing',
    ]);
    for (const request of requests) {
      assert.match(request.receiptCode, /^HP-\d{4}$/);
      assert.equal(request.workId !== '', request.state === 'became_job', JSON.stringify(request));
      assert.equal(request.workTitle !== '', request.state === 'became_job');
    }
  });

  test('a form by slug carries what the business prepared; slug and id together are refused', async (t) => {
    const service = await startTestService(t);
    const token = await signIn(service, DANA);
    const forms = `/client/t/${HARBOR}/pages/forms`;

    const found = await call(service.url, `${forms}?slug=${PREVIEW_CONTEXT_FORM_SLUG}&limit=1`, {
      token,
    });
    assert.equal(found.status, 200);
    const items = (found.body as { items: FormItem[] }).items;
    assert.equal(items.length, 1);
    const form = items[0] as FormItem;
    assert.equal(form.slug, PREVIEW_CONTEXT_FORM_SLUG);
    const kinds = new Set(form.questions.map((question) => question.kind));
    for (const kind of [
      'short_text',
      'long_text',
      'email',
      'phone',
      'number',
      'date',
      'currency',
      'choice',
      'file',
    ])
      assert.ok(kinds.has(kind), `no ${kind} question`);
    const fields = form.context?.fields ?? [];
    assert.equal(form.context?.recipientName, 'Dana Whitfield');
    const asked = new Set(form.questions.map((question) => question.id));
    assert.ok(fields.every((field) => asked.has(field.questionId)));
    assert.ok(fields.some((field) => field.readonly && field.suggestedValue !== ''));
    assert.ok(fields.some((field) => !field.readonly && field.suggestedValue !== ''));
    const bound = fields.find((field) => field.binding !== undefined);
    assert.equal(bound?.options.length, 9);

    const both = await call(service.url, `${forms}?slug=${PREVIEW_CONTEXT_FORM_SLUG}&id=x`, {
      token,
    });
    assert.equal(both.status, 400);
    assert.equal((both.body as { message?: unknown }).message, 'Choose one form lookup.');
    const missing = await call(service.url, `${forms}?slug=no-such-form&limit=1`, { token });
    assert.deepEqual((missing.body as { items: unknown[] }).items, []);
  });

  test('a request is sent once per idempotency key', async (t) => {
    const running = await startTestService(t);
    const token = await signIn(running, DANA);
    const api = createHttpApi({ baseUrl: running.url, token });
    const before = (await api.requests(HARBOR)).length;
    const submit = {
      type: 'client.request.submit',
      tenantId: HARBOR,
      slug: PREVIEW_CONTEXT_FORM_SLUG,
      answers: [{ questionId: 'q-symptoms', value: 'The furnace clicks but does not light.' }],
      noticeVersion: '2025-03',
    };

    const first = await api.command(submit, 'request-1');
    assert.equal(first.ok, true, JSON.stringify(first));
    assert.deepEqual(await api.command(submit, 'request-1'), first);
    assert.equal(running.service.applications('request-1'), 1);
    const requests = await api.requests(HARBOR);
    assert.equal(requests.length, before + 1);
    assert.equal(requests.filter((request) => request.state === 'received').length, 2);

    const second = await api.command(submit, 'request-2');
    assert.ok(second.ok && first.ok && second.targetId !== first.targetId);
    assert.equal((await api.requests(HARBOR)).length, before + 2);
  });
});

describe('connections of the sample world', () => {
  test('say where drafts may be kept on the device', async (t) => {
    const service = await startTestService(t);
    const home = await createHttpApi({
      baseUrl: service.url,
      token: await signIn(service, DANA),
    }).home();
    const drafts = Object.fromEntries(
      home.connections.map((connection) => [connection.tenantId, connection.localDraftsAllowed]),
    );
    assert.deepEqual(drafts, { [HARBOR]: true, [PREVIEW_TENANTS.builder]: false });
  });

  test('a business with staged invoices but no Payments block shares only those', async (t) => {
    const service = await startTestService(t);
    const api = createHttpApi({ baseUrl: service.url, token: await signIn(service, MARCUS) });
    const accepted = await api.command(
      { type: 'client.grant.accept', tenantId: GREENLEAF, inviteCode: PREVIEW_INVITE_CODE },
      'accept-1',
    );
    assert.equal(accepted.ok, true, JSON.stringify(accepted));
    const connection = (await api.home()).connections.find((entry) => entry.tenantId === GREENLEAF);
    assert.ok(connection);
    assert.ok((connection.blocks as string[]).includes('staged_invoices'));
    assert.ok(!(connection.blocks as string[]).includes('payment'));
    assert.ok((connection.scopes as string[]).includes('invoices'));

    const staged = await api.stagedInvoices(GREENLEAF);
    assert.deepEqual(
      staged.map((invoice) => [invoice.invoiceId, invoice.status]),
      [['sinv-gl-0412', 'open']],
    );
    await assert.rejects(api.invoices(GREENLEAF), { status: 403, code: 'SCOPE_DENIED' });
    const checkout = await api.invoiceCheckout(GREENLEAF, 'sinv-gl-0412', 1);
    assert.match(checkout.url, /^https:\/\/connect\.intuit\.com\/portal\/app\/CommerceNetwork\//);
  });
});
