import { describe, expect, it } from 'vitest';
import { sourceName, validEventName, validEventPrefix } from './names';

describe('event names', () => {
  it.each([
    ['ui.screen.viewed', true],
    ['api.request.failed', true],
    ['ui.window-control.failed', true],
    ['a.b', true],
    ['a.b.c.d.e', true],
    ['app', false],
    ['a.b.c.d.e.f', false],
    ['UI.screen.viewed', false],
    ['ui.1screen', false],
    ['ui..viewed', false],
    ['ui.screen viewed', false],
    [`ui.${'a'.repeat(33)}`, false],
    [`ui.${'a'.repeat(32)}`, true],
    [`${'a'.repeat(30)}.${'b'.repeat(30)}.${'c'.repeat(30)}.ddd`, true],
    [`${'a'.repeat(30)}.${'b'.repeat(30)}.${'c'.repeat(30)}.dddd`, false],
    ['ui.f47ac10b58cc4372a5670e02b2c3d479', false],
  ])('%s is valid: %s', (name, valid) => {
    expect(validEventName(name)).toBe(valid);
  });

  it.each([
    ['api.request', true],
    ['log', true],
    ['a.b.c.d', true],
    ['a.b.c.d.e', false],
    ['', false],
    [`${'a'.repeat(26)}.${'b'.repeat(26)}.${'c'.repeat(26)}`, true],
    [`${'a'.repeat(27)}.${'b'.repeat(27)}.${'c'.repeat(27)}`, false],
  ])('prefix %s is valid: %s', (prefix, valid) => {
    expect(validEventPrefix(prefix)).toBe(valid);
  });

  it.each([
    ['client', 'client'],
    ['api-client_2', 'api-client_2'],
    [`a${'b'.repeat(47)}`, `a${'b'.repeat(47)}`],
    [`a${'b'.repeat(48)}`, 'unknown'],
    ['Client', 'unknown'],
    ['2client', 'unknown'],
    [undefined, 'unknown'],
  ])('source %s becomes %s', (given, expected) => {
    expect(sourceName(given)).toBe(expected);
  });
});
