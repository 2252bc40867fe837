import assert from 'node:assert/strict';
import { describe, test } from 'node:test';
import { createHttpApi } from './client';
import { DANA, HARBOR, MARCUS, assertRefused, call, signIn, startTestService } from './helpers';

interface Block {
  readonly event?: string;
  readonly data?: unknown;
  readonly comment?: string;
}

/** An open event stream read block by block, as the client's parser splits it. */
async function openStream(url: string, token: string) {
  const controller = new AbortController();
  const response = await fetch(`${url}/client/stream`, {
    headers: { Accept: 'text/event-stream', 'X-Kilu-Client-Session': token },
    signal: controller.signal,
  });
  assert.equal(response.status, 200);
  assert.match(response.headers.get('content-type') ?? '', /^text\/event-stream/);
  const reader = (response.body as ReadableStream<Uint8Array>).getReader();
  const decoder = new TextDecoder();
  let text = '';
  let ended = false;

  async function next(): Promise<Block | 'end'> {
    for (;;) {
      const cut = text.indexOf('\n\n');
      if (cut >= 0) {
        const lines = text.slice(0, cut).split('\n');
        text = text.slice(cut + 2);
        const comment = lines.find((line) => line.startsWith(':'));
        if (comment !== undefined) return { comment };
        const event = lines.find((line) => line.startsWith('event: '))?.slice(7);
        const data = lines.find((line) => line.startsWith('data: '))?.slice(6);
        return {
          ...(event === undefined ? {} : { event }),
          ...(data === undefined ? {} : { data: JSON.parse(data) as unknown }),
        };
      }
      if (ended) return 'end';
      const chunk = await reader.read();
      if (chunk.done) ended = true;
      else text += decoder.decode(chunk.value, { stream: true });
    }
  }

  /** The next event, skipping heart-beat comments. */
  async function nextEvent(): Promise<Block | 'end'> {
    for (;;) {
      const block = await next();
      if (block === 'end' || block.comment === undefined) return block;
    }
  }

  return { next, nextEvent, close: () => controller.abort() };
}

describe('the event stream', { timeout: 20_000 }, () => {
  test('sends ready, then changed with the business after a command touched it', async (t) => {
    const service = await startTestService(t);
    const token = await signIn(service, DANA);
    const stream = await openStream(service.url, token);
    t.after(() => stream.close());
    assert.deepEqual(await stream.nextEvent(), { event: 'ready', data: {} });

    const api = createHttpApi({ baseUrl: service.url, token });
    const answer = await api.command({ type: 'client.conversation.read', tenantId: HARBOR }, 'k-1');
    assert.equal(answer.ok, true);
    assert.deepEqual(await stream.nextEvent(), { event: 'changed', data: { tenantId: HARBOR } });

    await api.updateName('Dana W.');
    assert.deepEqual(await stream.nextEvent(), { event: 'changed', data: {} });
  });

  test('tells only the person who acted, and a refused command changes nothing', async (t) => {
    const service = await startTestService(t);
    const dana = await signIn(service, DANA);
    const marcus = await signIn(service, MARCUS);
    const danaStream = await openStream(service.url, dana);
    const marcusStream = await openStream(service.url, marcus);
    t.after(() => {
      danaStream.close();
      marcusStream.close();
    });
    await danaStream.nextEvent();
    await marcusStream.nextEvent();

    const api = createHttpApi({ baseUrl: service.url, token: dana });
    const refused = await api.command(
      { type: 'client.message.send', tenantId: HARBOR, conversationId: 'no-such', body: 'Hi' },
      'k-refused',
    );
    assert.equal(refused.ok, false);
    await api.command({ type: 'client.conversation.read', tenantId: HARBOR }, 'k-read');
    assert.deepEqual(await danaStream.nextEvent(), {
      event: 'changed',
      data: { tenantId: HARBOR },
    });

    // Marcus's stream got nothing: the next thing on it is the denial of his sign-out.
    await createHttpApi({ baseUrl: service.url, token: marcus }).signOutRemote();
    assert.deepEqual(await marcusStream.nextEvent(), {
      event: 'denied',
      data: { code: 'SESSION_REQUIRED' },
    });
    assert.equal(await marcusStream.nextEvent(), 'end');
  });

  test('leaving a business tells the stream that access to it ended', async (t) => {
    const service = await startTestService(t);
    const token = await signIn(service, DANA);
    const stream = await openStream(service.url, token);
    t.after(() => stream.close());
    await stream.nextEvent();

    const api = createHttpApi({ baseUrl: service.url, token });
    const answer = await api.leaveBusiness(HARBOR, 'Moving away', 'leave-1');
    assert.equal(answer.ok, true, JSON.stringify(answer));
    assert.deepEqual(await stream.nextEvent(), {
      event: 'changed',
      data: { tenantId: HARBOR, access: 'ended' },
    });
  });

  test('is denied when its session ends, and refused without one', async (t) => {
    const service = await startTestService(t);
    const token = await signIn(service, DANA);
    const stream = await openStream(service.url, token);
    await stream.nextEvent();

    await createHttpApi({ baseUrl: service.url, token }).signOutEverywhere();
    assert.deepEqual(await stream.nextEvent(), {
      event: 'denied',
      data: { code: 'SESSION_REQUIRED' },
    });
    assert.equal(await stream.nextEvent(), 'end');

    assertRefused(await call(service.url, '/client/stream', { token }), 401, 'SESSION_REQUIRED');
    assertRefused(await call(service.url, '/client/stream'), 401, 'SESSION_REQUIRED');
  });

  test('a deleted account is denied with ACCOUNT_DELETED', async (t) => {
    const service = await startTestService(t);
    const token = await signIn(service, DANA);
    const other = await signIn(service, DANA);
    const stream = await openStream(service.url, other);
    await stream.nextEvent();

    await createHttpApi({ baseUrl: service.url, token }).deleteAccount('delete-1');
    assert.deepEqual(await stream.nextEvent(), {
      event: 'denied',
      data: { code: 'ACCOUNT_DELETED' },
    });
  });

  test('keeps an idle stream alive with comment lines', async (t) => {
    const service = await startTestService(t, { heartbeatMs: 20 });
    const token = await signIn(service, DANA);
    const stream = await openStream(service.url, token);
    t.after(() => stream.close());

    assert.deepEqual(await stream.next(), { event: 'ready', data: {} });
    assert.deepEqual(await stream.next(), { comment: ': keep-alive' });
  });
});
