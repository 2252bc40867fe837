// The social sign-in block of the sign-in screen: continue with an outside
// account, wait for the provider in the browser, prove the invited e-mail
// address when the service asks, and finish. The attempt's secrets live in
// the pending store from a successful start until the attempt is finished
// or cancelled, so that the trip through the browser can come back to it.

import { useEffect, useId, useLayoutEffect, useRef, useState, type SyntheticEvent } from 'react';
import { isVerifiedClientToken, type ClientApi, type ClientIdentity } from '../../core/api';
import { isClientDesktop, openDesktopBrowser } from '../../core/desktop';
import {
  RezurodSocialError,
  rezurodSocialSecret,
  SIGN_IN_DEVICE_LABEL,
  type SessionCredential,
  type SocialAttempt,
  type SocialProvider,
} from '../../core/session';
import { CodeField, isCompleteCode } from '../../core/ui';
import {
  PROVIDER_NAMES,
  socialProblem,
  type SocialClient,
  type SocialInvitation,
} from './social-client';

/** The part of the pending store the block uses. */
export interface PendingSocialStore {
  read(): Promise<SocialAttempt | null>;
  save(attempt: SocialAttempt): Promise<void>;
  clear(attempt: Pick<SocialAttempt, 'id' | 'verifier'>): Promise<void>;
}

export const DESKTOP_DECLINED = 'Sign-in was canceled. Try again or use an email code.';
export const OTHER_ATTEMPT_PENDING =
  'Another sign-in is pending. Return to the invitation where you started it to finish or cancel it.';
export const INSTALL_FALLBACK = 'Sign-in could not be saved. Keep the app open and retry.';
const EMAIL_LOOKS = /^[^\s@]+@[^\s@]+\.[^\s@]+$/;

/**
 * Opens a provider's page: in the user's browser from the desktop shell
 * (false when the user declined), else by navigating this page to it.
 */
export function openAuthorizePage(url: string): Promise<boolean> {
  if (isClientDesktop()) return openDesktopBrowser(url);
  window.location.assign(url);
  return Promise.resolve(true);
}

/** The invitation a "/join?t=…&code=…" return path carries, if any. */
export function invitationOf(next: string): { tenantId: string; code: string } | undefined {
  if (!next.startsWith('/join?')) return undefined;
  const query = new URLSearchParams(next.slice('/join?'.length));
  const tenantId = query.get('t');
  const code = query.get('code');
  return tenantId === null || code === null ? undefined : { tenantId, code };
}

export interface SocialSignInProps {
  readonly client: SocialClient;
  /** The plain API at the chosen base, for the e-mail proof. */
  readonly api: ClientApi;
  readonly next: string;
  readonly switchAccount: boolean;
  readonly store: PendingSocialStore;
  readonly openAuthorize?: (url: string) => Promise<boolean>;
  /** Told whether an attempt is active, so the screen can hide its e-mail card. */
  readonly onActiveChange: (active: boolean) => void;
  /** Installs the session; false when the screen refused (busy or gone). */
  readonly onSignedIn: (token: string, identity: ClientIdentity) => Promise<boolean>;
  readonly retire: (credential: SessionCredential) => Promise<void>;
}

type Step = 'loading' | 'choose' | 'elsewhere' | 'waiting' | 'email' | 'code';

export function SocialSignIn(props: SocialSignInProps) {
  const { client, api, next, switchAccount, store, onActiveChange, onSignedIn, retire } = props;
  const openAuthorize = props.openAuthorize ?? openAuthorizePage;
  const [step, setStep] = useState<Step>('loading');
  const [providers, setProviders] = useState<readonly SocialProvider[]>([]);
  const [business, setBusiness] = useState<SocialInvitation | null>(null);
  const [attempt, setAttemptState] = useState<SocialAttempt | null>(null);
  const [email, setEmail] = useState('');
  const [code, setCode] = useState('');
  const [problem, setProblem] = useState('');
  const [busy, setBusy] = useState(false);
  const attemptRef = useRef<SocialAttempt | null>(null);
  const epochRef = useRef(0);
  const busyRef = useRef(false);
  const mountedRef = useRef(true);
  const ids = useId();
  const codeRef = useRef<HTMLInputElement>(null);

  const setAttempt = (value: SocialAttempt | null) => {
    attemptRef.current = value;
    setAttemptState(value);
    onActiveChange(value !== null);
  };

  const credentialOf = (owner: SocialAttempt, token: string): SessionCredential => ({
    base: `${owner.base}/v1`,
    token,
  });
  const retireQuietly = async (credential: SessionCredential) => {
    try {
      await retire(credential);
    } catch {
      // The session provider keeps the token and tells the user to keep the app open.
    }
  };

  /** Runs one action at a time; `current` tells whether its result may still be shown. */
  const run = async (action: (current: () => boolean) => Promise<void>) => {
    if (busyRef.current) return;
    busyRef.current = true;
    const epoch = ++epochRef.current;
    const current = () => mountedRef.current && epoch === epochRef.current;
    setBusy(true);
    setProblem('');
    try {
      await action(current);
    } catch (error) {
      if (current()) setProblem(socialProblem(error));
    } finally {
      if (epoch === epochRef.current) {
        busyRef.current = false;
        if (mountedRef.current) setBusy(false);
      }
    }
  };

  const finishAttempt = async (owner: SocialAttempt, current: () => boolean) => {
    const result = await client.finish({
      id: owner.id,
      verifier: owner.verifier,
      sessionToken: owner.sessionToken,
      ...(owner.emailProof === undefined ? {} : { emailProof: owner.emailProof }),
    });
    if (result.status === 'pending') {
      if (current()) setStep('waiting');
      return;
    }
    if (result.status === 'verify_email') {
      if (!current()) return;
      setEmail(result.suggestedEmail);
      if (result.invitation !== undefined) setBusiness(result.invitation);
      setCode('');
      setStep('email');
      return;
    }
    let installed = false;
    let failure: unknown = undefined;
    try {
      installed = await onSignedIn(result.token, result.identity);
    } catch (error) {
      // A failed install has already handed the token to the sign-out journal.
      failure = error;
    }
    if (!installed && failure === undefined) await retireQuietly(credentialOf(owner, result.token));
    try {
      await store.clear(owner);
    } catch {
      // A stored attempt left behind is settled by the next sign-in or sign-out.
    }
    if (installed || !mountedRef.current) return;
    setAttempt(null);
    setStep('choose');
    if (failure !== undefined) setProblem(socialProblem(failure, INSTALL_FALLBACK));
  };

  useEffect(() => {
    mountedRef.current = true;
    const invitation = invitationOf(next);
    client.providers().then(
      (list) => {
        if (mountedRef.current) setProviders(list);
      },
      () => undefined,
    );
    if (invitation !== undefined) {
      client.invitation(invitation.tenantId, invitation.code).then(
        (found) => {
          if (mountedRef.current) setBusiness(found);
        },
        () => undefined,
      );
    }
    void run(async (current) => {
      let stored: SocialAttempt | null;
      try {
        stored = await store.read();
      } catch (error) {
        if (current()) setStep('choose');
        throw error;
      }
      if (!current()) return;
      if (stored === null) {
        setStep('choose');
        return;
      }
      if (
        stored.base !== client.origin ||
        stored.next !== next ||
        (stored.switchAccount === true) !== switchAccount
      ) {
        setStep('elsewhere');
        return;
      }
      setAttempt(stored);
      setStep('waiting');
      await finishAttempt(stored, current);
    });
    return () => {
      mountedRef.current = false;
      // The screen shows its e-mail card again until a new block adopts an attempt.
      onActiveChange(false);
    };
    // The block is keyed by the screen, so it mounts again whenever these change.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, []);

  useLayoutEffect(() => {
    if (step === 'code') codeRef.current?.focus();
  }, [step]);

  const start = (provider: SocialProvider) =>
    run(async (current) => {
      // One attempt at a time: the first must be finished or cancelled before another starts.
      if ((await store.read()) !== null) throw new RezurodSocialError('AUTH_STORAGE_UNAVAILABLE');
      const verifier = rezurodSocialSecret();
      const sessionToken = `kilu_client_${rezurodSocialSecret()}`;
      const invitation = invitationOf(next);
      const started = await client.start({
        provider,
        verifier,
        sessionToken,
        surface: isClientDesktop() ? 'native' : 'web',
        ...(invitation === undefined ? {} : { invitation }),
      });
      const made: SocialAttempt = {
        id: started.id,
        provider,
        verifier,
        sessionToken,
        expiresAt: started.expiresAt,
        base: client.origin,
        next,
        ...(switchAccount ? { switchAccount: true } : {}),
      };
      try {
        if (!current()) throw new RezurodSocialError('AUTH_SESSION_ENDED');
        await store.save(made);
      } catch (error) {
        await client.cancel(started.id, verifier).catch(() => undefined);
        throw error;
      }
      setAttempt(made);
      setStep('waiting');
      // From here on the attempt stays stored: the user can check it or cancel it.
      let opened: boolean;
      try {
        opened = await openAuthorize(started.authorizeUrl);
      } catch (error) {
        throw error instanceof Error && error.message !== ''
          ? new Error(error.message)
          : new RezurodSocialError('AUTH_UNAVAILABLE');
      }
      if (!opened && current()) setProblem(DESKTOP_DECLINED);
    });

  const check = () =>
    run(async (current) => {
      const owner = attemptRef.current;
      if (owner !== null) await finishAttempt(owner, current);
    });

  const cancel = () =>
    run(async (current) => {
      const owner = attemptRef.current;
      if (owner === null) return;
      await client.cancel(owner.id, owner.verifier).catch(() => undefined);
      await retireQuietly(credentialOf(owner, owner.sessionToken));
      if (owner.emailProof !== undefined)
        await retireQuietly(credentialOf(owner, owner.emailProof));
      await store.clear(owner);
      if (!current()) return;
      setAttempt(null);
      setCode('');
      setStep('choose');
    });

  const sendEmailCode = (event: SyntheticEvent) => {
    event.preventDefault();
    const address = email.trim();
    if (!EMAIL_LOOKS.test(address)) {
      setProblem('Enter the email address the business invited.');
      return;
    }
    void run(async (current) => {
      const sent = await api.startSignIn(address);
      if (sent.channel !== 'email') throw new RezurodSocialError('AUTH_EMAIL_PROOF_REQUIRED');
      if (!current()) return;
      setCode('');
      setStep('code');
    });
  };

  const verify = (event: SyntheticEvent) => {
    event.preventDefault();
    if (!isCompleteCode(code)) return;
    void run(async (current) => {
      let owner = attemptRef.current;
      if (owner === null) return;
      if (owner.emailProof !== undefined) {
        const { emailProof, ...rest } = owner;
        await retireQuietly(credentialOf(owner, emailProof));
        await store.save(rest);
        owner = rest;
        attemptRef.current = rest;
      }
      const completion = await api.completeSignIn(email.trim(), code, SIGN_IN_DEVICE_LABEL);
      if (!isVerifiedClientToken(completion.token)) throw new RezurodSocialError('AUTH_INVALID');
      const proven: SocialAttempt = { ...owner, emailProof: completion.token };
      try {
        await store.save(proven);
      } catch (error) {
        await retireQuietly(credentialOf(owner, completion.token));
        throw error;
      }
      attemptRef.current = proven;
      if (current()) setAttemptState(proven);
      await finishAttempt(proven, current);
    });
  };

  const problemId = `${ids}-problem`;
  const problemText =
    problem === '' ? null : (
      <p id={problemId} role="alert" className="kl-error">
        {problem}
      </p>
    );
  const providerName = attempt === null ? '' : PROVIDER_NAMES[attempt.provider];

  return (
    <section aria-label="Other ways to sign in" className="kl-social" aria-busy={busy}>
      {business !== null && (
        <p className="kl-social-business">
          {business.brandIconDataUrl !== undefined && (
            <img src={business.brandIconDataUrl} alt="" width={32} height={32} />
          )}
          {business.businessName}
        </p>
      )}
      {step === 'elsewhere' && <p role="status">{OTHER_ATTEMPT_PENDING}</p>}
      {step === 'choose' &&
        providers.map((provider) => (
          <button key={provider} type="button" disabled={busy} onClick={() => void start(provider)}>
            {`Continue with ${PROVIDER_NAMES[provider]}`}
          </button>
        ))}
      {step === 'waiting' && (
        <div>
          <p role="status">{`Finish signing in with ${providerName} in your browser, then return here.`}</p>
          <button type="button" disabled={busy} onClick={() => void check()}>
            Check sign-in
          </button>
        </div>
      )}
      {step === 'email' && (
        <form onSubmit={sendEmailCode} noValidate>
          <label htmlFor={`${ids}-email`}>Email address</label>
          <input
            id={`${ids}-email`}
            type="email"
            autoComplete="email"
            value={email}
            aria-invalid={problem !== ''}
            aria-describedby={problem === '' ? undefined : problemId}
            onChange={(event) => {
              setEmail(event.target.value);
            }}
          />
          <button type="submit" disabled={busy || email.trim() === ''}>
            Send email code
          </button>
        </form>
      )}
      {step === 'code' && (
        <form onSubmit={verify} noValidate>
          <CodeField value={code} onChange={setCode} problem={problem} inputRef={codeRef} />
          <button type="submit" disabled={busy || !isCompleteCode(code)}>
            Verify and continue
          </button>
        </form>
      )}
      {step !== 'code' && problemText}
      {(step === 'waiting' || step === 'email' || step === 'code') && (
        <button type="button" disabled={busy} onClick={() => void cancel()}>
          Cancel and use email instead
        </button>
      )}
    </section>
  );
}
