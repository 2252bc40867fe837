import assert from 'node:assert/strict';
import { describe, test } from 'node:test';
import { PREVIEW_TENANTS } from '../../web/core/preview';
import { createHttpApi } from './client';
import { DANA, HARBOR, MARCUS, call, signIn, startTestService } from './helpers';

describe("Harbor & Pine's learning and guidance", () => {
  test('three guides, paged by the limit asked for and read one at a time by id', async (t) => {
    const service = await startTestService(t);
    const api = createHttpApi({ baseUrl: service.url, token: await signIn(service, DANA) });

    const all = await api.learning(HARBOR);
    assert.equal(all.items.length, 3);
    assert.equal(all.nextCursor, null);

    const first = await api.learning(HARBOR, { limit: 2 });
    assert.equal(first.items.length, 2);
    assert.equal(typeof first.nextCursor, 'string');
    const second = await api.learning(HARBOR, { limit: 2, cursor: first.nextCursor ?? '' });
    assert.equal(second.nextCursor, null);
    assert.deepEqual(
      [...first.items, ...second.items].map((guide) => guide.id),
      all.items.map((guide) => guide.id),
    );

    const id = all.items[1]?.id ?? '';
    const one = await api.learning(HARBOR, { id, limit: 1 });
    assert.deepEqual(one.items, [all.items[1]]);
    assert.deepEqual((await api.learning(HARBOR, { id: 'no-such-guide', limit: 1 })).items, []);
    await assert.rejects(api.learning(HARBOR, { cursor: 'harbor-learning-9' }), {
      status: 409,
      code: 'CURSOR_STALE',
    });
  });

  test('answers guidance with its sources, and a prepared reply inside a conversation', async (t) => {
    const service = await startTestService(t);
    const api = createHttpApi({ baseUrl: service.url, token: await signIn(service, DANA) });

    const plain = await api.assist(HARBOR, 'How do I look after the furnace?', 'ask-1');
    assert.equal(plain.status, 'answered');
    assert.ok(plain.sources.length > 0);
    for (const source of plain.sources) {
      assert.ok(source.label !== '' && source.version >= 1);
    }
    assert.equal(plain.draftReply, undefined);

    const inThread = await api.assist(
      HARBOR,
      'For shared conversation conv-1: Help me reply to Luis.',
      'ask-2',
    );
    assert.equal(typeof inThread.draftReply, 'string');

    // Other businesses keep the preview's answers.
    const builder = PREVIEW_TENANTS.builder;
    assert.equal((await api.assist(builder, 'Anything new?', 'ask-3')).status, 'unavailable');
    assert.deepEqual((await api.learning(builder)).items, []);
  });

  test('a person not connected to Harbor & Pine is refused as before', async (t) => {
    const service = await startTestService(t);
    const token = await signIn(service, MARCUS);
    for (const [method, path] of [
      ['GET', `/client/t/${HARBOR}/learning`],
      ['POST', `/client/t/${HARBOR}/assist`],
    ] as const) {
      const answer = await call(service.url, path, {
        method,
        token,
        ...(method === 'POST'
          ? { json: { question: 'Hello?' }, headers: { 'Idempotency-Key': 'k-1' } }
          : {}),
      });
      assert.ok(answer.status >= 400, `${method} ${path} answered ${String(answer.status)}`);
    }
  });
});
