import { act, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import {
  beginClientOperation,
  isPreparingDesktopRestart,
  prepareDesktopRestart,
  resumeDesktopWork,
} from '../desktop';
import { WINDOW_CONTROL_FAILED, WindowControls, windowControlsWanted } from './window-controls';

interface FakeWindow {
  fullscreen: boolean;
  calls: string[];
  failNext: boolean;
}

function installShell(): FakeWindow {
  const state: FakeWindow = { fullscreen: false, calls: [], failNext: false };
  const act = (name: string, change?: () => void) => () => {
    state.calls.push(name);
    if (state.failNext) {
      state.failNext = false;
      return Promise.reject(new Error('refused'));
    }
    change?.();
    return Promise.resolve(null);
  };
  Object.assign(window, {
    __KILU_CLIENT_DESKTOP__: true,
    __KILU_CLIENT_WINDOW_CONTROLS__: true,
    __KILU_SHELL__: {
      invoke: () => Promise.reject(new Error('not used here')),
      window: {
        close: act('close'),
        minimize: act('minimize'),
        toggleMaximize: act('toggleMaximize'),
        isFullscreen: () => Promise.resolve(state.fullscreen),
        setFullscreen: (value: boolean) =>
          act(`setFullscreen:${String(value)}`, () => (state.fullscreen = value))(),
        onResized: () => Promise.resolve(() => null),
        onFocusChanged: () => Promise.resolve(() => null),
      },
    },
  });
  return state;
}

describe('window controls', () => {
  let shell: FakeWindow;
  beforeEach(() => {
    shell = installShell();
  });
  afterEach(() => {
    for (const name of [
      '__KILU_CLIENT_DESKTOP__',
      '__KILU_CLIENT_WINDOW_CONTROLS__',
      '__KILU_SHELL__',
    ])
      Reflect.deleteProperty(window, name);
    resumeDesktopWork();
  });

  it('are drawn only inside the shell, on the Mac or Linux, when the shell asks for them', () => {
    expect(windowControlsWanted('MacIntel')).toBe(true);
    expect(windowControlsWanted('Linux x86_64')).toBe(true);
    expect(windowControlsWanted('Win32')).toBe(false);
    Reflect.deleteProperty(window, '__KILU_CLIENT_WINDOW_CONTROLS__');
    expect(windowControlsWanted('MacIntel')).toBe(false);
  });

  it('close goes through the restart guard and shows its refusal', async () => {
    const release = beginClientOperation();
    render(<WindowControls />);
    fireEvent.click(screen.getByRole('button', { name: 'Close window' }));
    expect((await screen.findByRole('alert')).textContent).toBe(
      'Wait for the current send, upload or save to finish, then try updating again.',
    );
    expect(shell.calls).not.toContain('close');
    release();

    fireEvent.click(screen.getByRole('button', { name: 'Close window' }));
    await vi.waitFor(() => {
      expect(shell.calls).toContain('close');
    });
  });

  it('close refused because an update prepared a restart leaves that restart prepared', async () => {
    await prepareDesktopRestart(document);
    render(<WindowControls />);
    fireEvent.click(screen.getByRole('button', { name: 'Close window' }));
    expect((await screen.findByRole('alert')).textContent).toBe(
      'An update is already being installed.',
    );
    expect(shell.calls).not.toContain('close');
    expect(isPreparingDesktopRestart()).toBe(true);
  });

  it('close releases the restart it prepared when the window does not close', async () => {
    shell.failNext = true;
    render(<WindowControls />);
    fireEvent.click(screen.getByRole('button', { name: 'Close window' }));
    expect((await screen.findByRole('alert')).textContent).toBe(WINDOW_CONTROL_FAILED);
    expect(shell.calls).toEqual(['close']);
    expect(isPreparingDesktopRestart()).toBe(false);
  });

  it('Option-click zooms a window that is not in full screen and leaves full screen otherwise', async () => {
    render(<WindowControls />);
    fireEvent.click(screen.getByRole('button', { name: 'Enter full screen' }), { altKey: true });
    await vi.waitFor(() => {
      expect(shell.calls).toEqual(['toggleMaximize']);
    });

    fireEvent.click(screen.getByRole('button', { name: 'Enter full screen' }));
    expect(
      (await screen.findByRole('button', { name: 'Exit full screen' })).hasAttribute('disabled'),
    ).toBe(false);
    expect(screen.getByRole('button', { name: 'Minimize window' }).hasAttribute('disabled')).toBe(
      true,
    );

    fireEvent.click(screen.getByRole('button', { name: 'Exit full screen' }), { altKey: true });
    await vi.waitFor(() => {
      expect(shell.calls).toEqual(['toggleMaximize', 'setFullscreen:true', 'setFullscreen:false']);
    });
  });

  it('runs one action at a time and reports a failure', async () => {
    const failures: string[] = [];
    render(<WindowControls onFailure={(action) => failures.push(action)} />);
    shell.failNext = true;
    const minimize = screen.getByRole('button', { name: 'Minimize window' });
    await act(async () => {
      fireEvent.click(minimize);
      fireEvent.click(minimize);
      await Promise.resolve();
    });
    expect((await screen.findByRole('alert')).textContent).toBe(WINDOW_CONTROL_FAILED);
    expect(shell.calls).toEqual(['minimize']);
    expect(failures).toEqual(['minimize']);
  });
});
