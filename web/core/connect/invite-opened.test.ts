import { beforeEach, describe, expect, it } from 'vitest';
import type { ClientApi, CommandAnswer } from '../api';
import { markInviteOpened, openedInviteMemory, resetOpenedInvites } from './invite-opened';

const FIRST_TOKEN = 'kilu_client_first-session-0123456789abcdef';
const SECOND_TOKEN = 'kilu_client_second-session-fedcba9876543210';
const INVITE = { tenantId: 'tenant-1', grantId: 'grant-1', openedAt: '' };

/** An API whose invitation command answers in turn from `answers` (ok once they run out). */
function recordingApi(answers: CommandAnswer[] = []) {
  const keys: string[] = [];
  const api = {
    openInvite: (_tenantId: string, _grantId: string, key: string) => {
      keys.push(key);
      return Promise.resolve(answers.shift() ?? { ok: true, message: '' });
    },
  } as unknown as ClientApi;
  return { api, keys };
}

const settled = () => new Promise((resolve) => setTimeout(resolve, 0));

beforeEach(() => {
  resetOpenedInvites();
});

describe('opened-invitation memory', () => {
  it('never holds session token text, while a send is waiting or after it settled', async () => {
    const { api } = recordingApi([{ ok: false, code: 'UNAVAILABLE', message: 'Try later.' }]);
    markInviteOpened(api, FIRST_TOKEN, INVITE);
    markInviteOpened(api, SECOND_TOKEN, INVITE);
    for (const moment of ['sending', 'settled']) {
      const memory = openedInviteMemory();
      expect(memory, moment).toContain(INVITE.grantId);
      expect(memory, moment).not.toContain(FIRST_TOKEN);
      expect(memory, moment).not.toContain(SECOND_TOKEN);
      await settled();
    }
  });

  it('sends once per session and invitation across sign-out and sign-in, retrying a failure with its key', async () => {
    const refusal: CommandAnswer = { ok: false, code: 'UNAVAILABLE', message: 'Try later.' };
    const { api, keys } = recordingApi([{ ok: true, message: '' }, refusal]);

    markInviteOpened(api, FIRST_TOKEN, INVITE);
    await settled();
    markInviteOpened(api, FIRST_TOKEN, INVITE);
    expect(keys).toHaveLength(1);

    // Signed out, then in again with a new token: a new session sends under a new key.
    markInviteOpened(api, SECOND_TOKEN, INVITE);
    await settled();
    expect(keys).toHaveLength(2);
    expect(keys[1]).not.toBe(keys[0]);
    // Its refusal is tried again the next time, with the same key.
    markInviteOpened(api, SECOND_TOKEN, INVITE);
    await settled();
    expect(keys).toHaveLength(3);
    expect(keys[2]).toBe(keys[1]);

    // Back to the first session (its token restored): it already sent in this page's life.
    markInviteOpened(api, FIRST_TOKEN, INVITE);
    markInviteOpened(api, '', INVITE);
    markInviteOpened(api, FIRST_TOKEN, { ...INVITE, openedAt: '2026-03-03T15:00:00.000Z' });
    expect(keys).toHaveLength(3);
  });
});
