// The signed-in state every screen reads: the session, its API object and
// what the sign-in screen should say. The provider that fills it lives in
// session-provider.tsx.

import { createContext, useContext } from 'react';
import type { CellSession } from '../api/cells';
import type { ClientApi } from '../api/types';

/** A signed-in session; absent when signed out. */
export interface Session {
  /** The session token; for a multi-service session the primary cell's token. */
  readonly token: string;
  /** "preview" when the token is a preview token. */
  readonly mode: 'live' | 'preview';
  /** Only for a session that spans service instances; at most 32. */
  readonly cells?: readonly CellSession[];
}

/** Where a further service instance lives: its cell id and origin. */
export interface CellTarget {
  readonly cellId: string;
  readonly origin: string;
}

/** A token obtained but never installed, to be signed out on the service. */
export interface SessionCredential {
  /** The API base, ending in /v1. */
  readonly base: string;
  readonly token: string;
}

export interface SessionValue {
  /** False until the stored session has been read. */
  readonly ready: boolean;
  readonly session: Session | null;
  /** The API object for the session; without one, the plain API without a token. */
  readonly api: ClientApi;
  /** For a live single-service session, the identity bound to its token once known; else "". */
  readonly identityId: string;
  /** A message for the sign-in screen; "" when none. */
  readonly notice: string;
  /** Always "" in this application. */
  readonly pushNotice: string;
  signIn(token: string, callback?: () => void): Promise<void>;
  signInCell(destination: CellTarget, token: string, identityId: string): Promise<void>;
  retireUnadopted(credential: SessionCredential): Promise<void>;
  signOut(notice?: string): Promise<void>;
  /** True after `reportSessionEnded` was called for the current token. */
  readonly sessionEnded: boolean;
  reportSessionEnded(): void;
}

export const SessionContext = createContext<SessionValue | null>(null);

/** The session value; only inside the session provider. */
export function useSession(): SessionValue {
  const value = useContext(SessionContext);
  if (value === null) throw new Error('useSession outside SessionProvider');
  return value;
}
