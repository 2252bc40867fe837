import { act, fireEvent, render, screen, waitFor } from '@testing-library/react';
import { createMemoryRouter, RouterProvider } from 'react-router';
import { describe, expect, it, vi } from 'vitest';
import { createPreviewApi, PREVIEW_SAMPLE_TOKENS } from '../../core/preview';
import { SessionContext, type SessionValue } from '../../core/session';
import { SignInScreen } from './sign-in-screen';
import {
  fakeService,
  first,
  landedAt,
  liveApi,
  renderScreens,
  seams,
  sessionValue,
  TOKEN,
  type Exchange,
} from '../../test/sign-in-fixture';

const CHANNELS = { 'GET /v1/client/sign-in': () => ({ body: { channels: ['email', 'sms'] } }) };

function emailService(
  overrides: Record<string, (body: unknown) => Exchange | Promise<Exchange>> = {},
) {
  return fakeService({
    ...CHANNELS,
    'POST /v1/client/sign-in/start': () => ({ body: { channel: 'email' } }),
    'POST /v1/client/sign-in/complete': () => ({ body: { token: TOKEN } }),
    // The social block asks which providers exist; this service offers none.
    'GET /client/auth/providers': () => ({ body: { providers: [] } }),
    ...overrides,
  });
}

const addressField = () => screen.getByLabelText('Email or mobile number');
const sendButton = () => screen.getByRole('button', { name: 'Send me a code' });

async function reachCodeStep(address = 'ada@example.com') {
  await waitFor(() => {
    expect(addressField()).toBeTruthy();
  });
  fireEvent.change(addressField(), { target: { value: `  ${address} ` } });
  fireEvent.click(sendButton());
  return screen.findByLabelText('Code');
}

describe('sign-in screen: address step', () => {
  it('offers "Send me a code" only for a non-blank address and sends the trimmed address', async () => {
    const service = emailService();
    renderScreens('/', sessionValue(liveApi(service.fetch)), seams(service));
    expect(screen.getByText('Checking sign-in options')).toBeTruthy();
    await screen.findByLabelText('Email or mobile number');
    expect((sendButton() as HTMLButtonElement).disabled).toBe(true);
    fireEvent.change(addressField(), { target: { value: '   ' } });
    expect((sendButton() as HTMLButtonElement).disabled).toBe(true);
    const code = await reachCodeStep();
    expect(service.routesCalled('POST /v1/client/sign-in/start')[0]?.body).toEqual({
      address: 'ada@example.com',
    });
    // The code step takes the focus and says where the code went.
    expect(document.activeElement).toBe(code);
    expect(screen.getByRole('status').textContent).toContain('by email');
    expect(screen.getByRole('heading', { level: 1 }).textContent).toBe('Sign in.');
  });

  it.each([
    [
      'the service refusal in plain words',
      {
        status: 400,
        body: { code: 'ADDRESS_INVALID', message: 'Enter an email address or mobile number.' },
      },
      'Enter an email address or mobile number.',
    ],
    [
      'the fallback when the refusal reads like a machine message',
      { status: 400, body: { code: 'BAD', message: 'TypeError: undefined at /srv/app/x.js:3' } },
      'The code could not be sent.',
    ],
    [
      'the connection wording when the service fails',
      { status: 503, body: {} },
      'Kilu had a problem. Try again in a moment.',
    ],
  ])('a failed send shows %s, tied to the field', async (_name, answer, message) => {
    const service = emailService({ 'POST /v1/client/sign-in/start': () => answer });
    renderScreens('/', sessionValue(liveApi(service.fetch)), seams(service));
    await screen.findByLabelText('Email or mobile number');
    fireEvent.change(addressField(), { target: { value: 'ada@example.com' } });
    fireEvent.click(sendButton());
    const alert = await screen.findByRole('alert');
    expect(alert.textContent).toBe(message);
    expect(addressField().getAttribute('aria-describedby')).toBe(alert.id);
    expect(addressField().getAttribute('aria-invalid')).toBe('true');
  });

  it('says sign-in is unavailable when the service offers no channels, and tries again', async () => {
    let channels: string[] = [];
    const service = emailService({
      'GET /v1/client/sign-in': () => ({ body: { channels } }),
    });
    renderScreens('/', sessionValue(liveApi(service.fetch)), seams(service));
    const section = await screen.findByRole('region', { name: 'Client sign-in' });
    expect(section.textContent).toContain("Sign-in isn't available right now. Try again later.");
    expect(screen.queryByLabelText('Email or mobile number')).toBeNull();
    channels = ['email'];
    fireEvent.click(screen.getByRole('button', { name: 'Try again' }));
    await screen.findByLabelText('Email or mobile number');
  });

  it('words a text-message send and points to the e-mail address', async () => {
    const service = emailService({
      'POST /v1/client/sign-in/start': () => ({ body: { channel: 'sms' } }),
    });
    renderScreens('/', sessionValue(liveApi(service.fetch)), seams(service));
    await reachCodeStep('+15550100');
    expect(screen.getByRole('status').textContent).toContain('by text message');
    expect(
      screen.getByText(
        'No text? Your business may not have this number yet. Use your email instead.',
      ),
    ).toBeTruthy();
    fireEvent.click(screen.getByRole('button', { name: 'Use a different address' }));
    expect(addressField()).toBeTruthy();
  });

  it('shows the headline for an invitation and the notice while signed out', async () => {
    const service = emailService();
    renderScreens(
      `/?next=${encodeURIComponent('/join?t=x&code=y')}`,
      sessionValue(liveApi(service.fetch), { notice: "You're signed out on every device." }),
      seams(service),
    );
    expect(screen.getByRole('heading', { level: 1 }).textContent).toBe("You're invited.");
    expect(screen.getByText("You're signed out on every device.")).toBeTruthy();
    await screen.findByLabelText('Email or mobile number');
  });

  it('shows "Opening your account" until the stored session has been read', () => {
    const service = emailService();
    renderScreens('/', sessionValue(liveApi(service.fetch), { ready: false }), seams(service));
    expect(screen.getByText('Opening your account')).toBeTruthy();
    expect(document.title.startsWith('Opening Kilu')).toBe(true);
  });
});

describe('sign-in screen: code step', () => {
  it('accepts a pasted code with spaces and keeps seven digits from signing in', async () => {
    const service = emailService();
    const session = sessionValue(liveApi(service.fetch));
    renderScreens('/', session, seams(service));
    const code = (await reachCodeStep()) as HTMLInputElement;
    const signIn = () => screen.getByRole<HTMLButtonElement>('button', { name: 'Sign in' });

    fireEvent.change(code, { target: { value: '1234567' } });
    expect(signIn().disabled).toBe(true);
    expect(screen.getByText('The code is 6 digits. Check it and try again.')).toBeTruthy();
    expect(code.getAttribute('aria-invalid')).toBe('true');

    fireEvent.change(code, { target: { value: ' 123 456 ' } });
    expect(code.value).toBe('123456');
    expect(screen.queryByText('The code is 6 digits. Check it and try again.')).toBeNull();
    expect(signIn().disabled).toBe(false);
    fireEvent.click(signIn());

    await waitFor(() => {
      expect(landedAt()).toBe('/home');
    });
    expect(service.routesCalled('POST /v1/client/sign-in/complete')[0]?.body).toEqual({
      address: 'ada@example.com',
      code: '123456',
      deviceLabel: 'Web browser',
    });
    expect(session.signIn).toHaveBeenCalledWith(TOKEN, expect.any(Function));
  });

  it('shows a refused code with the fallback wording and stays on the code step', async () => {
    const service = emailService({
      'POST /v1/client/sign-in/complete': () => ({ status: 400, body: { code: 'X_Y' } }),
    });
    renderScreens('/', sessionValue(liveApi(service.fetch)), seams(service));
    const code = await reachCodeStep();
    fireEvent.change(code, { target: { value: '000000' } });
    fireEvent.click(screen.getByRole('button', { name: 'Sign in' }));
    const alert = await screen.findByRole('alert');
    expect(alert.textContent).toBe('That code did not work.');
    expect(code.getAttribute('aria-describedby')).toContain(alert.id);
  });

  it('"Send a new code" clears the code and sends again', async () => {
    const service = emailService();
    renderScreens('/', sessionValue(liveApi(service.fetch)), seams(service));
    const code = (await reachCodeStep()) as HTMLInputElement;
    fireEvent.change(code, { target: { value: '12' } });
    fireEvent.click(screen.getByRole('button', { name: 'Send a new code' }));
    await waitFor(() => {
      expect(service.routesCalled('POST /v1/client/sign-in/start')).toHaveLength(2);
    });
    expect(screen.getByLabelText<HTMLInputElement>('Code').value).toBe('');
  });

  it('retires a token that arrives after the user changed the code', async () => {
    let answer: (exchange: Exchange) => void = () => undefined;
    const service = emailService({
      'POST /v1/client/sign-in/complete': () =>
        new Promise<Exchange>((resolve) => {
          answer = resolve;
        }),
    });
    const session = sessionValue(liveApi(service.fetch));
    renderScreens('/', session, seams(service));
    const code = await reachCodeStep();
    fireEvent.change(code, { target: { value: '123456' } });
    fireEvent.click(screen.getByRole('button', { name: 'Sign in' }));
    await waitFor(() => {
      expect(service.routesCalled('POST /v1/client/sign-in/complete')).toHaveLength(1);
    });
    fireEvent.change(code, { target: { value: '12345' } });
    await act(async () => {
      answer({ body: { token: TOKEN } });
      await Promise.resolve();
    });
    await waitFor(() => {
      expect(session.retireUnadopted).toHaveBeenCalledWith({
        base: 'https://api.kilu.test/v1',
        token: TOKEN,
      });
    });
    expect(session.signIn).not.toHaveBeenCalled();
    expect(landedAt()).toBeNull();
  });
});

describe('sign-in screen: return path', () => {
  it.each([
    ['//evil.example/steal', '/home'],
    ['/\\evil.example', '/home'],
    ['/home\nx', '/home'],
    ['https://evil.example/', '/home'],
    ['/inbox?tab=1', '/inbox?tab=1'],
  ])('after sign-in, next=%j goes to %j', async (next, landed) => {
    const service = emailService();
    renderScreens(
      `/?next=${encodeURIComponent(next)}`,
      sessionValue(liveApi(service.fetch)),
      seams(service),
    );
    const code = await reachCodeStep();
    fireEvent.change(code, { target: { value: '123456' } });
    fireEvent.click(screen.getByRole('button', { name: 'Sign in' }));
    await waitFor(() => {
      expect(landedAt()).toBe(landed);
    });
  });

  it('leaves at once when already signed in, unless the user asked to switch accounts', async () => {
    const service = emailService();
    const signedIn = sessionValue(liveApi(service.fetch), {
      session: { token: TOKEN, mode: 'live' },
    });
    renderScreens('/?next=%2Finbox', signedIn, seams(service));
    await waitFor(() => {
      expect(landedAt()).toBe('/inbox');
    });
  });

  it('stays for a switch of account', async () => {
    const service = emailService();
    const signedIn = sessionValue(liveApi(service.fetch), {
      session: { token: TOKEN, mode: 'live' },
    });
    renderScreens('/?next=%2Finbox&switch=1', signedIn, seams(service));
    await screen.findByLabelText('Email or mobile number');
    expect(landedAt()).toBeNull();
  });
});

describe('sign-in screen: product preview', () => {
  it('opens the chooser and signs in as the chosen sample person, once', async () => {
    const service = emailService();
    const session = sessionValue(liveApi(service.fetch));
    const people = await createPreviewApi('').sessions();
    const person = people.find((entry) => PREVIEW_SAMPLE_TOKENS.includes(entry.token));
    if (person === undefined) throw new Error('the sample world has no sample person');
    renderScreens('/?next=%2Finbox', session, seams(service));
    fireEvent.click(screen.getByRole('button', { name: 'Open product preview' }));
    expect(
      await screen.findByText(
        'Explore the client experience on this device without connecting to a business.',
      ),
    ).toBeTruthy();
    fireEvent.click(await screen.findByRole('button', { name: `Preview as ${person.name}` }));
    await waitFor(() => {
      expect(landedAt()).toBe('/inbox');
    });
    expect(session.signIn).toHaveBeenCalledTimes(1);
    expect(session.signIn).toHaveBeenCalledWith(person.token, expect.any(Function));
  });

  it('says the profile could not be opened when the sign-in fails', async () => {
    const service = emailService();
    const session = sessionValue(liveApi(service.fetch), {
      signIn: vi.fn<SessionValue['signIn']>(() =>
        Promise.reject(new Error('Sign in with a verified client account.')),
      ),
    });
    const router = createMemoryRouter(
      [{ path: '/', element: <SignInScreen {...seams(service)} /> }],
      {
        initialEntries: ['/?preview=1'],
      },
    );
    render(
      <SessionContext.Provider value={session}>
        <RouterProvider router={router} />
      </SessionContext.Provider>,
    );
    const rows = await screen.findAllByRole('button', { name: /^Preview as / });
    fireEvent.click(first(rows));
    expect((await screen.findByRole('alert')).textContent).toBe(
      'This profile could not be opened. Try again.',
    );
  });
});
