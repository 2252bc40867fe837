// How a business looks on the client's screens, from what its connection carries: its name,
// its brand colour and its icon. Only a colour of the form #rrggbb and a data: image are used;
// anything else falls back to the default accent and the business's initials.
//
// Every colour drawn from the brand is checked against what it sits on: a fill gets the ink
// (dark or white) that reads on it, and accent text is moved lighter or darker until it reaches
// the contrast that WCAG 2 asks of body text.

import { initials } from '../vocabulary';

/** The accent of a business whose own colour is missing or unreadable. */
export const DEFAULT_BRAND_ACCENT = '#435571';
/** The dark ink drawn on light fills and light backgrounds. */
export const SKIN_INK = '#111a29';
const WHITE = '#ffffff';
/** The reading canvas of record screens, and the same canvas under a tint. */
const READING_CANVAS = '#52666f';
const READING_CANVAS_UNDER_TINT = '#40535d';
const TINT_ALPHA = 0.16;
const LINE_ALPHA = 0.42;
const SELECTION_ALPHA = 0.34;
const TEXT_CONTRAST = 4.5;
const TEXT_ON_TINT_CONTRAST = 4.6;
const STEP = 0.02;

export interface BusinessSkin {
  readonly name: string;
  /** The business's own #rrggbb colour, else the default accent. */
  readonly brand: string;
  /** A fill of the brand's family that `ink` reads on. */
  readonly accent: string;
  /** The ink drawn on `accent`: dark or white. */
  readonly ink: string;
  readonly tint: string;
  readonly line: string;
  readonly selection: string;
  /** Accent text readable on white. */
  readonly text: string;
  /** Accent text readable on the tint over white. */
  readonly textOnTint: string;
  /** Accent text readable on the reading canvas. */
  readonly readingText: string;
  /** Accent text readable on the tint over the darker reading canvas. */
  readonly readingTextOnTint: string;
  /** A data: image URL, or empty when the business has none usable. */
  readonly iconDataUrl: string;
  /** Up to two letters standing in for a missing icon. */
  readonly monogram: string;
}

export interface BrandFields {
  readonly businessName: string;
  readonly brandAccent: string;
  readonly brandIconDataUrl: string;
}

type Rgb = readonly [number, number, number];

const ACCENT = /^#[0-9a-fA-F]{6}$/;
const IMAGE_DATA_URL = /^data:image\/[a-z0-9.+-]+[;,]/i;

export function brandAccent(value: string): string {
  return ACCENT.test(value) ? value.toLowerCase() : DEFAULT_BRAND_ACCENT;
}

export function brandIcon(value: string): string {
  return IMAGE_DATA_URL.test(value) ? value : '';
}

function rgb(hex: string): Rgb {
  const value = Number.parseInt(hex.slice(1), 16);
  return [(value >> 16) & 0xff, (value >> 8) & 0xff, value & 0xff];
}

function hex([r, g, b]: Rgb): string {
  return `#${[r, g, b].map((channel) => channel.toString(16).padStart(2, '0')).join('')}`;
}

const channelMap = (colour: Rgb, map: (channel: number) => number): Rgb => [
  Math.round(map(colour[0])),
  Math.round(map(colour[1])),
  Math.round(map(colour[2])),
];

/** Each channel moved `step` × 2 % of the way to 255. */
const lighten = (colour: Rgb, step: number) =>
  channelMap(colour, (channel) => channel + (255 - channel) * STEP * step);

/** Each channel multiplied by 1 − `step` × 2 %. */
const darken = (colour: Rgb, step: number) =>
  channelMap(colour, (channel) => channel * (1 - STEP * step));

/** `colour` at `alpha` laid over `background`. */
const over = (colour: Rgb, alpha: number, background: Rgb): Rgb => [
  Math.round(colour[0] * alpha + background[0] * (1 - alpha)),
  Math.round(colour[1] * alpha + background[1] * (1 - alpha)),
  Math.round(colour[2] * alpha + background[2] * (1 - alpha)),
];

const rgba = ([r, g, b]: Rgb, alpha: number) => `rgba(${r}, ${g}, ${b}, ${alpha})`;

/** WCAG 2 relative luminance of a #rrggbb colour. */
export function relativeLuminance(colour: string): number {
  const [r, g, b] = rgb(colour).map((channel) => {
    const value = channel / 255;
    return value <= 0.03928 ? value / 12.92 : ((value + 0.055) / 1.055) ** 2.4;
  }) as [number, number, number];
  return 0.2126 * r + 0.7152 * g + 0.0722 * b;
}

/** WCAG 2 contrast ratio of two #rrggbb colours, from 1 to 21. */
export function contrastRatio(first: string, second: string): number {
  const [light, dark] = [relativeLuminance(first), relativeLuminance(second)].sort(
    (a, b) => b - a,
  ) as [number, number];
  return (light + 0.05) / (dark + 0.05);
}

const distance = (first: Rgb, second: Rgb) =>
  Math.abs(first[0] - second[0]) + Math.abs(first[1] - second[1]) + Math.abs(first[2] - second[2]);

/**
 * A fill of the accent's family and the ink that reads on it: the nearest light fill under
 * the dark ink, or the nearest dark fill under white, whichever stays closer to the accent.
 */
export function fillAccent(accent: string): { fill: string; ink: string } {
  const base = rgb(accent);
  let light: Rgb | undefined;
  let dark: Rgb | undefined;
  for (let step = 0; step <= 40 && light === undefined; step += 1) {
    const candidate = lighten(base, step);
    if (contrastRatio(hex(candidate), SKIN_INK) >= TEXT_CONTRAST) light = candidate;
  }
  for (let step = 0; step <= 40 && dark === undefined; step += 1) {
    const candidate = darken(base, step);
    if (contrastRatio(hex(candidate), WHITE) >= TEXT_CONTRAST) dark = candidate;
  }
  if (light !== undefined && (dark === undefined || distance(light, base) <= distance(dark, base)))
    return { fill: hex(light), ink: SKIN_INK };
  return { fill: hex(dark ?? darken(base, 40)), ink: WHITE };
}

/**
 * The accent moved lighter (on a dark background) or darker (on a light one) until it reads on
 * `background` at `target`; white or the dark ink when no step gets there.
 */
export function readableAccent(accent: string, background: string, target = TEXT_CONTRAST): string {
  const base = rgb(accent);
  const whiteIsBetter = contrastRatio(WHITE, background) > contrastRatio(SKIN_INK, background);
  for (let step = 0; step <= 50; step += 1) {
    const candidate = hex(whiteIsBetter ? lighten(base, step) : darken(base, step));
    if (contrastRatio(candidate, background) >= target) return candidate;
  }
  return whiteIsBetter ? WHITE : SKIN_INK;
}

/** The skin of a business, or the default skin when there is no connection. */
export function businessSkin(brand: BrandFields | undefined): BusinessSkin {
  const accent = brandAccent(brand?.brandAccent ?? '');
  const base = rgb(accent);
  const { fill, ink } = fillAccent(accent);
  const tintOverWhite = hex(over(base, TINT_ALPHA, rgb(WHITE)));
  const tintOverReading = hex(over(base, TINT_ALPHA, rgb(READING_CANVAS_UNDER_TINT)));
  return {
    name: brand?.businessName ?? '',
    brand: accent,
    accent: fill,
    ink,
    tint: rgba(base, TINT_ALPHA),
    line: rgba(base, LINE_ALPHA),
    selection: rgba(base, SELECTION_ALPHA),
    text: readableAccent(accent, WHITE),
    textOnTint: readableAccent(accent, tintOverWhite, TEXT_ON_TINT_CONTRAST),
    readingText: readableAccent(accent, READING_CANVAS),
    readingTextOnTint: readableAccent(accent, tintOverReading, TEXT_ON_TINT_CONTRAST),
    iconDataUrl: brand === undefined ? '' : brandIcon(brand.brandIconDataUrl),
    monogram: brand === undefined ? '?' : initials(brand.businessName),
  };
}
