import { fireEvent, render, screen } from '@testing-library/react';
import { createMemoryRouter, RouterProvider } from 'react-router';
import { afterEach, describe, expect, it } from 'vitest';
import { PublicLinks } from './public-links';

function renderLinks() {
  const router = createMemoryRouter(
    [
      { path: '/', element: <PublicLinks /> },
      { path: '/legal/:kind', element: <p>legal page</p> },
    ],
    { initialEntries: ['/'] },
  );
  render(<RouterProvider router={router} />);
  return router;
}

afterEach(() => {
  for (const name of ['__KILU_CLIENT_DESKTOP__', '__KILU_SHELL__'])
    Reflect.deleteProperty(window, name);
});

describe('public links', () => {
  it('navigate to the legal pages in a browser host', async () => {
    const router = renderLinks();
    expect(screen.getByRole('group', { name: 'Privacy, terms and support' })).toBeTruthy();
    const terms = screen.getByRole('button', { name: 'Terms of service' });
    expect(terms.getAttribute('title')).toBe('Opens in Kilu Rezurod.');
    fireEvent.click(terms);
    await screen.findByText('legal page');
    expect(router.state.location.pathname).toBe('/legal/terms');
  });

  it('open the browser from the desktop app and say so when the user declines', async () => {
    const opened: unknown[] = [];
    Object.assign(window, {
      __KILU_CLIENT_DESKTOP__: true,
      __KILU_SHELL__: {
        invoke: (command: string, args: { url: string }) => {
          opened.push([command, args.url]);
          return Promise.resolve(false);
        },
      },
    });
    renderLinks();
    const privacy = screen.getByRole('button', { name: 'Privacy policy' });
    expect(privacy.getAttribute('title')).toBe('Opens the Kilu website in your browser.');
    fireEvent.click(privacy);
    expect((await screen.findByRole('alert')).textContent).toBe(
      'Could not open this page. Visit https://www.kilu.test/privacy in your browser.',
    );
    expect(opened).toEqual([['client_open_url', 'https://www.kilu.test/privacy']]);
  });
});
