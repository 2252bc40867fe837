// The platform the application runs on, decided in one place for every text
// that names the user's machine. Inside the desktop shell it is the platform
// its web view reports; in a browser it is the browser's platform.

/** The platform string of the web view or browser: "MacIntel", "Linux x86_64", "Win32"… */
export function hostPlatform(): string {
  if (typeof navigator === 'undefined') return '';
  // The older platform string is the one every engine the app runs in still reports.
  // eslint-disable-next-line @typescript-eslint/no-deprecated
  return navigator.platform;
}

/** True on macOS. */
export function isMacPlatform(platform: string = hostPlatform()): boolean {
  return platform.startsWith('Mac');
}

/** How a text names the user's machine: "this Mac" on macOS, "this computer" elsewhere. */
export function thisMachine(platform: string = hostPlatform()): string {
  return isMacPlatform(platform) ? 'this Mac' : 'this computer';
}
