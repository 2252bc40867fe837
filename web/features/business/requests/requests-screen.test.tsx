import { fireEvent, screen, within } from '@testing-library/react';
import { describe, expect, it } from 'vitest';
import { json } from '../../../test/fake-service';
import { NORTH, answersHome, connection, snapshot } from '../../../test/home-fixture';
import { TOKEN, elsewhere, renderApp } from '../../../test/render-app';
import { resources } from '../../../core/resources';
import { CLOSED_NOTE, JOBS_HINT, REQUESTS_UNAVAILABLE, RequestsScreen } from './requests-screen';

process.env.TZ = 'America/New_York';

const HOME = 'GET /client/home';
const REQUESTS = `GET /client/t/${NORTH}/requests`;
const routes = [{ path: 'b/:tenantId/requests', element: <RequestsScreen /> }];

const withRequests = (overrides: Parameters<typeof connection>[0] = {}) =>
  answersHome(
    snapshot({
      connections: [
        connection({
          scopes: ['requests', 'status'],
          blocks: ['request', 'status'],
          ...overrides,
        }),
      ],
    }),
  );

const sent = [
  {
    submissionId: 'job',
    title: 'Deck repair',
    state: 'became_job',
    workId: 'w-9',
    workTitle: 'Deck rebuild',
    submittedAt: '2026-03-05T15:00:00Z',
    receiptCode: 'NB-3',
  },
  {
    submissionId: 'closed',
    title: 'Gutter quote',
    state: 'closed',
    workId: '',
    workTitle: '',
    submittedAt: '2026-03-06T15:00:00Z',
    receiptCode: 'NB-4',
  },
  {
    submissionId: 'new',
    title: 'Leaky tap',
    state: 'received',
    workId: '',
    workTitle: '',
    submittedAt: '2026-03-01T15:00:00Z',
    receiptCode: 'NB-1',
  },
  { submissionId: 'broken', state: 'lost' },
];

describe('Your requests', () => {
  it.each([false, true])(
    'lists open requests first, words each row, and leads a job to Your jobs (desktop %s)',
    async (desktop) => {
      const app = renderApp(
        `/b/${NORTH}/requests`,
        { [HOME]: withRequests(), [REQUESTS]: () => json(200, sent) },
        { desktop, routes },
      );
      const list = await screen.findByRole('list', { name: 'Your requests' });
      const rows = within(list).getAllByRole('listitem');
      expect(rows.map((row) => row.textContent)).toEqual([
        'Leaky tapReceived · sent Mar 1, 2026Receipt NB-1',
        'Gutter quoteClosed · sent Mar 6, 2026Receipt NB-4',
        `Deck repairBecame a job · Deck rebuild · sent Mar 5, 2026Receipt NB-3${JOBS_HINT}`,
      ]);
      expect(
        within(list).getByRole('article', {
          name: 'Leaky tap. Received · sent Mar 1, 2026. Receipt NB-1.',
        }),
      ).toBeTruthy();
      expect(screen.getByText(CLOSED_NOTE)).toBeTruthy();
      expect(screen.getByRole('heading', { name: 'Your requests', level: 1 })).toBeTruthy();
      expect(screen.getByText('Sent to North Build.')).toBeTruthy();
      expect(resources.has(`requests:${TOKEN}:${NORTH}:grant-north`)).toBe(true);

      // Only a request that became a job opens anything: the business's jobs.
      const job = within(list).getByRole('link', {
        name: 'Deck repair. Became a job · Deck rebuild · sent Mar 5, 2026. Receipt NB-3.',
      });
      expect(job.getAttribute('aria-describedby')).toBe(screen.getByText(JOBS_HINT).id);
      expect(within(list).getAllByRole('link')).toHaveLength(1);
      fireEvent.click(job);
      expect(elsewhere()).toBe(`/b/${NORTH}?s=status`);
      expect(app.requestsTo(REQUESTS)).toHaveLength(1);
    },
  );

  it('does not lead to jobs a business does not show, and back goes to its Requests', async () => {
    renderApp(
      `/b/${NORTH}/requests`,
      { [HOME]: withRequests({ blocks: ['request'] }), [REQUESTS]: () => json(200, sent) },
      { routes },
    );
    const list = await screen.findByRole('list', { name: 'Your requests' });
    expect(within(list).queryAllByRole('link')).toHaveLength(0);
    expect(screen.queryByText(JOBS_HINT)).toBeNull();
    fireEvent.click(screen.getByRole('button', { name: 'Back to North Build' }));
    expect(elsewhere()).toBe(`/b/${NORTH}?s=request`);
  });

  it('says when nothing was sent yet, with no closed note', async () => {
    renderApp(
      `/b/${NORTH}/requests`,
      { [HOME]: withRequests(), [REQUESTS]: () => json(200, []) },
      { routes },
    );
    expect(await screen.findByRole('heading', { name: 'No requests yet' })).toBeTruthy();
    expect(
      screen.getByText('When you send North Build a request, you can follow it here.'),
    ).toBeTruthy();
    expect(screen.queryByText(CLOSED_NOTE)).toBeNull();
  });

  it('shows a failed read and reads again on "Try again"', async () => {
    let calls = 0;
    renderApp(
      `/b/${NORTH}/requests`,
      {
        [HOME]: withRequests(),
        [REQUESTS]: () => {
          calls += 1;
          return calls === 1
            ? json(500, { code: 'BROKEN', message: 'Down.' })
            : json(200, sent.slice(2, 3));
        },
      },
      { routes },
    );
    fireEvent.click(await screen.findByRole('button', { name: 'Try again' }));
    expect(await screen.findByText('Leaky tap')).toBeTruthy();
  });

  it('says the app cannot show requests when the service has no requests call', async () => {
    const app = renderApp(
      `/b/${NORTH}/requests`,
      { [HOME]: withRequests(), [REQUESTS]: () => json(501, { message: 'Not built.' }) },
      { routes },
    );
    expect(await screen.findByRole('heading', { name: 'Not available yet' })).toBeTruthy();
    expect(screen.getByText(REQUESTS_UNAVAILABLE)).toBeTruthy();
    expect(screen.queryByRole('button', { name: 'Try again' })).toBeNull();
    expect(app.requestsTo(REQUESTS)).toHaveLength(1);
  });

  it('is not available without the requests scope, and reads nothing', async () => {
    const app = renderApp(
      `/b/${NORTH}/requests`,
      { [HOME]: withRequests({ scopes: ['status'] }) },
      { routes },
    );
    expect(
      await screen.findByRole('heading', { name: "This isn't available to you" }),
    ).toBeTruthy();
    expect(app.requestsTo(REQUESTS)).toHaveLength(0);
  });
});
