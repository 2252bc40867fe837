import { afterEach, describe, expect, it } from 'vitest';
import { clientDesktopVersion, desktopUpdatesEnabled, isClientDesktop } from './detection';

afterEach(() => {
  delete window.__KILU_CLIENT_DESKTOP__;
  delete window.__KILU_CLIENT_DESKTOP_VERSION__;
  delete window.__KILU_CLIENT_DESKTOP_UPDATES__;
});

describe('isClientDesktop', () => {
  it.each([
    ['exactly true', true, true],
    ['the string "true"', 'true', false],
    ['1', 1, false],
    ['false', false, false],
    ['an object', {}, false],
    ['null', null, false],
  ])('is %s → %s', (_name, value, expected) => {
    window.__KILU_CLIENT_DESKTOP__ = value;
    expect(isClientDesktop()).toBe(expected);
  });

  it('is false when the shell injected nothing', () => {
    expect('__KILU_CLIENT_DESKTOP__' in window).toBe(false);
    expect(isClientDesktop()).toBe(false);
  });
});

describe('desktopUpdatesEnabled', () => {
  it.each([
    ['desktop and updates exactly true', true, true, true],
    ['updates as the string "true"', true, 'true', false],
    ['updates missing', true, undefined, false],
    ['updates true outside the desktop', undefined, true, false],
    ['updates true with a faked desktop flag', 'true', true, false],
  ])('needs both flags exactly true: %s', (_name, desktop, updates, expected) => {
    if (desktop !== undefined) window.__KILU_CLIENT_DESKTOP__ = desktop;
    if (updates !== undefined) window.__KILU_CLIENT_DESKTOP_UPDATES__ = updates;
    expect(desktopUpdatesEnabled()).toBe(expected);
  });
});

describe('clientDesktopVersion', () => {
  it.each([
    ['a version string', '1.4.2', '1.4.2'],
    ['a padded version string', ' 1.4.2\n', '1.4.2'],
    ['an empty string', '', undefined],
    ['a number', 1.4, undefined],
    ['an object', { major: 1 }, undefined],
    ['missing', undefined, undefined],
  ])('inside the desktop app reads %s', (_name, value, expected) => {
    window.__KILU_CLIENT_DESKTOP__ = true;
    if (value !== undefined) window.__KILU_CLIENT_DESKTOP_VERSION__ = value;
    expect(clientDesktopVersion()).toBe(expected);
  });

  it('answers nothing outside the desktop app, even when a version is set', () => {
    window.__KILU_CLIENT_DESKTOP_VERSION__ = '1.4.2';
    expect(clientDesktopVersion()).toBeUndefined();
  });
});
