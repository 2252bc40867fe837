import { render, screen, within } from '@testing-library/react';
import { afterEach, describe, expect, it } from 'vitest';
import { StartScreen } from './start-screen';

afterEach(() => {
  delete window.__KILU_CLIENT_DESKTOP__;
  delete window.__KILU_CLIENT_DESKTOP_VERSION__;
});

describe('StartScreen', () => {
  it('names the product in a labelled main landmark', () => {
    render(<StartScreen />);
    const main = screen.getByRole('main', { name: 'Kilu Rezurod' });
    expect(within(main).getByRole('heading', { level: 1, name: 'Kilu Rezurod' })).toBeTruthy();
    expect(within(main).getByText('Your businesses, in one place.')).toBeTruthy();
  });

  it.each([
    ['a browser', {}, 'Running in a web browser.'],
    [
      'the desktop app with its version',
      { desktop: true, version: '2.0.1' },
      'Running in the desktop app, version 2.0.1.',
    ],
    ['the desktop app without a version', { desktop: true }, 'Running in the desktop app.'],
    [
      'the desktop app with a non-string version',
      { desktop: true, version: 2 },
      'Running in the desktop app.',
    ],
    [
      'a page faking the flag as a string',
      { desktop: 'true', version: '2.0.1' },
      'Running in a web browser.',
    ],
  ])('tells it runs in %s', (_name, globals: { desktop?: unknown; version?: unknown }, text) => {
    if ('desktop' in globals) window.__KILU_CLIENT_DESKTOP__ = globals.desktop;
    if ('version' in globals) window.__KILU_CLIENT_DESKTOP_VERSION__ = globals.version;
    render(<StartScreen />);
    expect(screen.getByRole('status').textContent).toBe(text);
  });
});
