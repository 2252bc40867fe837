export { isDesktopLayout, DESKTOP_PREVIEW_KEY } from './desktop-layout';
export { writeDocumentMarkers, BASE_STYLE_ID, DESKTOP_STYLE_ID } from './document-markers';
export { NotFoundScreen } from './not-found-screen';
export { RootLayout, type RootLayoutProps } from './root-layout';
export { RouteErrorBoundary, RouteErrorScreen, RouteLoadErrorScreen } from './route-error-screen';
export { routePathFromFile, routeTable, type AppRoute } from './route-table';
export {
  AccessPart,
  DesktopPart,
  ScreenFrame,
  type ScreenFrameProps,
  type BackTarget,
  type ScreenTab,
} from './screen-frame';
export { useWideWindow } from './side-by-side';
export { moveMenuFocus, useMenuDismiss } from './menu';
export { SplashGate, SPLASH_LIMIT_MS } from './splash';
// The theme lives below the shell, so the update flow can use it too; screens may keep importing
// it from here.
export { cardStyle, desktopType, tagStyle, theme } from '../theme';
export { WindowControls, windowControlsWanted, WINDOW_CONTROL_FAILED } from './window-controls';
export {
  PublicLinks,
  type PublicLinksProps,
  PUBLIC_PAGES,
  useOpenSupport,
  PUBLIC_LINK_FAILED,
  type PublicLinkKind,
} from './public-links';
export { AccountMenu, initialsOf, SIGN_OUT_FAILED } from './account-menu';
