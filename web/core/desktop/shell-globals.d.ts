// The window shell's bridge object, installed by the shell before any page
// script runs (next to the globals in ../desktop-globals.d.ts). A plain browser
// has none. Like the other injected globals it is typed `unknown`, because it
// comes from outside the bundle; invoke.ts checks its shape where it is read.

export {};

declare global {
  interface Window {
    /** The window shell's bridge: `invoke`, `listen` and the window controls. */
    __KILU_SHELL__?: unknown;
  }
}
