// Tells whether the page runs inside the desktop app, from the globals the
// shell injects (see ../desktop-globals.d.ts). Every flag must be exactly
// `true`: a page script cannot switch on desktop behaviour by setting a
// truthy look-alike such as the string "true".

/** True only when the shell has set `__KILU_CLIENT_DESKTOP__` to exactly `true`. */
export function isClientDesktop(win: Window = window): boolean {
  return win.__KILU_CLIENT_DESKTOP__ === true;
}

/** True inside the desktop app when the shell also allows the in-app update flow. */
export function desktopUpdatesEnabled(win: Window = window): boolean {
  return isClientDesktop(win) && win.__KILU_CLIENT_DESKTOP_UPDATES__ === true;
}

/**
 * The desktop app's version inside the desktop app; undefined in a browser, or
 * when the injected version is missing, not a string or blank.
 */
export function clientDesktopVersion(win: Window = window): string | undefined {
  if (!isClientDesktop(win)) return undefined;
  const version = win.__KILU_CLIENT_DESKTOP_VERSION__;
  if (typeof version !== 'string') return undefined;
  const trimmed = version.trim();
  return trimmed === '' ? undefined : trimmed;
}
