import { act, fireEvent, screen, waitFor } from '@testing-library/react';
import { describe, expect, it } from 'vitest';
import { json, type FakeHandler } from '../../test/fake-service';
import { HARBOR, answersHome, connection, snapshot } from '../../test/home-fixture';
import { elsewhere, renderApp } from '../../test/render-app';
import { ClaimScreen, INCOMPLETE_LINK } from './claim-screen';

const HOME = 'GET /client/home';
const COMMANDS = 'POST /client/commands';

function renderClaim(route: string, answers: Record<string, FakeHandler>) {
  return renderApp(
    route,
    { [HOME]: answersHome(snapshot()), ...answers },
    { routes: [{ path: 'claim', element: <ClaimScreen /> }] },
  );
}

describe('Claiming a request', () => {
  it.each([
    { name: 'without a code', route: `/claim?t=${HARBOR}` },
    { name: 'without a tenant', route: '/claim?code=R-1' },
    { name: 'with a malformed tenant', route: '/claim?t=harbor&code=R-1' },
    { name: 'with a tenant one character short', route: `/claim?t=${HARBOR.slice(1)}&code=R-1` },
  ])('a link $name is incomplete', async ({ route }) => {
    const app = renderClaim(route, {});
    await screen.findByRole('heading', { name: 'This link is incomplete' });
    expect(INCOMPLETE_LINK).toBe('Open your receipt again and tap "Track this in Kilu".');
    screen.getByText(INCOMPLETE_LINK);
    expect(screen.queryByRole('button', { name: 'Connect and track' })).toBeNull();
    expect(app.requestsTo(COMMANDS)).toHaveLength(0);
  });

  it('connects, refreshes Home and opens the welcome of the business page', async () => {
    let home = snapshot({ connections: [] });
    const app = renderClaim(`/claim?t=${HARBOR}&code=R-1`, {
      [HOME]: () => json(200, home),
      [COMMANDS]: () => {
        home = snapshot({
          connections: [connection({ tenantId: HARBOR, businessName: 'Harbor Plumbing' })],
        });
        return json(200, { ok: true, message: 'You can follow your request here.' });
      },
    });
    await screen.findByText(/^You're signed in as dana@example\.com\. Connect to view/);
    screen.getByRole('heading', { name: 'Connect to this business?' });
    fireEvent.click(screen.getByRole('button', { name: 'Connect and track' }));
    await screen.findByRole('heading', { name: 'Connected to Harbor Plumbing' });
    screen.getByText('You can follow your request here.');
    expect((app.requestsTo(COMMANDS)[0]?.json as { command: unknown }).command).toEqual({
      type: 'client.receipt.claim',
      tenantId: HARBOR,
      receiptCode: 'R-1',
    });
    expect(app.requestsTo(COMMANDS)[0]?.headers.get('Idempotency-Key')).toMatch(/^claim/);
    fireEvent.click(screen.getByRole('button', { name: 'Open Harbor Plumbing' }));
    await waitFor(() => {
      expect(elsewhere()).toBe(`/b/${HARBOR}?welcome=1`);
    });
  });

  it.each([
    {
      code: 'POLICY_DENIED',
      title: 'This business connects by invitation',
      buttons: ['Go to Home'],
    },
    {
      code: 'NOT_FOUND',
      title: "We couldn't find that request for you",
      buttons: ['Sign in as someone else', 'Go to Home'],
    },
    { code: 'UNAVAILABLE', title: "Can't reach Kilu", buttons: ['Try again', 'Go to Home'] },
    { code: 'RATE_LIMITED', title: "That didn't go through", buttons: ['Go to Home'] },
  ])('a refusal $code', async ({ code, title, buttons }) => {
    renderClaim(`/claim?t=${HARBOR}&code=R-1`, {
      [COMMANDS]: () => json(200, { ok: false, code, message: 'Refused here.' }),
    });
    fireEvent.click(await screen.findByRole('button', { name: 'Connect and track' }));
    const heading = await screen.findByRole('heading', { name: title });
    const card = heading.closest('section');
    expect(card?.textContent).toContain('Refused here.');
    expect(
      screen.queryByText(
        "You're signed in as dana@example.com. If you used another email on the form, sign in with that one.",
      ) !== null,
    ).toBe(code === 'NOT_FOUND');
    const names = [...(card?.querySelectorAll('button') ?? [])].map((button) => button.textContent);
    expect(names).toEqual(buttons);
  });

  it('shows what the service says only where it reads as a product message', async () => {
    let home = snapshot({ connections: [] });
    const app = renderClaim(`/claim?t=${HARBOR}&code=R-1`, {
      [HOME]: () => json(200, home),
      [COMMANDS]: () =>
        json(200, {
          ok: false,
          code: 'POLICY_DENIED',
          message: 'policy check failed at /srv/app/claims.ts:12',
        }),
    });
    fireEvent.click(await screen.findByRole('button', { name: 'Connect and track' }));
    const heading = await screen.findByRole('heading', {
      name: 'This business connects by invitation',
    });
    expect(heading.closest('section')?.textContent).toContain(
      "Kilu couldn't confirm that. Check its latest status before trying again.",
    );
    expect(document.body.textContent).not.toContain('claims.ts');

    await act(() => app.router.navigate(`/claim?t=${HARBOR}&code=R-2`));
    app.answer(COMMANDS, () => {
      home = snapshot({
        connections: [connection({ tenantId: HARBOR, businessName: 'Harbor Plumbing' })],
      });
      return json(200, { ok: true, message: 'claimed receipt_id=R-2 <ok>' });
    });
    fireEvent.click(await screen.findByRole('button', { name: 'Connect and track' }));
    const connected = await screen.findByRole('heading', { name: 'Connected to Harbor Plumbing' });
    expect(connected.closest('section')?.textContent).toBe(
      'Connected to Harbor PlumbingOpen Harbor Plumbing',
    );
  });

  it('sends a client who used another email to sign in and come back', async () => {
    const route = `/claim?t=${HARBOR}&code=R-1`;
    renderClaim(route, {
      [COMMANDS]: () => json(200, { ok: false, code: 'NOT_FOUND', message: 'No request.' }),
    });
    fireEvent.click(await screen.findByRole('button', { name: 'Connect and track' }));
    fireEvent.click(await screen.findByRole('button', { name: 'Sign in as someone else' }));
    await waitFor(() => {
      expect(elsewhere()).toBe(`/?switch=1&next=${encodeURIComponent(route)}`);
    });
  });

  it('starts over for another receipt code', async () => {
    const app = renderClaim(`/claim?t=${HARBOR}&code=R-1`, {
      [COMMANDS]: () => json(200, { ok: false, code: 'NOT_FOUND', message: 'No request.' }),
    });
    fireEvent.click(await screen.findByRole('button', { name: 'Connect and track' }));
    await screen.findByRole('heading', { name: "We couldn't find that request for you" });
    await act(() => app.router.navigate(`/claim?t=${HARBOR}&code=R-2`));
    await screen.findByRole('button', { name: 'Connect and track' });
  });
});
