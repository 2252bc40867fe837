import { act, fireEvent, screen, waitFor, within } from '@testing-library/react';
import { describe, expect, it } from 'vitest';
import type { ClientApi, LearningGuide } from '../../../core/api';
import { resources } from '../../../core/resources';
import { json, type FakeRequest } from '../../../test/fake-service';
import { NORTH, answersHome, connection, snapshot } from '../../../test/home-fixture';
import { TOKEN, elsewhere, renderApp } from '../../../test/render-app';
import {
  GUIDE_GONE,
  LEARNING_NOT_AVAILABLE,
  LearningScreen,
  NO_GUIDES,
  learningCall,
} from './learning-screen';

const HOME = 'GET /client/home';
const LEARNING = `GET /client/t/${NORTH}/learning`;
const routes = [{ path: 'b/:tenantId/learning', element: <LearningScreen /> }];

function guide(n: number, overrides: Partial<LearningGuide> = {}): LearningGuide {
  return {
    id: `guide-${String(n)}`,
    version: 2,
    title: `Guide ${String(n)}`,
    category: 'Care',
    summary: `Summary ${String(n)}`,
    duration: '3 min',
    content: [`First paragraph of ${String(n)}.`, `Second paragraph of ${String(n)}.`],
    ...overrides,
  };
}

const query = (request: FakeRequest): URLSearchParams => new URL(request.url).searchParams;

/** Pages of two guides out of three; a lookup by id answers that guide alone, if shared. */
function learningService(guides: LearningGuide[]) {
  return (request: FakeRequest) => {
    const params = query(request);
    const id = params.get('id');
    if (id !== null) {
      return json(200, { items: guides.filter((g) => g.id === id), nextCursor: null, revision: 1 });
    }
    const start = params.get('cursor') === null ? 0 : Number(params.get('cursor'));
    const items = guides.slice(start, start + 2);
    const next = start + 2 < guides.length ? String(start + 2) : null;
    return json(200, { items, nextCursor: next, revision: 1 });
  };
}

const home = answersHome(snapshot());

describe('Learning', () => {
  it.each([false, true])(
    'lists the guides, loads more, opens one and returns to all guides (desktop %s)',
    async (desktop) => {
      const app = renderApp(
        `/b/${NORTH}/learning`,
        { [HOME]: home, [LEARNING]: learningService([guide(1), guide(2), guide(3)]) },
        { desktop, routes },
      );
      const list = await screen.findByRole('region', { name: 'Learning guides' });
      expect(within(list).getAllByText('Care · 3 min')).toHaveLength(2);
      expect(within(list).getByRole('heading', { name: 'Guide 1' })).toBeTruthy();
      fireEvent.click(within(list).getByRole('button', { name: 'More guides' }));
      expect(await within(list).findByRole('heading', { name: 'Guide 3' })).toBeTruthy();
      expect(within(list).queryByRole('button', { name: 'More guides' })).toBeNull();
      expect(app.requestsTo(LEARNING).map((r) => query(r).toString())).toEqual([
        'limit=50',
        'limit=50&cursor=2',
      ]);

      fireEvent.click(screen.getByRole('button', { name: 'Read guide: Guide 2' }));
      const open = await screen.findByRole('article', { name: 'Guide 2' });
      expect(within(open).getByText('Care · 3 min · Version 2')).toBeTruthy();
      expect(within(open).getByText('Second paragraph of 2.')).toBeTruthy();
      const lookups = app.requestsTo(LEARNING).map((r) => query(r).toString());
      expect(lookups.at(-1)).toBe('limit=1&id=guide-2');
      expect(app.router.state.location.search).toBe('?id=guide-2');
      // The frame names the document in an effect, which may run after the article shows.
      await waitFor(() => {
        expect(document.title.startsWith('Guide 2')).toBe(true);
      });
      const back = desktop ? 'North Build' : 'Back to North Build';
      expect(screen.getByRole('button', { name: back })).toBeTruthy();

      fireEvent.click(screen.getByRole('button', { name: 'All guides' }));
      expect(await screen.findByRole('region', { name: 'Learning guides' })).toBeTruthy();
    },
  );

  it('says when nothing is shared, and when an opened guide no longer is', async () => {
    renderApp(
      `/b/${NORTH}/learning`,
      { [HOME]: home, [LEARNING]: learningService([]) },
      { routes },
    );
    expect(await screen.findByText(NO_GUIDES)).toBeTruthy();

    renderApp(
      `/b/${NORTH}/learning?id=gone`,
      { [HOME]: home, [LEARNING]: learningService([guide(1)]) },
      { routes },
    );
    expect(await screen.findByText(GUIDE_GONE)).toBeTruthy();
    expect(screen.getByRole('button', { name: 'All guides' })).toBeTruthy();
  });

  it('keys its reads by session, grant, capability and scopes, and drops them when it closes', async () => {
    const shared = connection({ grantId: 'g-7', capabilityVersion: 4, scopes: ['a', 'b'] });
    const app = renderApp(
      `/b/${NORTH}/learning?id=guide-1`,
      {
        [HOME]: answersHome(snapshot({ connections: [shared] })),
        [LEARNING]: learningService([guide(1)]),
      },
      { routes },
    );
    await screen.findByRole('article', { name: 'Guide 1' });
    const base = `${TOKEN}:g-7:4:a,b:${NORTH}`;
    expect(resources.has(`learningGuide:${base}:guide-1`)).toBe(true);

    fireEvent.click(screen.getByRole('button', { name: 'All guides' }));
    await screen.findByRole('region', { name: 'Learning guides' });
    expect(resources.has(`pages:learning:${base}`)).toBe(true);

    await act(() => app.router.navigate('/elsewhere'));
    expect(elsewhere()).toBe('/elsewhere');
    expect(resources.knownKeys().filter((key) => key.includes('learning'))).toEqual([]);
    expect(resources.has(`home:${TOKEN}`)).toBe(true);
  });

  it('Refresh reads the home snapshot, the list and the open guide again', async () => {
    const app = renderApp(
      `/b/${NORTH}/learning?id=guide-1`,
      { [HOME]: home, [LEARNING]: learningService([guide(1)]) },
      { desktop: true, routes },
    );
    await screen.findByRole('article', { name: 'Guide 1' });
    const learningReads = () => app.requestsTo(LEARNING).map((r) => query(r).toString());
    await waitFor(() => {
      expect(learningReads()).toEqual(['limit=50', 'limit=1&id=guide-1']);
    });
    const homeReads = app.requestsTo(HOME).length;
    fireEvent.click(screen.getByRole('button', { name: 'Refresh' }));
    await waitFor(() => {
      expect(learningReads()).toEqual([
        'limit=50',
        'limit=1&id=guide-1',
        'limit=50',
        'limit=1&id=guide-1',
      ]);
      expect(app.requestsTo(HOME).length).toBe(homeReads + 1);
    });
  });

  it('a service or API without the learning call says to update the app', async () => {
    const call = learningCall({} as ClientApi);
    await expect(call(NORTH)).rejects.toMatchObject({
      kind: 'not_implemented',
      status: 501,
      message: LEARNING_NOT_AVAILABLE,
    });

    renderApp(
      `/b/${NORTH}/learning`,
      {
        [HOME]: home,
        [LEARNING]: () => json(501, { code: 'NOT_IMPLEMENTED', message: 'Not here.' }),
      },
      { routes },
    );
    const alert = await screen.findByRole('alert');
    expect(alert.textContent).toContain(LEARNING_NOT_AVAILABLE);
    expect(within(alert).queryByRole('button')).toBeNull();
  });
});
