import { describe, expect, it } from 'vitest';
import {
  businessSkin,
  type BusinessSkin,
  contrastRatio,
  DEFAULT_BRAND_ACCENT,
  fillAccent,
  readableAccent,
  relativeLuminance,
  SKIN_INK,
} from './skin';

/** The colour fields of a skin, without the name, icon and monogram. */
function colours(skin: BusinessSkin): Partial<BusinessSkin> {
  const picked: Partial<Record<keyof BusinessSkin, string>> = { ...skin };
  delete picked.name;
  delete picked.monogram;
  delete picked.iconDataUrl;
  return picked;
}

const brand = (brandAccent: string) => ({
  businessName: 'Harbor & Pine Home Services',
  brandAccent,
  brandIconDataUrl: '',
});

describe('WCAG 2 contrast', () => {
  it('measures the known pairs', () => {
    expect(relativeLuminance('#ffffff')).toBe(1);
    expect(relativeLuminance('#000000')).toBe(0);
    expect(contrastRatio('#ffffff', '#000000')).toBe(21);
    expect(contrastRatio('#000000', '#ffffff')).toBe(21);
    // The grey that just misses 4.5 on white, the usual trap.
    expect(contrastRatio('#777777', '#ffffff')).toBeCloseTo(4.478, 3);
    expect(contrastRatio('#435571', '#435571')).toBe(1);
  });
});

// Expected colours worked out separately from the rules (a reference written apart from this
// module), so a slip in a step, a rounding or a choice shows here.
describe('the business skin', () => {
  it.each([
    // accent, fill, ink, text on white, text on tint, reading text, reading text on tint
    ['#435571', '#435571', '#ffffff', '#435571', '#435571', '#dde0e5', '#bfc5cf'],
    ['#f2a488', '#f2a488', SKIN_INK, '#9b6957', '#916252', '#fad9cd', '#f9d5c8'],
    ['#808080', '#838383', SKIN_INK, '#767676', '#696969', '#e1e1e1', '#d1d1d1'],
    ['#1f7a5c', '#1f7a5c', '#ffffff', '#1f7a5c', '#1d7356', '#d2e4de', '#b3d2c8'],
    ['#FFFF00', '#ffff00', SKIN_INK, '#7a7a00', '#757500', '#ffff00', '#ffff00'],
    ['#e11d48', '#e11d48', '#ffffff', '#e11d48', '#c2193e', '#fad6de', '#f5b2c1'],
  ])('from %s', (accent, fill, ink, text, textOnTint, readingText, readingTextOnTint) => {
    const skin = businessSkin(brand(accent));
    expect(skin).toMatchObject({
      brand: accent.toLowerCase(),
      accent: fill,
      ink,
      text,
      textOnTint,
      readingText,
      readingTextOnTint,
    });
    expect(contrastRatio(skin.accent, skin.ink)).toBeGreaterThanOrEqual(4.5);
    expect(contrastRatio(skin.text, '#ffffff')).toBeGreaterThanOrEqual(4.5);
    expect(contrastRatio(skin.readingText, '#52666f')).toBeGreaterThanOrEqual(4.5);
  });

  it('carries the tint, line and selection of the brand colour', () => {
    expect(businessSkin(brand('#1f7a5c'))).toMatchObject({
      tint: 'rgba(31, 122, 92, 0.16)',
      line: 'rgba(31, 122, 92, 0.42)',
      selection: 'rgba(31, 122, 92, 0.34)',
    });
  });

  it.each(['red', '#12345', '#1234567', '#GGGGGG', '', ' #435571'])(
    'falls back to the default skin for the colour %j',
    (accent) => {
      const skin = businessSkin(brand(accent));
      const plain = businessSkin(undefined);
      expect(skin.brand).toBe(DEFAULT_BRAND_ACCENT);
      expect(colours(skin)).toEqual(colours(plain));
      expect([skin.name, skin.monogram, skin.iconDataUrl]).toEqual([
        'Harbor & Pine Home Services',
        'HP',
        '',
      ]);
    },
  );
});

describe('fills and readable accents at the ends of the scale', () => {
  it('gives every accent, from black to white, a fill and ink that read', () => {
    for (const accent of ['#000000', '#ffffff', '#7f7f7f', '#00ff00']) {
      const { fill, ink } = fillAccent(accent);
      expect(contrastRatio(fill, ink)).toBeGreaterThanOrEqual(4.5);
    }
  });

  it('answers white or ink when no step reaches the target', () => {
    // Only black on white reaches 21:1; no shade of an accent does on a grey.
    expect(readableAccent('#435571', '#dddddd', 21)).toBe(SKIN_INK);
    expect(readableAccent('#435571', '#222222', 21)).toBe('#ffffff');
  });
});
