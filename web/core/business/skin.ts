// How a business looks on the client's screens, from what its connection
// carries: its name, its accent colour and its icon. Only a colour of the form
// #rrggbb and a data: image are used; anything else falls back to the app's
// own accent and the business's initials.

import { theme } from '../shell';
import { initials } from '../vocabulary';

export interface BusinessSkin {
  readonly name: string;
  /** A #rrggbb colour: the business's own, else the app's accent. */
  readonly accent: string;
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

const ACCENT = /^#[0-9a-fA-F]{6}$/;
const IMAGE_DATA_URL = /^data:image\/[a-z0-9.+-]+[;,]/i;

export function brandAccent(value: string): string {
  return ACCENT.test(value) ? value : theme.accent;
}

export function brandIcon(value: string): string {
  return IMAGE_DATA_URL.test(value) ? value : '';
}

/** The skin of a business, or the app's plain skin when there is no connection. */
export function businessSkin(brand: BrandFields | undefined): BusinessSkin {
  if (brand === undefined)
    return { name: '', accent: theme.accent, iconDataUrl: '', monogram: '?' };
  return {
    name: brand.businessName,
    accent: brandAccent(brand.brandAccent),
    iconDataUrl: brandIcon(brand.brandIconDataUrl),
    monogram: initials(brand.businessName),
  };
}
