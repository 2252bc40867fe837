import { afterEach, describe, expect, it } from 'vitest';
import { clientDesktopVersion, isClientDesktop } from './desktop';

afterEach(() => {
  delete window.__KILU_CLIENT_DESKTOP__;
  delete window.__KILU_CLIENT_DESKTOP_VERSION__;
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

describe('clientDesktopVersion', () => {
  it.each([
    ['a version string', '1.4.2', '1.4.2'],
    ['a padded version string', ' 1.4.2\n', '1.4.2'],
    ['an empty string', '', undefined],
    ['a number', 1.4, undefined],
    ['an object', { major: 1 }, undefined],
    ['missing', undefined, undefined],
  ])('reads %s', (_name, value, expected) => {
    if (value !== undefined) window.__KILU_CLIENT_DESKTOP_VERSION__ = value;
    expect(clientDesktopVersion()).toBe(expected);
  });
});
