import { describe, expect, it } from 'vitest';
import { memoryStore } from '../desktop';
import { FormIntentPendingError, IntentJournal, OWNERSHIP_CHANGED } from './intents';

const TENANT = '0b7c6f1e-3d4a-4c2b-9e8f-1a2b3c4d5e6f';
const command = { type: 'client.estimate.decide', tenantId: TENANT, estimateId: 'e-1' };

function journal(store: ReturnType<typeof memoryStore>, context: string, restore = true) {
  return IntentJournal.open({
    store,
    scope: JSON.stringify(['window-1', '["client","o","dana"]', TENANT]),
    context: JSON.stringify(['decide', '', context]),
    prefix: 'decide',
    restore,
    owner: Symbol('hook'),
  });
}

describe('command intent journal', () => {
  it('reuses an unsettled key after a reload only when the action names what it acts on', async () => {
    const store = memoryStore();
    const before = await journal(store, 'estimate:e-1');
    const key = await before.keyFor(command);
    before.release();

    const after = await journal(store, 'estimate:e-1');
    expect(await after.keyFor({ estimateId: 'e-1', tenantId: TENANT, type: command.type })).toBe(
      key,
    );
    const other = await journal(store, 'owner-2', false);
    expect(await other.keyFor(command)).not.toBe(key);

    await after.settle(key);
    expect(await store.get(after.recordKey)).toBeNull();
  });

  it('lets one hook instance at a time own an intent', async () => {
    const store = memoryStore();
    const first = await journal(store, 'estimate:e-1');
    const key = await first.keyFor(command);
    const second = await journal(store, 'estimate:e-1');
    await expect(second.claim(key)).rejects.toThrow(
      'Saved action recovery changed. Refresh before continuing.',
    );
    await expect(second.settle(key)).rejects.toThrow(OWNERSHIP_CHANGED);
    first.release();
    await second.claim(key);
    await second.settle(key);
  });

  it('lets a released instance settle the key it sent, unless another instance has taken it since', async () => {
    const store = memoryStore();
    const left = await journal(store, 'estimate:e-1');
    const key = await left.keyFor(command);
    left.release();
    await left.settle(key);
    expect(await store.get(left.recordKey)).toBeNull();

    const again = await journal(store, 'estimate:e-1');
    const next = await again.keyFor(command);
    expect(next).not.toBe(key);
    again.release();
    const reopened = await journal(store, 'estimate:e-1');
    expect(await reopened.keyFor(command)).toBe(next);
    await expect(again.settle(next)).rejects.toThrow(OWNERSHIP_CHANGED);
    // A journal never holding the key cannot settle it either.
    const stranger = await journal(store, 'estimate:e-1');
    stranger.release();
    await expect(stranger.settle(next)).rejects.toThrow(OWNERSHIP_CHANGED);
    await reopened.settle(next);
  });

  it('refuses a form send while an earlier one of another version is unsettled', async () => {
    const store = memoryStore();
    const form = await journal(store, 'form:a-1');
    await form.keyFor(command, 'version-1');
    form.release();
    const reopened = await journal(store, 'form:a-1');
    await expect(reopened.keyFor(command, 'version-2')).rejects.toBeInstanceOf(
      FormIntentPendingError,
    );
    await expect(reopened.keyFor(command, '')).rejects.toThrow(
      'Reopen this form before sending. Nothing was sent.',
    );
  });

  it('leaves an unreadable record as it was', async () => {
    const store = memoryStore();
    const target = await journal(store, 'estimate:e-1');
    const text = JSON.stringify({ version: 1, intents: [{ id: 'intent-x', key: 'k' }] });
    await store.set(target.recordKey, text);
    await expect(target.keyFor(command)).rejects.toThrow(
      'Saved action recovery could not be read. It was kept unchanged.',
    );
    expect(await store.get(target.recordKey)).toBe(text);
  });
});
