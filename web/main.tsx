import { StrictMode } from 'react';
import { createRoot } from 'react-dom/client';
import { createBrowserRouter, RouterProvider, type RouteObject } from 'react-router';
// Checks the baked-in build settings now, so a broken bundle fails at start-up.
import './core/build-settings';
import { RouteLoadErrorScreen } from './core/shell/route-load-error';
import { routeTable } from './core/shell/route-table';
import { Splash } from './core/shell/splash';

// Every route file under app/ is a screen, loaded on demand; a path that no route matches
// shows the not-found screen.
const table = routeTable(import.meta.glob(['./app/**/*.tsx', '!./app/**/*.test.tsx']));
const routes: RouteObject[] = table.map((route) => ({
  path: route.path,
  handle: { screen: route.screen },
  lazy: async () => ({ Component: (await route.load()).default }),
}));

// Builds made for the browser tests carry a few extra routes; the shipped build drops them.
// Their code is never part of the shipped script, not even as an unused import.
if (__KILU_TEST_ROUTES__) {
  routes.push({
    path: '/__test/:probe',
    lazy: async () => ({ Component: (await import('./test/routes')).TestProbe }),
  });
}

// The desktop program opens the host page by its file name; the app starts at "/".
if (window.location.pathname === '/index.html') {
  window.history.replaceState(null, '', `/${window.location.search}${window.location.hash}`);
}

const router = createBrowserRouter([
  {
    path: '/',
    // The layout and its providers are fetched beside the first screen's code; until both
    // have come the splash stays, as the host page drew it.
    lazy: async () => ({ Component: (await import('./core/shell/app-root')).AppRoot }),
    HydrateFallback: Splash,
    // A route that fails before it draws (its code could not be fetched) replaces the whole
    // view with the route error screen rather than the router's own error page.
    errorElement: <RouteLoadErrorScreen />,
    children: [
      ...routes,
      {
        path: '*',
        lazy: async () => ({
          Component: (await import('./core/shell/not-found-screen')).NotFoundScreen,
        }),
        handle: { screen: '+not-found' },
      },
    ],
  },
]);

// Home is where the sign-in screen sends a restored session and where every sign-in ends, so a
// start at the sign-in screen fetches Home's code as soon as its own has come.
const home = table.find((route) => route.path === '/home');
const stopWarming = router.subscribe((state) => {
  if (!state.initialized) return;
  stopWarming();
  if (state.location.pathname === '/') void home?.load().catch(() => undefined);
});

const container = document.getElementById('root');
if (container === null) {
  throw new Error('The host page has no #root element');
}

createRoot(container).render(
  <StrictMode>
    <RouterProvider router={router} />
  </StrictMode>,
);
