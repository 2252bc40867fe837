import { fireEvent, screen, waitFor, within } from '@testing-library/react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { renderApp } from '../../test/render-app';
import { InboxScreen } from './inbox-screen';
import { HARBOR, NORTH, answersHome, connection, item, snapshot } from '../../test/home-fixture';

const HOME = 'GET /client/home';

const threads = snapshot({
  connections: [
    connection({ unread: 1 }),
    connection({ tenantId: HARBOR, businessName: 'Harbor Plumbing', blocks: ['decision'] }),
  ],
  items: [
    item({ kind: 'message', id: 'c-old', title: 'Tile choice', needsAction: false }),
    item({ kind: 'message', id: 'c-same', title: 'Grout colour', needsAction: false }),
    item({
      kind: 'message',
      id: 'c-new',
      title: 'Start date',
      updatedAt: '2026-03-04T09:00:00.000Z',
      needsAction: true,
    }),
    // Harbor doesn't show messages.
    item({ tenantId: HARBOR, kind: 'message', id: 'c-hidden', title: 'Hidden thread' }),
    item({ id: 'not-a-thread' }),
  ],
});

function rowNames(): string[] {
  const list = screen.getByRole('list', { name: '' });
  return within(list)
    .getAllByRole('button')
    .map((row) => row.getAttribute('aria-label') ?? '');
}

describe('the inbox', () => {
  afterEach(() => {
    vi.restoreAllMocks();
  });

  it('reads a reply that arrives between two ticks of the clock as "just now", not as a date', async () => {
    let clock = Date.parse('2026-03-04T10:00:00.000Z');
    vi.spyOn(Date, 'now').mockImplementation(() => clock);
    const withReply = (updatedAt: string) =>
      snapshot({
        connections: [connection()],
        items: [
          item({ kind: 'message', id: 'c-1', title: 'Start date', updatedAt, needsAction: false }),
        ],
      });
    const app = renderApp(
      '/inbox',
      { [HOME]: answersHome(withReply('2026-03-04T09:00:00.000Z')) },
      { desktop: true },
    );
    await screen.findByRole('button', { name: 'Start date, North Build · 1 h ago' });
    // Ten seconds on, well before the next tick, a reply sent five seconds ago comes in.
    clock += 10_000;
    app.answer(HOME, answersHome(withReply('2026-03-04T10:00:05.000Z')));
    fireEvent.click(screen.getByRole('button', { name: 'Refresh' }));
    await waitFor(() => {
      expect(rowNames()).toEqual(['Start date, North Build · just now']);
    });
  });

  it('lists the conversations businesses show, newest first, marking new replies', async () => {
    renderApp('/inbox', { [HOME]: answersHome(threads) }, { desktop: true });
    await screen.findByText('Start date');
    expect(screen.getByText('1 unread')).toBeTruthy();
    expect(screen.getByRole('link', { name: 'Messages, unread replies' })).toBeTruthy();
    const names = rowNames();
    expect(names).toHaveLength(3);
    expect(names[0]).toMatch(/^Start date, North Build · .+, new reply$/);
    // Same time: snapshot order.
    expect(names[1]).toMatch(/^Tile choice, North Build/);
    expect(names[2]).toMatch(/^Grout colour, North Build/);
    expect(screen.queryByText('Hidden thread')).toBeNull();
  });

  it('opens the conversation route from a row when no conversation pane is given', async () => {
    const app = renderApp(
      '/plain',
      { [HOME]: answersHome(threads) },
      { desktop: true, routes: [{ path: 'plain', element: <InboxScreen /> }] },
    );
    fireEvent.click(await screen.findByRole('button', { name: /^Start date/ }));
    expect(app.router.state.location.pathname).toBe(`/b/${NORTH}/messages/c-new`);
  });

  it('shows the chosen conversation beside the list, keeping drafts for the inbox', async () => {
    const app = renderApp(
      '/split',
      { [HOME]: answersHome(threads) },
      {
        desktop: true,
        routes: [
          {
            path: 'split',
            element: (
              <InboxScreen
                conversation={({ tenantId, conversationId, drafts }) => (
                  <p>{`Conversation ${conversationId} of ${tenantId}, drafts ${String(drafts !== undefined)}`}</p>
                )}
              />
            ),
          },
        ],
      },
    );
    expect(await screen.findByText('Choose a conversation to see it here.')).toBeTruthy();
    fireEvent.click(await screen.findByRole('button', { name: /^Tile choice/ }));
    expect(await screen.findByText(`Conversation c-old of ${NORTH}, drafts true`)).toBeTruthy();
    expect(app.router.state.location.search).toBe(`?tenant=${NORTH}&conversation=c-old`);
    expect(screen.getByRole('button', { name: /^Showing: Tile choice/ })).toBeTruthy();
  });

  it('says so when there are no conversations', async () => {
    renderApp('/inbox', { [HOME]: answersHome(snapshot()) });
    expect(await screen.findByRole('heading', { name: 'No conversations yet' })).toBeTruthy();
    expect(screen.getByText('Nothing unread')).toBeTruthy();
    expect(screen.getByText('Written by people at each business')).toBeTruthy();
  });
});
