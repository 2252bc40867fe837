import assert from 'node:assert/strict';
import { describe, test } from 'node:test';
import { createHttpApi } from './client';
import { DANA, HARBOR, assertRefused, call, signIn, startTestService } from './helpers';

async function firstConversation(url: string, token: string): Promise<string> {
  const conversations = await createHttpApi({ baseUrl: url, token }).conversations(HARBOR);
  const id = (conversations[0]?.conversation as { id?: unknown } | undefined)?.id;
  assert.equal(typeof id, 'string');
  return id as string;
}

describe('client commands', () => {
  test('a repeated key answers the first result; the key with another command is refused', async (t) => {
    const service = await startTestService(t);
    const token = await signIn(service, DANA);
    const api = createHttpApi({ baseUrl: service.url, token });
    const conversationId = await firstConversation(service.url, token);
    const send = { type: 'client.message.send', tenantId: HARBOR, conversationId, body: 'Hello' };

    const first = await api.command(send, 'msg-0001');
    assert.equal(first.ok, true, JSON.stringify(first));
    assert.equal(typeof (first.ok && first.targetId), 'string');
    assert.deepEqual(await api.command(send, 'msg-0001'), first);

    const other = await api.command({ ...send, body: 'Something else' }, 'msg-0001');
    assert.deepEqual(other, {
      ok: false,
      code: 'IDEMPOTENCY_CONFLICT',
      message: 'This key was already used for a different action.',
    });
    const messages = await api.conversationMessages(HARBOR, conversationId);
    assert.equal(messages.items.filter((message) => message.id === first.targetId).length, 1);
  });

  test('an applied command is not said to have sent nothing', async (t) => {
    const service = await startTestService(t);
    const token = await signIn(service, DANA);
    const api = createHttpApi({ baseUrl: service.url, token });
    const conversationId = await firstConversation(service.url, token);
    const send = { type: 'client.message.send', tenantId: HARBOR, conversationId, body: 'Kept' };
    const answer = await api.command(send, 'msg-kept-1');
    assert.equal(answer.ok, true, JSON.stringify(answer));
    assert.ok(answer.ok && answer.message !== '', 'the answer has a message');
    assert.doesNotMatch(answer.ok ? answer.message : '', /nothing was sent/);
  });

  test('the service counts applications per key: a repeat is not one, a new key is', async (t) => {
    const running = await startTestService(t);
    const { service, url } = running;
    const token = await signIn(running, DANA);
    const api = createHttpApi({ baseUrl: url, token });
    const conversationId = await firstConversation(url, token);
    const send = { type: 'client.message.send', tenantId: HARBOR, conversationId, body: 'Count' };

    assert.equal(service.applications('count-1'), 0);
    await api.command(send, 'count-1');
    await api.command(send, 'count-1');
    assert.equal(service.applications('count-1'), 1);
    await api.command(send, 'count-2');
    assert.equal(service.applications('count-2'), 1);
    const refused = await api.command({ ...send, conversationId: 'missing' }, 'count-3');
    assert.equal(refused.ok, false);
    assert.equal(service.applications('count-3'), 0);
    service.reset();
    assert.equal(service.applications('count-1'), 0);
  });

  test("a person's sessions share one record of keys, so a key is applied once", async (t) => {
    const service = await startTestService(t);
    const laptop = await signIn(service, DANA);
    const phone = await signIn(service, DANA);
    const conversationId = await firstConversation(service.url, laptop);
    const send = { type: 'client.message.send', tenantId: HARBOR, conversationId, body: 'Once' };

    const first = await createHttpApi({ baseUrl: service.url, token: laptop }).command(send, 'k-9');
    const again = await createHttpApi({ baseUrl: service.url, token: phone }).command(send, 'k-9');
    assert.deepEqual(again, first);
  });

  test('a refusal of the sample rules reaches the client as a refused command', async (t) => {
    const service = await startTestService(t);
    const api = createHttpApi({ baseUrl: service.url, token: await signIn(service, DANA) });
    const answer = await api.command(
      { type: 'client.message.send', tenantId: HARBOR, conversationId: 'missing', body: 'Hi' },
      'k-1',
    );
    assert.deepEqual(answer, { ok: false, code: 'NOT_FOUND', message: 'Conversation not found.' });
  });

  test('the key must be in the Idempotency-Key header and match the body', async (t) => {
    const service = await startTestService(t);
    const token = await signIn(service, DANA);
    const command = { type: 'client.conversation.read', tenantId: HARBOR };
    const send = (json: unknown, headers: Record<string, string> = {}) =>
      call(service.url, '/client/commands', { json, token, headers });

    assertRefused(await send({ command, idempotencyKey: 'k-1' }), 400, 'IDEMPOTENCY_KEY_REQUIRED');
    assertRefused(
      await send({ command, idempotencyKey: 'k-1' }, { 'Idempotency-Key': 'k-2' }),
      400,
      'IDEMPOTENCY_KEY_MISMATCH',
    );
    const malformed: unknown[] = [
      { command },
      { command: { type: 'client.conversation.read' }, idempotencyKey: 'k-1' },
      { command: { type: 7, tenantId: HARBOR }, idempotencyKey: 'k-1' },
      { command: 'client.conversation.read', idempotencyKey: 'k-1' },
      { command, idempotencyKey: 1 },
    ];
    for (const json of malformed) {
      assertRefused(await send(json, { 'Idempotency-Key': 'k-1' }), 400, 'INVALID_REQUEST');
    }
    const long = 'k'.repeat(161);
    assertRefused(
      await send({ command, idempotencyKey: long }, { 'Idempotency-Key': long }),
      400,
      'INVALID_REQUEST',
    );
  });
});

describe('command intents', () => {
  test('a used key is closed, an unused key can be cancelled and then refuses its action', async (t) => {
    const service = await startTestService(t);
    const api = createHttpApi({ baseUrl: service.url, token: await signIn(service, DANA) });
    await api.command({ type: 'client.conversation.read', tenantId: HARBOR }, 'used-1');

    assert.equal(await api.intentStatus(HARBOR, 'used-1'), 'closed');
    assert.equal(await api.intentStatus(HARBOR, 'never-sent'), 'unconfirmed');
    assert.equal(await api.cancelIntent(HARBOR, 'never-sent'), 'cancelled');
    assert.equal(await api.intentStatus(HARBOR, 'never-sent'), 'cancelled');
    const stopped = await api.command(
      { type: 'client.conversation.read', tenantId: HARBOR },
      'never-sent',
    );
    assert.equal(stopped.ok, false);
  });

  test('a malformed reference is refused', async (t) => {
    const service = await startTestService(t);
    const token = await signIn(service, DANA);
    const check = (json: unknown) =>
      call(service.url, '/client/command-intents/status', { json, token });

    assertRefused(await check({ tenantId: 'not-a-tenant', key: 'k' }), 422, 'INVALID_REQUEST');
    assertRefused(await check({ tenantId: HARBOR, key: '   ' }), 422, 'INVALID_REQUEST');
    assertRefused(await check({ tenantId: HARBOR }), 400, 'INVALID_REQUEST');
    assertRefused(await check({ tenantId: HARBOR, key: 'k', extra: 1 }), 400, 'INVALID_REQUEST');
  });
});
