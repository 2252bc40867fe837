import type { RouteObject } from 'react-router';

export const THROW_KEY = 'kilu.test.throw';

/** A screen that throws while the tab's flag is set. */
function ThrowsWhileFlagged() {
  if (window.sessionStorage.getItem(THROW_KEY) === '1') throw new Error('A screen failed to draw');
  return <p>The screen drew.</p>;
}

/** Routes that exist only in builds made for the browser tests. */
export const testRoutes: RouteObject[] = [
  { path: '/__test/throws', element: <ThrowsWhileFlagged /> },
];
