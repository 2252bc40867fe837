import { act, fireEvent, screen, waitFor, within } from '@testing-library/react';
import { beforeEach, describe, expect, it } from 'vitest';
import { homeKey } from '../../core/business';
import { resetOpenedInvites } from '../../core/connect';
import { resources } from '../../core/resources';
import { json, type FakeHandler } from '../../test/fake-service';
import { HARBOR, NORTH, answersHome, invite, snapshot } from '../../test/home-fixture';
import { deferred } from '../../test/live-support';
import { TOKEN, elsewhere, renderApp } from '../../test/render-app';
import { JoinScreen, NOT_CURRENT_REFUSAL } from './join-screen';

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

  it('a typed code refused as invalid can be changed, and the refused code is kept', async () => {
    const app = renderJoin('/join', {
      [HOME]: answersHome(snapshot({ invites: [invite()] })),
      [COMMANDS]: refused('INVITE_INVALID', "That invite code doesn't match."),
    });
    fireEvent.change(await screen.findByLabelText('Invite code'), { target: { value: 'WRONG-1' } });
    fireEvent.click(screen.getByRole('button', { name: 'Review invitation' }));
    fireEvent.click(await screen.findByRole('button', { name: 'Accept and connect' }));
    await screen.findByText(/That invite code doesn't match\./);
    screen.getByRole('button', { name: 'Try again' });
    expect(screen.queryByText('Ask the business to send you a new invitation.')).toBeNull();
    fireEvent.click(screen.getByRole('button', { name: 'Change the code' }));
    expect((await screen.findByLabelText('Invite code')).getAttribute('value')).toBe('WRONG-1');
    expect(sentCommands(app)[0]).toMatchObject({ inviteCode: 'WRONG-1' });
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
