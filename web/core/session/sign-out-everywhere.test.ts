import { describe, expect, it, vi } from 'vitest';
import { ApiError } from '../api/api-error';
import type { ClientApi } from '../api/types';
import {
  SESSION_ENDED_NOTICE,
  SIGNED_OUT_EVERYWHERE_NOTICE,
  signOutEverywhere,
} from './sign-out-everywhere';

const TOKEN = `kilu_client_${'A'.repeat(43)}`;

function value(answer: () => Promise<void>, mode: 'live' | 'preview' = 'live') {
  const signOut = vi.fn(() => Promise.resolve());
  const remote = vi.fn(answer);
  const api = { signOutEverywhere: remote } as unknown as ClientApi;
  return {
    remote,
    session: { token: mode === 'live' ? TOKEN : 'preview-lzfdrdj-ciqod', mode },
    api,
    signOut,
  };
}

describe('signOutEverywhere', () => {
  it.each([
    ['a confirmed sign-out', () => Promise.resolve(), 'signed-out', SIGNED_OUT_EVERYWHERE_NOTICE],
    [
      'an unauthorized answer',
      () => Promise.reject(new ApiError('unauthorized', 'Sign in to continue.', 401)),
      'ended',
      SESSION_ENDED_NOTICE,
    ],
  ])('after %s signs out here with its notice', async (_, answer, kind, notice) => {
    const session = value(answer);
    expect(await signOutEverywhere(session)).toEqual({ kind });
    expect(session.signOut).toHaveBeenCalledWith(notice);
  });

  it.each([
    ['a server error', new ApiError('server', 'Try again.', 500)],
    ['no answer', new ApiError('network', 'Offline.', 0)],
  ])('keeps the session after %s and says the sign-out is not confirmed', async (_, error) => {
    const session = value(() => Promise.reject(error));
    expect(await signOutEverywhere(session)).toEqual({ kind: 'not-confirmed', error });
    expect(session.signOut).not.toHaveBeenCalled();
  });

  it('is not offered for a preview session and calls nothing', async () => {
    const session = value(() => Promise.resolve(), 'preview');
    expect((await signOutEverywhere(session)).kind).toBe('not-confirmed');
    expect(session.remote).not.toHaveBeenCalled();
    expect(session.signOut).not.toHaveBeenCalled();
  });
});
