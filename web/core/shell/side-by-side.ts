import { useEffect, useState } from 'react';

/**
 * The narrowest window where the compact layout puts a list and its detail side by side. The
 * compact frame widens its column from here on, so the screens that offer a detail and the frame
 * that places it follow the same rule.
 */
export const SIDE_BY_SIDE_MIN_WIDTH = 960;

/** The window's inner width, kept current as the window is resized. */
export function useWindowWidth(): number {
  const [width, setWidth] = useState(() => window.innerWidth);
  useEffect(() => {
    const onResize = () => {
      setWidth(window.innerWidth);
    };
    onResize();
    window.addEventListener('resize', onResize);
    return () => {
      window.removeEventListener('resize', onResize);
    };
  }, []);
  return width;
}

/** Whether the compact layout has room for a list beside its detail; follows the window. */
export function useWideWindow(): boolean {
  return useWindowWidth() >= SIDE_BY_SIDE_MIN_WIDTH;
}
