// The stored form of the sign-out journal: the tokens this device gave up
// that must still be signed out on the service. Read strictly, because a
// value that is silently dropped could leave a token active on the service.

import { isVerifiedClientToken } from '../api/ids';

export interface JournalEntry {
  /** The API base the token belongs to, ending in /v1. */
  readonly base: string;
  readonly token: string;
  /** ISO 8601 time when the token was given up. */
  readonly at: string;
}

export const JOURNAL_UNREADABLE_MESSAGE =
  'Saved sign-out recovery could not be read. Keep this app installed and retry storage.';

/** The journal could not be read; `reason` says what was wrong, without any token. */
export class JournalReadError extends Error {
  readonly reason: string;

  constructor(reason: string, options?: { cause?: unknown }) {
    super(JOURNAL_UNREADABLE_MESSAGE, options);
    this.name = 'JournalReadError';
    this.reason = reason;
  }
}

/** The stored journal as a list; absent means empty. */
export function parseJournal(raw: string | null): JournalEntry[] {
  if (raw === null) return [];
  let parsed: unknown;
  try {
    parsed = JSON.parse(raw);
  } catch (cause) {
    throw new JournalReadError('Invalid sign-out recovery journal.', { cause });
  }
  if (!Array.isArray(parsed)) throw new JournalReadError('Invalid sign-out recovery journal.');
  return parsed.map((value: unknown) => {
    const entry =
      typeof value === 'object' && value !== null ? (value as Record<string, unknown>) : {};
    const { base, token, at } = entry;
    if (
      typeof base !== 'string' ||
      !isVerifiedClientToken(token) ||
      typeof at !== 'string' ||
      Number.isNaN(Date.parse(at))
    ) {
      throw new JournalReadError('Invalid sign-out recovery entry.');
    }
    return { base, token, at };
  });
}

/** The stored list with `added` merged over it by token; an added entry replaces a stored one. */
export function mergeJournal(
  stored: readonly JournalEntry[],
  added: Iterable<JournalEntry>,
): JournalEntry[] {
  const merged = new Map<string, JournalEntry>();
  for (const entry of stored) merged.set(entry.token, entry);
  for (const entry of added) merged.set(entry.token, entry);
  return [...merged.values()];
}
