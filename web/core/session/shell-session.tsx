import { createContext, useContext } from 'react';

/** What the shell's frames need to know of the signed-in client. */
export interface ShellSession {
  signedIn: boolean;
  preview: boolean;
  name?: string | undefined;
  contact?: string | undefined;
  unreadReplies: boolean;
  /** Signs out; a notice tells the sign-in screen why (none: the user asked). */
  signOut?: (notice?: string) => Promise<void>;
  /** The service said the session has ended; the frame offers to sign in again. */
  sessionEnded?: boolean;
}

const signedOut: ShellSession = { signedIn: false, preview: false, unreadReplies: false };

/** Provided by the session provider; without one nobody is signed in. */
export const ShellSessionContext = createContext<ShellSession>(signedOut);

export function useShellSession(): ShellSession {
  return useContext(ShellSessionContext);
}
