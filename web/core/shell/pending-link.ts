import { useEffect } from 'react';
import { takeDesktopLink } from '../desktop';

export const PENDING_LINK_INTERVAL_MS = 1000;

/**
 * Inside the desktop shell, asks the native side for a pending deep link at once and then every
 * second, with at most one call in flight, and hands each route it yields to `open`. Errors
 * are ignored; the next tick tries again.
 */
export function useDesktopLinkPolling(
  enabled: boolean,
  navigationKey: string,
  open: (route: string) => void,
) {
  useEffect(() => {
    if (!enabled) return;
    let current = true;
    let inFlight = false;
    const take = () => {
      if (inFlight) return;
      inFlight = true;
      takeDesktopLink().then(
        (route) => {
          inFlight = false;
          if (current && typeof route === 'string' && route !== '') open(route);
        },
        () => {
          inFlight = false;
        },
      );
    };
    take();
    const timer = setInterval(take, PENDING_LINK_INTERVAL_MS);
    return () => {
      current = false;
      clearInterval(timer);
    };
  }, [enabled, navigationKey, open]);
}
