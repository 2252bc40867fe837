// The signed-in state of the application and every change to it: restore at
// start, sign-in, sign-in to a further service instance, sign-out, the
// sign-out journal and the identity lookup. The provider renders it; the
// controller itself knows nothing of React, so its rules are tested here.
//
// Everything runs on the page's one script thread; the hazards are the
// interleaved awaits. Storage changes go through one serial queue, and the
// visible state is guarded by a generation counter that every sign-in,
// sign-in to a cell and sign-out increases: work that resumes to find the
// counter changed leaves the visible state alone.

import {
  ApiError,
  STANDARD_CELL_ID,
  apiBase,
  apiFor,
  apiOrigin,
  cellOrigin,
  createCellClientApi,
  createHttpApi,
  isVerifiedClientToken,
  rezurodCellOrigins,
  sameVerifiedPerson,
  validCellId,
  type CellSession,
  type ClientApi,
} from '../api';
import { buildSettings } from '../build-settings';
import {
  appStore,
  beginClientOperation,
  checkedStore,
  recordDesktopStorageResult,
  type CheckedStore,
} from '../desktop';
import type { DiagnosticSession, FetchLike } from '../logging';
import { lazyPreviewApi, warmPreviewEngine } from '../preview/lazy';
import type { CellTarget, Session, SessionCredential } from './context';
import { setSignedOutDeliberately } from './deliberate';
import { mergeJournal, parseJournal, type JournalEntry } from './journal';
import {
  cancelSocialAttempt,
  RezurodSocialPendingStore,
  type SocialAttempt,
} from './social-pending';
import { createStorageQueue, type StorageQueue } from './storage-queue';
import {
  allowedRezurodSessionToken,
  CELL_SESSIONS_KEY,
  IDENTITY_RETRY_MS,
  MAX_CELL_SESSIONS,
  PENDING_SIGN_OUT_KEY,
  SESSION_IDENTITY_KEY,
  SESSION_KEY,
  sessionCredentials,
  sessionMode,
  sessionTag,
  SIGN_OUT_RETRY_MS,
} from './tokens';

export const SIGN_IN_REFUSED_MESSAGE = 'Sign in with a verified client account.';
export const SIGN_IN_CANCELLED_MESSAGE = 'Sign-in was cancelled. Try again if you want to sign in.';
export const CELL_SIGN_IN_CANCELLED_MESSAGE = 'Sign-in was cancelled.';
export const CELL_SIGN_IN_REFUSED_MESSAGE = 'Reconnect with a verified business sign-in.';
export const CELL_ACCOUNT_MISMATCH_MESSAGE = 'Reconnect with this business account.';
export const RECONNECT_SERVICES_NOTICE = 'Reconnect to your business services.';
export const SESSION_UNREADABLE_NOTICE =
  'Saved sign-in could not be read from device storage. Keep this app installed and try again when storage is available.';
export const SIGN_OUT_STORAGE_NOTICE =
  'Sign-out could not finish in device storage. Keep this app open and retry Sign out.';
export const SIGN_OUT_RETRYING_NOTICE =
  'Sign-out could not finish in device storage. Keep this app open; it will retry. You can also retry Sign out.';
export const SOCIAL_ELSEWHERE_MESSAGE =
  'Return to the business invitation to finish or cancel its sign-in.';

export interface SessionControllerOptions {
  /** The store of the session keys; the checked application store by default. */
  readonly store?: CheckedStore;
  /** The standard API base, ending in /v1; `apiBase` by default. */
  readonly base?: string;
  /** The allowed cell origins; by default the build's list for the base. */
  readonly allowedOrigins?: readonly string[];
  /** The transport of every live API object the controller makes. */
  readonly fetch?: FetchLike;
  readonly previewApi?: (token: string) => ClientApi;
  /** The wall clock, for the journal's time stamps. */
  readonly now?: () => number;
  /** Empties the application's resource cache. */
  readonly clearResources?: () => void;
  /**
   * Clears what other modules keep for the person (the protected drafts, say); called by
   * sign-out inside its storage task.
   */
  readonly signOutCleanups?: () => Promise<void>;
  /** Binds the client log to the session (null unbinds). */
  readonly bindLog?: (session: DiagnosticSession | null) => void;
  readonly socialStore?: RezurodSocialPendingStore;
  /** Cancels a social attempt on its service. */
  readonly cancelSocial?: (attempt: SocialAttempt) => Promise<void>;
  /** Starts a tracked client operation; answers its release. */
  readonly beginOperation?: () => () => void;
}

/** What the provider renders. A new object after every change. */
export interface SessionSnapshot {
  readonly ready: boolean;
  readonly session: Session | null;
  readonly api: ClientApi;
  readonly identityId: string;
  readonly notice: string;
  readonly sessionEnded: boolean;
}

interface Identity {
  readonly token: string;
  readonly id: string;
}

/** The build's allowed cell origins for a base, or none when the base is not a cell origin. */
export function defaultAllowedOrigins(base: string | undefined): readonly string[] {
  try {
    if (base !== undefined) return rezurodCellOrigins(new URL(base).origin);
    const configured = buildSettings.cellOrigins.trim();
    return configured === ''
      ? rezurodCellOrigins(apiOrigin)
      : rezurodCellOrigins(apiOrigin, configured);
  } catch {
    // A development base (plain HTTP on this machine) has no cells.
    return [];
  }
}

/** A checked store whose every write and removal is reported to the restart guard. */
function reportingStore(store: CheckedStore): CheckedStore {
  const report = async (key: string, work: Promise<void>): Promise<void> => {
    try {
      await work;
    } catch (error) {
      recordDesktopStorageResult(key, false);
      throw error;
    }
    recordDesktopStorageResult(key, true);
  };
  return {
    get: (key) => store.get(key),
    set: (key, value) => report(key, store.set(key, value)),
    remove: (key) => report(key, store.remove(key)),
  };
}

function isRecord(value: unknown): value is Record<string, unknown> {
  return typeof value === 'object' && value !== null && !Array.isArray(value);
}

function normalOrigin(value: string): string | null {
  try {
    return cellOrigin(value);
  } catch {
    return null;
  }
}

export class SessionController {
  readonly #store: CheckedStore;
  readonly #base: string;
  readonly #standardOrigin: string;
  readonly #allowed: readonly string[];
  readonly #fetch: FetchLike | undefined;
  readonly #previewApi: (token: string) => ClientApi;
  readonly #warmPreview: () => void;
  readonly #now: () => number;
  readonly #clearResources: () => void;
  readonly #signOutCleanups: () => Promise<void>;
  readonly #bindLog: (session: DiagnosticSession | null) => void;
  readonly #social: RezurodSocialPendingStore;
  readonly #cancelSocial: (attempt: SocialAttempt) => Promise<void>;
  readonly #queue: StorageQueue;

  #snapshot: SessionSnapshot;
  readonly #listeners = new Set<() => void>();
  #generation = 0;
  /** The generation of a sign-out whose storage work has not finished. */
  #pendingSignOut: number | null = null;
  /** The token a sign-in at the given generation is installing. */
  #installing: { readonly generation: number; readonly token: string } | null = null;
  #identity: Identity | null = null;
  #endedToken: string | null = null;
  #boundToken: string | null = null;

  /** Journal entries not yet written, by token. */
  readonly #held = new Map<string, JournalEntry>();
  #draining: Promise<boolean> | null = null;
  #retryTimer: ReturnType<typeof setTimeout> | null = null;
  #retryIndex = 0;
  #identityTimer: ReturnType<typeof setTimeout> | null = null;
  #identityIndex = 0;
  #mounted = false;
  #restored = false;

  constructor(options: SessionControllerOptions = {}) {
    this.#store = reportingStore(options.store ?? checkedStore(appStore));
    this.#base = options.base ?? apiBase;
    this.#standardOrigin = new URL(this.#base).origin;
    this.#allowed = options.allowedOrigins ?? defaultAllowedOrigins(options.base);
    this.#fetch = options.fetch;
    this.#previewApi = options.previewApi ?? ((token) => lazyPreviewApi(token));
    this.#warmPreview = options.previewApi ? () => undefined : warmPreviewEngine;
    this.#now = options.now ?? Date.now;
    this.#clearResources = options.clearResources ?? (() => undefined);
    this.#signOutCleanups = options.signOutCleanups ?? (() => Promise.resolve());
    this.#bindLog = options.bindLog ?? (() => undefined);
    this.#social = options.socialStore ?? new RezurodSocialPendingStore(this.#store);
    this.#cancelSocial =
      options.cancelSocial ??
      ((attempt) =>
        cancelSocialAttempt(attempt, this.#fetch ?? ((input, init) => fetch(input, init))));
    this.#queue = createStorageQueue(options.beginOperation ?? beginClientOperation);
    this.#snapshot = {
      ready: false,
      session: null,
      api: this.#apiFor(null),
      identityId: '',
      notice: '',
      sessionEnded: false,
    };
  }

  // ---- what the provider reads -------------------------------------------

  readonly subscribe = (listener: () => void): (() => void) => {
    this.#listeners.add(listener);
    return () => {
      this.#listeners.delete(listener);
    };
  };

  readonly snapshot = (): SessionSnapshot => this.#snapshot;

  /** Starts the controller: restores the stored session once, then drains the journal. */
  start(): void {
    this.#mounted = true;
    if (this.#restored) {
      void this.drain();
      return;
    }
    this.#restored = true;
    void this.#restore().then(() => this.drain());
  }

  /** Stops every timer; nothing is scheduled again until the next start. */
  stop(): void {
    this.#mounted = false;
    this.#cancelRetry();
    this.#cancelIdentityLookup();
  }

  reportSessionEnded = (): void => {
    const token = this.#snapshot.session?.token;
    if (token === undefined) return;
    this.#endedToken = token;
    this.#update({});
  };

  // ---- state ----------------------------------------------------------------

  #apiFor(session: Session | null): ClientApi {
    return apiFor(session, {
      previewApi: this.#previewApi,
      base: this.#base,
      ...(this.#allowed.length > 0 ? { allowedOrigins: this.#allowed } : {}),
      ...(this.#fetch === undefined ? {} : { fetch: this.#fetch }),
    });
  }

  #update(change: { ready?: boolean; session?: Session | null; notice?: string }): void {
    const previous = this.#snapshot;
    const session = change.session === undefined ? previous.session : change.session;
    const single = session?.mode === 'live' && (session.cells?.length ?? 0) === 0;
    const identityId = single && this.#identity?.token === session.token ? this.#identity.id : '';
    this.#snapshot = {
      ready: change.ready ?? previous.ready,
      session,
      api: session === previous.session ? previous.api : this.#apiFor(session),
      identityId,
      notice: change.notice ?? previous.notice,
      sessionEnded: this.#endedToken !== null && this.#endedToken === session?.token,
    };
    if (session?.token !== previous.session?.token) this.#rebindLog(session);
    for (const listener of this.#listeners) listener();
  }

  /** A new token resets the client log; only a live session with a verified token is bound. */
  #rebindLog(session: Session | null): void {
    const token = session?.token ?? null;
    if (token === this.#boundToken) return;
    this.#boundToken = token;
    const credential = sessionCredentials(session, this.#base).find(
      (candidate) => candidate.token === token,
    );
    this.#bindLog(
      credential === undefined ? null : { base: credential.base, token: credential.token },
    );
  }

  #install(session: Session): void {
    this.#update({ session, ready: true });
    this.#lookUpIdentity();
  }

  /** True when the token is held by the current session or is being installed by the latest sign-in. */
  #inUse(token: string): boolean {
    const session = this.#snapshot.session;
    if (session !== null) {
      if (session.token === token) return true;
      if (session.cells?.some((cell) => cell.token === token) === true) return true;
    }
    return this.#installing?.generation === this.#generation && this.#installing.token === token;
  }

  #finishInstalling(generation: number): void {
    if (this.#installing?.generation === generation) this.#installing = null;
  }

  // ---- restore at start -----------------------------------------------------

  async #restore(): Promise<void> {
    const generation = this.#generation;
    try {
      const token = await this.#store.get(SESSION_KEY);
      if (token !== null && !allowedRezurodSessionToken(token)) {
        await this.#queue(() => this.#store.remove(SESSION_KEY)).catch(() => undefined);
      } else if (token !== null) {
        // The preview's engine is fetched while the rest of the session is read.
        if (sessionMode(token) === 'preview') this.#warmPreview();
        // Both records are read at once; the identity reader answers null for any failure.
        const identityRead = this.#storedIdentity(token);
        let cells: CellSession[] | undefined;
        let notice = '';
        try {
          cells = this.#storedCells(await this.#store.get(CELL_SESSIONS_KEY), token);
        } catch {
          cells = undefined;
          notice = RECONNECT_SERVICES_NOTICE;
        }
        const identity = await identityRead;
        if (this.#generation === generation) {
          this.#identity = identity;
          const mode = sessionMode(token);
          this.#install(cells === undefined ? { token, mode } : { token, mode, cells });
          if (notice !== '') this.#update({ notice });
        }
      }
      this.#update({ ready: true });
    } catch {
      this.#update(
        this.#generation === generation
          ? { ready: true, notice: SESSION_UNREADABLE_NOTICE }
          : { ready: true },
      );
    }
  }

  /** The stored cell sessions of the token, undefined when none are stored; throws when they cannot be used. */
  #storedCells(raw: string | null, token: string): CellSession[] | undefined {
    if (raw === null) return undefined;
    const parsed: unknown = JSON.parse(raw);
    if (
      !isRecord(parsed) ||
      parsed.primaryToken !== token ||
      !Array.isArray(parsed.cells) ||
      parsed.cells.length === 0 ||
      parsed.cells.length > MAX_CELL_SESSIONS
    ) {
      throw new Error('cell sessions of another session or of the wrong shape');
    }
    const cells = parsed.cells.map((entry: unknown): CellSession => {
      if (!isRecord(entry)) throw new Error('cell session of the wrong shape');
      const { cellId, origin, identityId, token: cellToken } = entry;
      if (
        typeof cellId !== 'string' ||
        typeof origin !== 'string' ||
        typeof identityId !== 'string' ||
        typeof cellToken !== 'string'
      ) {
        throw new Error('cell session of the wrong shape');
      }
      return { cellId, origin, identityId, token: cellToken };
    });
    // The primary token is the first cell's; a list that disagrees would leave it unaccounted for.
    if (cells[0]?.token !== token)
      throw new Error('the primary cell does not hold the session token');
    createCellClientApi(cells, this.#allowed);
    return cells;
  }

  async #storedIdentity(token: string): Promise<Identity | null> {
    try {
      const raw = await this.#store.get(SESSION_IDENTITY_KEY);
      if (raw === null) return null;
      const parsed: unknown = JSON.parse(raw);
      if (
        isRecord(parsed) &&
        parsed.tag === sessionTag(token) &&
        typeof parsed.identityId === 'string' &&
        parsed.identityId !== ''
      ) {
        return { token, id: parsed.identityId };
      }
    } catch {
      // An unreadable identity record is looked up again from home.
    }
    return null;
  }

  // ---- sign-in ----------------------------------------------------------------

  readonly signIn = async (token: string, callback?: () => void): Promise<void> => {
    if (!allowedRezurodSessionToken(token)) throw new Error(SIGN_IN_REFUSED_MESSAGE);
    this.#generation += 1;
    const generation = this.#generation;
    this.#clearResources();
    setSignedOutDeliberately(false);
    this.#update({ notice: '' });
    const givenUp = sessionCredentials(this.#snapshot.session, this.#base).filter(
      (credential) => credential.token !== token,
    );
    this.#installing = { generation, token };
    // Held at once: should the storage work fail, the next drain still writes them.
    this.#hold(givenUp);
    try {
      await this.#queue(async () => {
        const settled = await this.#settleSocial(token);
        await this.#flushHeld();
        await this.#store.remove(CELL_SESSIONS_KEY);
        await this.#store.remove(SESSION_IDENTITY_KEY);
        await this.#store.set(SESSION_KEY, token);
        if (settled !== null) await this.#social.clear(settled);
      });
    } catch (error) {
      this.#finishInstalling(generation);
      await this.#retireQuietly({ base: this.#base, token });
      throw error;
    }
    this.#finishInstalling(generation);
    if (this.#generation !== generation) {
      await this.#retireQuietly({ base: this.#base, token });
      if (givenUp.length > 0) void this.drain();
      throw new Error(SIGN_IN_CANCELLED_MESSAGE);
    }
    // The stored identity record was removed with the old session; look it up again.
    this.#identity = null;
    this.#install({ token, mode: sessionMode(token) });
    callback?.();
    void this.drain();
  };

  readonly signInCell = async (
    destination: CellTarget,
    token: string,
    identityId: string,
  ): Promise<void> => {
    const origin = normalOrigin(destination.origin);
    if (
      origin === null ||
      !this.#allowed.includes(origin) ||
      !validCellId(destination.cellId) ||
      !isVerifiedClientToken(token)
    ) {
      throw new Error(CELL_SIGN_IN_REFUSED_MESSAGE);
    }
    const base = `${origin}/v1`;
    this.#generation += 1;
    const generation = this.#generation;
    this.#installing = { generation, token };
    try {
      const added: CellSession = { cellId: destination.cellId, origin, identityId, token };
      const theirs = await this.#http(base, token).home();
      if (theirs.identity.id !== identityId) throw new Error(CELL_ACCOUNT_MISMATCH_MESSAGE);
      if (this.#generation !== generation) throw new Error(CELL_SIGN_IN_CANCELLED_MESSAGE);

      const current = this.#snapshot.session;
      const currentApi = this.#snapshot.api;
      let cells: CellSession[] = [];
      if (current?.mode === 'live' && isVerifiedClientToken(current.token)) {
        try {
          const mine = await currentApi.home();
          if (sameVerifiedPerson(mine.identity, theirs.identity)) {
            cells =
              current.cells !== undefined && current.cells.length > 0
                ? [...current.cells]
                : [
                    {
                      cellId: STANDARD_CELL_ID,
                      origin: cellOrigin(this.#standardOrigin),
                      identityId: mine.identity.id,
                      token: current.token,
                    },
                  ];
          }
        } catch {
          // The current session cannot be joined; the new cell starts a session of its own.
          cells = [];
        }
      }
      cells = cells.filter((cell) => cell.cellId !== added.cellId);
      cells.push(added);
      if (cells.length > MAX_CELL_SESSIONS) throw new Error(CELL_SIGN_IN_REFUSED_MESSAGE);
      const kept = new Set(cells.map((cell) => cell.token));
      const givenUp = sessionCredentials(current, this.#base).filter(
        (credential) => !kept.has(credential.token),
      );
      createCellClientApi(cells, this.#allowed);
      if (this.#generation !== generation) throw new Error(CELL_SIGN_IN_CANCELLED_MESSAGE);

      const primaryToken = cells[0]?.token ?? token;
      this.#hold(givenUp);
      await this.#queue(async () => {
        const settled = await this.#settleSocial(token);
        await this.#flushHeld();
        await this.#store.set(CELL_SESSIONS_KEY, JSON.stringify({ primaryToken, cells }));
        await this.#store.remove(SESSION_IDENTITY_KEY);
        await this.#store.set(SESSION_KEY, primaryToken);
        if (settled !== null) await this.#social.clear(settled);
      });
      if (this.#generation !== generation) {
        if (givenUp.length > 0) void this.drain();
        throw new Error(CELL_SIGN_IN_CANCELLED_MESSAGE);
      }
      this.#finishInstalling(generation);
      this.#clearResources();
      setSignedOutDeliberately(false);
      this.#update({ notice: '' });
      this.#install({ token: primaryToken, mode: 'live', cells });
      void this.drain();
    } catch (error) {
      this.#finishInstalling(generation);
      await this.#retireQuietly({ base, token });
      throw error;
    }
  };

  #http(base: string, token: string): ClientApi {
    return createHttpApi({
      baseUrl: base,
      token,
      ...(this.#fetch === undefined ? {} : { fetch: this.#fetch }),
    });
  }

  // ---- sign-out ---------------------------------------------------------------

  readonly signOut = async (notice = ''): Promise<void> => {
    this.#generation += 1;
    const generation = this.#generation;
    this.#pendingSignOut = generation;
    setSignedOutDeliberately(notice === '');
    this.#clearResources();
    const credentials = sessionCredentials(this.#snapshot.session, this.#base);
    // Held at once, so that a failure anywhere below still leaves them to the next drain.
    this.#hold(credentials);
    this.#identity = null;
    this.#cancelIdentityLookup();
    this.#update({ notice, session: null, ready: true });
    try {
      await this.#queue(async () => {
        const settled = await this.#settleSocial(null);
        await this.#flushHeld();
        await this.#signOutCleanups();
        await this.#store.remove(CELL_SESSIONS_KEY);
        await this.#store.remove(SESSION_IDENTITY_KEY);
        await this.#store.remove(SESSION_KEY);
        if (settled !== null) await this.#social.clear(settled);
        if (this.#pendingSignOut === generation) this.#pendingSignOut = null;
      });
    } catch (error) {
      if (this.#generation === generation) this.#update({ notice: SIGN_OUT_STORAGE_NOTICE });
      void this.drain();
      throw error;
    }
    void this.drain();
  };

  // ---- the sign-out journal -----------------------------------------------------

  /** Stamps the credentials and holds them in memory until a write of the journal takes them. */
  #hold(credentials: readonly SessionCredential[]): void {
    const at = new Date(this.#now()).toISOString();
    for (const { base, token } of credentials) {
      if (isVerifiedClientToken(token)) this.#held.set(token, { base, token, at });
    }
  }

  /**
   * Writes the held entries over the stored journal; answers the list as
   * written. Must run inside a queued task. An entry leaves memory only once
   * the write that carried it succeeded.
   */
  async #flushHeld(stored?: JournalEntry[]): Promise<JournalEntry[]> {
    const list = stored ?? parseJournal(await this.#store.get(PENDING_SIGN_OUT_KEY));
    if (this.#held.size === 0) return list;
    const written = [...this.#held.values()];
    const merged = mergeJournal(list, written);
    await this.#store.set(PENDING_SIGN_OUT_KEY, JSON.stringify(merged));
    for (const entry of written) {
      if (this.#held.get(entry.token) === entry) this.#held.delete(entry.token);
    }
    return merged;
  }

  /**
   * Signs out on the service every token the journal holds. One drain runs
   * at a time; a call while one runs joins it. Answers true only when
   * nothing is left.
   */
  readonly drain = (): Promise<boolean> => {
    if (this.#draining !== null) return this.#draining;
    const run = this.#drainOnce().finally(() => {
      this.#draining = null;
    });
    this.#draining = run;
    return run;
  };

  async #drainOnce(): Promise<boolean> {
    this.#cancelRetry();
    try {
      parseJournal(await this.#store.get(PENDING_SIGN_OUT_KEY));
      let entries: JournalEntry[] = [];
      await this.#queue(async () => {
        entries = await this.#flushHeld(parseJournal(await this.#store.get(PENDING_SIGN_OUT_KEY)));
        if (
          this.#pendingSignOut !== null &&
          this.#pendingSignOut === this.#generation &&
          this.#snapshot.session === null
        ) {
          await this.#store.remove(CELL_SESSIONS_KEY);
          await this.#store.remove(SESSION_IDENTITY_KEY);
          await this.#store.remove(SESSION_KEY);
          this.#pendingSignOut = null;
        }
      });

      const signedOut = new Set<string>();
      const reused = new Set<string>();
      await Promise.all(
        entries.map(async (entry) => {
          if (this.#inUse(entry.token)) {
            reused.add(entry.token);
            return;
          }
          try {
            await this.#http(entry.base, entry.token).signOutRemote();
            signedOut.add(entry.token);
          } catch {
            // Left for the next drain.
          }
        }),
      );

      let left = 0;
      await this.#queue(async () => {
        const stored = parseJournal(await this.#store.get(PENDING_SIGN_OUT_KEY));
        // A token found in use is dropped only while it still is: a sign-out
        // since then may have given it up again.
        const rest = stored.filter(
          (entry) =>
            !signedOut.has(entry.token) && !(reused.has(entry.token) && this.#inUse(entry.token)),
        );
        if (rest.length === 0 && stored.length > 0) {
          await this.#store.remove(PENDING_SIGN_OUT_KEY);
        } else if (rest.length !== stored.length) {
          await this.#store.set(PENDING_SIGN_OUT_KEY, JSON.stringify(rest));
        }
        left = rest.length + this.#held.size;
      });

      if (left > 0) {
        const delay = SIGN_OUT_RETRY_MS[Math.min(this.#retryIndex, SIGN_OUT_RETRY_MS.length - 1)];
        this.#retryIndex += 1;
        this.#scheduleRetry(delay ?? 600_000);
        return false;
      }
      this.#retryIndex = 0;
      const notice = this.#snapshot.notice;
      if (
        this.#pendingSignOut === null &&
        (notice === SIGN_OUT_RETRYING_NOTICE || notice === SIGN_OUT_STORAGE_NOTICE)
      ) {
        // The work the notice asked the user to wait for is done.
        this.#update({ notice: '' });
      }
      return true;
    } catch {
      this.#update({ notice: SIGN_OUT_RETRYING_NOTICE });
      this.#scheduleRetry(SIGN_OUT_RETRY_MS[0] ?? 5_000);
      return false;
    }
  }

  #scheduleRetry(delay: number): void {
    this.#cancelRetry();
    if (!this.#mounted) return;
    this.#retryTimer = setTimeout(() => {
      this.#retryTimer = null;
      void this.drain();
    }, delay);
  }

  #cancelRetry(): void {
    if (this.#retryTimer !== null) clearTimeout(this.#retryTimer);
    this.#retryTimer = null;
  }

  /** Hands a token that was obtained but never installed to the journal. */
  readonly retireUnadopted = async (credential: SessionCredential): Promise<void> => {
    if (!isVerifiedClientToken(credential.token) || this.#inUse(credential.token)) return;
    try {
      await this.#queue(async () => {
        if (this.#inUse(credential.token)) return;
        this.#hold([credential]);
        await this.#flushHeld();
      });
    } catch (error) {
      this.#update({ notice: SIGN_OUT_RETRYING_NOTICE });
      throw error;
    }
    void this.drain();
  };

  /** Retires a token of a failed sign-in; the failure of the sign-in is what its caller hears. */
  async #retireQuietly(credential: SessionCredential): Promise<void> {
    try {
      await this.retireUnadopted(credential);
    } catch {
      // The notice tells the user; the held entry is written by the next drain.
    }
  }

  /**
   * Settles a pending social attempt for the token being installed (none for
   * a sign-out): cancels it on its service unless it made that token, and
   * holds its tokens for the journal. Answers the attempt, for the caller to
   * clear later in the same task. Must run inside a queued task.
   */
  async #settleSocial(installing: string | null): Promise<SocialAttempt | null> {
    const attempt = await this.#social.read();
    if (attempt === null) return null;
    const origin = normalOrigin(attempt.base);
    if (origin === null || !this.#allowed.includes(origin))
      throw new Error(SOCIAL_ELSEWHERE_MESSAGE);
    const base = `${origin}/v1`;
    const given: SessionCredential[] = [];
    if (attempt.sessionToken !== installing) {
      try {
        await this.#cancelSocial(attempt);
      } catch {
        // Its session token is signed out through the journal either way.
      }
      given.push({ base, token: attempt.sessionToken });
    }
    if (attempt.emailProof !== undefined && attempt.emailProof !== installing) {
      given.push({ base, token: attempt.emailProof });
    }
    this.#hold(given);
    return attempt;
  }

  // ---- identity binding -------------------------------------------------------

  #cancelIdentityLookup(): void {
    if (this.#identityTimer !== null) clearTimeout(this.#identityTimer);
    this.#identityTimer = null;
  }

  /** Looks up the identity of a live single-service session whose identity is not known yet. */
  #lookUpIdentity(): void {
    this.#cancelIdentityLookup();
    this.#identityIndex = 0;
    const session = this.#snapshot.session;
    if (
      session?.mode !== 'live' ||
      (session.cells?.length ?? 0) > 0 ||
      !isVerifiedClientToken(session.token) ||
      this.#identity?.token === session.token
    ) {
      return;
    }
    void this.#identityAttempt(session);
  }

  async #identityAttempt(session: Session): Promise<void> {
    const api = this.#snapshot.api;
    const current = () => this.#snapshot.session === session;
    let id: string;
    try {
      id = (await api.home()).identity.id;
    } catch (error) {
      if (!current() || !this.#mounted) return;
      if (error instanceof ApiError && error.status === 401) return;
      const delay = IDENTITY_RETRY_MS[Math.min(this.#identityIndex, IDENTITY_RETRY_MS.length - 1)];
      this.#identityIndex += 1;
      this.#identityTimer = setTimeout(() => {
        this.#identityTimer = null;
        if (current()) void this.#identityAttempt(session);
      }, delay ?? 60_000);
      return;
    }
    if (!current()) return;
    const token = session.token;
    this.#identity = { token, id };
    this.#update({});
    await this.#queue(async () => {
      if (this.#snapshot.session?.token !== token) return;
      await this.#store.set(
        SESSION_IDENTITY_KEY,
        JSON.stringify({ tag: sessionTag(token), identityId: id }),
      );
    }).catch(() => undefined);
  }
}
