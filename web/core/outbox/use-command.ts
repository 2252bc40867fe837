// The sending routine screens call: one hook per kind of action. It records
// the action's key before sending, sends, and settles the key only once the
// outcome is known, so repeating an action whose outcome is unknown sends the
// same key again. Queueable actions that cannot be sent now go to the outbox.

import {
  createContext,
  useCallback,
  useContext,
  useLayoutEffect,
  useMemo,
  useRef,
  useState,
} from 'react';
import {
  ApiError,
  MOVING_MESSAGE,
  describeError,
  isClientIdentity,
  isRecord,
  rezurodStandardPartition,
  validCellId,
  validClientIdentityId,
  type ClientApi,
  type ClientCommand,
  type CommandAnswer,
  type IntentStatus,
} from '../api';
import { appStore, beginClientOperation, type Store } from '../desktop';
import { resources } from '../resources';
import { useSession, type SessionValue } from '../session';
import {
  FormIntentPendingError,
  IntentJournal,
  windowScope,
  type Intent,
  type WindowScopeSeams,
} from './intents';
import { fingerprint, newKey, sha256Hex } from './keys';
import { offlineRule } from './offline-rule';
import { outbox as applicationOutbox, type Outbox } from './outbox';

export const QUEUED_CODE = 'QUEUED';
export const QUEUED_MESSAGE = "Will send when you're back online.";
const RECOVERY_PENDING = 'Finish checking the earlier action before sending.';
const UPDATING = 'Kilu Rezurod is updating. Try again after it reopens.';
const INVALID_ACTION = 'This action could not be prepared. Nothing was sent.';
export const ACCESS_CHANGED_MESSAGE =
  'Your sign-in or access changed. The outcome of this action is not confirmed. Refresh before continuing.';
const SAVE_NOT_CONFIRMED =
  'Kilu could not confirm this action was saved. Keep the app open and retry the same action.';
const RECOVERY_NOT_SAVED =
  'Kilu could not save action recovery. The outcome is not confirmed; retry the same action.';
export const NOT_CONFIRMED_RETRY =
  'The outcome of this action is not confirmed. Retry the same action when Kilu is available.';
const MOVING_NOT_CONFIRMED = `${MOVING_MESSAGE} The outcome is not confirmed until then; retry the same action.`;
const COMMAND_NOT_CONFIRMED = 'The outcome of this action is not confirmed. Retry the same action.';
const RECONNECT = 'Reconnect to this business before continuing.';
const IDENTITY_NOT_VERIFIED =
  'Kilu could not verify your client identity. Refresh before continuing.';
const REOPEN_TO_CHECK =
  'Reopen this form in your current business before checking an earlier action.';
const WAIT_TO_CHECK = 'Wait for the current action to finish before checking it.';
const CANNOT_CHECK =
  'This service cannot check the earlier key yet. Keep it saved and ask the business to check.';
const CHECK_ACCESS_CHANGED = 'Your sign-in or access changed. Reopen this form.';
const CHECK_ANSWER_ACCESS_CHANGED =
  'Your sign-in or access changed. Keep the original action saved.';
const CHECK_NOT_CONFIRMED = 'The earlier action is not confirmed. Keep it saved and check again.';

/** What the sending routine works over; the application's parts unless a test provides others. */
export interface CommandEnvironment {
  readonly outbox: Outbox;
  readonly store: Pick<Store, 'getRequired' | 'setRequired' | 'removeRequired'>;
  /** The resource cache's generation; a change means cached data was dropped. */
  readonly cacheGeneration: () => number;
  readonly windowSeams?: WindowScopeSeams;
}

export const CommandEnvironmentContext = createContext<CommandEnvironment>({
  outbox: applicationOutbox,
  store: appStore,
  cacheGeneration: () => resources.generation,
});

export interface CommandOptions {
  /** Names the thing acted on; with it, an unsettled key is reused after a reload. */
  readonly intentContext?: string;
  /** Only for queueable actions: what the command is about, which orders sending. */
  readonly queue?: { readonly subject: string };
  /** For form sends: the digest of the form version being answered. */
  readonly formBinding?: string;
}

export interface RunHooks {
  /** Called once the key is durably recorded. */
  readonly onIntentPrepared?: () => void;
  /** Called with `ok` after the answer has been settled in the journal. */
  readonly onReceiptSettled?: (ok: boolean) => void;
}

export type ResolveMode = 'status' | 'cancel';

export interface CommandHandle {
  run(command: ClientCommand, hooks?: RunHooks): Promise<CommandAnswer>;
  unsettled(tenantId: string): Promise<readonly Intent[]>;
  resolveUnsettled(
    tenantId: string,
    key: string,
    mode: ResolveMode,
    callback?: (status: Exclude<IntentStatus, 'unconfirmed'>) => void,
  ): Promise<IntentStatus>;
  readonly busy: boolean;
  readonly result: CommandAnswer | undefined;
  clear(): void;
}

const refusal = (code: string, message: string): CommandAnswer => ({ ok: false, code, message });

/** The partition of a business in this session, if it has one. */
function partitionOf(value: SessionValue, tenantId: string): string | undefined {
  const { session, api, identityId } = value;
  if (session?.mode !== 'live') return undefined;
  const fromCells = api.partition?.(tenantId);
  if (fromCells !== undefined) return fromCells;
  if (session.cells !== undefined || identityId === '') return undefined;
  try {
    return rezurodStandardPartition(identityId, api.origin);
  } catch {
    return undefined;
  }
}

/** Who is acting, as the journal's scope names them. */
async function identityScope(value: SessionValue, partition: string | undefined): Promise<string> {
  const { session, api } = value;
  if (session === null) throw new ApiError('unauthorized', RECONNECT, 401);
  if (session.mode === 'preview') {
    return JSON.stringify(['preview', api.origin, await sha256Hex(session.token)]);
  }
  if (partition !== undefined) {
    let parts: unknown;
    try {
      parts = JSON.parse(partition);
    } catch {
      parts = undefined;
    }
    const [cellId, origin, identityId] = Array.isArray(parts) ? (parts as unknown[]) : [];
    if (
      !Array.isArray(parts) ||
      parts.length !== 3 ||
      !validCellId(cellId) ||
      typeof origin !== 'string' ||
      origin === '' ||
      !validClientIdentityId(identityId) ||
      JSON.stringify(parts) !== partition
    ) {
      throw new ApiError('unauthorized', RECONNECT, 401, 'INVALID_CLIENT_IDENTITY');
    }
    return JSON.stringify(['client', origin, identityId]);
  }
  if (session.cells !== undefined) throw new ApiError('unauthorized', RECONNECT, 401);
  const home = await api.home();
  if (!isClientIdentity(home.identity)) {
    throw new ApiError('server', IDENTITY_NOT_VERIFIED, 502, 'INVALID_CLIENT_IDENTITY');
  }
  return JSON.stringify(['client', api.origin, home.identity.id]);
}

/** A failure that may have happened on the way, so the outcome is unknown. */
function transportLike(error: unknown): boolean {
  return (
    !(error instanceof ApiError) ||
    error.kind === 'network' ||
    error.kind === 'moving' ||
    error.kind === 'server'
  );
}

function isCommandAnswer(value: unknown): value is CommandAnswer {
  if (!isRecord(value) || typeof value.message !== 'string') return false;
  return value.ok === true || (value.ok === false && typeof value.code === 'string');
}

class AccessChanged extends Error {}

/**
 * One send in flight. A repeat of the same action while it runs (a second
 * quick click) joins it instead of posting again: both callers see the one
 * answer and each caller's hooks are called once, including hooks of a caller
 * that joins after the moment they stand for.
 */
interface Flight {
  /** The hooks the send calls, which pass each moment on to every caller. */
  readonly hooks: RunHooks;
  join(hooks: RunHooks): Promise<CommandAnswer>;
  finish(answer: CommandAnswer): void;
  fail(error: unknown): void;
}

function startFlight(first: RunHooks): Flight {
  const callers: RunHooks[] = [first];
  let prepared = false;
  let settledOk: boolean | undefined;
  let finish!: (answer: CommandAnswer) => void;
  let fail!: (error: unknown) => void;
  const answer = new Promise<CommandAnswer>((resolve, reject) => {
    finish = resolve;
    fail = reject;
  });
  // Only joined callers wait on this promise; a failure nobody joined is the first caller's alone.
  answer.catch(() => undefined);
  return {
    hooks: {
      onIntentPrepared: () => {
        prepared = true;
        for (const caller of [...callers]) caller.onIntentPrepared?.();
      },
      onReceiptSettled: (ok) => {
        settledOk = ok;
        for (const caller of [...callers]) caller.onReceiptSettled?.(ok);
      },
    },
    join(hooks) {
      callers.push(hooks);
      if (prepared) hooks.onIntentPrepared?.();
      if (settledOk !== undefined) hooks.onReceiptSettled?.(settledOk);
      return answer;
    },
    finish,
    fail,
  };
}

/** What makes two runs of one hook the same action; undefined when the command cannot be read. */
function flightKey(scope: string, command: ClientCommand): string | undefined {
  try {
    return JSON.stringify([scope, fingerprint(command)]);
  } catch {
    return undefined;
  }
}

interface Situation {
  readonly token: string;
  readonly scope: string;
  readonly api: ClientApi;
  readonly origin: string;
  readonly generation: number;
  readonly partition: string | undefined;
}

export function useCommand(prefix: string, options: CommandOptions = {}): CommandHandle {
  const value = useSession();
  const environment = useContext(CommandEnvironmentContext);
  const [busy, setBusy] = useState(false);
  const [result, setResult] = useState<CommandAnswer | undefined>(undefined);
  const { intentContext, formBinding } = options;
  const subject = options.queue?.subject;
  const scope = JSON.stringify([
    prefix,
    subject ?? null,
    intentContext ?? null,
    formBinding ?? null,
  ]);

  const latest = useRef({ value, environment, scope, mounted: false });
  const owner = useRef<{ symbol: symbol; key: string } | undefined>(undefined);
  const journals = useRef(new Map<string, Promise<IntentJournal>>());
  const sending = useRef(0);
  const checking = useRef(false);
  const flights = useRef(new Map<string, Flight>());

  // Kept in the commit (a layout effect), not after paint: a click on a freshly drawn screen, or a
  // run started by a layout effect, must see the session and scope that screen was drawn with.
  useLayoutEffect(() => {
    latest.current = { value, environment, scope, mounted: true };
  });
  useLayoutEffect(() => {
    latest.current.mounted = true;
    return () => {
      latest.current.mounted = false;
    };
  }, []);

  // A change of scope or session ends this instance's claims, in the same commit, so that the
  // claims of a run started in the new scope are never the ones ended.
  const token = value.session?.token ?? '';
  useLayoutEffect(() => {
    const open = journals.current;
    return () => {
      for (const journal of open.values()) {
        journal.then(
          (entry) => {
            entry.release();
          },
          () => undefined,
        );
      }
      open.clear();
    };
  }, [scope, token, value.api, environment]);

  const capture = useCallback((tenantId: string): Situation => {
    const { value: now, environment: env, scope: currentScope } = latest.current;
    return {
      token: now.session?.token ?? '',
      scope: currentScope,
      api: now.api,
      origin: now.api.origin,
      generation: env.cacheGeneration(),
      partition: partitionOf(now, tenantId),
    };
  }, []);

  const stillCurrent = useCallback(
    (situation: Situation, tenantId: string): boolean => {
      const now = capture(tenantId);
      return (
        latest.current.mounted &&
        now.token !== '' &&
        now.token === situation.token &&
        now.scope === situation.scope &&
        now.api === situation.api &&
        now.origin === situation.origin &&
        now.generation === situation.generation &&
        now.partition === situation.partition
      );
    },
    [capture],
  );

  const journalFor = useCallback(
    (tenantId: string, partition: string | undefined): Promise<IntentJournal> => {
      const cacheKey = JSON.stringify([tenantId, partition ?? null]);
      const open = journals.current;
      const existing = open.get(cacheKey);
      if (existing !== undefined) return existing;
      const { value: now, environment: env } = latest.current;
      owner.current ??= { symbol: Symbol('command hook'), key: newKey('owner') };
      const { symbol, key: ownerKey } = owner.current;
      const opening = (async () => {
        const window = await windowScope(env.windowSeams);
        const identity = await identityScope(now, partition);
        return IntentJournal.open({
          store: env.store,
          scope: JSON.stringify([window, identity, tenantId]),
          context: JSON.stringify([prefix, subject ?? '', intentContext ?? ownerKey]),
          prefix,
          restore: intentContext !== undefined,
          owner: symbol,
        });
      })();
      open.set(cacheKey, opening);
      opening.catch(() => {
        if (open.get(cacheKey) === opening) open.delete(cacheKey);
      });
      return opening;
    },
    [prefix, subject, intentContext],
  );

  const run = useCallback(
    async (command: ClientCommand, hooks: RunHooks = {}): Promise<CommandAnswer> => {
      async function send(original: ClientCommand, hooks: RunHooks): Promise<CommandAnswer> {
        let command: ClientCommand;
        try {
          const parsed: unknown = JSON.parse(fingerprint(original));
          if (
            !isRecord(parsed) ||
            typeof parsed.type !== 'string' ||
            typeof parsed.tenantId !== 'string'
          )
            throw new TypeError('not a command');
          command = parsed as ClientCommand;
        } catch {
          return refusal('INVALID_ACTION', INVALID_ACTION);
        }
        const tenantId = command.tenantId;
        const situation = capture(tenantId);
        const { value: sessionValue, environment: env } = latest.current;
        const rule = offlineRule(command);
        const canQueue =
          rule.queue && subject !== undefined && sessionValue.session?.mode === 'live';
        const check = () => {
          if (!stillCurrent(situation, tenantId)) throw new AccessChanged();
        };

        let journal: IntentJournal | undefined;
        let key: string | undefined;
        let answered = false;

        const settled = async (reply: CommandAnswer): Promise<CommandAnswer> => {
          if (journal !== undefined && key !== undefined) await journal.settle(key);
          hooks.onReceiptSettled?.(reply.ok);
          return reply;
        };

        /** Hands the command to the outbox; undefined when it did not take it under this key. */
        const handOver = async (): Promise<CommandAnswer | undefined> => {
          if (key === undefined || subject === undefined) return undefined;
          const entry = {
            key,
            expectedToken: situation.token,
            tenantId,
            subject,
            command,
          };
          const item = env.outbox.enqueue(entry);
          if (item === undefined) {
            const problem = env.outbox.admissionProblem;
            return problem === '' ? undefined : refusal('UNAVAILABLE', problem);
          }
          if (item.key !== key) return undefined;
          if (!(await env.outbox.confirmEnqueued(entry)))
            return refusal('UNAVAILABLE', SAVE_NOT_CONFIRMED);
          return settled(refusal(QUEUED_CODE, QUEUED_MESSAGE));
        };

        try {
          if (latest.current.mounted) setBusy(true);
          journal = await journalFor(tenantId, situation.partition);
          check();
          key = await journal.keyFor(command, formBinding);
          check();
          hooks.onIntentPrepared?.();
          const reply: unknown = await situation.api.command(command, key);
          if (!isCommandAnswer(reply)) {
            throw new ApiError('server', COMMAND_NOT_CONFIRMED, 200, 'INVALID_COMMAND_RECEIPT');
          }
          answered = true;
          if (!stillCurrent(situation, tenantId)) {
            // The answer is the outcome whichever screen is showing now: its key is settled, so
            // sending the same text again is a new action and not a replay of this one.
            await settled(reply).catch(() => undefined);
            throw new AccessChanged();
          }
          if (!reply.ok && reply.status === 429 && canQueue) {
            const queued = await handOver();
            if (queued !== undefined) return queued;
          }
          return await settled(reply);
        } catch (error) {
          if (error instanceof AccessChanged)
            return refusal('ACCESS_CHANGED', ACCESS_CHANGED_MESSAGE);
          if (error instanceof FormIntentPendingError)
            return refusal('UNCONFIRMED_FORM', error.message);
          const prepared = key !== undefined;
          const unknownOutcome = prepared && !answered && transportLike(error);
          if (unknownOutcome && canQueue && stillCurrent(situation, tenantId)) {
            try {
              const queued = await handOver();
              if (queued !== undefined) return queued;
            } catch {
              return refusal('UNAVAILABLE', RECOVERY_NOT_SAVED);
            }
          }
          let code = 'UNAVAILABLE';
          if (
            error instanceof ApiError &&
            error.kind === 'unauthorized' &&
            error.code !== 'ACCESS_CHANGED' &&
            error.code !== 'REVIEW_ACCOUNT_MANAGEMENT_DENIED'
          ) {
            sessionValue.reportSessionEnded();
            code = 'SESSION_REQUIRED';
          }
          if (unknownOutcome) {
            if (error instanceof ApiError && error.kind === 'moving')
              return refusal(code, MOVING_NOT_CONFIRMED);
            if (!rule.queue && rule.reason.includes('The outcome is not confirmed'))
              return refusal(code, rule.reason);
            return refusal(code, NOT_CONFIRMED_RETRY);
          }
          const { title, body } = describeError(error);
          return refusal(code, `${title}. ${body}`);
        }
      }

      if (checking.current) return refusal('RECOVERY_PENDING', RECOVERY_PENDING);
      const joinKey = flightKey(latest.current.scope, command);
      const inFlight = joinKey === undefined ? undefined : flights.current.get(joinKey);
      if (inFlight !== undefined) return inFlight.join(hooks);
      let release: () => void;
      try {
        release = beginClientOperation();
      } catch {
        return refusal('UNAVAILABLE', UPDATING);
      }
      // The flight ends with the send: once its key is settled, running the
      // same action again is a new action with a new key.
      const flight = startFlight(hooks);
      if (joinKey !== undefined) flights.current.set(joinKey, flight);
      let answer: CommandAnswer;
      sending.current += 1;
      try {
        answer = await send(command, flight.hooks);
        flight.finish(answer);
      } catch (error) {
        flight.fail(error);
        throw error;
      } finally {
        if (joinKey !== undefined && flights.current.get(joinKey) === flight)
          flights.current.delete(joinKey);
        sending.current -= 1;
        if (latest.current.mounted) setBusy(sending.current > 0);
        release();
      }
      if (latest.current.mounted) setResult(answer);
      return answer;
    },
    [journalFor, capture, stillCurrent, subject, formBinding],
  );

  const unsettled = useCallback(
    async (tenantId: string): Promise<readonly Intent[]> => {
      const situation = capture(tenantId);
      const journal = await journalFor(tenantId, situation.partition);
      return journal.unsettled();
    },
    [capture, journalFor],
  );

  const resolveUnsettled = useCallback(
    async (
      tenantId: string,
      key: string,
      mode: ResolveMode,
      callback?: (status: Exclude<IntentStatus, 'unconfirmed'>) => void,
    ): Promise<IntentStatus> => {
      const situation = capture(tenantId);
      // The intent context names the form; its binding is not needed, since a form that is no
      // longer open has none and its earlier sends must still be checked.
      if (intentContext === undefined || situation.token === '') throw new Error(REOPEN_TO_CHECK);
      if (sending.current > 0 || checking.current) throw new Error(WAIT_TO_CHECK);
      const api = situation.api;
      const offered = mode === 'status' ? 'intentStatus' in api : 'cancelIntent' in api;
      if (
        !offered ||
        typeof api[mode === 'status' ? 'intentStatus' : 'cancelIntent'] !== 'function'
      )
        throw new Error(CANNOT_CHECK);
      const release = beginClientOperation();
      checking.current = true;
      try {
        const journal = await journalFor(tenantId, situation.partition);
        await journal.claim(key);
        if (!stillCurrent(situation, tenantId)) throw new Error(CHECK_ACCESS_CHANGED);
        let status: IntentStatus;
        try {
          status = await (mode === 'status'
            ? api.intentStatus(tenantId, key)
            : api.cancelIntent(tenantId, key));
        } catch (error) {
          if (error instanceof ApiError && error.code === 'INVALID_INTENT_RECEIPT')
            throw new Error(CHECK_NOT_CONFIRMED);
          throw error;
        }
        if (!stillCurrent(situation, tenantId)) throw new Error(CHECK_ANSWER_ACCESS_CHANGED);
        const known = status === 'closed' || status === 'cancelled';
        if (!known && (mode === 'cancel' || status !== 'unconfirmed'))
          throw new Error(CHECK_NOT_CONFIRMED);
        if (status === 'closed' || status === 'cancelled') {
          await journal.settle(key);
          callback?.(status);
        }
        return status;
      } catch (error) {
        if (error instanceof ApiError && error.kind === 'unauthorized')
          latest.current.value.reportSessionEnded();
        throw error;
      } finally {
        checking.current = false;
        release();
      }
    },
    [capture, journalFor, stillCurrent, intentContext],
  );

  const clear = useCallback(() => {
    setResult(undefined);
  }, []);

  return useMemo(
    () => ({ run, unsettled, resolveUnsettled, busy, result, clear }),
    [run, unsettled, resolveUnsettled, busy, result, clear],
  );
}
