import { fireEvent, screen, waitFor } from '@testing-library/react';
import { describe, expect, it } from 'vitest';
import { createPreviewApi } from '../../core/preview';
import { RezurodSocialError, type SocialAttempt } from '../../core/session';
import { RETURN_NOT_OPEN, RETURN_UNREADABLE } from './return-screen';
import {
  ATTEMPT,
  fakeService,
  landedAt,
  renderScreens,
  seams,
  sessionValue,
} from '../../test/sign-in-fixture';

const storeHolding = (attempt: SocialAttempt | null) => ({
  read: () => Promise.resolve(attempt),
});

function renderReturn(url: string, store: { read: () => Promise<SocialAttempt | null> }) {
  const service = fakeService({});
  renderScreens(url, sessionValue(createPreviewApi('')), seams(service), store);
}

describe('/auth/return', () => {
  it.each([
    ['no attempt in the address', '/auth/return', storeHolding(ATTEMPT), RETURN_NOT_OPEN],
    [
      'no attempt pending',
      `/auth/return?attempt=${ATTEMPT.id}`,
      storeHolding(null),
      RETURN_NOT_OPEN,
    ],
    [
      'another attempt pending',
      '/auth/return?attempt=11111111-2222-4333-8444-555555555555',
      storeHolding(ATTEMPT),
      RETURN_NOT_OPEN,
    ],
    [
      'an unreadable pending attempt',
      `/auth/return?attempt=${ATTEMPT.id}`,
      { read: () => Promise.reject(new RezurodSocialError('AUTH_STORAGE_UNAVAILABLE')) },
      RETURN_UNREADABLE,
    ],
  ])('with %s it says so and offers the way back', async (_name, url, store, message) => {
    renderReturn(url, store);
    expect(screen.getByText('Returning to Kilu Rezurod')).toBeTruthy();
    expect((await screen.findByRole('alert')).textContent).toBe(message);
    fireEvent.click(screen.getByRole('button', { name: 'Return to sign in' }));
    await screen.findByRole('heading', { level: 1 });
    expect(landedAt()).toBeNull();
  });

  it('hands the pending attempt to the sign-in screen with its return path and switch flag', async () => {
    const attempt: SocialAttempt = { ...ATTEMPT, next: '/inbox?x=1', switchAccount: true };
    const service = fakeService({});
    const router = renderScreens(
      `/auth/return?attempt=${ATTEMPT.id}`,
      sessionValue(createPreviewApi('')),
      seams(service),
      storeHolding(attempt),
    );
    await waitFor(() => {
      expect(router.state.location.search).toBe(
        `?next=${encodeURIComponent('/inbox?x=1')}&socialReturn=${ATTEMPT.id}&switch=1`,
      );
    });
    expect(router.state.location.pathname).toBe('/');
  });
});
