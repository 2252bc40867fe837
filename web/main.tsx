import { StrictMode, type ReactNode } from 'react';
import { createRoot } from 'react-dom/client';
import { createBrowserRouter, RouterProvider, type RouteObject } from 'react-router';
// Checks the baked-in build settings now, so a broken bundle fails at start-up.
import './core/build-settings';
import { AccountIdentity } from './core/business/account-identity';
import { LiveProvider } from './core/live';
import { SessionProvider } from './core/session';
import { NotFoundScreen, RootLayout, RouteLoadErrorScreen, routeTable } from './core/shell';
import { DiagnosticSessionBinder } from './core/shell/diagnostic-binder';
import { testRoutes } from './test/routes';

// Every route file under app/ is a screen, loaded on demand; a path that no route matches
// shows the not-found screen.
const routes: RouteObject[] = routeTable(
  import.meta.glob(['./app/**/*.tsx', '!./app/**/*.test.tsx']),
).map((route) => ({
  path: route.path,
  handle: { screen: route.screen },
  lazy: async () => ({ Component: (await route.load()).default }),
}));

// Builds made for the browser tests carry a few extra routes; the shipped build drops them.
if (__KILU_TEST_ROUTES__) {
  routes.push(...testRoutes);
}

// Every screen sits inside the session, which holds the log binding and the live updates, and
// tells the account menu who is signed in.
const providers = (children: ReactNode) => (
  <SessionProvider>
    <DiagnosticSessionBinder />
    <LiveProvider>
      <AccountIdentity>{children}</AccountIdentity>
    </LiveProvider>
  </SessionProvider>
);

// The desktop program opens the host page by its file name; the app starts at "/".
if (window.location.pathname === '/index.html') {
  window.history.replaceState(null, '', `/${window.location.search}${window.location.hash}`);
}

const router = createBrowserRouter([
  {
    path: '/',
    element: <RootLayout providers={providers} />,
    // A route that fails before it draws (its code could not be fetched) replaces the whole
    // view with the route error screen rather than the router's own error page.
    errorElement: <RouteLoadErrorScreen />,
    children: [
      ...routes,
      { path: '*', element: <NotFoundScreen />, handle: { screen: '+not-found' } },
    ],
  },
]);

const container = document.getElementById('root');
if (container === null) {
  throw new Error('The host page has no #root element');
}

createRoot(container).render(
  <StrictMode>
    <RouterProvider router={router} />
  </StrictMode>,
);
