import { act, cleanup, fireEvent, render, screen, waitFor, within } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { installFakeShell, removeFakeShell, type NativeHandler } from '../../test/fake-shell';
import {
  FakeProcess,
  FakeUpdater,
  fakeChunks,
  gate,
  type FakeUpdate,
} from '../../test/fake-updater';
import type { UpdatePlatform } from './wording';

// The restart guard, the check status and the running check are page-wide, so
// every test starts from fresh copies of the modules. The shell's updater and
// process chunks are fakes handed in through the banner's chunk loaders; the
// restart guard and the edit observer are the real ones.
let updates: typeof import('./index');

beforeEach(async () => {
  vi.resetModules();
  updates = await import('./index');
});

afterEach(() => {
  cleanup();
  removeFakeShell();
  delete window.__KILU_CLIENT_DESKTOP_UPDATES__;
  document.head.innerHTML = '';
  vi.restoreAllMocks();
});

const OPEN_EDITS = 'Finish or clear your open edits before updating. Nothing has been discarded.';

/** The desktop app with updates allowed, over a fake bridge that answers `handlers`. */
function desktopApp(handlers: Record<string, NativeHandler> = {}) {
  const shell = installFakeShell(handlers);
  window.__KILU_CLIENT_DESKTOP_UPDATES__ = true;
  return shell;
}

interface Setup {
  readonly offer?: string | null;
  readonly platform?: UpdatePlatform;
  readonly withControls?: boolean;
}

/** The banner beside a desktop frame holding one text field, as a screen draws it. */
function renderBanner({ offer = '2.0.0', platform = 'other', withControls = false }: Setup = {}) {
  const updater = new FakeUpdater();
  updater.offer = offer === null ? null : { version: offer };
  const process = new FakeProcess();
  const view = render(
    <>
      <div className="klc-desktop">
        <label>
          Message
          <input />
        </label>
        {withControls && <updates.RezurodUpdateControls />}
      </div>
      <updates.RezurodUpdateBanner {...fakeChunks(updater, process)} platform={platform} />
    </>,
  );
  return { updater, process, view };
}

const banner = () => screen.getByRole('status', { name: 'Kilu Rezurod update' });
const bannerGone = () => screen.queryByRole('status', { name: 'Kilu Rezurod update' }) === null;
function frame(): HTMLElement {
  const element = document.querySelector<HTMLElement>('.klc-desktop');
  if (element === null) throw new Error('The fixture has no desktop frame.');
  return element;
}
const field = () => screen.getByLabelText<HTMLInputElement>('Message');
const button = (name: string) => screen.getByRole('button', { name });

async function readyBanner(setup: Setup = {}) {
  const parts = renderBanner(setup);
  await screen.findByText(`Version ${setup.offer ?? '2.0.0'} is ready.`);
  return parts;
}

/** Clicks the banner's action and confirms in the dialog. */
function confirmUpdate(action = 'Update & reopen') {
  fireEvent.click(within(banner()).getByRole('button', { name: action }));
  fireEvent.click(
    within(screen.getByRole('dialog')).getByRole('button', { name: 'Update & reopen' }),
  );
}

function typeIntoField(value: string) {
  const input = field();
  fireEvent.focusIn(input);
  fireEvent.input(input, { target: { value } });
}

describe('the banner outside the flow', () => {
  it('draws nothing and checks nothing in a browser', async () => {
    const { updater } = renderBanner();
    await act(() => Promise.resolve());
    expect(bannerGone()).toBe(true);
    expect(updater.checks).toBe(0);
    expect(updates.getUpdateCheckStatus()).toEqual({ phase: 'unavailable' });
  });

  it('draws nothing and checks nothing in a desktop app that does not allow updates', async () => {
    installFakeShell({});
    const { updater } = renderBanner();
    await act(() => Promise.resolve());
    expect(bannerGone()).toBe(true);
    expect(updater.checks).toBe(0);
  });
});

describe('checks', () => {
  it('checks once on mount with the time limit, then every five minutes and on focus and online', async () => {
    // The timer is watched, not replaced: the test runs its callback itself rather than wait.
    const intervals = vi.spyOn(window, 'setInterval');
    desktopApp();
    const { updater } = renderBanner({ offer: null });
    await waitFor(() => {
      expect(updates.getUpdateCheckStatus()).toEqual({ phase: 'up-to-date' });
    });
    expect(updater.timeouts).toEqual([updates.UPDATE_CHECK_TIMEOUT_MS]);
    const every = intervals.mock.calls.filter(
      ([, delay]) => delay === updates.UPDATE_CHECK_INTERVAL_MS,
    );
    expect(every).toHaveLength(1);
    expect(updates.UPDATE_CHECK_INTERVAL_MS).toBe(300_000);
    const tick = every[0]?.[0] as () => void;

    const settled = async (checks: number) => {
      await waitFor(() => {
        expect(updater.checks).toBe(checks);
      });
      await waitFor(() => {
        expect(updates.getUpdateCheckStatus().phase).toBe('up-to-date');
      });
    };
    act(tick);
    await settled(2);
    fireEvent.focus(window);
    await settled(3);
    fireEvent(window, new Event('online'));
    await settled(4);
    expect(bannerGone()).toBe(true);
    intervals.mockRestore();
  });

  it('shows a found version with its kicker, title, detail and two buttons', async () => {
    desktopApp();
    await readyBanner();
    const aside = banner();
    expect(aside.tagName).toBe('ASIDE');
    expect(aside.getAttribute('aria-live')).toBe('polite');
    expect(aside.className).toBe('klc-update-banner');
    expect(aside.textContent).toContain('REZUROD UPDATE');
    expect(aside.textContent).toContain(
      'Finish open edits first. Kilu Rezurod checks saved work before restarting.',
    );
    expect(within(aside).getByRole('button', { name: 'Update & reopen' })).toBeTruthy();
    expect(within(aside).getByRole('button', { name: 'Dismiss update' }).textContent).toBe('×');
    expect(updates.getUpdateCheckStatus()).toEqual({ phase: 'available', version: '2.0.0' });
    expect(document.getElementById('kilu-client-updates')).not.toBeNull();
  });

  it('keeps a dismissed version quiet on automatic checks, and shows it again on an explicit one', async () => {
    desktopApp();
    const { updater } = await readyBanner();
    const first = updater.last();
    fireEvent.click(button('Dismiss update'));
    expect(bannerGone()).toBe(true);
    expect(first.closes).toBe(1);

    fireEvent.focus(window);
    await waitFor(() => {
      expect(updater.checks).toBe(2);
    });
    await waitFor(() => {
      expect(updates.getUpdateCheckStatus()).toEqual({ phase: 'available', version: '2.0.0' });
    });
    expect(bannerGone()).toBe(true);
    expect(updater.last().closes).toBe(1);

    let answer: unknown;
    await act(async () => {
      answer = await updates.requestUpdateCheck();
    });
    expect(answer).toEqual({ phase: 'available', version: '2.0.0' });
    expect(banner().textContent).toContain('Version 2.0.0 is ready.');
    expect(updater.last().closes).toBe(0);

    // The explicit check cleared the dismissal: automatic checks keep the banner up.
    fireEvent.focus(window);
    await waitFor(() => {
      expect(updater.checks).toBe(4);
    });
    await waitFor(() => {
      expect(updates.getUpdateCheckStatus().phase).toBe('available');
    });
    expect(bannerGone()).toBe(false);
  });

  it('shows a newer version than the dismissed one at once', async () => {
    desktopApp();
    const { updater } = await readyBanner();
    fireEvent.click(button('Dismiss update'));
    updater.offer = { version: '2.1.0' };
    fireEvent.focus(window);
    await screen.findByText('Version 2.1.0 is ready.');
  });

  it('hides the banner and closes the handle when a check finds no newer version', async () => {
    desktopApp();
    const { updater } = await readyBanner();
    const held = updater.last();
    updater.offer = null;
    await act(async () => {
      await updates.requestUpdateCheck();
    });
    expect(bannerGone()).toBe(true);
    expect(held.closes).toBe(1);
    expect(updates.getUpdateCheckStatus()).toEqual({ phase: 'up-to-date' });
  });

  it('shares one explicit check between two requests, and disables the action meanwhile', async () => {
    desktopApp();
    const { updater } = await readyBanner();
    const hold = gate();
    updater.checkGate = hold;
    let first: Promise<unknown> = Promise.resolve();
    let second: Promise<unknown> = Promise.resolve();
    act(() => {
      first = updates.requestUpdateCheck();
      second = updates.requestUpdateCheck();
    });
    expect(second).toBe(first);
    await waitFor(() => {
      expect(updates.getUpdateCheckStatus()).toEqual({ phase: 'checking' });
    });
    expect((button('Update & reopen') as HTMLButtonElement).disabled).toBe(true);
    hold.open();
    await act(async () => {
      expect(await first).toEqual({ phase: 'available', version: '2.0.0' });
    });
    expect(updater.checks).toBe(2);
    expect((button('Update & reopen') as HTMLButtonElement).disabled).toBe(false);
  });

  it('answers error when the check fails, and keeps the banner as it was', async () => {
    desktopApp();
    const { updater } = await readyBanner();
    updater.offer = { failure: 'network unreachable' };
    let answer: unknown;
    await act(async () => {
      answer = await updates.requestUpdateCheck();
    });
    expect(answer).toEqual({ phase: 'error' });
    expect(updates.getUpdateCheckStatus()).toEqual({ phase: 'error' });
    expect(banner().textContent).toContain('Version 2.0.0 is ready.');
  });

  it('becomes unavailable when the banner unmounts, and closes the held handle', async () => {
    desktopApp();
    const { updater, view } = await readyBanner();
    view.unmount();
    expect(updates.getUpdateCheckStatus()).toEqual({ phase: 'unavailable' });
    expect(updater.last().closes).toBe(1);
    expect(await updates.requestUpdateCheck()).toEqual({ phase: 'unavailable' });
    expect(updater.checks).toBe(1);
  });

  it('closes a handle found after the banner unmounted', async () => {
    desktopApp();
    const updater = new FakeUpdater();
    updater.offer = { version: '2.0.0' };
    const hold = gate();
    updater.checkGate = hold;
    const view = render(
      <updates.RezurodUpdateBanner {...fakeChunks(updater, new FakeProcess())} />,
    );
    await waitFor(() => {
      expect(updater.checks).toBe(1);
    });
    view.unmount();
    hold.open();
    await waitFor(() => {
      expect(updater.handles[0]?.closes).toBe(1);
    });
    expect(updates.getUpdateCheckStatus()).toEqual({ phase: 'unavailable' });
  });
});

describe('the confirmation dialog', () => {
  it('is a modal dialog that takes focus, keeps Tab inside, closes on Escape and restores what was there', async () => {
    desktopApp();
    await readyBanner();
    // Another part of the page had already made one frame inert; it must stay so.
    const other = document.createElement('div');
    other.className = 'klc-desktop';
    other.setAttribute('inert', '');
    document.body.appendChild(other);
    const action = button('Update & reopen');
    action.focus();
    fireEvent.click(action);

    const dialog = screen.getByRole('dialog', { name: 'Update Kilu Rezurod to version 2.0.0?' });
    expect(dialog.getAttribute('aria-modal')).toBe('true');
    expect(dialog.textContent).toContain(
      'Save open forms first. Kilu Rezurod installs the signed update and reopens when sends, uploads and saves have finished.',
    );
    const [cancel, confirm] = within(dialog).getAllByRole('button');
    expect([cancel?.textContent, confirm?.textContent]).toEqual(['Cancel', 'Update & reopen']);
    expect(document.activeElement).toBe(cancel);
    expect(frame().hasAttribute('inert')).toBe(true);

    fireEvent.keyDown(document.activeElement ?? document.body, { key: 'Tab', shiftKey: true });
    expect(document.activeElement).toBe(confirm);
    fireEvent.keyDown(document.activeElement ?? document.body, { key: 'Tab' });
    expect(document.activeElement).toBe(cancel);
    // Focus that fell behind the dialog is brought back in.
    field().focus();
    fireEvent.keyDown(document.activeElement ?? document.body, { key: 'Tab' });
    expect(document.activeElement).toBe(cancel);

    fireEvent.keyDown(document.activeElement ?? document.body, { key: 'Escape' });
    expect(screen.queryByRole('dialog')).toBeNull();
    expect(frame().hasAttribute('inert')).toBe(false);
    expect(other.hasAttribute('inert')).toBe(true);
    expect(document.activeElement).toBe(button('Update & reopen'));
    other.remove();
  });

  it('answers busy while it is open, and available again once cancelled', async () => {
    desktopApp();
    const { updater } = await readyBanner();
    fireEvent.click(button('Update & reopen'));
    expect(updates.getUpdateCheckStatus()).toEqual({ phase: 'busy' });
    expect(await updates.requestUpdateCheck()).toEqual({ phase: 'busy' });
    expect(updater.checks).toBe(1);
    fireEvent.click(button('Cancel'));
    expect(updates.getUpdateCheckStatus()).toEqual({ phase: 'available', version: '2.0.0' });
  });
});

describe('update and reopen', () => {
  it('shows the download progress behind a shield with the frame inert, then installs and relaunches', async () => {
    desktopApp();
    const { updater, process } = await readyBanner();
    const handle = updater.last();
    handle.events = [
      { event: 'Started', contentLength: 200 },
      { event: 'Progress', chunkLength: 100 },
    ];
    const hold = gate();
    handle.downloadGate = hold;
    confirmUpdate();

    await screen.findByText('Downloading · 50%');
    expect(document.querySelector('.klc-update-shield')).not.toBeNull();
    expect(frame().hasAttribute('inert')).toBe(true);
    expect(within(banner()).queryAllByRole('button')).toEqual([]);
    expect(updates.getUpdateCheckStatus()).toEqual({ phase: 'busy' });
    expect(await updates.requestUpdateCheck()).toEqual({ phase: 'busy' });
    // Dismissing is ignored while installing: the handle stays held.
    expect(handle.closes).toBe(0);

    hold.open();
    await waitFor(() => {
      expect(process.relaunches).toBe(1);
    });
    expect([handle.downloads, handle.installs]).toEqual([1, 1]);
    expect(banner().textContent).toContain('Verifying and installing…');
  });

  it('shows "Downloading…" while the size is unknown', async () => {
    desktopApp();
    const { updater } = await readyBanner();
    const handle = updater.last();
    handle.events = [
      { event: 'Started', contentLength: null },
      { event: 'Progress', chunkLength: 100 },
    ];
    handle.downloadGate = gate();
    confirmUpdate();
    await waitFor(() => {
      expect(banner().textContent).toContain('Downloading…');
    });
    expect(banner().textContent).not.toContain('%');
  });

  it('stops at "saving" while an edit is open, then "Try again" installs without downloading again', async () => {
    desktopApp();
    const { updater, process } = await readyBanner();
    const handle = updater.last();
    typeIntoField('See you at 10');
    confirmUpdate();

    await waitFor(() => {
      expect(banner().textContent).toContain(OPEN_EDITS);
    });
    expect(handle.downloads).toBe(1);
    expect(handle.installs).toBe(0);
    expect(process.relaunches).toBe(0);
    expect(document.querySelector('.klc-update-shield')).toBeNull();
    expect(frame().hasAttribute('inert')).toBe(false);
    expect(updates.getUpdateCheckStatus()).toEqual({ phase: 'available', version: '2.0.0' });

    // The guard was released: a second refusal is about the edit, not "already being installed".
    fireEvent.click(within(banner()).getByRole('button', { name: 'Try again' }));
    fireEvent.click(
      within(screen.getByRole('dialog')).getByRole('button', { name: 'Update & reopen' }),
    );
    await waitFor(() => {
      expect(banner().textContent).toContain(OPEN_EDITS);
    });
    expect(handle.downloads).toBe(1);

    fireEvent.input(field(), { target: { value: '' } });
    confirmUpdate('Try again');
    await waitFor(() => {
      expect(process.relaunches).toBe(1);
    });
    expect([handle.downloads, handle.installs]).toEqual([1, 1]);
  });

  it('keeps the downloaded handle when a check finds the same version again', async () => {
    desktopApp();
    const { updater, process } = await readyBanner();
    const held = updater.last();
    typeIntoField('Draft');
    confirmUpdate();
    await waitFor(() => {
      expect(banner().textContent).toContain(OPEN_EDITS);
    });

    await act(async () => {
      await updates.requestUpdateCheck();
    });
    const again = updater.last();
    expect(again).not.toBe(held);
    expect(again.closes).toBe(1);
    expect(held.closes).toBe(0);
    // The banner stays where it was, with the guard's message.
    expect(banner().textContent).toContain(OPEN_EDITS);

    fireEvent.input(field(), { target: { value: '' } });
    confirmUpdate('Try again');
    await waitFor(() => {
      expect(process.relaunches).toBe(1);
    });
    expect([held.downloads, held.installs, again.downloads, again.installs]).toEqual([1, 1, 0, 0]);
  });

  it('offers the installer when the app runs from a read-only location, in the Linux wording', async () => {
    desktopApp({ client_open_url: () => false });
    const { updater } = await readyBanner({ platform: 'other' });
    const handle = updater.last();
    handle.installFailure = 'Read-only file system (os error 30)';
    confirmUpdate();
    await screen.findByText(
      'Kilu is running from a read-only location. Download the installer, install Kilu in a writable folder, then open the installed copy and check for updates. Your workspace is unchanged.',
    );
    expect(updates.getUpdateCheckStatus()).toEqual({ phase: 'available', version: '2.0.0' });

    fireEvent.click(button('Get installer'));
    expect(button('Opening…')).toBeTruthy();
    expect((button('Opening…') as HTMLButtonElement).disabled).toBe(true);
    await screen.findByText(
      'The download page could not be opened. Visit www.kilu.test/apps/rezurod#get-rezurod, install Kilu Rezurod in a writable folder, then open that copy. Your saved work stays available.',
    );
    expect(button('Get installer')).toBeTruthy();
  });

  it('opens the download page in the browser, and words the failure for the Mac there', async () => {
    const shell = desktopApp({ client_open_url: () => true });
    const { updater } = await readyBanner({ platform: 'mac' });
    updater.last().installFailure = 'EROFS';
    confirmUpdate();
    await screen.findByText(
      'Kilu is running from a read-only location. Install Kilu in Applications, open that copy, then check for updates. Your workspace is unchanged.',
    );
    fireEvent.click(button('Get installer'));
    await waitFor(() => {
      expect(shell.calls).toEqual([
        {
          command: 'client_open_url',
          args: { url: 'https://www.kilu.test/apps/rezurod#get-rezurod' },
        },
      ]);
    });
    await screen.findByRole('button', { name: 'Get installer' });
  });

  it('after a failed relaunch asks to reopen, and the controls say the update is installed', async () => {
    desktopApp();
    const { updater, process } = await readyBanner({ withControls: true });
    const handle: FakeUpdate = updater.last();
    process.failure = 'exec failed';
    confirmUpdate();

    await screen.findByText('Version 2.0.0 is installed.');
    expect(banner().textContent).toContain(
      'Update installed, but Kilu could not reopen. Reopen it manually.',
    );
    expect(within(banner()).getByRole('button', { name: 'Reopen Rezurod' })).toBeTruthy();
    expect(updates.getUpdateCheckStatus()).toEqual({ phase: 'reopen-required', version: '2.0.0' });
    const controls = screen.getByRole('region', { name: 'App updates' });
    expect(within(controls).getByRole('status').textContent).toBe(
      'The update is installed. Reopen Kilu Rezurod to finish.',
    );

    // Dismissed, it comes back on the next explicit check, still asking to reopen.
    fireEvent.click(button('Dismiss update'));
    expect(bannerGone()).toBe(true);
    fireEvent.click(within(controls).getByRole('button', { name: 'Check for updates' }));
    await screen.findByText('Version 2.0.0 is installed.');
    expect(updates.getUpdateCheckStatus()).toEqual({ phase: 'reopen-required', version: '2.0.0' });
    expect(updater.checks).toBe(1);

    // Reopening runs the guard again, and a failure keeps asking.
    fireEvent.click(button('Reopen Rezurod'));
    await screen.findByText(
      'Kilu Rezurod could not reopen. Quit and open the updated app manually.',
    );
    expect(process.relaunches).toBe(2);
    typeIntoField('Later');
    fireEvent.click(button('Reopen Rezurod'));
    await screen.findByText(OPEN_EDITS);
    expect(process.relaunches).toBe(2);

    fireEvent.input(field(), { target: { value: '' } });
    process.failure = null;
    fireEvent.click(button('Reopen Rezurod'));
    await waitFor(() => {
      expect(process.relaunches).toBe(3);
    });
    expect(banner().textContent).toContain('Reopening Kilu Rezurod…');
    expect(handle.installs).toBe(1);
  });
});
