import { describe, expect, it } from 'vitest';
import { DESKTOP_PREVIEW_KEY, isDesktopLayout } from './desktop-layout';

function memoryStorage(initial: Record<string, string> = {}) {
  const values = new Map(Object.entries(initial));
  return {
    values,
    getItem: (key: string) => values.get(key) ?? null,
    setItem: (key: string, value: string) => void values.set(key, value),
    removeItem: (key: string) => void values.delete(key),
  };
}

describe('isDesktopLayout', () => {
  it('is always on inside the desktop shell', () => {
    expect(
      isDesktopLayout({
        desktop: true,
        location: undefined,
        marker: null,
        sessionStorage: undefined,
      }),
    ).toBe(true);
  });

  it.each([
    // host, query, marker, stored flag before, expected, stored flag after
    ['localhost', '?desktopPreview=1', null, null, true, '1'],
    ['127.0.0.1', '?desktopPreview=1', null, null, true, '1'],
    ['localhost', '', null, '1', true, '1'],
    ['localhost', '?desktopPreview=0', null, '1', false, null],
    ['localhost', '?desktopPreview=0', 'preview', '1', false, null],
    ['localhost', '', 'preview', null, true, null],
    ['localhost', '?desktopPreview=yes', null, '1', true, '1'],
    ['localhost', '', null, null, false, null],
    ['app.kilu.test', '?desktopPreview=1', null, null, false, null],
    ['app.kilu.test', '', 'preview', '1', false, '1'],
  ] as const)(
    'on %s with "%s", marker %s and stored %s answers %s',
    (hostname, search, marker, before, expected, after) => {
      const storage = memoryStorage(before === null ? {} : { [DESKTOP_PREVIEW_KEY]: before });
      expect(
        isDesktopLayout({
          desktop: false,
          location: { hostname, search },
          marker,
          sessionStorage: storage,
        }),
      ).toBe(expected);
      expect(storage.values.get(DESKTOP_PREVIEW_KEY) ?? null).toBe(after);
    },
  );

  it('decides from the parameter and the marker when session storage throws', () => {
    const broken = {
      getItem: () => {
        throw new Error('denied');
      },
      setItem: () => {
        throw new Error('denied');
      },
      removeItem: () => {
        throw new Error('denied');
      },
    };
    const ask = (search: string, marker: string | null) =>
      isDesktopLayout({
        desktop: false,
        location: { hostname: 'localhost', search },
        marker,
        sessionStorage: broken,
      });
    expect(ask('?desktopPreview=1', null)).toBe(true);
    expect(ask('', 'preview')).toBe(true);
    expect(ask('', null)).toBe(false);
    expect(ask('?desktopPreview=0', 'preview')).toBe(false);
  });
});
