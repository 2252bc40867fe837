import { act, cleanup, fireEvent, render, screen, waitFor, within } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { installFakeShell, removeFakeShell, type NativeHandler } from '../../test/fake-shell';
import type { UpdateCheckStatus } from './status';

let updates: typeof import('./index');

beforeEach(async () => {
  vi.resetModules();
  updates = await import('./index');
});

afterEach(() => {
  cleanup();
  removeFakeShell();
  delete window.__KILU_CLIENT_DESKTOP_UPDATES__;
});

function desktopApp(handlers: Record<string, NativeHandler> = {}) {
  const shell = installFakeShell(handlers);
  window.__KILU_CLIENT_DESKTOP_UPDATES__ = true;
  return shell;
}

const controls = () => screen.getByRole('region', { name: 'App updates' });
const statusLine = () => within(controls()).getByRole('status').textContent;
const checkButton = () => within(controls()).getAllByRole('button')[0] as HTMLButtonElement;

describe('the update controls', () => {
  it('are hidden in a browser and in a desktop app that does not allow updates', () => {
    render(<updates.RezurodUpdateControls />);
    expect(screen.queryByRole('region')).toBeNull();
    cleanup();
    installFakeShell({});
    render(<updates.RezurodUpdateControls />);
    expect(screen.queryByRole('region')).toBeNull();
  });

  it.each<[UpdateCheckStatus, string]>([
    [{ phase: 'unavailable' }, 'Updates install only when you choose to update and reopen.'],
    [{ phase: 'idle' }, 'Updates install only when you choose to update and reopen.'],
    [{ phase: 'checking' }, 'Updates install only when you choose to update and reopen.'],
    [{ phase: 'up-to-date' }, 'No new update is available.'],
    [
      { phase: 'available', version: '2.0.0' },
      'Version 2.0.0 is ready. Use the update notice to install it.',
    ],
    [{ phase: 'error' }, 'Could not check for updates. Check your connection and try again.'],
    [{ phase: 'reopen-required' }, 'The update is installed. Reopen Kilu Rezurod to finish.'],
    [{ phase: 'busy' }, 'Finish the current update first.'],
  ])('say where checks stand: %j', (status, text) => {
    expect(updates.updateStatusText(status)).toBe(text);
  });

  it('run an explicit check, saying "Checking…" and waiting while it runs or an update is busy', async () => {
    desktopApp();
    let finish: (status: UpdateCheckStatus) => void = () => undefined;
    const checker = vi.fn(
      () =>
        new Promise<UpdateCheckStatus>((resolve) => {
          finish = resolve;
        }),
    );
    const registration = updates.registerUpdateChecker(checker);
    render(<updates.RezurodUpdateControls />);
    expect(checkButton().textContent).toBe('Check for updates');
    fireEvent.click(checkButton());
    expect(checker).toHaveBeenCalledWith('explicit');
    act(() => {
      registration.publish({ phase: 'checking' });
    });
    expect(checkButton().textContent).toBe('Checking…');
    expect(checkButton().disabled).toBe(true);
    await act(async () => {
      registration.publish({ phase: 'up-to-date' });
      finish({ phase: 'up-to-date' });
      await Promise.resolve();
    });
    expect(statusLine()).toBe('No new update is available.');
    expect(checkButton().disabled).toBe(false);
    act(() => {
      registration.publish({ phase: 'busy' });
    });
    expect(checkButton().disabled).toBe(true);
    expect(statusLine()).toBe('Finish the current update first.');
  });

  it('open the download page in the browser, and say where to go when it could not be opened', async () => {
    let answer: unknown = true;
    const shell = desktopApp({ client_open_url: () => answer });
    render(<updates.RezurodUpdateControls />);
    const link = within(controls()).getByRole('link', { name: 'Rezurod downloads ↗' });
    expect(link.getAttribute('href')).toBe('https://www.kilu.test/apps/rezurod#get-rezurod');
    const click = new MouseEvent('click', { bubbles: true, cancelable: true });
    fireEvent(link, click);
    expect(click.defaultPrevented).toBe(true);
    await waitFor(() => {
      expect(shell.commands()).toEqual(['client_open_url']);
    });
    expect(statusLine()).toBe('Updates install only when you choose to update and reopen.');

    answer = false;
    fireEvent.click(link);
    await waitFor(() => {
      expect(statusLine()).toBe(
        'Open www.kilu.test/apps/rezurod#get-rezurod in your browser to get the installer.',
      );
    });
  });
});
