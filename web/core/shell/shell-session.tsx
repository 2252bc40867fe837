import { createContext, useContext } from 'react';

/** What the shell's frames need to know of the signed-in client. */
export interface ShellSession {
  signedIn: boolean;
  preview: boolean;
  name?: string;
  contact?: string;
  unreadReplies: boolean;
  signOut?: () => Promise<void>;
}

const signedOut: ShellSession = { signedIn: false, preview: false, unreadReplies: false };

/** Provided by the session provider; without one nobody is signed in. */
export const ShellSessionContext = createContext<ShellSession>(signedOut);

export function useShellSession(): ShellSession {
  return useContext(ShellSessionContext);
}
