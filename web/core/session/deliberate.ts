// Whether the last sign-out was the user's own choice. The session guard
// sends a user who signed out on purpose to the plain sign-in screen, and
// everyone else to a sign-in that returns them where they were.

let deliberate = false;

/** True when the last sign-out was asked for by the user (without a notice) and no sign-in has happened since. */
export function signedOutDeliberately(): boolean {
  return deliberate;
}

export function setSignedOutDeliberately(value: boolean): void {
  deliberate = value;
}
