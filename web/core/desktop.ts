// Tells whether the page runs inside the desktop app, from the globals the
// shell injects (see desktop-globals.d.ts).

/** True only when the shell has set `__KILU_CLIENT_DESKTOP__` to exactly `true`. */
export function isClientDesktop(win: Window = window): boolean {
  return win.__KILU_CLIENT_DESKTOP__ === true;
}

/** The desktop app's version, or undefined when it is missing, not a string or blank. */
export function clientDesktopVersion(win: Window = window): string | undefined {
  const version = win.__KILU_CLIENT_DESKTOP_VERSION__;
  if (typeof version !== 'string') return undefined;
  const trimmed = version.trim();
  return trimmed === '' ? undefined : trimmed;
}
