import { isClientDesktop } from '../desktop';

export const DESKTOP_PREVIEW_KEY = 'kilu.client.desktopPreview';

interface LayoutEnvironment {
  desktop: boolean;
  location: { hostname: string; search: string } | undefined;
  marker: string | null;
  sessionStorage: Pick<Storage, 'getItem' | 'setItem' | 'removeItem'> | undefined;
}

function currentEnvironment(): LayoutEnvironment {
  return {
    desktop: isClientDesktop(),
    location: typeof window === 'undefined' ? undefined : window.location,
    marker:
      typeof document === 'undefined'
        ? null
        : document.documentElement.getAttribute('data-kilu-client-desktop'),
    sessionStorage: typeof window === 'undefined' ? undefined : window.sessionStorage,
  };
}

/**
 * Whether the desktop layout is on: always inside the desktop shell, and on a page served from
 * this machine when the tab asked for the desktop preview (`?desktopPreview=1`, remembered for
 * the tab until `?desktopPreview=0`).
 */
export function isDesktopLayout(environment: LayoutEnvironment = currentEnvironment()): boolean {
  if (environment.desktop) return true;
  try {
    const location = environment.location;
    if (location === undefined) return false;
    if (location.hostname !== 'localhost' && location.hostname !== '127.0.0.1') return false;
    const parameter = new URLSearchParams(location.search).get('desktopPreview');
    const marked = environment.marker === 'preview';
    let stored: string | null = null;
    try {
      const storage = environment.sessionStorage;
      if (parameter === '0') storage?.removeItem(DESKTOP_PREVIEW_KEY);
      if (parameter === '1') storage?.setItem(DESKTOP_PREVIEW_KEY, '1');
      stored = storage?.getItem(DESKTOP_PREVIEW_KEY) ?? null;
    } catch {
      // Without session storage the parameter and the marker decide alone.
      stored = null;
    }
    if (parameter === '1') return true;
    if (parameter === '0') return false;
    return marked || stored === '1';
  } catch {
    return false;
  }
}
