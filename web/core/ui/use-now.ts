import { useEffect, useState } from 'react';

/** How often relative times and time-dependent choices are worked out again (ms). */
export const NOW_TICK_MS = 30_000;

/**
 * The current time: the screen draws again every NOW_TICK_MS while it is up, and whenever it
 * draws for another reason it reads the clock afresh, so that something that happened since the
 * last tick reads "just now" rather than as a time still to come.
 */
export function useNow(): number {
  const [tick, setTick] = useState(() => Date.now());
  useEffect(() => {
    const timer = setInterval(() => {
      setTick(Date.now());
    }, NOW_TICK_MS);
    return () => {
      clearInterval(timer);
    };
  }, []);
  return Math.max(tick, Date.now());
}
