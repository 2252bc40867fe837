// Signed-in sessions: which person each client token acts as. Tokens are
// kept by their digest only. A token whose account was closed keeps a mark so
// that later requests with it are told why (`ACCOUNT_DELETED`).

import { isClientToken, newClientToken, tokenDigest } from './sign-in';

export interface Session {
  /** The digest of the session's token. */
  readonly id: string;
  /** The person's preview token. */
  readonly person: string;
}

export type SessionDenial = 'SESSION_REQUIRED' | 'ACCOUNT_DELETED';

export class Sessions {
  #open = new Map<string, Session>();
  #deleted = new Set<string>();

  /** A new token for the person. */
  open(person: string): string {
    const token = newClientToken();
    const id = tokenDigest(token);
    this.#open.set(id, { id, person });
    return token;
  }

  find(token: string): Session | undefined {
    return isClientToken(token) ? this.#open.get(tokenDigest(token)) : undefined;
  }

  /** Why a token that has no session is refused. */
  denial(token: string): SessionDenial {
    return isClientToken(token) && this.#deleted.has(tokenDigest(token))
      ? 'ACCOUNT_DELETED'
      : 'SESSION_REQUIRED';
  }

  end(session: Session): void {
    this.#open.delete(session.id);
  }

  /** Ends every session of the person; answers what was ended. */
  endPerson(person: string, denial: SessionDenial = 'SESSION_REQUIRED'): Session[] {
    const ended = [...this.#open.values()].filter((session) => session.person === person);
    for (const session of ended) {
      this.#open.delete(session.id);
      if (denial === 'ACCOUNT_DELETED') this.#deleted.add(session.id);
    }
    return ended;
  }

  clear(): void {
    this.#open = new Map();
    this.#deleted = new Set();
  }
}
