import { fireEvent, screen, waitFor, within } from '@testing-library/react';
import { beforeEach, describe, expect, it } from 'vitest';
import { json } from '../../test/fake-service';
import { renderApp } from '../../test/render-app';
import { resetOpenedInvites } from '../../core/connect';
import {
  HARBOR,
  NORTH,
  answersHome,
  connection,
  invite,
  item,
  joinRequest,
  snapshot,
} from '../../test/home-fixture';

const HOME = 'GET /client/home';

beforeEach(() => {
  resetOpenedInvites();
});

function region(name: string) {
  return screen.getByRole('region', { name });
}

describe('Home: the attention card', () => {
  it.each([
    {
      choice: 'the newest waiting item',
      home: snapshot({
        items: [
          item({ id: 'older', title: 'Bathroom estimate', updatedAt: '2026-03-01T09:00:00Z' }),
          item({ id: 'newer', title: 'Kitchen estimate', updatedAt: '2026-03-03T09:00:00Z' }),
        ],
        invites: [invite()],
      }),
      label: 'Needs your attention',
      title: 'Kitchen estimate',
      line: 'North Build · Estimate',
      action: 'Review and decide',
      href: `/b/${NORTH}/estimate/newer`,
    },
    {
      // The waiting item is of a kind its business does not show, so it doesn't count.
      choice: 'the first invitation when nothing the businesses show waits',
      home: snapshot({
        items: [item({ kind: 'appointment', title: 'Hidden visit' })],
        invites: [invite(), invite({ tenantId: NORTH, businessName: 'North Build' })],
      }),
      label: 'Your invitations',
      title: "You're invited to Harbor Plumbing",
      line: 'Review the invitation before you connect.',
      action: 'Review invitation',
      href: `/join?t=${HARBOR}`,
    },
    {
      choice: 'the way in when there is nothing at all',
      home: snapshot({ connections: [], items: [item()] }),
      label: 'Stay connected',
      title: 'Your work, together.',
      line: 'Use an invitation from a business to see updates, review work and keep in touch.',
      action: 'Use an invite code',
      href: '/join',
    },
  ])('offers $choice', async ({ home, label, title, line, action, href }) => {
    renderApp('/home', { [HOME]: answersHome(home) }, { desktop: true });
    const card = await screen.findByRole('region', { name: label });
    expect(within(card).getByRole('heading', { name: title })).toBeTruthy();
    expect(within(card).getByText(line)).toBeTruthy();
    expect(within(card).getByRole('link', { name: action }).getAttribute('href')).toBe(href);
  });
});

describe('Home: the "Needs you" list', () => {
  const waiting = (count: number) =>
    snapshot({
      items: Array.from({ length: count }, (_, index) =>
        item({
          id: `est-${String(index)}`,
          title: `Estimate ${String(index)}`,
          updatedAt: `2026-03-${String(10 + index)}T09:00:00Z`,
        }),
      ),
    });
  const rows = () => within(region('Needs you 6')).getAllByRole('link');

  it('folds after five rows and unfolds to every item', async () => {
    renderApp('/home', { [HOME]: answersHome(waiting(6)) }, { desktop: true });
    await screen.findByRole('region', { name: 'Needs you 6' });
    expect(rows()).toHaveLength(5);
    // Newest first.
    expect(rows()[0]?.textContent).toContain('Estimate 5');
    const more = screen.getByRole('button', { name: 'View all 6 items' });
    expect(more.getAttribute('aria-expanded')).toBe('false');
    fireEvent.click(more);
    expect(rows()).toHaveLength(6);
    const fewer = screen.getByRole('button', { name: 'Show fewer' });
    expect(fewer.getAttribute('aria-expanded')).toBe('true');
    fireEvent.click(fewer);
    expect(rows()).toHaveLength(5);
  });

  it('shows five items without a disclosure, and says when nothing waits', async () => {
    renderApp('/home', { [HOME]: answersHome(waiting(5)) }, { desktop: true });
    await screen.findByRole('region', { name: 'Needs you 5' });
    expect(within(region('Needs you 5')).getAllByRole('link')).toHaveLength(5);
    expect(screen.queryByRole('button', { name: /View all/ })).toBeNull();
  });

  it('reads "all caught up" with no waiting items', async () => {
    renderApp('/home', { [HOME]: answersHome(waiting(0)) }, { desktop: true });
    const list = await screen.findByRole('region', { name: 'Needs you 0' });
    expect(within(list).getByText("You're all caught up.")).toBeTruthy();
    expect(within(list).getByText('New requests and decisions will appear here.')).toBeTruthy();
  });
});

describe('Home: the unread flag', () => {
  it.each([
    { desktop: true, unread: 2, tab: 'Messages, unread replies' },
    { desktop: true, unread: 0, tab: 'Messages' },
    { desktop: false, unread: 1, tab: 'Messages, new replies' },
    { desktop: false, unread: 0, tab: 'Messages' },
  ])(
    'marks the Messages tab for $unread unread (desktop layout: $desktop)',
    async ({ desktop, unread, tab }) => {
      const home = snapshot({
        connections: [connection(), connection({ tenantId: HARBOR, unread })],
      });
      renderApp('/home', { [HOME]: answersHome(home) }, { desktop });
      await screen.findByText(/Good (morning|afternoon|evening), Dana\./);
      const tabs = within(
        screen.getByRole('navigation', { name: desktop ? 'Main navigation' : 'Tabs' }),
      );
      expect(tabs.getByRole(desktop ? 'link' : 'button', { name: tab })).toBeTruthy();
    },
  );
});

describe('Home: reads that fail', () => {
  it('keeps the last snapshot after a failed refresh, with the stale note and the notice', async () => {
    const app = renderApp(
      '/home',
      { [HOME]: answersHome(snapshot({ items: [item()] })) },
      { desktop: true },
    );
    await screen.findByRole('region', { name: 'Needs you 1' });
    expect(screen.queryByText(/This is what was last loaded/)).toBeNull();

    app.answer(HOME, () => json(503, { code: 'UNAVAILABLE', message: 'Down for a moment.' }));
    fireEvent.click(screen.getByRole('button', { name: 'Refresh' }));

    expect(await screen.findByText("Can't reach Kilu. This is what was last loaded.")).toBeTruthy();
    expect(screen.getByRole('heading', { name: 'Updated just now' })).toBeTruthy();
    expect(
      screen
        .getAllByRole('status')
        .some(
          (line) => line.textContent === '! Showing what was last loaded. Refresh to try again.',
        ),
    ).toBe(true);
    // What was loaded stays.
    expect(region('Needs you 1')).toBeTruthy();

    app.answer(HOME, answersHome(snapshot({ items: [item()] })));
    fireEvent.click(screen.getByRole('button', { name: 'Try again' }));
    await waitFor(() => {
      expect(screen.queryByText(/This is what was last loaded/)).toBeNull();
    });
    expect(screen.queryByText(/Refresh to try again/)).toBeNull();
  });

  it('shows a first read that failed as the error state, and retries', async () => {
    const app = renderApp('/home', { [HOME]: () => json(500, {}) }, { desktop: true });
    const problem = await screen.findByRole('alert');
    expect(within(problem).getByRole('heading', { name: "Can't reach Kilu" })).toBeTruthy();
    app.answer(HOME, answersHome(snapshot()));
    fireEvent.click(within(problem).getByRole('button', { name: 'Try again' }));
    expect(await screen.findByRole('region', { name: 'Needs you 0' })).toBeTruthy();
  });
});

describe('Home: sections', () => {
  it('asks for a name when the name is only spaces, and refreshes once it is saved', async () => {
    const app = renderApp(
      '/home',
      {
        [HOME]: answersHome(snapshot({ identity: { ...snapshot().identity, name: '   ' } })),
        'POST /client/profile': () => json(200, { ok: true }),
      },
      { desktop: true },
    );
    const card = await screen.findByRole('region', { name: 'What should businesses call you?' });
    expect(screen.getByText(/^Good (morning|afternoon|evening)\.$/)).toBeTruthy();
    const save = within(card).getByRole('button', { name: 'Save name' });
    expect((save as HTMLButtonElement).disabled).toBe(true);
    fireEvent.change(within(card).getByLabelText('Your name'), {
      target: { value: '  Dana Whitfield ' },
    });
    const before = app.requestsTo(HOME).length;
    app.answer(HOME, answersHome(snapshot()));
    fireEvent.click(save);
    await waitFor(() => {
      expect(screen.queryByRole('region', { name: 'What should businesses call you?' })).toBeNull();
    });
    expect(app.requestsTo('POST /client/profile')[0]?.json).toEqual({ name: 'Dana Whitfield' });
    expect(app.requestsTo(HOME).length).toBeGreaterThan(before);
  });

  it('lists businesses with what waits and what is unread, each opening its page', async () => {
    renderApp(
      '/home',
      {
        [HOME]: answersHome(
          snapshot({
            connections: [
              connection({ unread: 3 }),
              connection({
                tenantId: HARBOR,
                businessName: 'Harbor Plumbing',
                industry: '',
                blocks: ['message'],
              }),
            ],
            items: [item(), item({ id: 'est-2' }), item({ tenantId: HARBOR })],
          }),
        ),
      },
      { desktop: true },
    );
    const list = await screen.findByRole('region', { name: 'Your businesses 2' });
    const [north, harbor] = within(list).getAllByRole('link');
    expect(north?.textContent).toContain('2 need you · 3 unread');
    expect(north?.getAttribute('href')).toBe(`/b/${NORTH}`);
    // Harbor doesn't show estimates, so its waiting estimate doesn't count.
    expect(harbor?.textContent).toContain('Connected business');
    expect(harbor?.textContent).toContain('No actions waiting');
  });

  it('shows a withdrawn request with the "didn\'t approve" wording and dismisses it', async () => {
    const app = renderApp(
      '/home',
      {
        [HOME]: answersHome(snapshot({ joinRequests: [joinRequest({ status: 'withdrawn' })] })),
        'POST /client/commands': () => json(200, { ok: true, message: 'Dismissed.' }),
      },
      { desktop: true },
    );
    const row = await screen.findByRole('listitem', {
      name: "Harbor Plumbing didn't approve your request",
    });
    expect(
      within(row).getByText('Nothing was shared. You can ask them to invite you instead.'),
    ).toBeTruthy();
    app.answer(HOME, answersHome(snapshot()));
    fireEvent.click(within(row).getByRole('button', { name: 'Dismiss' }));
    await waitFor(() => {
      expect(screen.queryByRole('listitem', { name: /didn't approve/ })).toBeNull();
    });
    const sent = app.requestsTo('POST /client/commands')[0]?.json as {
      command: unknown;
      idempotencyKey: string;
    };
    expect(sent.command).toEqual({
      type: 'client.join.dismiss',
      tenantId: HARBOR,
      requestId: 'req-1',
    });
    expect(sent.idempotencyKey).toMatch(/^join-dismiss-/);
  });

  it('asks before withdrawing a pending request and keeps the row when refused', async () => {
    const app = renderApp(
      '/home',
      {
        [HOME]: answersHome(snapshot({ joinRequests: [joinRequest()] })),
        'POST /client/commands': () =>
          json(409, { ok: false, code: 'JOIN_DECIDED', message: 'They already decided.' }),
      },
      { desktop: true },
    );
    const row = await screen.findByRole('listitem', {
      name: 'Waiting for Harbor Plumbing to approve',
    });
    expect(within(row).getByText(/^You asked to connect on Mar 2, 2026\./)).toBeTruthy();
    fireEvent.click(within(row).getByRole('button', { name: 'Withdraw request' }));
    expect(
      within(row).getByText(
        'Withdraw your request? Harbor Plumbing will no longer see it as waiting. You can ask again later.',
      ),
    ).toBeTruthy();
    expect(document.activeElement).toBe(within(row).getByRole('button', { name: 'Keep waiting' }));
    expect(app.requestsTo('POST /client/commands')).toHaveLength(0);
    fireEvent.click(within(row).getByRole('button', { name: 'Withdraw request' }));
    expect(await within(row).findByText(/They already decided\./)).toBeTruthy();
    expect(
      (app.requestsTo('POST /client/commands')[0]?.json as { command: unknown }).command,
    ).toEqual({ type: 'client.join.withdraw', tenantId: HARBOR, requestId: 'req-1' });
  });

  it('words a refusal of a request to connect for the client, not as the service put it', async () => {
    renderApp(
      '/home',
      {
        [HOME]: answersHome(
          snapshot({
            joinRequests: [
              joinRequest({ status: 'declined', decidedAt: '2026-03-03T10:00:00.000Z' }),
            ],
          }),
        ),
        'POST /client/commands': () =>
          json(409, {
            ok: false,
            code: 'JOIN_DECIDED',
            message: 'SQLITE_BUSY: database is locked',
          }),
      },
      { desktop: true },
    );
    const row = await screen.findByRole('listitem', {
      name: "Harbor Plumbing didn't approve your request",
    });
    fireEvent.click(within(row).getByRole('button', { name: 'Dismiss' }));
    expect(
      await within(row).findByText(
        /Kilu couldn't confirm that\. Check its latest status before trying again\./,
      ),
    ).toBeTruthy();
    expect(row.textContent).not.toContain('SQLITE');
  });
});

describe('Home: invitations', () => {
  it('marks an unopened invitation opened once, and leaves an opened one alone', async () => {
    const app = renderApp(
      '/home',
      {
        [HOME]: answersHome(
          snapshot({
            invites: [
              invite({ openedAt: '' }),
              invite({ tenantId: NORTH, grantId: 'grant-seen', businessName: 'North Build' }),
            ],
          }),
        ),
        'POST /client/commands': () => json(200, { ok: true, message: 'Opened.' }),
      },
      { desktop: true },
    );
    const invitation = await screen.findByRole('article', {
      name: 'Invitation from Harbor Plumbing',
    });
    expect(within(invitation).getByText('Invited you, Dana')).toBeTruthy();
    expect(within(invitation).getByText('Your requests and forms')).toBeTruthy();
    expect(within(invitation).getByText('Open until Apr 1, 2026')).toBeTruthy();
    await waitFor(() => {
      expect(app.requestsTo('POST /client/commands')).toHaveLength(1);
    });
    const sent = app.requestsTo('POST /client/commands')[0]?.json as {
      command: unknown;
      idempotencyKey: string;
    };
    expect(sent.command).toEqual({
      type: 'client.invite.open',
      tenantId: HARBOR,
      grantId: 'grant-harbor',
    });
    expect(sent.idempotencyKey).toMatch(/^open-[0-9a-f]{32}$/);

    // A later read that still lists it unopened sends nothing again in this page's life.
    fireEvent.click(screen.getByRole('button', { name: 'Refresh' }));
    await waitFor(() => {
      expect(screen.getByRole('button', { name: 'Refresh' })).toHaveProperty('disabled', false);
    });
    expect(app.requestsTo('POST /client/commands')).toHaveLength(1);
  });
});
