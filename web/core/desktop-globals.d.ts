// Globals the desktop shell injects into the page before any script runs.
// In a plain browser none of them exist. Their values come from outside the
// bundle, so they are typed `unknown` and checked where they are read.

export {};

declare global {
  interface Window {
    /** `true` when the page runs inside the desktop app. */
    __KILU_CLIENT_DESKTOP__?: unknown;
    /** The desktop app's version string. */
    __KILU_CLIENT_DESKTOP_VERSION__?: unknown;
    /** The desktop app's update bridge. */
    __KILU_CLIENT_DESKTOP_UPDATES__?: unknown;
    /** The desktop app's window-control bridge (minimise, maximise, close). */
    __KILU_CLIENT_WINDOW_CONTROLS__?: unknown;
  }
}
