import { useEffect, useState } from 'react';

/** How often relative times and the greeting are worked out again (ms). */
export const NOW_TICK_MS = 30_000;

/** The current time, renewed every NOW_TICK_MS while the screen is up. */
export function useNow(): number {
  const [now, setNow] = useState(() => Date.now());
  useEffect(() => {
    const timer = setInterval(() => {
      setNow(Date.now());
    }, NOW_TICK_MS);
    return () => {
      clearInterval(timer);
    };
  }, []);
  return now;
}
