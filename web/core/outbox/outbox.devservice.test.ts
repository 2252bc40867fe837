// @vitest-environment node
// The outbox against the local development service over real HTTP: a
// message that could not be sent while the service was down waits, and once
// the service is back it is applied exactly once.

import { describe, expect, it, vi } from 'vitest';
import { startDevService, type DevService } from '../../../devservice/src/service';
import { rezurodStandardPartition } from '../api/cells';
import { createHttpApi } from '../api/http-api';
import type { ClientCommand, HttpApi } from '../api/types';
import { memoryStore } from '../desktop';
import {
  PREVIEW_CONNECTED_TOKEN,
  PREVIEW_TENANTS,
  createPreviewWorld,
  previewPeople,
} from '../preview';
import { newKey } from './keys';
import { Outbox } from './outbox';
import { sendClientQueuedCommand } from './sender';

// The application store is chosen when the desktop module loads and looks at
// the page's window; here the only window is a plain object with no storage.
vi.hoisted(() => {
  Object.assign(globalThis, { window: {} });
});

const HARBOR = PREVIEW_TENANTS.homeServices;
const DANA = previewPeople(createPreviewWorld()).find(
  (person) => person.token === PREVIEW_CONNECTED_TOKEN,
)?.identity.email;

async function start(port: number, lines: string[]): Promise<DevService> {
  return startDevService({ host: '127.0.0.1', port, log: (line) => lines.push(line) });
}

async function signIn(service: DevService, lines: string[]) {
  if (DANA === undefined) throw new Error('the sample world has no connected person');
  const api = createHttpApi({ baseUrl: service.url });
  await api.startSignIn(DANA);
  const line = [...lines].reverse().find((entry) => entry.startsWith(`sign-in code for ${DANA} (`));
  const code = /: (\d{6})$/.exec(line ?? '')?.[1] ?? '';
  const { token, identity } = await api.completeSignIn(DANA, code);
  if (identity === undefined) throw new Error('sign-in answered no identity');
  return { api: createHttpApi({ baseUrl: service.url, token }), token, identityId: identity.id };
}

async function messageBodies(api: HttpApi, conversationId: string): Promise<unknown[]> {
  const page = await api.conversationMessages(HARBOR, conversationId, { limit: 50 });
  return page.items.map((message) => message.body);
}

describe('the outbox against the development service', () => {
  it('queues a message sent while the service is stopped and applies it once when it is back', async () => {
    const lines: string[] = [];
    const first = await start(0, lines);
    const port = Number(new URL(first.url).port);
    let second: DevService | undefined;
    try {
      const before = await signIn(first, lines);
      const conversations = await before.api.conversations(HARBOR);
      const conversationId = (conversations[0]?.conversation as { id?: string } | undefined)?.id;
      expect(conversationId).toBeTypeOf('string');
      const partition = rezurodStandardPartition(before.identityId, before.api.origin);
      const outbox = new Outbox({ store: memoryStore() });
      outbox.setSession(
        before.token,
        (command, key) => sendClientQueuedCommand(before.api, command, key),
        () => partition,
        [partition],
      );
      await first.close();

      // The client's own send fails on the way; the command waits under its key.
      const body = `Sent while offline ${newKey('t')}`;
      const command: ClientCommand = {
        type: 'client.message.send',
        tenantId: HARBOR,
        conversationId,
        body,
      };
      const key = newKey('msg');
      await expect(before.api.command(command, key)).rejects.toMatchObject({ kind: 'network' });
      const entry = {
        key,
        expectedToken: before.token,
        tenantId: HARBOR,
        subject: `thread:${HARBOR}:${String(conversationId)}`,
        command,
      };
      expect(outbox.enqueue(entry)?.key).toBe(key);
      expect(await outbox.confirmEnqueued(entry)).toBe(true);
      await outbox.drain();
      expect(outbox.snapshot()).toMatchObject({
        state: 'waiting',
        reason: 'No connection to Kilu.',
      });
      expect(outbox.snapshot().items.map((item) => item.key)).toEqual([key]);

      // The service is back on the same port (a fresh world): the same person signs in again.
      second = await start(port, lines);
      const after = await signIn(second, lines);
      expect(rezurodStandardPartition(after.identityId, after.api.origin)).toBe(partition);
      outbox.setSession(
        after.token,
        (next, nextKey) => sendClientQueuedCommand(after.api, next, nextKey),
        () => partition,
        [partition],
      );
      await outbox.drain();
      expect(outbox.snapshot()).toMatchObject({ state: 'idle', items: [] });
      expect(second.applications(key)).toBe(1);

      // Sending the key again (a retry that crossed the first answer) applies nothing more.
      expect((await after.api.command(command, key)).ok).toBe(true);
      expect(second.applications(key)).toBe(1);
      const bodies = await messageBodies(after.api, String(conversationId));
      expect(bodies.filter((text) => text === body)).toHaveLength(1);
    } finally {
      await first.close();
      await second?.close();
    }
  });
});
