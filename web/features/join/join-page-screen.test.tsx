import { act, fireEvent, screen, waitFor, within } from '@testing-library/react';
import { describe, expect, it, vi } from 'vitest';
import type { ClientApi } from '../../core/api';
import { json, type FakeHandler } from '../../test/fake-service';
import {
  HARBOR,
  NORTH,
  answersHome,
  connection,
  invite,
  joinRequest,
  snapshot,
} from '../../test/home-fixture';
import { elsewhere, renderApp } from '../../test/render-app';
import { ASK_SENT_NOT_SHOWN, JoinPageScreen } from './join-page-screen';

const HOME = 'GET /client/home';
const PAGE = 'GET /public/join/harbor';
const COMMANDS = 'POST /client/commands';

const page = (overrides: Record<string, unknown> = {}) => ({
  open: true,
  tenantId: HARBOR,
  businessName: 'Harbor Plumbing',
  brandAccent: '#2a6fb0',
  brandIconDataUrl: '',
  joinCode: 'harbor',
  ...overrides,
});

function renderJoinPage(
  route: string,
  answers: Record<string, FakeHandler>,
  options: { signedOut?: boolean; desktop?: boolean; previewApi?: () => ClientApi } = {},
) {
  const previewApi =
    options.previewApi ??
    (() => {
      throw new Error('the preview API was not expected');
    });
  return renderApp(route, answers, {
    ...options,
    routes: [
      {
        path: 'j/:code',
        element: <JoinPageScreen previewApi={previewApi} verifyCells={false} />,
      },
    ],
  });
}

const commandsOf = (app: ReturnType<typeof renderJoinPage>) =>
  app
    .requestsTo(COMMANDS)
    .map((request) => (request.json as { command: Record<string, unknown> }).command);

describe('A join link', () => {
  it('explains asking to a visitor without a session and sends them to sign in and back', async () => {
    renderJoinPage('/j/harbor', { [PAGE]: () => json(200, page()) }, { signedOut: true });
    const steps = await screen.findByRole('list', { name: 'How asking works' });
    expect(
      within(steps)
        .getAllByRole('listitem')
        .map((item) => item.textContent),
    ).toEqual([
      '1What asking doesIt sends Harbor Plumbing a request to connect with you in Kilu. Nothing is shared with you yet.',
      '2What Harbor Plumbing will seeYour name, email and phone from your profile, and your note if you add one. Nothing from other businesses you use.',
      '3What happens nextSomeone at Harbor Plumbing checks who you are and approves it or not. Once approved, their page appears on your Home. You can withdraw the request while it waits.',
    ]);
    await waitFor(() => {
      expect(document.title).toMatch(/^Connect to Harbor Plumbing/);
    });
    fireEvent.click(screen.getByRole('button', { name: 'Sign in to ask' }));
    await waitFor(() => {
      expect(elsewhere()).toBe(`/?next=${encodeURIComponent('/j/harbor')}`);
    });
  });

  it.each([
    {
      name: 'an unknown code',
      answer: () => json(404, { code: 'NOT_FOUND', message: 'Not found.' }),
      title: "This join link doesn't work",
    },
    {
      name: 'a closed page',
      answer: () => json(200, page({ open: false, tenantId: '' })),
      title: "Harbor Plumbing isn't taking requests here",
    },
  ])('shows $name with the way home', async ({ answer, title }) => {
    const app = renderJoinPage('/j/harbor', { [PAGE]: answer, [HOME]: answersHome(snapshot()) });
    await screen.findByRole('heading', { name: title });
    fireEvent.click(screen.getByRole('button', { name: 'Go to Home' }));
    await waitFor(() => {
      expect(app.router.state.location.pathname).toBe('/home');
    });
  });

  it.each([
    {
      home: snapshot({ connections: [connection({ tenantId: HARBOR })] }),
      title: "You're connected to Harbor Plumbing",
      button: 'Open Harbor Plumbing',
      to: `/b/${HARBOR}`,
    },
    {
      home: snapshot({ invites: [invite()] }),
      title: 'Harbor Plumbing already invited you',
      button: 'Review and accept',
      to: `/join?t=${HARBOR}`,
    },
  ])('$title', async ({ home, title, button, to }) => {
    renderJoinPage('/j/harbor', { [PAGE]: () => json(200, page()), [HOME]: answersHome(home) });
    await screen.findByRole('heading', { name: title });
    fireEvent.click(screen.getByRole('button', { name: button }));
    await waitFor(() => {
      expect(elsewhere()).toBe(to);
    });
  });

  it('asks, then waits, then withdraws; a refused withdrawal shows as an error', async () => {
    let home = snapshot();
    const app = renderJoinPage('/j/harbor', {
      [PAGE]: () => json(200, page()),
      [HOME]: () => json(200, home),
      [COMMANDS]: () => {
        home = snapshot({ joinRequests: [joinRequest({ requestId: 'req-9' })] });
        return json(200, { ok: true, message: 'Sent. Harbor Plumbing will see your request.' });
      },
    });
    await screen.findByText('Asking as Dana Whitfield · dana@example.com');
    fireEvent.change(screen.getByLabelText('Add a note (optional)'), {
      target: { value: '  From the school run.  ' },
    });
    fireEvent.click(screen.getByRole('button', { name: 'Ask to connect' }));
    await screen.findByRole('heading', { name: 'Waiting for Harbor Plumbing to approve' });
    screen.getByText('Sent. Harbor Plumbing will see your request.');
    expect(commandsOf(app)).toEqual([
      { type: 'client.join.request', tenantId: HARBOR, note: 'From the school run.' },
    ]);
    expect(app.requestsTo(COMMANDS)[0]?.headers.get('Idempotency-Key')).toMatch(/^join-ask/);

    app.answer(COMMANDS, () =>
      json(200, {
        ok: false,
        code: 'INVALID_TRANSITION',
        message: 'This request was already answered.',
      }),
    );
    fireEvent.click(screen.getByRole('button', { name: 'Withdraw request' }));
    await screen.findByText(/This request was already answered\./);
    expect(commandsOf(app)[1]).toEqual({
      type: 'client.join.withdraw',
      tenantId: HARBOR,
      requestId: 'req-9',
    });

    app.answer(COMMANDS, () => {
      home = snapshot({ joinRequests: [joinRequest({ requestId: 'req-9', status: 'withdrawn' })] });
      return json(200, { ok: true, message: 'Request withdrawn.' });
    });
    fireEvent.click(screen.getByRole('button', { name: 'Withdraw request' }));
    await screen.findByRole('button', { name: 'Ask to connect' });
  });

  it.each([
    { length: 280, problem: null, disabled: false },
    { length: 281, problem: 'Keep the note under 280 characters (281 now).', disabled: true },
  ])('a note of $length characters', async ({ length, problem, disabled }) => {
    renderJoinPage('/j/harbor', {
      [PAGE]: () => json(200, page()),
      [HOME]: answersHome(snapshot()),
    });
    fireEvent.change(await screen.findByLabelText('Add a note (optional)'), {
      target: { value: 'x'.repeat(length) },
    });
    const shown = screen.queryByText(/^Keep the note under/, { selector: '.kl-error' });
    expect(shown?.textContent ?? null).toBe(problem);
    expect(screen.getByRole('button', { name: 'Ask to connect' })).toHaveProperty(
      'disabled',
      disabled,
    );
  });

  it('asks for a name first when the account has none', async () => {
    renderJoinPage('/j/harbor', {
      [PAGE]: () => json(200, page()),
      [HOME]: answersHome(snapshot({ identity: { ...snapshot().identity, name: '' } })),
    });
    await screen.findByRole('heading', { name: 'First, your name' });
    screen.getByText('Saved to your Kilu client account. Businesses you connect to see it.');
    const ask = screen.getByRole('button', { name: 'Ask to connect' });
    expect(ask).toHaveProperty('disabled', true);
    expect(ask.getAttribute('aria-describedby')).not.toBeNull();
    screen.getByText('Add your name first.');
  });

  it.each([
    { code: 'JOIN_COOLDOWN', title: 'Not right now', button: 'Ask to connect' },
    { code: 'UNAVAILABLE', title: "Can't reach Kilu", button: 'Try again' },
  ])('a refused request ($code) says why under its title', async ({ code, title, button }) => {
    renderJoinPage('/j/harbor', {
      [PAGE]: () => json(200, page()),
      [HOME]: answersHome(snapshot()),
      [COMMANDS]: () => json(200, { ok: false, code, message: 'Try later.' }),
    });
    fireEvent.click(await screen.findByRole('button', { name: 'Ask to connect' }));
    const heading = await screen.findByRole('heading', { name: title });
    const alert = heading.closest('[role="alert"]');
    expect(alert?.textContent).toBe(`${title}Try later.`);
    screen.getByRole('button', { name: button });
  });

  it('after a declined request, says when the client may ask again', async () => {
    renderJoinPage('/j/harbor', {
      [PAGE]: () => json(200, page()),
      [HOME]: answersHome(
        snapshot({
          joinRequests: [
            joinRequest({ status: 'declined', decidedAt: '2026-03-03T10:00:00.000Z' }),
          ],
        }),
      ),
    });
    await screen.findByText(
      "Harbor Plumbing didn't approve your last request. You can ask again once a week has passed.",
    );
  });
});

describe('A join link, over time', () => {
  it('another link starts over: no word of the last business’s request stays', async () => {
    let home = snapshot({
      connections: [],
      joinRequests: [
        joinRequest({ tenantId: NORTH, requestId: 'req-north', businessName: 'North Build' }),
      ],
    });
    const app = renderJoinPage('/j/harbor', {
      [PAGE]: () => json(200, page()),
      'GET /public/join/north': () =>
        json(200, page({ tenantId: NORTH, businessName: 'North Build', joinCode: 'north' })),
      [HOME]: () => json(200, home),
      [COMMANDS]: () => {
        home = snapshot({
          connections: [],
          joinRequests: [...home.joinRequests, joinRequest({ requestId: 'req-harbor' })],
        });
        return json(200, { ok: true, message: 'Sent. Harbor Plumbing will see your request.' });
      },
    });
    fireEvent.click(await screen.findByRole('button', { name: 'Ask to connect' }));
    await screen.findByText('Sent. Harbor Plumbing will see your request.');

    await act(() => app.router.navigate('/j/north'));
    await screen.findByRole('heading', { name: 'Waiting for North Build to approve' });
    expect(screen.queryByText('Sent. Harbor Plumbing will see your request.')).toBeNull();
  });

  it('a sent request whose refresh failed says so and lets the client refresh', async () => {
    let home: () => Response = () => json(200, snapshot());
    renderJoinPage('/j/harbor', {
      [PAGE]: () => json(200, page()),
      [HOME]: () => home(),
      [COMMANDS]: () => {
        home = () => json(503, { code: 'UNAVAILABLE', message: 'Down.' });
        return json(200, { ok: true, message: 'Sent. Harbor Plumbing will see your request.' });
      },
    });
    fireEvent.click(await screen.findByRole('button', { name: 'Ask to connect' }));
    const word = await screen.findByText(ASK_SENT_NOT_SHOWN);
    expect(screen.getByRole('button', { name: 'Ask to connect' })).toHaveProperty('disabled', true);
    screen.getByRole('button', { name: 'Go to Home' });
    expect(word.closest('[role="alert"]')).not.toBeNull();

    home = () => json(200, snapshot({ joinRequests: [joinRequest({ requestId: 'req-9' })] }));
    fireEvent.click(screen.getByRole('button', { name: 'Refresh' }));
    await screen.findByRole('heading', { name: 'Waiting for Harbor Plumbing to approve' });
    screen.getByText('Sent. Harbor Plumbing will see your request.');
  });

  it('shows what the service says only where it reads as a product message', async () => {
    let home = snapshot();
    const app = renderJoinPage('/j/harbor', {
      [PAGE]: () => json(200, page()),
      [HOME]: () => json(200, home),
      [COMMANDS]: () =>
        json(200, { ok: false, code: 'JOIN_BUSY', message: 'ECONNRESET at db.query (pool.ts:42)' }),
    });
    fireEvent.click(await screen.findByRole('button', { name: 'Ask to connect' }));
    const heading = await screen.findByRole('heading', { name: 'Not right now' });
    expect(heading.closest('[role="alert"]')?.textContent).toBe(
      "Not right nowKilu couldn't confirm that. Check its latest status before trying again.",
    );

    app.answer(COMMANDS, () => {
      home = snapshot({ joinRequests: [joinRequest({ requestId: 'req-9' })] });
      return json(200, { ok: true, message: 'Queued as {"id":"req-9"}' });
    });
    fireEvent.click(screen.getByRole('button', { name: 'Ask to connect' }));
    await screen.findByRole('heading', { name: 'Waiting for Harbor Plumbing to approve' });
    expect(document.body.textContent).not.toContain('Queued');

    app.answer(COMMANDS, () =>
      json(200, { ok: false, code: 'INVALID_TRANSITION', message: 'undefined is not a function' }),
    );
    fireEvent.click(screen.getByRole('button', { name: 'Withdraw request' }));
    await screen.findByText(/Kilu couldn't confirm that\./);
    expect(document.body.textContent).not.toContain('is not a function');
  });
});

describe('A preview join link', () => {
  it('is read from the preview by a visitor without a session', async () => {
    const joinPage = vi.fn(() => Promise.resolve(page()));
    const preview = { mode: 'preview', origin: 'preview://kilu', joinPage } as unknown as ClientApi;
    renderJoinPage('/j/harbor?preview=1', {}, { signedOut: true, previewApi: () => preview });
    fireEvent.click(await screen.findByRole('button', { name: 'Sign in to ask' }));
    expect(joinPage).toHaveBeenCalledWith('harbor');
    await waitFor(() => {
      expect(elsewhere()).toBe(`/?next=${encodeURIComponent('/j/harbor?preview=1')}`);
    });
  });

  it('with a live session reads the page, the snapshot and sends from the one live API', async () => {
    const previewApi = vi.fn<() => ClientApi>();
    const app = renderJoinPage(
      '/j/harbor?preview=1',
      {
        [PAGE]: () => json(200, page()),
        [HOME]: answersHome(snapshot()),
        [COMMANDS]: () => json(200, { ok: true, message: 'Sent.' }),
      },
      { previewApi },
    );
    fireEvent.click(await screen.findByRole('button', { name: 'Ask to connect' }));
    await waitFor(() => {
      expect(app.requestsTo(COMMANDS)).toHaveLength(1);
    });
    expect(app.requestsTo(PAGE)).toHaveLength(1);
    expect(previewApi).not.toHaveBeenCalled();
  });
});
