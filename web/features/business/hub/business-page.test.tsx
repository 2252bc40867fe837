import { fireEvent, screen, waitFor, within } from '@testing-library/react';
import { useParams, useSearchParams } from 'react-router';
import { describe, expect, it } from 'vitest';
import { resources } from '../../../core/resources';
import { HARBOR, NORTH, answersHome, connection, item, snapshot } from '../../../test/home-fixture';
import { json } from '../../../test/fake-service';
import { TOKEN, elsewhere, renderApp } from '../../../test/render-app';
import type { ClientHome } from '../../../core/business';
import { BusinessPage } from './business-page';

const HOME = 'GET /client/home';

// The section under the chooser reads its records; these tests are about the page around it, so
// every business's every list answers an empty page.
const PAGE_KINDS = [
  'decisions',
  'invoices',
  'documents',
  'appointments',
  'conversations',
  'assignments',
  'forms',
  'status',
  'equipment_status',
  'finding_approval',
  'staged_invoices',
  'shared_records',
];
const emptyPages = Object.fromEntries(
  [NORTH, HARBOR].flatMap((tenant) =>
    PAGE_KINDS.map((kind) => [
      `GET /client/t/${tenant}/pages/${kind}`,
      () => json(200, { items: [], nextCursor: null, revision: 1 }),
    ]),
  ),
);

/** The business route as the app's route file draws it. */
function BusinessRoute() {
  const { tenantId = '' } = useParams();
  const [params] = useSearchParams();
  return <BusinessPage tenantId={tenantId} section={params.get('s')} />;
}

const routes = [{ path: 'b/:tenantId', element: <BusinessRoute /> }];

function open(path: string, home: ClientHome, desktop: boolean) {
  return renderApp(path, { [HOME]: answersHome(home), ...emptyPages }, { desktop, routes });
}

const layouts = [{ desktop: true }, { desktop: false }];

describe('Business page: the hero and the cards above the sections', () => {
  it.each(layouts)(
    'shows the business and how it knows the client (desktop: $desktop)',
    async ({ desktop }) => {
      open(`/b/${NORTH}`, snapshot({ connections: [connection({ unread: 2 })] }), desktop);
      const hero = await screen.findByRole('region', { name: 'North Build' });
      expect(within(hero).getByRole('heading', { level: 1, name: 'North Build' })).toBeTruthy();
      expect(hero.textContent).toBe('NBRenovationNorth Buildas Dana W.2 unread');
      // The title is written by an effect after the heading first paints.
      await waitFor(() => {
        expect(document.title).toMatch(/^North Build · Kilu/);
      });
      expect(screen.getByRole('button', { name: 'Learning' })).toBeTruthy();
    },
  );

  it('reads "Business" without an industry, and says when only requests are shared', async () => {
    open(
      `/b/${NORTH}`,
      snapshot({
        connections: [
          connection({ industry: ' ', clientName: '', scopes: ['requests'], blocks: ['request'] }),
        ],
      }),
      true,
    );
    const hero = await screen.findByRole('region', { name: 'North Build' });
    expect(hero.textContent).toBe(
      'NBBusinessNorth BuildThis business shares requests with you. Ask them for more access.',
    );
  });

  it.each(layouts)(
    'shows the not-available screen for a business not connected (desktop: $desktop)',
    async ({ desktop }) => {
      open(`/b/${HARBOR}`, snapshot(), desktop);
      expect(
        await screen.findByRole('heading', { name: "This isn't available to you" }),
      ).toBeTruthy();
      await waitFor(() => {
        expect(document.title).toMatch(/^Not available · /);
      });
      fireEvent.click(screen.getByRole('button', { name: 'Go home' }));
      expect(await screen.findByText(/Good (morning|afternoon|evening), Dana\./)).toBeTruthy();
    },
  );

  it.each([
    {
      case: 'an unsupported block beside supported ones',
      blocks: ['later-feature', 'document'],
      update: true,
      empty: null,
    },
    {
      case: 'only unsupported blocks',
      blocks: ['later-feature'],
      update: true,
      empty: 'Update Kilu to view the features North Build has shared with you.',
    },
    {
      case: 'no blocks at all',
      blocks: [],
      update: false,
      empty:
        "North Build hasn't turned on anything for the app yet. When they publish request forms, estimates, appointments, job updates or messages, they'll appear on this page.",
    },
  ])('with $case', async ({ blocks, update, empty }) => {
    open(`/b/${NORTH}`, snapshot({ connections: [connection({ blocks })] }), true);
    await screen.findByRole('region', { name: 'North Build' });
    const card = screen.queryByRole('region', {
      name: 'An app update is needed for some features',
    });
    expect(card !== null).toBe(update);
    if (card !== null) {
      expect(card.textContent).toContain(
        'North Build shares a feature this version of Kilu cannot display yet. Update Kilu to use it. Your other shared records and connected businesses remain available.',
      );
    }
    const nothing = screen.queryByRole('region', { name: 'Nothing to show here yet' });
    if (empty === null) {
      expect(nothing).toBeNull();
      expect(screen.getByRole('navigation', { name: 'Business sections' })).toBeTruthy();
    } else {
      const emptyCard = within(screen.getByRole('region', { name: 'Nothing to show here yet' }));
      expect(emptyCard.getByText(empty)).toBeTruthy();
      expect(
        emptyCard.getByText("You're connected, and they can still reach you the usual way."),
      ).toBeTruthy();
      expect(screen.queryByRole('navigation', { name: 'Business sections' })).toBeNull();
    }
  });
});

const busy = snapshot({
  connections: [
    connection({ blocks: ['status', 'decision', 'followup', 'message', 'document'], unread: 3 }),
    connection({ tenantId: HARBOR, businessName: 'Harbor Plumbing', blocks: ['followup'] }),
  ],
  items: [
    item({ kind: 'decision', id: 'e1' }),
    item({ kind: 'decision', id: 'e2' }),
    item({ kind: 'message', id: 'm1' }),
    item({ kind: 'status', id: 'j1', needsAction: false }),
    // Another business's item does not count here.
    item({ kind: 'followup', id: 'f1', tenantId: HARBOR }),
  ],
});

describe('Business page: the desktop chooser', () => {
  const nav = () => within(screen.getByRole('navigation', { name: 'Business sections' }));
  const pressed = () =>
    nav()
      .getAllByRole('button')
      .filter((button) => button.getAttribute('aria-pressed') === 'true')
      .map((button) => button.textContent);

  it.each([
    { route: '', shown: 'Estimates', why: 'the first waiting section' },
    { route: '?s=nope', shown: 'Estimates', why: 'the first waiting section for an unknown s' },
    { route: '?s=document', shown: 'Files', why: 'the section the route names' },
  ])('selects $why', async ({ route, shown }) => {
    open(`/b/${NORTH}${route}`, busy, true);
    await screen.findByRole('navigation', { name: 'Business sections' });
    expect(pressed()).toEqual([expect.stringMatching(new RegExp(`^${shown}`))]);
    expect(screen.getByRole('heading', { level: 2, name: shown })).toBeTruthy();
  });

  it('groups the sections with their waiting counts, and a choice goes into the route', async () => {
    const app = open(`/b/${NORTH}`, busy, true);
    await screen.findByRole('navigation', { name: 'Business sections' });
    const groups = ['Work & requests', 'Decisions & payments', 'Messages & files'].map((name) => [
      name,
      within(nav().getByRole('group', { name }))
        .getAllByRole('button')
        .map((button) => button.textContent),
    ]);
    expect(groups).toEqual([
      ['Work & requests', ['Your jobs', 'Follow-ups']],
      ['Decisions & payments', ['Estimates 22 need you']],
      ['Messages & files', ['Messages 11 needs you', 'Files']],
    ]);
    expect(nav().getByRole('button', { name: 'Estimates 2 need you' })).toBeTruthy();
    expect(nav().getByRole('button', { name: 'Messages 1 needs you' })).toBeTruthy();

    fireEvent.click(nav().getByRole('button', { name: 'Your jobs' }));
    expect(app.router.state.location.search).toBe('?s=status');
    expect(pressed()).toEqual(['Your jobs']);
  });

  it('opens Messages from the header button, which shows the unread badge', async () => {
    const app = open(`/b/${NORTH}`, busy, true);
    // The badge's count is in the button's name, not only on screen.
    const messages = await screen.findByRole('button', {
      name: 'Messages with North Build, 3 unread',
    });
    expect(messages.textContent).toBe('3');
    fireEvent.click(messages);
    expect(app.router.state.location.search).toBe('?s=message');
    expect(pressed()).toEqual(['Messages 11 needs you']);
  });

  it('offers no Messages button to a business without the Messages section', async () => {
    open(`/b/${NORTH}`, snapshot({ connections: [connection({ blocks: ['document'] })] }), true);
    await screen.findByRole('navigation', { name: 'Business sections' });
    expect(screen.queryByRole('button', { name: /^Messages with/ })).toBeNull();
  });

  it('marks this business’s cached reads stale on refresh, and reads the home snapshot again', async () => {
    const app = open(`/b/${NORTH}`, busy, true);
    await screen.findByRole('navigation', { name: 'Business sections' });
    const keys = {
      mine: [`pages:document:${TOKEN}:${NORTH}`, `learning:${TOKEN}:${NORTH}:grant-north:2`],
      others: [`pages:document:${TOKEN}:${HARBOR}`, `pages:document:other-token:${NORTH}`],
    };
    for (const key of [...keys.mine, ...keys.others]) resources.set(key, [], Date.now());
    const before = app.requestsTo(HOME).length;
    fireEvent.click(screen.getByRole('button', { name: 'Refresh' }));
    await waitFor(() => {
      expect(app.requestsTo(HOME)).toHaveLength(before + 1);
    });
    expect(keys.mine.map((key) => resources.isStale(key))).toEqual([true, true]);
    expect(keys.others.map((key) => resources.isStale(key))).toEqual([false, false]);
  });
});

describe('Business page: the compact chooser', () => {
  const browse = () => screen.getByRole('button', { name: 'Browse business sections' });

  it('summarises the other waiting sections, opens grouped radios, and closes on a choice', async () => {
    const app = open(`/b/${NORTH}?s=status`, busy, false);
    await screen.findByRole('region', { name: 'North Build' });
    expect(browse().getAttribute('aria-expanded')).toBe('false');
    expect(browse().textContent).toBe(
      'View another section3Your jobsAlso waiting: Estimates (2), Messages (1)',
    );
    expect(screen.queryByRole('radiogroup')).toBeNull();

    fireEvent.click(browse());
    const groups = screen.getAllByRole('radiogroup');
    expect(groups.map((group) => within(group).getAllByRole('radio').length)).toEqual([2, 1, 2]);
    expect(screen.getByRole('radiogroup', { name: 'Decisions & payments' })).toBeTruthy();
    const checked = screen
      .getAllByRole('radio')
      .filter((radio) => radio.getAttribute('aria-checked') === 'true');
    expect(checked.map((radio) => radio.textContent)).toEqual(['Your jobs']);

    fireEvent.click(screen.getByRole('radio', { name: 'Estimates 2 need you' }));
    expect(app.router.state.location.search).toBe('?s=decision');
    expect(screen.queryByRole('radiogroup')).toBeNull();
    // The list chosen from is gone; focus moves to the new section's heading, not the page.
    await waitFor(() => {
      expect(document.activeElement).toBe(
        screen.getByRole('heading', { level: 2, name: 'Estimates' }),
      );
    });
    expect(browse().getAttribute('aria-expanded')).toBe('false');
    expect(browse().textContent).toBe('View another section1EstimatesAlso waiting: Messages (1)');
  });

  it('reads "Business section" and counts the sections when nothing else waits', async () => {
    open(`/b/${NORTH}`, snapshot({ connections: [connection({ blocks: ['document'] })] }), false);
    await screen.findByRole('region', { name: 'North Build' });
    expect(browse().textContent).toBe('Business sectionFiles1 section · choose what to view');
  });
});

describe('Business page: the welcome', () => {
  const welcomeHome = snapshot({
    connections: [
      connection({
        blocks: ['decision', 'followup', 'message'],
        scopes: ['status', 'decisions', 'documents', 'requests', 'messages'],
      }),
      connection({ tenantId: HARBOR, businessName: 'Harbor Plumbing' }),
    ],
    items: [
      item({ kind: 'decision', id: 'est', updatedAt: '2026-03-05T09:00:00Z' }),
      item({
        kind: 'followup',
        id: 'ask-1',
        title: 'Pick a time',
        updatedAt: '2026-03-01T09:00:00Z',
      }),
    ],
  });

  it.each(layouts)(
    'shows the welcome in place of the sections, then the shared work (desktop: $desktop)',
    async ({ desktop }) => {
      const app = open(`/b/${NORTH}?welcome=1&s=decision`, welcomeHome, desktop);
      const welcome = await screen.findByRole('region', { name: "You're connected." });
      expect(within(welcome).getByText('Here’s what you can access with North Build')).toBeTruthy();
      expect(within(welcome).getByText('They can share with you:')).toBeTruthy();
      expect(within(welcome).getAllByRole('listitem')).toHaveLength(3);
      expect(within(welcome).getByRole('button', { name: 'View all 5 shared areas' })).toBeTruthy();
      const first = within(welcome).getByRole('link', { name: /^Pick a time/ });
      expect(first.textContent).toBe('Pick a timeFollow-up · View follow-up');
      expect(first.getAttribute('href')).toBe(`/b/${NORTH}/ask/ask-1`);
      expect(within(welcome).getByText("Your other businesses can't see this one.")).toBeTruthy();
      // No way back but the round button, and no chooser while the welcome shows.
      const homeButtons = () =>
        screen
          .queryAllByRole('button', { name: /^(Back to )?Home$/ })
          .filter((button) => button.closest('nav') === null)
          .map((button) => button.textContent);
      expect(homeButtons()).toEqual(['Back to Home']);
      expect(screen.queryByRole('navigation', { name: 'Business sections' })).toBeNull();
      expect(screen.queryByRole('button', { name: 'Browse business sections' })).toBeNull();

      const footer = screen.queryByRole('contentinfo', { name: 'Current step actions' });
      expect(footer !== null).toBe(desktop);
      fireEvent.click(screen.getByRole('button', { name: 'View shared work' }));
      expect(app.router.state.location.search).toBe('?s=decision');
      expect(screen.queryByRole('region', { name: "You're connected." })).toBeNull();
      expect(
        screen.getByRole(desktop ? 'navigation' : 'button', {
          name: desktop ? 'Business sections' : 'Browse business sections',
        }),
      ).toBeTruthy();
      // The frame's back target is there again: "Home" on desktop, "‹" ("Back to Home") compact.
      expect(homeButtons()).toEqual([desktop ? 'Home' : '‹']);
    },
  );

  it('says nothing needs the client yet, and leaves out the lock line for a first business', async () => {
    open(
      `/b/${NORTH}?welcome=1`,
      snapshot({ items: [item({ kind: 'payment', needsAction: false })] }),
      true,
    );
    const welcome = await screen.findByRole('region', { name: "You're connected." });
    expect(within(welcome).getByRole('heading', { name: 'Nothing needs you yet' })).toBeTruthy();
    expect(
      within(welcome).getByText('When North Build shares something, it appears here.'),
    ).toBeTruthy();
    expect(within(welcome).queryByText("Your other businesses can't see this one.")).toBeNull();
  });

  it('"Back to Home" replaces the route with Home', async () => {
    const app = open(`/b/${NORTH}?welcome=1`, welcomeHome, false);
    // The header's button is drawn while the home snapshot loads too; the page is drawn afresh
    // once it arrives, so click the button of the loaded page.
    await screen.findByRole('region', { name: "You're connected." });
    fireEvent.click(screen.getByRole('button', { name: 'Back to Home' }));
    await waitFor(() => {
      expect(app.router.state.location.pathname).toBe('/home');
    });
    expect(app.router.state.historyAction).toBe('REPLACE');
    expect(elsewhere()).toBeNull();
  });
});

describe('Home shows the business page', () => {
  it('in place of Home in the desktop layout, with the section from the route', async () => {
    renderApp(
      `/home?business=${NORTH}&s=document`,
      { [HOME]: answersHome(busy), ...emptyPages },
      { desktop: true },
    );
    const nav = await screen.findByRole('navigation', { name: 'Business sections' });
    expect(within(nav).getByRole('button', { name: 'Files', pressed: true })).toBeTruthy();
    expect(screen.getByRole('heading', { level: 1, name: 'North Build' })).toBeTruthy();
  });

  it('beside Home’s list in the wide compact layout, without a frame of its own', async () => {
    const app = renderApp(`/home`, { [HOME]: answersHome(busy), ...emptyPages });
    fireEvent.click(await screen.findByRole('button', { name: /^North Build/ }));
    const pane = screen.getByRole('region', { name: 'Business' });
    const browse = await within(pane).findByRole('button', { name: 'Browse business sections' });
    expect(within(pane).getByRole('heading', { level: 2, name: 'North Build' })).toBeTruthy();
    // One set of tabs: the pane draws no frame.
    expect(screen.getAllByRole('navigation', { name: 'Tabs' })).toHaveLength(1);
    fireEvent.click(browse);
    fireEvent.click(within(pane).getByRole('radio', { name: /^Files/ }));
    expect(app.router.state.location.search).toBe(`?business=${NORTH}&s=document`);
  });
});
