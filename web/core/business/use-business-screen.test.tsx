import { screen, waitFor, within } from '@testing-library/react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { HARBOR, NORTH, answersHome, connection, snapshot } from '../../test/home-fixture';
import { ORIGIN, renderApp } from '../../test/render-app';
import { ApiError, ROUTE_MISSING_MESSAGE } from '../api';
import { json } from '../../test/fake-service';
import { setDraftsPruner } from './drafts-pruning';
import { HOME_UNREADABLE_CODE } from './home-snapshot';
import { useBusinessScreen } from './use-business-screen';
import { useHomeSnapshot } from './use-home-snapshot';

const HOME = 'GET /client/home';

/** Shows what the home reader holds. */
function HomeProbe() {
  const home = useHomeSnapshot();
  const error = home.error;
  return (
    <output aria-label="home read">
      {error instanceof ApiError
        ? `${error.kind}: ${error.message}`
        : home.data === undefined
          ? 'waiting'
          : `${String(home.data.connections.length)} connections`}
    </output>
  );
}

function BusinessProbe({ tenantId }: { tenantId: string }) {
  const business = useBusinessScreen(tenantId, `/b/${tenantId}`);
  return (
    <output aria-label="business">
      {JSON.stringify({
        name: business.connection?.businessName ?? null,
        accent: business.skin.accent,
        monogram: business.skin.monogram,
        missing: business.missing,
        origin: business.draftsOrigin,
      })}
    </output>
  );
}

const probes = [
  { path: 'probe/home', element: <HomeProbe /> },
  { path: 'probe/north', element: <BusinessProbe tenantId={NORTH} /> },
  { path: 'probe/harbor', element: <BusinessProbe tenantId={HARBOR} /> },
];

const read = (label: string): string => screen.getByRole('status', { name: label }).textContent;

afterEach(() => {
  setDraftsPruner(undefined);
});

describe('the home snapshot reader', () => {
  it('reports a home that answers 404 as a service without client routes', async () => {
    renderApp('/probe/home', { [HOME]: () => json(404, {}) }, { routes: probes });
    await waitFor(() => {
      expect(read('home read')).toBe(`not_implemented: ${ROUTE_MISSING_MESSAGE}`);
    });
    expect(ROUTE_MISSING_MESSAGE).toBe('This API build has no client routes yet');
  });

  it('shows Home a 404 as a service it cannot reach, with the way to the product preview', async () => {
    renderApp('/home', { [HOME]: () => json(404, {}) }, { desktop: true });
    const problem = await screen.findByRole('alert');
    expect(within(problem).getByRole('heading', { name: "Can't reach Kilu" })).toBeTruthy();
    expect(within(problem).getByRole('button', { name: 'Open product preview' })).toBeTruthy();
  });

  it('turns a malformed answer into an error state, not a broken screen', async () => {
    const broken = { ...snapshot(), connections: [{ tenantId: NORTH }] };
    renderApp('/probe/home', { [HOME]: answersHome(broken) }, { routes: probes });
    await waitFor(() => {
      expect(read('home read')).toMatch(/^server: /);
    });
  });

  it('lets Home show a malformed answer as its error state', async () => {
    const app = renderApp('/home', { [HOME]: answersHome({ identity: null }) }, { desktop: true });
    const problem = await screen.findByRole('alert');
    expect(within(problem).getByRole('button', { name: 'Try again' })).toBeTruthy();
    expect(app.requestsTo(HOME).length).toBeGreaterThan(0);
    expect(HOME_UNREADABLE_CODE).toBe('INVALID_HOME');
  });
});

describe('the business-screen hook', () => {
  const home = snapshot({
    connections: [connection({ brandAccent: 'red', businessName: 'North Build' })],
  });

  it.each([
    {
      route: '/probe/north',
      expected: {
        name: 'North Build',
        // Only a #rrggbb accent is used; anything else gets the default accent's fill.
        accent: '#435571',
        monogram: 'NB',
        missing: false,
        origin: ORIGIN,
      },
    },
    {
      route: '/probe/harbor',
      expected: { name: null, accent: '#435571', monogram: '?', missing: true, origin: ORIGIN },
    },
  ])('reads $route from the shared snapshot', async ({ route, expected }) => {
    renderApp(route, { [HOME]: answersHome(home) }, { routes: probes });
    await waitFor(() => {
      expect(JSON.parse(read('business'))).toEqual(expected);
    });
  });

  it('is not missing while the snapshot is still on its way', async () => {
    renderApp('/probe/harbor', { [HOME]: () => new Promise(() => undefined) }, { routes: probes });
    await waitFor(() => {
      expect(JSON.parse(read('business'))).toMatchObject({ missing: false });
    });
  });

  it('hands each new snapshot of a live session to the drafts pruner', async () => {
    const pruner = vi.fn();
    setDraftsPruner(pruner);
    renderApp(
      '/probe/north',
      {
        [HOME]: answersHome(
          snapshot({ connections: [connection(), connection({ tenantId: HARBOR })] }),
        ),
      },
      { routes: probes },
    );
    await waitFor(() => {
      expect(pruner).toHaveBeenCalled();
    });
    expect(pruner).toHaveBeenLastCalledWith(
      expect.objectContaining({
        connections: [
          expect.objectContaining({ tenantId: NORTH }),
          expect.objectContaining({ tenantId: HARBOR }),
        ],
      }),
      [
        { tenantId: NORTH, origin: ORIGIN },
        { tenantId: HARBOR, origin: ORIGIN },
      ],
    );
  });

  it('sends a visitor without a session to sign-in with the way back', async () => {
    const app = renderApp('/probe/north', {}, { routes: probes, signedOut: true });
    await waitFor(() => {
      expect(app.router.state.location.pathname).toBe('/');
    });
    expect(app.router.state.location.search).toBe(`?next=${encodeURIComponent(`/b/${NORTH}`)}`);
  });
});
