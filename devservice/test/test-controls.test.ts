import assert from 'node:assert/strict';
import { networkInterfaces } from 'node:os';
import { describe, test } from 'node:test';
import type { CommandAnswer } from '../../web/core/api/types';
import { startDevService } from '../src/service';
import { createHttpApi } from './client';
import {
  DANA,
  HARBOR,
  assertRefused,
  call,
  signIn,
  startTestService,
  type Answer,
  type TestService,
} from './helpers';

/** A test control of the service, by path after /test-control/. */
function control(service: TestService, action: string, json?: unknown, headers = {}) {
  const base = service.url.replace(/\/v1$/, '');
  return call(
    base,
    `/test-control/${action}`,
    json === undefined ? { headers } : { json, headers },
  );
}

/** Asks again, between turns of the event loop, until the check holds. */
async function waitUntil(check: () => Promise<boolean>): Promise<void> {
  while (!(await check())) await new Promise((resolve) => setImmediate(resolve));
}

function bodyOf<T>(answer: Answer): T {
  assert.equal(answer.status, 200, JSON.stringify(answer.body));
  return answer.body as T;
}

/** Waits on an open event stream of the person until a `changed` event names the business. */
/** The id of Dana's first conversation with Harbor & Pine. */
async function firstConversation(api: ReturnType<typeof createHttpApi>): Promise<string> {
  const id = ((await api.conversations(HARBOR))[0]?.conversation as { id: string } | undefined)?.id;
  assert.ok(id);
  return id;
}

async function changedOn(service: TestService, token: string, tenantId: string) {
  const controller = new AbortController();
  const response = await fetch(`${service.url}/client/stream`, {
    headers: { Accept: 'text/event-stream', 'X-Kilu-Client-Session': token },
    signal: controller.signal,
  });
  const reader = (response.body as ReadableStream<Uint8Array>).getReader();
  const decoder = new TextDecoder();
  let text = '';
  const ready = (async () => {
    while (!text.includes('event: ready')) text += decoder.decode((await reader.read()).value);
  })();
  await ready;
  return {
    changed: async () => {
      const wanted = `event: changed\ndata: ${JSON.stringify({ tenantId })}`;
      while (!text.includes(wanted)) {
        const chunk = await reader.read();
        if (chunk.done) assert.fail(`the stream ended without ${wanted}`);
        text += decoder.decode(chunk.value);
      }
      controller.abort();
    },
  };
}

interface EstimateItem {
  readonly estimateId: string;
  readonly version: number;
  readonly revision: number;
  readonly contentHash: string;
  readonly totalCents: number;
  readonly decision: string;
}

describe('test controls', { timeout: 20_000 }, () => {
  test('are not there without the option, and refuse pages', async (t) => {
    const off = await startTestService(t);
    const revise = { tenantId: HARBOR, estimateId: 'est-hp-2041' };
    assertRefused(await control(off, 'estimates/revise', revise), 404, 'NOT_FOUND');
    assertRefused(await control(off, 'applications?key=k'), 404, 'NOT_FOUND');

    const on = await startTestService(t, { testControls: true });
    const fromPage = await control(on, 'estimates/revise', revise, {
      Origin: 'http://127.0.0.1:5173',
    });
    assertRefused(fromPage, 403, 'FORBIDDEN');
    assertRefused(await control(on, 'estimates/remove', revise), 404, 'NOT_FOUND');
    assertRefused(
      await control(on, 'estimates/revise', { tenantId: HARBOR }),
      400,
      'INVALID_REQUEST',
    );
  });

  test('refuse a caller from another machine', async (t) => {
    const address = Object.values(networkInterfaces())
      .flat()
      .find((entry) => entry !== undefined && entry.family === 'IPv4' && !entry.internal)?.address;
    if (address === undefined) {
      t.skip('this machine has no address other than loopback');
      return;
    }
    const service = await startDevService({
      testControls: true,
      host: '0.0.0.0',
      port: 0,
      log: () => undefined,
    });
    t.after(() => service.close());
    const port = new URL(service.url).port;
    const answer = await call(`http://${address}:${port}`, '/test-control/applications?key=k');
    assertRefused(answer, 403, 'FORBIDDEN');
    const local = await call(`http://127.0.0.1:${port}`, '/test-control/applications?key=k');
    assert.deepEqual(bodyOf(local), { key: 'k', applications: 0 });
  });

  test('a new estimate revision changes the content, clears the decision and is told', async (t) => {
    const service = await startTestService(t, { testControls: true });
    const token = await signIn(service, DANA);
    const api = createHttpApi({ baseUrl: service.url, token });
    const read = async (estimateId: string) =>
      (await api.page(HARBOR, 'decisions', { id: estimateId, limit: 1 }))
        .items[0] as unknown as EstimateItem;

    const before = await read('est-hp-2041');
    // A receipt taken for the revision before the change.
    const started = await api.startDecisionStepUp(HARBOR, 'est-hp-2041');
    const line = [...service.lines].reverse().find((entry) => entry.startsWith('step-up code'));
    const code = /: (\d{6})$/.exec(line ?? '')?.[1];
    assert.ok(code !== undefined, 'no step-up code was printed');
    const { receipt } = await api.completeDecisionStepUp(
      HARBOR,
      'est-hp-2041',
      started.verificationId,
      code,
    );

    const stream = await changedOn(service, token, HARBOR);
    const revised = bodyOf<EstimateItem>(
      await control(service, 'estimates/revise', { tenantId: HARBOR, estimateId: 'est-hp-2041' }),
    );
    await stream.changed();
    const after = await read('est-hp-2041');
    assert.deepEqual(after, revised);
    assert.equal(after.version, before.version + 1);
    assert.equal(after.revision, before.revision + 1);
    assert.notEqual(after.contentHash, before.contentHash);
    assert.notEqual(after.totalCents, before.totalCents);

    const decide = (estimate: EstimateItem, key: string, stepUpReceipt?: string) =>
      api.command(
        {
          type: 'client.estimate.decide',
          tenantId: HARBOR,
          estimateId: estimate.estimateId,
          expectedVersion: after.version,
          decision: 'accept',
          reason: '',
          consent: true,
          signer: 'Dana Whitfield',
          contentHash: estimate.contentHash,
          totalCents: estimate.totalCents,
          ...(stepUpReceipt === undefined ? {} : { stepUpReceipt }),
        },
        key,
      );
    const code_ = (answer: CommandAnswer) => (answer.ok ? 'ok' : answer.code);
    assert.equal(code_(await decide(before, 'old-content', receipt)), 'CONTENT_CHANGED');
    // The receipt confirmed the earlier revision; the new one needs its own.
    assert.equal(code_(await decide(after, 'old-receipt', receipt)), 'STEP_UP_REQUIRED');

    const decided = bodyOf<EstimateItem>(
      await control(service, 'estimates/revise', { tenantId: HARBOR, estimateId: 'est-hp-2036' }),
    );
    assert.equal(decided.decision, '');
    assert.equal((await read('est-hp-2036')).decision, '');
  });

  test('an invoice marked paid shows paid in full and can no longer be checked out', async (t) => {
    const service = await startTestService(t, { testControls: true });
    const token = await signIn(service, DANA);
    const api = createHttpApi({ baseUrl: service.url, token });

    const stream = await changedOn(service, token, HARBOR);
    bodyOf(await control(service, 'invoices/paid', { tenantId: HARBOR, invoiceId: 'inv-hp-1187' }));
    await stream.changed();
    const invoice = (await api.page(HARBOR, 'invoices', { id: 'inv-hp-1187', limit: 1 })).items[0];
    assert.ok(invoice);
    assert.equal(invoice.status, 'paid');
    assert.equal(invoice.balanceCents, 0);
    assert.equal(invoice.paidCents, invoice.totalCents);
    assert.equal(invoice.version, 2);
    const checkout = await call(service.url, `/client/t/${HARBOR}/invoices/inv-hp-1187/checkout`, {
      token,
      json: { expectedVersion: 2 },
    });
    assertRefused(checkout, 422, 'PAYMENT_UNAVAILABLE');
    const staged = await control(service, 'invoices/paid', {
      tenantId: HARBOR,
      invoiceId: 'sinv-hp-1190',
    });
    assert.equal(bodyOf<{ status: string }>(staged).status, 'paid');
    assertRefused(
      await control(service, 'invoices/paid', { tenantId: HARBOR, invoiceId: 'inv-none' }),
      404,
      'NOT_FOUND',
    );
  });

  test('a lost answer is applied once; the retry under the same key answers it', async (t) => {
    const service = await startTestService(t, { testControls: true });
    const token = await signIn(service, DANA);
    const api = createHttpApi({ baseUrl: service.url, token });
    const conversationId = await firstConversation(api);
    const send = {
      type: 'client.message.send',
      tenantId: HARBOR,
      conversationId,
      body: 'Sent once, answered twice',
    };
    const raw = () =>
      fetch(`${service.url}/client/commands`, {
        method: 'POST',
        headers: {
          'Content-Type': 'application/json',
          'Idempotency-Key': 'lost-1',
          'X-Kilu-Client-Session': token,
        },
        body: JSON.stringify({ command: send, idempotencyKey: 'lost-1' }),
      });

    bodyOf(
      await control(service, 'lose-next-answer', { method: 'post', path: '/client/commands' }),
    );
    // The answer's head arrives and its body never does: a browser that resends a request whose
    // reused connection closed before any answer cannot hide the loss by sending it again.
    const lost = await raw();
    assert.equal(lost.status, 200);
    await assert.rejects(lost.text());
    const retried = await raw();
    assert.equal(retried.status, 200);
    assert.equal(((await retried.json()) as { ok?: unknown }).ok, true);
    const counted = bodyOf(await control(service, 'applications?key=lost-1'));
    assert.deepEqual(counted, { key: 'lost-1', applications: 1 });
    const messages = await api.conversationMessages(HARBOR, conversationId);
    assert.equal(messages.items.filter((message) => message.body === send.body).length, 1);

    // A pattern with parameters fits any value of them, and each loss is used once.
    bodyOf(
      await control(service, 'lose-next-answer', {
        method: 'GET',
        path: '/v1/client/t/:tenant/pages/:name',
      }),
    );
    await assert.rejects(api.page(HARBOR, 'decisions', { limit: 1 }));
    assert.equal((await api.page(HARBOR, 'decisions', { limit: 1 })).items.length, 1);
    // An event stream whose answer is lost does not open.
    bodyOf(await control(service, 'lose-next-answer', { method: 'GET', path: '/client/stream' }));
    await assert.rejects(
      fetch(`${service.url}/client/stream`, { headers: { 'X-Kilu-Client-Session': token } }),
    );
    assertRefused(
      await control(service, 'lose-next-answer', { method: 'PUT', path: '/client/commands' }),
      400,
      'INVALID_REQUEST',
    );
  });

  test('held requests wait until released, and are carried out then', async (t) => {
    const service = await startTestService(t, { testControls: true });
    const token = await signIn(service, DANA);
    const api = createHttpApi({ baseUrl: service.url, token });
    assert.deepEqual(
      bodyOf(await control(service, 'hold-answers', { method: 'get', path: '/client/home' })),
      { holding: true },
    );
    let answered = 0;
    const reads = [api.home(), api.home()].map((read) =>
      read.then((home) => {
        answered += 1;
        return home;
      }),
    );
    // Requests the hold doesn't fit are answered meanwhile.
    assert.ok((await api.conversations(HARBOR)).length > 0);
    while (bodyOf<{ held: number }>(await control(service, 'held')).held < 2) {
      await new Promise((resolve) => setImmediate(resolve));
    }
    assert.equal(answered, 0);
    assert.deepEqual(bodyOf(await control(service, 'release-answers', {})), { released: 2 });
    const homes = await Promise.all(reads);
    assert.equal(homes.length, 2);
    assert.equal(answered, 2);
    // Released, the hold is gone: the next read is answered at once.
    await api.home();
    assert.deepEqual(bodyOf(await control(service, 'held')), { held: 0 });
    assertRefused(
      await control(service, 'hold-answers', { method: 'GET', path: 'client/home' }),
      400,
      'INVALID_REQUEST',
    );
  });

  test('a held answer is sent once released, after the request was carried out', async (t) => {
    const service = await startTestService(t, { testControls: true });
    const token = await signIn(service, DANA);
    const api = createHttpApi({ baseUrl: service.url, token });
    const conversationId = await firstConversation(api);
    const body = 'Carried out, answered later';
    bodyOf(
      await control(service, 'hold-next-answer', { method: 'POST', path: '/client/commands' }),
    );
    let answered = false;
    const sending = api
      .command({ type: 'client.message.send', tenantId: HARBOR, conversationId, body }, 'held-1')
      .then((answer) => {
        answered = true;
        return answer;
      });
    await waitUntil(
      async () => bodyOf<{ held: number }>(await control(service, 'held')).held === 1,
    );
    // Applied while its answer waits.
    await waitUntil(
      async () =>
        bodyOf<{ applications: number }>(await control(service, 'applications?key=held-1'))
          .applications === 1,
    );
    assert.equal(answered, false);
    assert.deepEqual(bodyOf(await control(service, 'release-answers', {})), { released: 1 });
    assert.equal((await sending).ok, true);
    assert.deepEqual(bodyOf(await control(service, 'held')), { held: 0 });
    // Each hold is used once: the next send is answered at once.
    const next = await api.command(
      { type: 'client.message.send', tenantId: HARBOR, conversationId, body: 'At once' },
      'held-2',
    );
    assert.equal(next.ok, true);
    assertRefused(
      await control(service, 'hold-next-answer', { method: 'PUT', path: '/client/commands' }),
      400,
      'INVALID_REQUEST',
    );
  });
});
