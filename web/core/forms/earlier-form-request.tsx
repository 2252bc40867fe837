// The earlier form request panel: a form send whose outcome was never confirmed stays in the
// command hook's journal. Before the client sends a separate reply, this panel lets them ask the
// service what became of it ("Check earlier action") or stop it ("Stop earlier request"). Once an
// earlier send is resolved the form may have changed under it, so the screen must read the form
// again before it sends anything new; the panel's state says when sending has to wait.
//
// The panel works through the same command hook instance the screen sends with: the journal lets
// only one hook instance hold an intent, and the check must see the intents that instance holds.

import {
  useCallback,
  useEffect,
  useId,
  useLayoutEffect,
  useRef,
  useState,
  type CSSProperties,
} from 'react';
import type { IntentStatus } from '../api';
import type { ResourceState } from '../live';
import type { CommandHandle, Intent } from '../outbox';
import { resources } from '../resources';
import { cardStyle, theme } from '../shell';
import { Notice } from '../ui';

export const EARLIER_TITLE = 'Earlier form request';
export const CURRENT_FORM_TITLE = 'Current form';
export const EARLIER_NOT_CONFIRMED =
  'An earlier send is not confirmed. Check it before sending a separate reply.';
export const REFRESH_CURRENT_FORM = 'Refresh the current form before sending a separate reply.';
export const EARLIER_OPEN_FAILED =
  'Kilu could not open the earlier request. Keep it saved and try again.';
export const STOP_QUESTION =
  'Stop this earlier request? This cannot undo a request that already finished.';
export const STILL_UNCONFIRMED =
  'This earlier request is still unconfirmed. Keep it saved and check again.';
export const EARLIER_STOPPED = 'The earlier request was stopped. This does not undo saved work.';
export const EARLIER_FINISHED =
  'The earlier request has finished. This does not confirm what answers were sent.';
export const CHECK_FAILED =
  'Kilu could not confirm this earlier request. Keep it saved and try again.';
/** Why sending waits while an earlier send is being checked or stopped. */
export const CHECKING_EARLIER = 'Finish checking the earlier action before sending.';

/** The refusal the command hook answers when an earlier form send blocks a different one. */
export const UNCONFIRMED_FORM_CODE = 'UNCONFIRMED_FORM';

/** What the panel needs of the screen's read of the form. */
export interface FormReadControls {
  /** Marks the cached form stale, so that no screen keeps sending against it. */
  invalidate(): void;
  /** Reads the form again; the read starts when this is called. */
  refresh(): Promise<void>;
  /** When the shown form was read (ms); undefined without one. */
  readonly updatedAt: number | undefined;
  /** The last read's failure, while it failed. */
  readonly error: unknown;
  /** No form is read here (the screen shows none), so nothing waits for a read. */
  readonly absent?: boolean;
}

/** The form read controls of a `useResource` read kept under `key`. */
export function formReadControls(
  read: Pick<ResourceState<unknown>, 'refresh' | 'updatedAt' | 'error'>,
  key: string | null,
): FormReadControls {
  return {
    invalidate: () => {
      if (key !== null) resources.invalidate([key]);
    },
    refresh: read.refresh,
    updatedAt: read.updatedAt,
    error: read.error,
    absent: key === null,
  };
}

/** What the panel uses of the command hook the screen sends the form with. */
export type EarlierFormCommand = Pick<
  CommandHandle,
  'unsettled' | 'resolveUnsettled' | 'result' | 'clear'
>;

export interface EarlierFormRequestOptions {
  readonly tenantId: string;
  /** The screen's own command hook (with its form binding and intent context). */
  readonly command: EarlierFormCommand;
  readonly formRead: FormReadControls;
  /** Called when an earlier send was resolved, so the screen clears its own message. */
  readonly onResolved?: () => void;
  /**
   * Lists every earlier send of this form, those made from a form version too: the form is no
   * longer open, or the screen's held send can no longer be repeated as it was.
   */
  readonly listAll?: boolean;
}

type Listing =
  | { readonly state: 'loading' }
  | { readonly state: 'failed' }
  | { readonly state: 'listed'; readonly intents: readonly Intent[] };

interface Terminal {
  /** When the resolution finished (ms); only a form read after it counts. */
  readonly since: number;
  /** A read started after the resolution has finished. */
  readonly readDone: boolean;
}

/** The panel's state, kept by the screen so that it knows when sending has to wait. */
export interface EarlierFormRequestState {
  readonly listing: Listing;
  /** The key of the intent being checked or stopped. */
  readonly working: string | undefined;
  /** The key of the intent whose stop awaits confirmation. */
  readonly confirming: string | undefined;
  readonly message:
    { readonly tone: 'ok' | 'error' | 'neutral'; readonly text: string } | undefined;
  /** A check or stop runs: sending must wait. */
  readonly resolving: boolean;
  /** An earlier send was resolved and the form has not been read again since. */
  readonly refreshNeeded: boolean;
  /** Why sending must wait now, or undefined when it need not. */
  readonly sendBlockedReason: string | undefined;
  /** How many earlier sends this panel resolved; a change means one more was. */
  readonly resolutions: number;
  /** Lists the earlier requests again. */
  readonly reopen: () => void;
  readonly check: (key: string) => void;
  readonly askStop: (key: string) => void;
  readonly keep: () => void;
  readonly stop: (key: string) => void;
  readonly refreshForm: () => void;
}

export function useEarlierFormRequest({
  tenantId,
  command,
  formRead,
  onResolved,
  listAll = false,
}: EarlierFormRequestOptions): EarlierFormRequestState {
  const { unsettled, resolveUnsettled, result, clear } = command;
  const [listing, setListing] = useState<Listing>({ state: 'loading' });
  const [working, setWorking] = useState<string | undefined>(undefined);
  const [confirming, setConfirming] = useState<string | undefined>(undefined);
  const [message, setMessage] = useState<EarlierFormRequestState['message']>(undefined);
  const [terminal, setTerminal] = useState<Terminal | undefined>(undefined);
  const [resolutions, setResolutions] = useState(0);
  // Right after the hook refused a different send because of an earlier one, every earlier
  // send of this form is listed, including those made from another version of it.
  const [showAll, setShowAll] = useState(false);
  const listRun = useRef(0);
  const mounted = useRef(true);
  const latest = useRef({ formRead, onResolved });
  useEffect(() => {
    latest.current = { formRead, onResolved };
  });
  useEffect(() => {
    mounted.current = true;
    return () => {
      mounted.current = false;
    };
  }, []);

  const list = useCallback(
    (all: boolean) => {
      listRun.current += 1;
      const run = listRun.current;
      const current = () => mounted.current && listRun.current === run;
      // What was said stays until the new answer, so the panel does not flicker away meanwhile.
      unsettled(tenantId).then(
        (intents) => {
          if (!current()) return;
          setListing({
            state: 'listed',
            intents: all ? intents : intents.filter((intent) => intent.sourceHash === undefined),
          });
        },
        () => {
          if (current()) setListing({ state: 'failed' });
        },
      );
    },
    [unsettled, tenantId],
  );

  const [seenResult, setSeenResult] = useState(result);
  if (seenResult !== result) {
    setSeenResult(result);
    if (result?.ok === false && result.code === UNCONFIRMED_FORM_CODE) setShowAll(true);
  }
  const all = showAll || listAll;
  useEffect(() => {
    list(all);
  }, [list, all, result]);

  /** Reads the form now, after the resolution, and notes when that read has finished. */
  const readAgain = useCallback((since: number) => {
    void latest.current.formRead.refresh().then(() => {
      if (!mounted.current) return;
      setTerminal((previous) =>
        previous?.since === since ? { ...previous, readDone: true } : previous,
      );
    });
  }, []);

  const resolved = useCallback(() => {
    const since = Date.now();
    setTerminal({ since, readDone: false });
    setResolutions((count) => count + 1);
    latest.current.formRead.invalidate();
    clear();
    latest.current.onResolved?.();
    readAgain(since);
  }, [clear, readAgain]);

  const { updatedAt, error, absent = false } = formRead;
  const refreshNeeded =
    terminal !== undefined &&
    !absent &&
    !(
      terminal.readDone &&
      error === undefined &&
      updatedAt !== undefined &&
      updatedAt >= terminal.since
    );
  // Once a read after the resolution has finished, the resolution no longer holds sending back,
  // even if a later read fails.
  if (terminal !== undefined && !refreshNeeded) setTerminal(undefined);

  const resolve = useCallback(
    (key: string, mode: 'status' | 'cancel') => {
      setWorking(key);
      setConfirming(undefined);
      setMessage(undefined);
      const settled = (status: Exclude<IntentStatus, 'unconfirmed'>) => {
        if (!mounted.current) return;
        setListing((previous) =>
          previous.state === 'listed'
            ? { state: 'listed', intents: previous.intents.filter((intent) => intent.key !== key) }
            : previous,
        );
        setMessage({
          tone: 'ok',
          text: status === 'cancelled' ? EARLIER_STOPPED : EARLIER_FINISHED,
        });
        resolved();
      };
      resolveUnsettled(tenantId, key, mode, settled)
        .then(
          (status) => {
            if (mounted.current && status === 'unconfirmed') {
              setMessage({ tone: 'neutral', text: STILL_UNCONFIRMED });
            }
          },
          () => {
            if (mounted.current) setMessage({ tone: 'error', text: CHECK_FAILED });
          },
        )
        .finally(() => {
          if (mounted.current) setWorking(undefined);
        });
    },
    [resolveUnsettled, tenantId, resolved],
  );

  const resolving = working !== undefined;
  let sendBlockedReason: string | undefined;
  if (resolving) sendBlockedReason = CHECKING_EARLIER;
  else if (refreshNeeded) sendBlockedReason = REFRESH_CURRENT_FORM;

  return {
    listing,
    working,
    confirming,
    message,
    resolving,
    refreshNeeded,
    sendBlockedReason,
    resolutions,
    reopen: () => {
      list(all);
    },
    check: (key) => {
      resolve(key, 'status');
    },
    askStop: (key) => {
      setConfirming(key);
    },
    keep: () => {
      setConfirming(undefined);
    },
    stop: (key) => {
      resolve(key, 'cancel');
    },
    refreshForm: () => {
      if (terminal !== undefined) readAgain(terminal.since);
      else void latest.current.formRead.refresh();
    },
  };
}

export interface EarlierFormRequestProps {
  readonly earlier: EarlierFormRequestState;
}

/** The panel; it draws nothing while there is nothing to say. */
export function EarlierFormRequest({ earlier }: EarlierFormRequestProps) {
  const titleId = useId();
  const { listing, message, refreshNeeded, working } = earlier;
  const intents = listing.state === 'listed' ? listing.intents : [];
  const failed = listing.state === 'failed';
  if (!failed && intents.length === 0 && !refreshNeeded && message === undefined) return null;
  const onlyRefresh = !failed && intents.length === 0 && refreshNeeded;

  return (
    <section className="kl-earlier-form" aria-labelledby={titleId} style={panelStyle}>
      <h2 id={titleId} style={{ margin: 0, fontSize: 18 }}>
        {onlyRefresh ? CURRENT_FORM_TITLE : EARLIER_TITLE}
      </h2>
      {failed && (
        <>
          <p role="alert" style={{ margin: 0, color: theme.danger }}>
            {EARLIER_OPEN_FAILED}
          </p>
          <div>
            <button type="button" onClick={earlier.reopen}>
              Open earlier requests again
            </button>
          </div>
        </>
      )}
      {intents.length > 0 && <p style={muted}>{EARLIER_NOT_CONFIRMED}</p>}
      {intents.length > 0 && (
        <ul style={listStyle} aria-label="Earlier requests">
          {intents.map((intent, index) => (
            <li key={intent.key} style={itemStyle}>
              {intents.length > 1 && (
                <span style={{ fontWeight: 700 }}>{`Earlier request ${String(index + 1)}`}</span>
              )}
              {earlier.confirming === intent.key ? (
                <StopConfirmation
                  disabled={working !== undefined}
                  onKeep={earlier.keep}
                  onStop={() => {
                    earlier.stop(intent.key);
                  }}
                />
              ) : (
                <div style={buttons}>
                  <button
                    type="button"
                    disabled={working !== undefined}
                    aria-busy={working === intent.key}
                    onClick={() => {
                      earlier.check(intent.key);
                    }}
                  >
                    Check earlier action
                  </button>
                  <button
                    type="button"
                    disabled={working !== undefined}
                    onClick={() => {
                      earlier.askStop(intent.key);
                    }}
                  >
                    Stop earlier request
                  </button>
                </div>
              )}
            </li>
          ))}
        </ul>
      )}
      {message !== undefined && <Notice tone={message.tone}>{message.text}</Notice>}
      {refreshNeeded && (
        <>
          <p style={muted}>{REFRESH_CURRENT_FORM}</p>
          <div>
            <button type="button" onClick={earlier.refreshForm}>
              Refresh current form
            </button>
          </div>
        </>
      )}
    </section>
  );
}

/** The question before stopping; it takes focus, as the button that opened it is gone. */
function StopConfirmation({
  disabled,
  onKeep,
  onStop,
}: {
  readonly disabled: boolean;
  readonly onKeep: () => void;
  readonly onStop: () => void;
}) {
  const keep = useRef<HTMLButtonElement>(null);
  useLayoutEffect(() => {
    keep.current?.focus();
  }, []);
  return (
    <div role="group" aria-label="Stop earlier request" style={itemStyle}>
      <p style={{ margin: 0 }}>{STOP_QUESTION}</p>
      <div style={buttons}>
        <button ref={keep} type="button" onClick={onKeep}>
          Keep request
        </button>
        <button type="button" disabled={disabled} onClick={onStop}>
          Confirm stop earlier request
        </button>
      </div>
    </div>
  );
}

const muted: CSSProperties = { margin: 0, color: theme.muted };
const panelStyle: CSSProperties = { ...cardStyle, gap: 12, alignItems: 'stretch' };
const listStyle: CSSProperties = {
  margin: 0,
  padding: 0,
  listStyle: 'none',
  display: 'grid',
  gap: 12,
};
const itemStyle: CSSProperties = { display: 'flex', flexDirection: 'column', gap: 8 };
const buttons: CSSProperties = { display: 'flex', flexWrap: 'wrap', gap: 8 };
