import { act, fireEvent, screen, waitFor, within } from '@testing-library/react';
import { beforeEach, describe, expect, it } from 'vitest';
import { homeKey } from '../../core/business';
import { resetOpenedInvites } from '../../core/connect';
import { resources } from '../../core/resources';
import { json, type FakeHandler } from '../../test/fake-service';
import { HARBOR, NORTH, answersHome, connection, invite, snapshot } from '../../test/home-fixture';
import { deferred } from '../../test/live-support';
import { TOKEN, elsewhere, renderApp } from '../../test/render-app';
import { INVITE_GONE, JoinScreen, NOT_CURRENT_REFUSAL } from './join-screen';

const HOME = 'GET /client/home';
const COMMANDS = 'POST /client/commands';

beforeEach(() => {
  resetOpenedInvites();
});

function renderJoin(
  route: string,
  answers: Record<string, FakeHandler>,
  options: { desktop?: boolean } = {},
) {
  return renderApp(route, answers, {
    ...options,
    routes: [{ path: 'join', element: <JoinScreen /> }],
  });
}

const sentCommands = (app: ReturnType<typeof renderJoin>) =>
  app
    .requestsTo(COMMANDS)
    .map((request) => (request.json as { command: Record<string, unknown> }).command);

const codeField = () => screen.getByLabelText('Invite code');
const refused = (code: string, message: string) => () => json(200, { ok: false, code, message });

describe('Accepting an invitation: the code step', () => {
  it('chooses the lone invitation, marks it opened and moves on to review with a code', async () => {
    const app = renderJoin('/join', {
      [HOME]: answersHome(snapshot({ invites: [invite({ openedAt: '' })] })),
      [COMMANDS]: () => json(200, { ok: true, message: 'Opened.' }),
    });
    await screen.findByRole('article', { name: 'Invitation from Harbor Plumbing' });
    await waitFor(() => {
      expect(sentCommands(app)).toEqual([
        { type: 'client.invite.open', tenantId: HARBOR, grantId: 'grant-harbor' },
      ]);
    });
    expect(screen.queryByLabelText('Which invitation?')).toBeNull();
    fireEvent.change(codeField(), { target: { value: 'harbor-7' } });
    expect(codeField()).toHaveProperty('value', 'HARBOR-7');
    fireEvent.click(screen.getByRole('button', { name: 'Review invitation' }));
    await screen.findByRole('heading', { name: 'Before you connect.' });
    screen.getByRole('heading', { name: "Here's what Harbor Plumbing can see and do" });
    screen.getByRole('button', { name: 'Privacy policy' });
  });

  it('asks for the code when it is blank', async () => {
    renderJoin('/join', { [HOME]: answersHome(snapshot({ invites: [invite()] })) });
    fireEvent.change(await screen.findByLabelText('Invite code'), { target: { value: '   ' } });
    fireEvent.click(screen.getByRole('button', { name: 'Review invitation' }));
    expect((await screen.findByRole('alert')).textContent).toBe(
      'Enter the invite code the business gave you.',
    );
    expect(screen.queryByRole('heading', { name: 'Before you connect.' })).toBeNull();
  });

  it('asks which invitation a code is for, numbering businesses of the same name', async () => {
    renderJoin('/join', {
      [HOME]: answersHome(
        snapshot({
          invites: [
            invite(),
            invite({ tenantId: NORTH, grantId: 'grant-north' }),
            invite({ tenantId: '1b2c3d4e-5f60-4a1b-8c2d-3e4f5a6b7c8d', businessName: 'Pine Co' }),
          ],
        }),
      ),
    });
    const choice = await screen.findByLabelText('Which invitation?');
    const options = within(choice)
      .getAllByRole('option')
      .map((option) => option.textContent);
    expect(options).toEqual([
      'Choose an invitation',
      'Harbor Plumbing (1)',
      'Harbor Plumbing (2)',
      'Pine Co',
    ]);
    const review = screen.getByRole('button', { name: 'Review invitation' });
    expect(review).toHaveProperty('disabled', true);
    screen.getByText('Choose which invitation this code is for.');
    fireEvent.change(choice, { target: { value: NORTH } });
    expect(review).toHaveProperty('disabled', false);
    fireEvent.change(codeField(), { target: { value: 'N-1' } });
    fireEvent.click(review);
    await screen.findByRole('heading', { name: 'Before you connect.' });
  });

  it('says when no invitation is for this account, and offers another account', async () => {
    const app = renderJoin(`/join?code=X-1&t=${NORTH}`, {
      [HOME]: answersHome(snapshot({ invites: [invite()] })),
    });
    await screen.findByRole('heading', { name: 'No invitation for this account' });
    screen.getByText(/^You're signed in as dana@example\.com\. An invitation opens only/);
    fireEvent.click(screen.getByRole('button', { name: 'Sign in as someone else' }));
    await waitFor(() => {
      expect(elsewhere()).toBe(
        `/?switch=1&next=${encodeURIComponent(`/join?code=X-1&t=${NORTH}`)}`,
      );
    });
    expect(app.router.state.historyAction).toBe('REPLACE');
  });

  it('treats a malformed tenant in the link as none given', async () => {
    renderJoin('/join?code=H-1&t=not-a-tenant', {
      [HOME]: answersHome(snapshot({ invites: [invite()] })),
    });
    // The lone invitation is chosen, and without a tenant the link's code is only filled in.
    await screen.findByRole('heading', { name: 'Connect to a business.' });
    expect(codeField()).toHaveProperty('value', 'H-1');
  });
});

describe('Accepting an invitation: the review step', () => {
  const link = `/join?code=HARBOR-7&t=${HARBOR}`;

  it('accepts, refreshes Home and lands on the welcome of the business page', async () => {
    const app = renderJoin(
      link,
      {
        [HOME]: answersHome(snapshot({ invites: [invite()] })),
        [COMMANDS]: () => json(200, { ok: true, message: 'Connected.' }),
      },
      { desktop: true },
    );
    const footer = await screen.findByRole('contentinfo', { name: 'Current step actions' });
    expect(screen.queryByRole('button', { name: 'Change the code' })).toBeNull();
    fireEvent.click(within(footer).getByRole('button', { name: 'Accept and connect' }));
    await waitFor(() => {
      expect(elsewhere()).toBe(`/b/${HARBOR}?welcome=1`);
    });
    expect(sentCommands(app)).toEqual([
      { type: 'client.grant.accept', tenantId: HARBOR, inviteCode: 'HARBOR-7' },
    ]);
    expect(app.requestsTo(COMMANDS)[0]?.headers.get('Idempotency-Key')).toMatch(/^join/);
    expect(app.requestsTo(HOME).length).toBeGreaterThanOrEqual(2);
    expect(app.router.state.historyAction).toBe('REPLACE');
  });

  it('refuses to accept while the invitation failed to refresh or is refreshing', async () => {
    let answer: () => Response | Promise<Response> = () =>
      json(200, snapshot({ invites: [invite()] }));
    const app = renderJoin(link, { [HOME]: () => answer() });
    await screen.findByRole('heading', { name: "Here's what Harbor Plumbing can see and do" });

    answer = () => json(503, { code: 'UNAVAILABLE', message: 'Down.' });
    act(() => {
      resources.invalidate([homeKey(TOKEN)]);
    });
    await screen.findByRole('heading', { name: 'Review your current invitation' });
    fireEvent.click(screen.getByRole('button', { name: 'Accept and connect' }));
    await screen.findByText(new RegExp(NOT_CURRENT_REFUSAL));

    const again = deferred<Response>();
    answer = () => again.promise;
    fireEvent.click(screen.getByRole('button', { name: 'Refresh invitation' }));
    await waitFor(() => {
      expect(screen.getByRole('button', { name: 'Refresh invitation' })).toHaveProperty(
        'disabled',
        true,
      );
    });
    fireEvent.click(screen.getByRole('button', { name: 'Try again' }));
    await screen.findByText(new RegExp(NOT_CURRENT_REFUSAL));
    expect(app.requestsTo(COMMANDS)).toHaveLength(0);

    again.resolve(json(200, snapshot({ invites: [invite()] })));
    await screen.findByRole('heading', { name: "Here's what Harbor Plumbing can see and do" });
  });

  it.each([
    { code: 'INVITE_EXPIRED', typed: false },
    { code: 'INVITE_INVALID', typed: false },
  ])('$code for the link’s own code leaves only the way home', async ({ code }) => {
    renderJoin(link, {
      [HOME]: answersHome(snapshot({ invites: [invite()] })),
      [COMMANDS]: refused(code, 'This invitation has ended.'),
    });
    fireEvent.click(await screen.findByRole('button', { name: 'Accept and connect' }));
    await screen.findByText('Ask the business to send you a new invitation.');
    screen.getByText('This invitation has ended.');
    screen.getByRole('article', { name: 'Invitation from Harbor Plumbing' });
    const buttons = screen
      .getAllByRole('button')
      .map((button) => button.textContent)
      .filter((name) => !['‹', 'Home', 'Messages', 'Profile'].includes(name));
    expect(buttons).toEqual(['Back to Home']);
  });

  it('a typed code refused as invalid is refused at the code field, the code kept', async () => {
    const app = renderJoin('/join', {
      [HOME]: answersHome(snapshot({ invites: [invite()] })),
      [COMMANDS]: refused('INVITE_INVALID', "That invite code doesn't match."),
    });
    fireEvent.change(await screen.findByLabelText('Invite code'), { target: { value: 'WRONG-1' } });
    fireEvent.click(screen.getByRole('button', { name: 'Review invitation' }));
    fireEvent.click(await screen.findByRole('button', { name: 'Accept and connect' }));
    const message = await screen.findByText("That invite code doesn't match.");
    expect(screen.queryByText('Ask the business to send you a new invitation.')).toBeNull();
    const field = codeField();
    expect(field).toHaveProperty('value', 'WRONG-1');
    expect(field.getAttribute('aria-invalid')).toBe('true');
    expect(field.getAttribute('aria-describedby')?.split(' ')).toContain(message.id);
    await waitFor(() => {
      expect(document.activeElement).toBe(field);
    });
    expect(sentCommands(app)[0]).toMatchObject({ inviteCode: 'WRONG-1' });
    // A new code clears the refusal and is reviewed again.
    fireEvent.change(field, { target: { value: 'HARBOR-7' } });
    expect(field.getAttribute('aria-invalid')).toBe('false');
    expect(screen.queryByText("That invite code doesn't match.")).toBeNull();
    fireEvent.click(screen.getByRole('button', { name: 'Review invitation' }));
    await screen.findByRole('button', { name: 'Accept and connect' });
  });

  it('an invitation for another address offers signing in as someone else', async () => {
    renderJoin(link, {
      [HOME]: answersHome(snapshot({ invites: [invite()] })),
      [COMMANDS]: refused('INVITE_ADDRESS_MISMATCH', 'This invitation is for another address.'),
    });
    fireEvent.click(await screen.findByRole('button', { name: 'Accept and connect' }));
    await screen.findByText(/This invitation is for another address\./);
    fireEvent.click(screen.getByRole('button', { name: 'Sign in as someone else' }));
    await waitFor(() => {
      expect(elsewhere()).toBe(`/?switch=1&next=${encodeURIComponent(link)}`);
    });
  });

  it('a change of the route’s code starts the screen over', async () => {
    const app = renderJoin(link, {
      [HOME]: answersHome(snapshot({ invites: [invite()] })),
      [COMMANDS]: refused('JOIN_BUSY', 'Busy.'),
    });
    fireEvent.click(await screen.findByRole('button', { name: 'Accept and connect' }));
    await screen.findByText(/Busy\./);
    await act(() => app.router.navigate(`/join?code=OTHER-2&t=${HARBOR}`));
    await screen.findByRole('button', { name: 'Accept and connect' });
    expect(screen.queryByText(/Busy\./)).toBeNull();
  });
});

describe('Accepting an invitation: the moments in between', () => {
  const link = `/join?code=HARBOR-7&t=${HARBOR}`;

  it('lands on the welcome only once the refreshed Home has the new connection', async () => {
    const refreshed = deferred<Response>();
    let answer: () => Response | Promise<Response> = () =>
      json(200, snapshot({ invites: [invite()] }));
    renderJoin(link, {
      [HOME]: () => answer(),
      [COMMANDS]: () => {
        answer = () => refreshed.promise;
        return json(200, { ok: true, message: 'Connected.' });
      },
    });
    fireEvent.click(await screen.findByRole('button', { name: 'Accept and connect' }));
    await screen.findByRole('progressbar', { name: 'Opening your business…' });
    // The business page reads the same snapshot: sent there before it has the connection, it
    // would say the business isn't available to this client.
    expect(elsewhere()).toBeNull();
    refreshed.resolve(
      json(200, snapshot({ connections: [connection({ tenantId: HARBOR })], invites: [] })),
    );
    await waitFor(() => {
      expect(elsewhere()).toBe(`/b/${HARBOR}?welcome=1`);
    });
  });

  it('an invitation that goes away under review leaves the code step with a word why', async () => {
    let home = snapshot({
      invites: [
        invite(),
        invite({ tenantId: NORTH, grantId: 'grant-north', businessName: 'North Build' }),
      ],
    });
    renderJoin('/join', { [HOME]: () => json(200, home) });
    fireEvent.change(await screen.findByLabelText('Which invitation?'), {
      target: { value: NORTH },
    });
    fireEvent.change(codeField(), { target: { value: 'N-1' } });
    fireEvent.click(screen.getByRole('button', { name: 'Review invitation' }));
    await screen.findByRole('heading', { name: "Here's what North Build can see and do" });

    home = snapshot({ invites: [invite()] });
    act(() => {
      resources.invalidate([homeKey(TOKEN)]);
    });
    expect((await screen.findByRole('alert')).textContent).toBe(INVITE_GONE);
    screen.getByRole('heading', { name: 'Connect to a business.' });
    // The one invitation left is the one on screen now, with the code kept for it.
    screen.getByRole('article', { name: 'Invitation from Harbor Plumbing' });
    expect(codeField()).toHaveProperty('value', 'N-1');
  });

  it('a lone invitation replaced by another under review is not accepted in its place', async () => {
    let home = snapshot({ invites: [invite()] });
    const app = renderJoin('/join', { [HOME]: () => json(200, home) });
    fireEvent.change(await screen.findByLabelText('Invite code'), { target: { value: 'H-1' } });
    fireEvent.click(screen.getByRole('button', { name: 'Review invitation' }));
    await screen.findByRole('heading', { name: "Here's what Harbor Plumbing can see and do" });

    home = snapshot({
      invites: [invite({ tenantId: NORTH, grantId: 'grant-north', businessName: 'North Build' })],
    });
    act(() => {
      resources.invalidate([homeKey(TOKEN)]);
    });
    expect((await screen.findByRole('alert')).textContent).toBe(INVITE_GONE);
    screen.getByRole('article', { name: 'Invitation from North Build' });
    expect(screen.queryByRole('button', { name: 'Accept and connect' })).toBeNull();
    expect(sentCommands(app).filter((command) => command.type === 'client.grant.accept')).toEqual(
      [],
    );
  });

  it('moves the keyboard to the review heading, and to the refusal after a refused accept', async () => {
    renderJoin('/join', {
      [HOME]: answersHome(snapshot({ invites: [invite()] })),
      [COMMANDS]: refused('JOIN_BUSY', 'Kilu is busy. Try again in a minute.'),
    });
    fireEvent.change(await screen.findByLabelText('Invite code'), { target: { value: 'H-1' } });
    fireEvent.click(screen.getByRole('button', { name: 'Review invitation' }));
    const heading = await screen.findByRole('heading', { name: 'Before you connect.' });
    await waitFor(() => {
      expect(document.activeElement).toBe(heading);
    });
    fireEvent.click(screen.getByRole('button', { name: 'Accept and connect' }));
    const message = await screen.findByText(/Kilu is busy\. Try again in a minute\./);
    await waitFor(() => {
      expect(document.activeElement?.contains(message)).toBe(true);
    });
  });

  it.each([
    {
      name: 'a technical message',
      code: 'JOIN_BUSY',
      message: 'TypeError: Cannot read properties of undefined',
      shown: "Kilu couldn't confirm that. Check its latest status before trying again.",
    },
    {
      name: 'a message naming the service',
      code: 'INVITE_EXPIRED',
      message: 'grant expired at http://10.0.0.4:8080/v1/grants',
      shown: "Kilu couldn't confirm that. Check its latest status before trying again.",
    },
    {
      name: 'a product message',
      code: 'INVITE_EXPIRED',
      message: 'This invitation has ended.',
      shown: 'This invitation has ended.',
    },
  ])('shows a refusal with $name as the client can read it', async ({ code, message, shown }) => {
    renderJoin(link, {
      [HOME]: answersHome(snapshot({ invites: [invite()] })),
      [COMMANDS]: refused(code, message),
    });
    fireEvent.click(await screen.findByRole('button', { name: 'Accept and connect' }));
    await waitFor(() => {
      expect(document.body.textContent).toContain(shown);
    });
    if (message !== shown) expect(document.body.textContent).not.toContain(message);
  });
});
