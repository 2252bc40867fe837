import { fireEvent, screen, waitFor } from '@testing-library/react';
import { describe, expect, it, vi } from 'vitest';
import { CLIENT_SOCIAL_PENDING_KEY } from '../../core/session';
import {
  ATTEMPT,
  fakeService,
  first,
  landedAt,
  liveApi,
  pendingStore,
  renderScreens,
  seams,
  sessionValue,
  SERVICE,
  type Exchange,
} from '../../test/sign-in-fixture';

const AUTHORIZE = `https://accounts.google.com/o/oauth2/v2/auth?client_id=kilu&redirect_uri=${encodeURIComponent(
  `${SERVICE}/client/auth/callback/google`,
)}`;

function socialService(overrides: Record<string, (body: unknown) => Exchange> = {}) {
  return fakeService({
    'GET /v1/client/sign-in': () => ({ body: { channels: ['email'] } }),
    'GET /client/auth/providers': () => ({ body: { providers: ['google', 'google'] } }),
    'POST /client/auth/start': () => ({
      body: { id: ATTEMPT.id, authorizeUrl: AUTHORIZE, expiresAt: 1_900_000_000_000 },
    }),
    'POST /client/auth/cancel': () => ({ body: {} }),
    ...overrides,
  });
}

const PENDING_ELSEWHERE =
  'Another sign-in is pending. Return to the invitation where you started it to finish or cancel it.';

describe('social sign-in', () => {
  it('starts one attempt, stores it, opens the provider and waits', async () => {
    const service = socialService();
    const { memory, store } = pendingStore();
    const open = vi.fn(() => Promise.resolve(true));
    renderScreens('/', sessionValue(liveApi(service.fetch)), seams(service, store, open));
    const buttons = await screen.findAllByRole('button', { name: 'Continue with Google' });
    expect(buttons).toHaveLength(1);
    fireEvent.click(first(buttons));
    await screen.findByRole('button', { name: 'Check sign-in' });

    expect(open).toHaveBeenCalledWith(AUTHORIZE);
    const sent = service.routesCalled('POST /client/auth/start')[0]?.body as Record<
      string,
      unknown
    >;
    expect(sent.provider).toBe('google');
    expect(sent.surface).toBe('web');
    const saved = JSON.parse((await memory.get(CLIENT_SOCIAL_PENDING_KEY)) ?? 'null') as Record<
      string,
      unknown
    >;
    expect(saved).toMatchObject({ id: ATTEMPT.id, base: SERVICE, next: '/home' });
    expect(saved.sessionToken).toBe(sent.sessionToken);
    expect(saved.verifier).toBe(sent.verifier);
    // While the attempt is open neither another provider nor the e-mail card is offered.
    expect(screen.queryByRole('button', { name: /^Continue with/ })).toBeNull();
    expect(screen.queryByLabelText('Email or mobile number')).toBeNull();
  });

  it('offers no new attempt while another one is pending for somewhere else', async () => {
    const service = socialService();
    const { store } = pendingStore({ ...ATTEMPT, next: '/inbox' });
    renderScreens('/', sessionValue(liveApi(service.fetch)), seams(service, store));
    expect(await screen.findByText(PENDING_ELSEWHERE)).toBeTruthy();
    expect(screen.queryByRole('button', { name: /^Continue with/ })).toBeNull();
    expect(service.routesCalled('POST /client/auth/start')).toHaveLength(0);
  });

  it('refuses to start when an attempt was stored after the screen opened', async () => {
    const service = socialService();
    const { memory, store } = pendingStore();
    renderScreens('/', sessionValue(liveApi(service.fetch)), seams(service, store));
    const button = await screen.findByRole('button', { name: 'Continue with Google' });
    await memory.set(CLIENT_SOCIAL_PENDING_KEY, JSON.stringify({ ...ATTEMPT, next: '/inbox' }));
    fireEvent.click(button);
    expect((await screen.findByRole('alert')).textContent).toBe(
      'Kilu could not safely save this sign-in. Unlock the phone and try again.',
    );
    expect(service.routesCalled('POST /client/auth/start')).toHaveLength(0);
  });

  it('refuses a provider address that does not return to this service, storing nothing', async () => {
    const service = socialService({
      'POST /client/auth/start': () => ({
        body: {
          id: ATTEMPT.id,
          authorizeUrl: AUTHORIZE.replace('api.kilu.test', 'evil.example'),
          expiresAt: 1,
        },
      }),
    });
    const { memory, store } = pendingStore();
    const open = vi.fn(() => Promise.resolve(true));
    renderScreens('/', sessionValue(liveApi(service.fetch)), seams(service, store, open));
    fireEvent.click(await screen.findByRole('button', { name: 'Continue with Google' }));
    expect((await screen.findByRole('alert')).textContent).toBe(
      'Sign-in could not finish. Try again or use an email code.',
    );
    expect(open).not.toHaveBeenCalled();
    expect(await memory.get(CLIENT_SOCIAL_PENDING_KEY)).toBeNull();
  });

  it('finishes the attempt it returns to, installs the session and clears the attempt', async () => {
    const service = socialService({
      'POST /client/auth/finish': () => ({
        body: {
          status: 'signed_in',
          token: ATTEMPT.sessionToken,
          identity: {
            realm: 'client',
            id: '5d0c3a6e-0f4e-4b7a-9a53-2c1f6d8e7b90',
            name: 'Ada',
            email: 'ada@example.com',
            phone: '',
          },
        },
      }),
    });
    const { memory, store } = pendingStore(ATTEMPT);
    const session = sessionValue(liveApi(service.fetch));
    renderScreens(`/?socialReturn=${ATTEMPT.id}`, session, seams(service, store));
    await waitFor(() => {
      expect(landedAt()).toBe('/home');
    });
    expect(session.signIn).toHaveBeenCalledWith(ATTEMPT.sessionToken, expect.any(Function));
    expect(await memory.get(CLIENT_SOCIAL_PENDING_KEY)).toBeNull();
  });

  it('cancels on the service, signs out the attempt token and returns to the choice', async () => {
    const service = socialService({
      'POST /client/auth/finish': () => ({ body: { status: 'pending' } }),
    });
    const { memory, store } = pendingStore(ATTEMPT);
    const session = sessionValue(liveApi(service.fetch));
    renderScreens('/', session, seams(service, store));
    fireEvent.click(await screen.findByRole('button', { name: 'Cancel and use email instead' }));
    await screen.findByRole('button', { name: 'Continue with Google' });
    expect(service.routesCalled('POST /client/auth/cancel')[0]?.body).toEqual({
      id: ATTEMPT.id,
      verifier: ATTEMPT.verifier,
    });
    expect(session.retireUnadopted).toHaveBeenCalledWith({
      base: `${SERVICE}/v1`,
      token: ATTEMPT.sessionToken,
    });
    expect(await memory.get(CLIENT_SOCIAL_PENDING_KEY)).toBeNull();
    expect(screen.getByLabelText('Email or mobile number')).toBeTruthy();
  });
});
