import { describe, expect, it } from 'vitest';
import {
  allowedRezurodSessionToken,
  rezurodSocialSecret,
  safeClientReturn,
  sessionCredentials,
  sessionTag,
} from './tokens';

const VERIFIED = `kilu_client_${'A'.repeat(43)}`;
const OTHER = 'kilu_client_abcdefghijklmnopqrstuvwxyz0123456789_-ABCDE';
const BASE = 'https://api.kilu.test/v1';

describe('sessionTag', () => {
  // Worked out by hand from the published algorithm (UTF-16 code units, two 32-bit accumulators).
  it.each([
    ['', 's-811c9dc501000193'],
    ['a', 's-e40c292cbb3b73b5'],
    ['preview-lzfdrdj-ciqod', 's-e96236cfd01fefea'],
    [VERIFIED, 's-da3a351ef3a9689c'],
    [OTHER, 's-83f5f1e0bdc7b2e3'],
    ['é😀', 's-44cc4da124340cc3'],
  ])('tags %j as %s', (token, tag) => {
    expect(sessionTag(token)).toBe(tag);
  });
});

describe('allowedRezurodSessionToken', () => {
  it.each([
    [VERIFIED, true],
    [OTHER, true],
    ['preview-lzfdrdj-ciqod', true],
    ['preview-uizgqwy-zws', true],
    ['lzfdrdj-ciqod', false],
    ['preview-someone-else', false],
    [`kilu_client_${'A'.repeat(42)}`, false],
    [`kilu_client_${'A'.repeat(44)}`, false],
    [`kilu_client_${'A'.repeat(42)}=`, false],
    [` ${VERIFIED}`, false],
    ['', false],
    [null, false],
  ])('%j → %s', (token, allowed) => {
    expect(allowedRezurodSessionToken(token)).toBe(allowed);
  });
});

describe('safeClientReturn', () => {
  it.each([
    ['/home', '/home'],
    ['/t/abc/appointments?view=week#top', '/t/abc/appointments?view=week#top'],
    ['/join?t=1&code=ab', '/join?t=1&code=ab'],
    ['/', '/'],
    ['//evil.example/home', '/home'],
    ['/\\evil.example', '/home'],
    ['/home\\..', '/home'],
    ['/ho\u0000me', '/home'],
    ['/ho\nme', '/home'],
    ['/\t/evil.example', '/home'],
    ['/ho\u001fme', '/home'],
    ['https://evil.example/home', '/home'],
    ['home', '/home'],
    ['', '/home'],
    [undefined, '/home'],
    [42, '/home'],
  ])('%j → %j', (path, safe) => {
    expect(safeClientReturn(path)).toBe(safe);
  });
});

describe('sessionCredentials', () => {
  it('answers one credential per cell, at the cell origin', () => {
    const cells = [
      { cellId: 'standard', origin: 'https://api.kilu.test', identityId: 'a', token: VERIFIED },
      { cellId: 'eu-2', origin: 'https://eu2.kilu.test', identityId: 'b', token: OTHER },
      { cellId: 'eu-3', origin: 'https://eu3.kilu.test', identityId: 'c', token: 'not-verified' },
    ];
    expect(sessionCredentials({ token: VERIFIED, mode: 'live', cells }, BASE)).toEqual([
      { base: 'https://api.kilu.test/v1', token: VERIFIED },
      { base: 'https://eu2.kilu.test/v1', token: OTHER },
    ]);
  });

  it('answers the base and token of a single-service session, and nothing for preview or none', () => {
    expect(sessionCredentials({ token: VERIFIED, mode: 'live' }, BASE)).toEqual([
      { base: BASE, token: VERIFIED },
    ]);
    expect(sessionCredentials({ token: 'preview-lzfdrdj-ciqod', mode: 'preview' }, BASE)).toEqual(
      [],
    );
    expect(sessionCredentials(null, BASE)).toEqual([]);
  });
});

describe('rezurodSocialSecret', () => {
  it('answers 43 URL-safe characters, different each time', () => {
    const secrets = new Set(Array.from({ length: 20 }, () => rezurodSocialSecret()));
    expect(secrets.size).toBe(20);
    for (const secret of secrets) expect(secret).toMatch(/^[A-Za-z0-9_-]{43}$/);
  });
});
