import { useEffect, useState } from 'react';

/** The narrowest window where the compact layout puts a list and its detail side by side. */
export const SIDE_BY_SIDE_MIN_WIDTH = 960;

const wide = () => typeof window !== 'undefined' && window.innerWidth >= SIDE_BY_SIDE_MIN_WIDTH;

/** Whether the compact layout has room for a list beside its detail; follows the window. */
export function useWideWindow(): boolean {
  const [isWide, setWide] = useState(wide);
  useEffect(() => {
    const update = () => {
      setWide(wide());
    };
    window.addEventListener('resize', update);
    return () => {
      window.removeEventListener('resize', update);
    };
  }, []);
  return isWide;
}
