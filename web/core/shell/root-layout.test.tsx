import { act, fireEvent, render, screen, waitFor } from '@testing-library/react';
import { useEffect } from 'react';
import { createMemoryRouter, RouterProvider } from 'react-router';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { installFakeShell, removeFakeShell } from '../../test/fake-shell';
import { log } from '../logging';
import { NotFoundScreen } from './not-found-screen';
import { RootLayout } from './root-layout';
import { innermostComponent } from './route-error-screen';
import { SPLASH_LIMIT_MS } from './splash';

const settled = () => Promise.resolve();

function renderApp(
  path: string,
  routes: { path: string; element: React.ReactNode; handle?: { screen: string } }[] = [],
  ready: () => Promise<void> = settled,
) {
  const router = createMemoryRouter(
    [
      {
        path: '/',
        element: <RootLayout ready={ready} />,
        children: [...routes, { path: '*', element: <NotFoundScreen /> }],
      },
    ],
    { initialEntries: [path] },
  );
  render(<RouterProvider router={router} />);
  return router;
}

afterEach(() => {
  vi.useRealTimers();
  document.head.innerHTML = '';
  document.documentElement.removeAttribute('lang');
  document.documentElement.removeAttribute('data-kilu-client-desktop');
});

describe('root layout', () => {
  it('shows the not-found screen for a path no route matches, and writes the document markers once', async () => {
    renderApp('/no/such/place');
    expect(
      await screen.findByRole('heading', { name: "This link doesn't go anywhere" }),
    ).toBeTruthy();
    // The title is written by an effect after the heading first paints.
    await waitFor(() => {
      expect(document.title).toBe('Page not found · Kilu');
    });
    expect(document.querySelectorAll('#kilu-client-base')).toHaveLength(1);
    expect(document.documentElement.getAttribute('lang')).toBe('en');
    expect(document.getElementById('kilu-client-desktop')).toBeNull();
    expect(screen.getByRole('button', { name: 'Go to sign in' })).toBeTruthy();
  });

  it('keeps the splash up until the fonts settle, and never longer than six seconds', async () => {
    vi.useFakeTimers();
    renderApp('/elsewhere', [], () => new Promise(() => undefined));
    expect(screen.getByRole('progressbar', { name: 'Opening Kilu' }).textContent).toBe(
      'Opening Kilu…',
    );
    await act(async () => {
      await vi.advanceTimersByTimeAsync(SPLASH_LIMIT_MS - 1);
    });
    expect(screen.queryByRole('progressbar')).not.toBeNull();
    await act(async () => {
      await vi.advanceTimersByTimeAsync(1);
    });
    expect(screen.queryByRole('progressbar')).toBeNull();
  });

  it('starts the providers while the splash waits for the fonts, and keeps the screens behind it', () => {
    const started: string[] = [];
    function Provider({ children }: { children: React.ReactNode }) {
      useEffect(() => {
        started.push('providers');
      }, []);
      return <>{children}</>;
    }
    const router = createMemoryRouter(
      [
        {
          path: '/',
          element: (
            <RootLayout
              ready={() => new Promise(() => undefined)}
              providers={(children) => <Provider>{children}</Provider>}
            />
          ),
          children: [{ path: 'here', element: <p>The screen</p> }],
        },
      ],
      { initialEntries: ['/here'] },
    );
    render(<RouterProvider router={router} />);
    expect(started).toEqual(['providers']);
    expect(screen.getByRole('progressbar', { name: 'Opening Kilu' })).toBeTruthy();
    expect(screen.queryByText('The screen')).toBeNull();
  });

  it('replaces the whole view with the route error screen and "Try again" draws the route afresh', async () => {
    let broken = true;
    function Flaky() {
      if (broken) throw new Error('drawing failed');
      return <p>Drawn</p>;
    }
    const quiet = vi.spyOn(console, 'error').mockImplementation(() => undefined);
    renderApp('/flaky', [{ path: 'flaky', element: <Flaky /> }]);
    const alert = await screen.findByRole('alert');
    expect(alert.textContent).toContain('This page couldn’t open');
    expect(alert.textContent).toContain(
      'Try again to reopen this page. Your saved information is kept.',
    );
    broken = false;
    fireEvent.click(screen.getByRole('button', { name: 'Try again' }));
    expect(await screen.findByText('Drawn')).toBeTruthy();
    quiet.mockRestore();
  });

  it("logs a render failure with the boundary, the failing component and the screen, and nothing of the error's text", async () => {
    const secret = 'ada.lovelace@example.com asked about invoice 4411';
    function InvoiceSummary(): React.ReactNode {
      throw new TypeError(secret);
    }
    const quiet = vi.spyOn(console, 'error').mockImplementation(() => undefined);
    renderApp('/b/x/invoice/4411', [
      {
        path: 'b/:tenantId/invoice/:invoiceId',
        element: <InvoiceSummary />,
        handle: { screen: 'b/[tenantId]/invoice/[invoiceId]' },
      },
    ]);
    await screen.findByRole('alert');
    quiet.mockRestore();
    const failed = log
      .recent(50)
      .filter(
        (record) =>
          record.event === 'ui.render.failed' &&
          record.attrs.screen === 'b/[tenantId]/invoice/[invoiceId]',
      );
    expect(failed).toHaveLength(1);
    expect(failed[0]?.level).toBe('error');
    expect(failed[0]?.attrs).toEqual({
      boundary: 'root',
      component: 'InvoiceSummary',
      screen: 'b/[tenantId]/invoice/[invoiceId]',
    });
    // The kind of failure goes out; its message and the address's values do not.
    expect(failed[0]?.error?.name).toBe('TypeError');
    expect(JSON.stringify(failed)).not.toContain('ada.lovelace');
    expect(JSON.stringify(failed)).not.toContain('4411');
  });

  it.each([
    ['\n    at InvoiceSummary (http://localhost/static/js/a.js:1:2)\n    at div', 'InvoiceSummary'],
    ['InvoiceSummary@http://localhost/static/js/a.js:1:2\nRootLayout@', 'InvoiceSummary'],
    ['\n    at <anonymous>', undefined],
    ['', undefined],
  ])('names the innermost component of the stack %j', (stack, name) => {
    expect(innermostComponent(stack)).toBe(name);
  });

  it('logs each screen viewed by its route pattern, never by the values in the address', async () => {
    const tenant = '1b9d6bcd-bbfd-4b2d-9b5d-ab8dfbbd4bed';
    renderApp(`/b/${tenant}`, [
      { path: 'b/:tenantId', element: <p>Business</p>, handle: { screen: 'b/[tenantId]' } },
    ]);
    await screen.findByText('Business');
    const viewed = log.recent(50).filter((record) => record.event === 'ui.screen.viewed');
    expect(viewed.at(-1)?.attrs).toEqual({ screen: 'b/[tenantId]' });
    expect(JSON.stringify(log.recent(50))).not.toContain(tenant);
  });
});

describe('the update banner in the root layout', () => {
  afterEach(() => {
    removeFakeShell();
    delete window.__KILU_CLIENT_DESKTOP_UPDATES__;
  });

  it("is fetched and drawn inside a desktop app that allows updates, over the shell's updater", async () => {
    const shell = installFakeShell({
      client_pending_link: () => null,
      'updater.check': () => ({ rid: 5, version: '2.0.0' }),
      'resource.close': () => null,
    });
    window.__KILU_CLIENT_DESKTOP_UPDATES__ = true;
    renderApp('/somewhere');
    const banner = await screen.findByRole('status', { name: 'Kilu Rezurod update' });
    await waitFor(() => {
      expect(banner.textContent).toContain('Version 2.0.0 is ready.');
    });
    expect(shell.calls).toContainEqual({ command: 'updater.check', args: { timeout: 15_000 } });
  });

  it('is not drawn, and the updater not asked, in a desktop app that does not allow updates', async () => {
    const shell = installFakeShell({ client_pending_link: () => null });
    renderApp('/somewhere');
    await screen.findByRole('heading', { name: "This link doesn't go anywhere" });
    await act(() => new Promise((resume) => setTimeout(resume, 50)));
    expect(screen.queryByRole('status', { name: 'Kilu Rezurod update' })).toBeNull();
    expect(shell.commands().filter((command) => command.startsWith('updater.'))).toEqual([]);
  });
});
