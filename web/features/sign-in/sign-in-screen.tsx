// The sign-in screen at "/": a one-time code by e-mail or text message,
// sign-in with an outside account, and the product preview. It is also where
// a business's join link sends a signed-out client, in which case every
// sign-in call goes to the service cell that business lives on.
//
// One action runs at a time. Each action takes a new epoch, and its result
// is applied only while that epoch is current, the screen is mounted and the
// screen's key (return path, destination, signed-in token, switch flag) has
// not changed; a token that arrives too late is handed to the sign-out
// journal instead of being dropped on the floor.

import {
  useCallback,
  useEffect,
  useId,
  useLayoutEffect,
  useMemo,
  useRef,
  useState,
  type SyntheticEvent,
} from 'react';
import { useNavigate, useSearchParams } from 'react-router';
import {
  apiBase,
  apiOrigin,
  createHttpApi,
  describeError,
  signInProblem,
  type ClientApi,
  type ClientIdentity,
  type SignInChannel,
} from '../../core/api';
import { lazyPreviewApi } from '../../core/preview/lazy';
import {
  defaultAllowedOrigins,
  RezurodSocialPendingStore,
  safeClientReturn,
  SIGN_IN_DEVICE_LABEL,
  useSession,
} from '../../core/session';
import { AccessPart, isDesktopLayout, PublicLinks, ScreenFrame } from '../../core/shell';
import { CodeField, isCompleteCode } from '../../core/ui';
import { joinCodeOf, JoinTargetError, JOIN_CLOSED_MESSAGE, readJoinTarget } from './join-target';
import { createSocialClient, type SocialClient } from './social-client';
import { useRead } from './use-read';
import { SocialSignIn, type PendingSocialStore } from './social-sign-in';

export const SEND_FALLBACK = 'The code could not be sent.';
export const CODE_FALLBACK = 'That code did not work.';
export const NO_CHANNELS = "Sign-in isn't available right now. Try again later.";
export const SMS_HINT =
  'No text? Your business may not have this number yet. Use your email instead.';
export const PREVIEW_FAILED = 'This profile could not be opened. Try again.';
export const PREVIEW_INTRO =
  'Explore the client experience on this device without connecting to a business.';

/** The places the screen reaches beyond the session, replaceable in tests. */
export interface SignInScreenProps {
  /** The plain API (no session) at a base ending in /v1. */
  readonly apiAt?: (base: string) => ClientApi;
  /** The on-device preview API that lists the sample people. */
  readonly previewApi?: () => ClientApi;
  /** The allowed cell origins of this build. */
  readonly allowedOrigins?: () => readonly string[];
  readonly socialClient?: (base: string) => SocialClient;
  readonly socialStore?: PendingSocialStore;
  readonly openAuthorize?: (url: string) => Promise<boolean>;
}

const buildCellOrigins = (): readonly string[] => defaultAllowedOrigins(undefined);
const plainApiAt = (base: string): ClientApi => createHttpApi({ baseUrl: base });
const samplePeopleApi = (): ClientApi => lazyPreviewApi('');

export function SignInScreen(props: SignInScreenProps) {
  const apiAt = props.apiAt ?? plainApiAt;
  const previewApi = props.previewApi ?? samplePeopleApi;
  const allowedOrigins = props.allowedOrigins ?? buildCellOrigins;
  const session = useSession();
  const navigate = useNavigate();
  const [params, setParams] = useSearchParams();
  const desktop = isDesktopLayout();
  const ids = useId();

  const next = safeClientReturn(params.get('next') ?? '/home');
  const switchAccount = params.get('switch') === '1';
  const previewOpen = params.get('preview') === '1';
  const joinCode = joinCodeOf(next);

  // Join link: which cell the business lives on.
  const [joinRound, setJoinRound] = useState(0);
  const signedOutApi = session.session === null ? session.api : null;
  const standardApi = useMemo(() => signedOutApi ?? apiAt(apiBase), [signedOutApi, apiAt]);
  const joinRequest = useMemo(
    () =>
      joinCode === undefined
        ? null
        : {
            round: joinRound,
            run: () =>
              readJoinTarget(joinCode, {
                standard: standardApi,
                standardOrigin: apiOrigin,
                allowedOrigins,
                at: apiAt,
              }),
          },
    // The allowed origins and the API factory are fixed for the screen's life.
    // eslint-disable-next-line react-hooks/exhaustive-deps
    [joinCode, joinRound, standardApi],
  );
  const join = useRead(joinRequest);

  const destination = join.status === 'ready' ? join.value : null;
  const signInApi = useMemo(
    () => (destination === null ? standardApi : apiAt(`${destination.origin}/v1`)),
    [destination, standardApi, apiAt],
  );
  const signInBase = `${signInApi.origin}/v1`;

  // The screen's key: a change resets the form and voids every running action.
  const key = [next, destination?.origin ?? '', session.session?.token ?? '', switchAccount].join(
    '\n',
  );
  const keyRef = useRef(key);
  const epochRef = useRef(0);
  const busyRef = useRef(false);
  const mountedRef = useRef(true);
  const leftRef = useRef(false);
  const nextRef = useRef(next);
  useEffect(() => {
    nextRef.current = next;
  }, [next]);

  const [phase, setPhase] = useState<'address' | 'code'>('address');
  const [address, setAddress] = useState('');
  const [code, setCode] = useState('');
  const [channel, setChannel] = useState<SignInChannel>('email');
  const [problem, setProblem] = useState('');
  const [status, setStatus] = useState('');
  const [busy, setBusy] = useState(false);
  const [socialActive, setSocialActive] = useState(false);
  const codeRef = useRef<HTMLInputElement>(null);

  useEffect(() => {
    mountedRef.current = true;
    return () => {
      mountedRef.current = false;
    };
  }, []);

  useEffect(() => {
    if (keyRef.current === key) return;
    keyRef.current = key;
    epochRef.current += 1;
    busyRef.current = false;
    setBusy(false);
    setPhase('address');
    setCode('');
    setProblem('');
    setStatus('');
  }, [key]);

  useLayoutEffect(() => {
    if (phase === 'code') codeRef.current?.focus();
  }, [phase]);

  /** Replaces the route with the return path, once. */
  const leave = useCallback(() => {
    if (leftRef.current) return;
    leftRef.current = true;
    void navigate(nextRef.current, { replace: true });
  }, [navigate]);

  // Already signed in: nothing to do here unless the user asked to switch accounts.
  useEffect(() => {
    if (session.ready && session.session !== null && !switchAccount) leave();
  }, [session.ready, session.session, switchAccount, leave]);

  // Sign-in channels of the chosen base, once the base is known.
  const [channelRound, setChannelRound] = useState(0);
  const joinSettled = join.status === 'idle' || join.status === 'ready';
  const channelRequest = useMemo(
    () => (joinSettled ? { round: channelRound, run: () => signInApi.signInChannels() } : null),
    [signInApi, channelRound, joinSettled],
  );
  const channels = useRead(channelRequest);

  // The sample people of the product preview, once the chooser is open.
  const peopleRequest = useMemo(
    () =>
      previewOpen
        ? {
            run: async () => (await previewApi().sessions()).filter((entry) => !entry.deleted),
          }
        : null,
    // The preview API factory is fixed for the screen's life.
    // eslint-disable-next-line react-hooks/exhaustive-deps
    [previewOpen],
  );
  const people = useRead(peopleRequest);
  const [previewProblem, setPreviewProblem] = useState('');

  /**
   * Runs one action at a time. `current` answers whether the action's result
   * may still be applied.
   */
  const run = async (
    action: (current: () => boolean) => Promise<void>,
    onError: (error: unknown) => void,
  ) => {
    if (busyRef.current) return;
    busyRef.current = true;
    const epoch = ++epochRef.current;
    const startedKey = keyRef.current;
    const current = () =>
      mountedRef.current && epoch === epochRef.current && startedKey === keyRef.current;
    setBusy(true);
    try {
      await action(current);
    } catch (error) {
      if (current()) onError(error);
    } finally {
      if (epoch === epochRef.current) {
        busyRef.current = false;
        if (mountedRef.current) setBusy(false);
      }
    }
  };

  /** The user changed the form: whatever is running no longer answers for it. */
  const edited = () => {
    if (!busyRef.current) return;
    epochRef.current += 1;
    busyRef.current = false;
    setBusy(false);
  };

  /** Installs the session for a new token and leaves for the return path. */
  const install = async (token: string, identityId: string) => {
    if (destination !== null && destination.origin !== apiOrigin) {
      await session.signInCell(
        { cellId: destination.cellId, origin: destination.origin },
        token,
        identityId,
      );
      leave();
    } else {
      await session.signIn(token, leave);
    }
  };

  const sendCode = (again: boolean) =>
    run(
      async (current) => {
        setProblem('');
        setStatus('');
        const trimmed = address.trim();
        const sent = await signInApi.startSignIn(trimmed);
        if (!current()) return;
        const sms = sent.channel === 'sms';
        setChannel(sms ? 'sms' : 'email');
        setCode('');
        setPhase('code');
        setStatus(
          `${again ? 'We sent a new code' : 'We sent a code'} by ${sms ? 'text message' : 'email'} to ${trimmed}.`,
        );
      },
      (error) => {
        setProblem(signInProblem(error, SEND_FALLBACK));
      },
    );

  const signInWithCode = () =>
    run(
      async (current) => {
        setProblem('');
        const completion = await signInApi.completeSignIn(
          address.trim(),
          code,
          SIGN_IN_DEVICE_LABEL,
        );
        if (!current()) {
          // The form changed while the code was checked: this token is not wanted.
          await session.retireUnadopted({ base: signInBase, token: completion.token });
          return;
        }
        setStatus('Signing in…');
        await install(completion.token, completion.identity?.id ?? '');
      },
      (error) => {
        setStatus('');
        setProblem(signInProblem(error, CODE_FALLBACK));
      },
    );

  const choosePerson = (token: string) =>
    run(
      async () => {
        setPreviewProblem('');
        await session.signIn(token, leave);
      },
      () => {
        setPreviewProblem(PREVIEW_FAILED);
      },
    );

  const socialSignedIn = async (token: string, identity: ClientIdentity): Promise<boolean> => {
    if (busyRef.current || !mountedRef.current || keyRef.current !== key) return false;
    busyRef.current = true;
    setBusy(true);
    try {
      await install(token, identity.id);
      return true;
    } finally {
      busyRef.current = false;
      setBusy(false);
    }
  };

  const openPreview = () => {
    setParams(
      (current) => {
        const updated = new URLSearchParams(current);
        updated.set('preview', '1');
        return updated;
      },
      { replace: true },
    );
  };

  const [socialStore] = useState<PendingSocialStore>(
    () => props.socialStore ?? new RezurodSocialPendingStore(),
  );
  const socialClient = useMemo(() => {
    if (!signInApi.origin.startsWith('https:')) return null;
    try {
      return (props.socialClient ?? createSocialClient)(signInBase);
    } catch {
      return null;
    }
    // The client factory is fixed for the screen's life.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [signInApi, signInBase]);

  if (!session.ready) {
    return (
      <ScreenFrame title="Opening Kilu" desktopAccess>
        <p role="status" aria-live="polite">
          Opening your account
        </p>
      </ScreenFrame>
    );
  }

  const addressId = `${ids}-address`;
  const problemId = `${ids}-problem`;
  const noChannels = channels.status === 'ready' && channels.value.length === 0;

  let headline: React.ReactNode;
  if (phase === 'code') {
    headline = desktop
      ? channel === 'sms'
        ? 'Check your messages.'
        : 'Check your email.'
      : 'Sign in.';
  } else if (next.startsWith('/join?')) {
    headline = "You're invited.";
  } else if (desktop) {
    headline = 'Sign in to Kilu Rezurod.';
  } else {
    headline = (
      <>
        Your businesses.
        <br />
        One place.
      </>
    );
  }

  const channelPanel = (() => {
    if (
      join.status === 'loading' ||
      (channels.status !== 'ready' && channels.status !== 'failed')
    ) {
      return (
        <p role="status" aria-live="polite">
          Checking sign-in options
        </p>
      );
    }
    if (channels.status === 'failed') {
      const description = describeError(channels.error);
      return (
        <section aria-label="Client sign-in" role="alert">
          <h2>{description.title}</h2>
          <p>{description.body}</p>
          <button
            type="button"
            onClick={() => {
              setChannelRound((round) => round + 1);
            }}
          >
            Try again
          </button>
        </section>
      );
    }
    if (noChannels) {
      return (
        <section aria-label="Client sign-in">
          <h2>Client sign-in</h2>
          <p>{NO_CHANNELS}</p>
          <button
            type="button"
            onClick={() => {
              setChannelRound((round) => round + 1);
            }}
          >
            Try again
          </button>
        </section>
      );
    }
    return null;
  })();

  const emailCard =
    phase === 'address' ? (
      <form
        aria-label="Client sign-in"
        className="kl-stack"
        noValidate
        onSubmit={(event: SyntheticEvent) => {
          event.preventDefault();
          if (address.trim() !== '' && !noChannels) void sendCode(false);
        }}
      >
        <div className="kl-field">
          <label htmlFor={addressId}>Email or mobile number</label>
          <input
            id={addressId}
            type="text"
            inputMode="email"
            autoComplete="username"
            value={address}
            aria-invalid={problem !== ''}
            aria-describedby={problem === '' ? undefined : problemId}
            onChange={(event) => {
              edited();
              setAddress(event.target.value);
              setProblem('');
            }}
          />
          {problem !== '' && (
            <p id={problemId} role="alert" className="kl-error">
              {problem}
            </p>
          )}
        </div>
        <button
          type="submit"
          disabled={busy || address.trim() === '' || channels.status !== 'ready' || noChannels}
        >
          Send me a code
        </button>
      </form>
    ) : (
      <form
        aria-label="Enter your code"
        className="kl-stack"
        noValidate
        onSubmit={(event: SyntheticEvent) => {
          event.preventDefault();
          if (isCompleteCode(code)) void signInWithCode();
        }}
      >
        <CodeField
          value={code}
          onChange={(value) => {
            edited();
            setCode(value);
            setProblem('');
          }}
          problem={problem}
          inputRef={codeRef}
        />
        <button type="submit" disabled={busy || !isCompleteCode(code)}>
          Sign in
        </button>
        <button
          type="button"
          disabled={busy}
          onClick={() => {
            setCode('');
            void sendCode(true);
          }}
        >
          Send a new code
        </button>
        <button
          type="button"
          disabled={busy}
          onClick={() => {
            edited();
            setPhase('address');
            setCode('');
            setProblem('');
            setStatus('');
          }}
        >
          Use a different address
        </button>
        {channel === 'sms' && <p>{SMS_HINT}</p>}
      </form>
    );

  const previewSection = (
    <section aria-label="Product preview" className="kl-preview">
      {!previewOpen ? (
        desktop ? (
          <button type="button" onClick={openPreview}>
            Explore product preview
          </button>
        ) : (
          <button
            type="button"
            className="kl-row"
            aria-label="Open product preview"
            onClick={openPreview}
          >
            <span className="kl-row-title">Explore Kilu</span>
            <span>Explore the client experience on this device.</span>
          </button>
        )
      ) : (
        <>
          <p>{PREVIEW_INTRO}</p>
          {people.status === 'ready' &&
            people.value.map((person) => (
              <button
                key={person.token}
                type="button"
                disabled={busy}
                onClick={() => void choosePerson(person.token)}
              >
                {`Preview as ${person.name}`}
              </button>
            ))}
          {(people.status === 'failed' || previewProblem !== '') && (
            <p role="alert">{PREVIEW_FAILED}</p>
          )}
        </>
      )}
    </section>
  );

  const joinBlocked = join.status === 'failed';

  return (
    <ScreenFrame title="Sign in" desktopAccess>
      <AccessPart area="intro">
        <h1>{headline}</h1>
        {session.session === null && session.notice !== '' && (
          <p className="kl-notice">{session.notice}</p>
        )}
      </AccessPart>
      <AccessPart area="form">
        <p role="status" aria-live="polite" className="kl-status">
          {status}
        </p>
        {joinBlocked ? (
          <section aria-label="Client sign-in" role="alert">
            <p>
              {join.error instanceof JoinTargetError ? join.error.message : JOIN_CLOSED_MESSAGE}
            </p>
            <button
              type="button"
              onClick={() => {
                setJoinRound((round) => round + 1);
              }}
            >
              Try again
            </button>
          </section>
        ) : (
          <>
            {channelPanel}
            {!socialActive && channels.status === 'ready' && !noChannels && emailCard}
            {phase === 'address' && socialClient !== null && join.status !== 'loading' && (
              <SocialSignIn
                key={key}
                client={socialClient}
                api={signInApi}
                next={next}
                switchAccount={switchAccount}
                store={socialStore}
                {...(props.openAuthorize === undefined
                  ? {}
                  : { openAuthorize: props.openAuthorize })}
                onActiveChange={setSocialActive}
                onSignedIn={socialSignedIn}
                retire={(credential) => session.retireUnadopted(credential)}
              />
            )}
          </>
        )}
        {previewSection}
      </AccessPart>
      <AccessPart area="footer">
        <PublicLinks />
      </AccessPart>
    </ScreenFrame>
  );
}
