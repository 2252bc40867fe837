// Accepting an invitation (/join, with the optional `code` and `t` of the
// invitation's link): the client picks the invitation, enters or checks its
// code, reviews what the business will share and see, and accepts. Access is
// accepted only as freshly read, so the client always reviews what is
// current; every refusal leaves a way forward.

import { useEffect, useId, useRef, useState, type ReactNode, type SyntheticEvent } from 'react';
import { useNavigate, useSearchParams } from 'react-router';
import { refusalMessage, type CommandAnswer } from '../../core/api';
import { useHomeSnapshot, type BusinessInvite, type ClientHome } from '../../core/business';
import { InviteCard, ScopeList, markInviteOpened } from '../../core/connect';
import type { ResourceState } from '../../core/live';
import { useCommand } from '../../core/outbox';
import { useSession, useSignedIn } from '../../core/session';
import { PublicLinks, ScreenFrame, isDesktopLayout, theme } from '../../core/shell';
import { ErrorState, Loading, Notice } from '../../core/ui';
import { Card, Column, Heading, actionsFor, muted, plain, primaryButton } from './join-parts';
import {
  accountAddress,
  inviteChoiceLabels,
  linkTenant,
  switchAccountPath,
  welcomePath,
} from './join-model';

export const NOT_CURRENT_REFUSAL =
  'Refresh the invitation so you can review its current access before accepting.';
export const CHOOSE_INVITE = 'Choose which invitation this code is for.';
export const ENTER_CODE = 'Enter the invite code the business gave you.';
export const INVITE_GONE =
  "That invitation isn't waiting for you any more. It may have been used or withdrawn.";
const NOT_CURRENT_CODE = 'INVITE_NOT_CURRENT';

/** The join path of the route's own values, the way back after signing in. */
function joinPathOf(code: string, tenant: string): string {
  const query = new URLSearchParams();
  if (code !== '') query.set('code', code);
  if (tenant !== '') query.set('t', tenant);
  const text = query.toString();
  return text === '' ? '/join' : `/join?${text}`;
}

export function JoinScreen() {
  const [params] = useSearchParams();
  const code = (params.get('code') ?? '').trim();
  const tenant = linkTenant(params.get('t'));
  const path = joinPathOf(code, tenant);
  const { session } = useSignedIn(path);
  const desktop = isDesktopLayout();
  if (session === null) return null;
  // A new code or tenant in the route starts the screen over: step, errors and result.
  return <JoinContent key={path} code={code} tenant={tenant} path={path} desktop={desktop} />;
}

interface JoinContentProps {
  readonly code: string;
  readonly tenant: string;
  readonly path: string;
  readonly desktop: boolean;
}

function JoinContent({ code, tenant, path, desktop }: JoinContentProps) {
  const home = useHomeSnapshot();
  const frame = (body: ReactNode, footer?: ReactNode) => (
    <ScreenFrame
      title="Connect to a business"
      desktopOnboarding
      back={{ label: 'Home', path: '/home' }}
      footer={footer}
    >
      <Column>{body}</Column>
    </ScreenFrame>
  );
  if (home.data === undefined) {
    if (home.error !== undefined)
      return frame(<ErrorState error={home.error} onRetry={() => void home.refresh()} preview />);
    return frame(<Loading label="Opening the invitation" />);
  }
  return (
    <JoinSteps
      home={home}
      data={home.data}
      code={code}
      tenant={tenant}
      path={path}
      desktop={desktop}
      frame={frame}
    />
  );
}

interface JoinStepsProps extends JoinContentProps {
  readonly home: ResourceState<ClientHome>;
  readonly data: ClientHome;
  readonly frame: (body: ReactNode, footer?: ReactNode) => ReactNode;
}

type Step = 'code' | 'review';
/** Where the keyboard goes once the next render is on screen. */
type FocusTarget = 'heading' | 'code' | 'refusal';

function JoinSteps({ home, data, code, tenant, path, desktop, frame }: JoinStepsProps) {
  const navigate = useNavigate();
  const { api, session } = useSession();
  const ids = useId();
  const [step, setStep] = useState<Step>(code !== '' && tenant !== '' ? 'review' : 'code');
  const [typed, setTyped] = useState(code);
  const [chosen, setChosen] = useState(tenant);
  // `problem` is about the form as a whole; `codeProblem` is the code field's own.
  const [problem, setProblem] = useState('');
  const [codeProblem, setCodeProblem] = useState('');
  const [result, setResult] = useState<CommandAnswer | undefined>(undefined);
  const [accepted, setAccepted] = useState(false);
  const focusNext = useRef<FocusTarget | null>(null);
  const headingRef = useRef<HTMLHeadingElement>(null);
  const codeRef = useRef<HTMLInputElement>(null);
  const refusalRef = useRef<HTMLDivElement>(null);
  const mounted = useRef(true);

  const invites = data.invites;
  const lone = invites.length === 1 ? invites[0] : undefined;
  // A choice the snapshot no longer lists falls back to the lone invitation, unless the link
  // named the business.
  const chosenListed = invites.some((entry) => entry.tenantId === chosen);
  const tenantId =
    chosen !== '' && (chosenListed || tenant !== '') ? chosen : (lone?.tenantId ?? '');
  const invite = invites.find((entry) => entry.tenantId === tenantId);
  const inviteCode = typed.trim();
  const accept = useCommand('join', { intentContext: `invite:${tenantId}:${inviteCode}` });

  // The invitation on screen tells its business it was seen.
  const token = session?.token ?? '';
  useEffect(() => {
    if (invite !== undefined) markInviteOpened(api, token, invite);
  }, [api, token, invite]);

  useEffect(() => {
    mounted.current = true;
    return () => {
      mounted.current = false;
    };
  }, []);

  // A new step's heading, a refused code's field or a refusal takes the keyboard once drawn.
  useEffect(() => {
    const target = focusNext.current;
    if (target === null) return;
    const element =
      target === 'heading'
        ? headingRef.current
        : target === 'code'
          ? codeRef.current
          : refusalRef.current;
    if (element === null) return;
    focusNext.current = null;
    element.focus();
  });

  if (accepted) return frame(<Loading label="Opening your business" />);

  const none = invites.length === 0 || (tenant !== '' && invite === undefined);
  if (none) {
    const address = accountAddress(data);
    return frame(
      <>
        <Heading
          title="Connect to a business."
          line="Enter the business's invite code to review access."
        />
        <Card title="No invitation for this account">
          <p style={muted}>
            {address === '' ? '' : `You're signed in as ${address}. `}
            An invitation opens only for the email or phone the business invited. Sign in with that
            address, or ask the business to send the invitation to this one.
          </p>
          <div style={{ display: 'flex', flexWrap: 'wrap', gap: 12 }}>
            <button
              type="button"
              onClick={() => void navigate(switchAccountPath(path), { replace: true })}
            >
              Sign in as someone else
            </button>
            <button type="button" disabled={home.refreshing} onClick={() => void home.refresh()}>
              Refresh invitation
            </button>
          </div>
        </Card>
      </>,
    );
  }

  // The invitation under review went from the refreshed snapshot (used, withdrawn or replaced):
  // back to the code step, saying so, rather than reviewing another business in its place.
  if (step === 'review' && !chosenListed) {
    setStep('code');
    setResult(undefined);
    setCodeProblem('');
    setProblem(INVITE_GONE);
  }

  const current = home.error === undefined && !home.refreshing;
  const fromLink = code !== '' && inviteCode === code;
  const refusal = result !== undefined && !result.ok ? result : undefined;
  const refusalText = refusal === undefined ? '' : refusalMessage(refusal.code, refusal.message);
  const deadEnd =
    refusal !== undefined &&
    (refusal.code === 'INVITE_EXPIRED' || (refusal.code === 'INVITE_INVALID' && fromLink));

  const review = (event?: SyntheticEvent) => {
    event?.preventDefault();
    if (invite === undefined) {
      setProblem(CHOOSE_INVITE);
      return;
    }
    if (inviteCode === '') {
      setProblem('');
      setCodeProblem(ENTER_CODE);
      return;
    }
    setProblem('');
    setCodeProblem('');
    setResult(undefined);
    // The review is of this invitation, whatever the snapshot lists next.
    setChosen(invite.tenantId);
    setStep('review');
    focusNext.current = 'heading';
  };

  const send = async () => {
    if (invite === undefined || accept.busy) return;
    if (!current) {
      setResult({ ok: false, code: NOT_CURRENT_CODE, message: NOT_CURRENT_REFUSAL });
      focusNext.current = 'refusal';
      return;
    }
    setResult(undefined);
    const answer = await accept.run({
      type: 'client.grant.accept',
      tenantId: invite.tenantId,
      inviteCode,
    });
    if (answer.ok) {
      setAccepted(true);
      // The business page reads the same snapshot: it opens once that has the new connection.
      await home.refresh();
      if (mounted.current) void navigate(welcomePath(invite.tenantId), { replace: true });
      return;
    }
    if (answer.code === 'INVITE_INVALID' && !fromLink) {
      // A code the client typed is refused at the field they typed it in.
      setStep('code');
      setCodeProblem(refusalMessage(answer.code, answer.message));
      focusNext.current = 'code';
      return;
    }
    setResult(answer);
    focusNext.current = 'refusal';
  };

  const changeCode = () => {
    setResult(undefined);
    setProblem('');
    setCodeProblem('');
    setStep('code');
    focusNext.current = 'code';
  };

  const recipient = data.identity.name.trim().split(/\s+/)[0] ?? '';

  if (step === 'code') {
    const labels = inviteChoiceLabels(invites.map((entry) => entry.businessName));
    const codeId = `${ids}-code`;
    const hintId = `${ids}-hint`;
    const problemId = `${ids}-problem`;
    const codeProblemId = `${ids}-code-problem`;
    // Keyed, so that in the footer it is never the same element as another step's button: a
    // click that changes the step would otherwise land on this submit button.
    const button = (
      <button
        key="review"
        type="submit"
        form={`${ids}-form`}
        disabled={invite === undefined}
        aria-describedby={invite === undefined ? `${ids}-reason` : undefined}
      >
        Review invitation
      </button>
    );
    const actions = actionsFor(desktop, button);
    return frame(
      <>
        <Heading
          key="code"
          title="Connect to a business."
          line="Enter the business's invite code to review access."
          headingRef={headingRef}
        />
        {invite !== undefined && (
          <InviteCardBox invite={invite} name={recipient} email={data.identity.email} />
        )}
        <form id={`${ids}-form`} onSubmit={review} noValidate className="kl-stack">
          {invites.length > 1 && (
            <div className="kl-field">
              <label htmlFor={`${ids}-choice`}>Which invitation?</label>
              <select
                id={`${ids}-choice`}
                value={tenantId}
                onChange={(event) => {
                  setChosen(event.target.value);
                  setProblem('');
                }}
              >
                <option value="">Choose an invitation</option>
                {invites.map((entry, index) => (
                  <option key={`${entry.tenantId}:${entry.grantId}`} value={entry.tenantId}>
                    {labels[index]}
                  </option>
                ))}
              </select>
            </div>
          )}
          <div className="kl-field">
            <label htmlFor={codeId}>Invite code</label>
            <input
              ref={codeRef}
              id={codeId}
              name="invite-code"
              value={typed}
              autoComplete="off"
              autoCapitalize="characters"
              autoCorrect="off"
              spellCheck={false}
              aria-invalid={codeProblem !== ''}
              aria-describedby={codeProblem === '' ? hintId : `${hintId} ${codeProblemId}`}
              onChange={(event) => {
                setTyped(event.target.value.toUpperCase());
                setCodeProblem('');
              }}
            />
            <p id={hintId} style={{ ...muted, fontSize: 13 }}>
              The code from the business's text or email
            </p>
            {codeProblem !== '' && (
              <p id={codeProblemId} className="kl-error" role="alert">
                {codeProblem}
              </p>
            )}
          </div>
          {problem !== '' && (
            <p id={problemId} className="kl-error" role="alert">
              {problem}
            </p>
          )}
          {invite === undefined && problem === '' && (
            <p id={`${ids}-reason`} style={muted}>
              {CHOOSE_INVITE}
            </p>
          )}
          {actions.inline}
        </form>
      </>,
      actions.footer,
    );
  }

  // The review step.
  if (invite === undefined) return null;
  const business = invite.businessName;
  // A code the client typed (or changed) can be changed again; the link's own code can't.
  const offerChange = !deadEnd && !fromLink;
  let buttons: ReactNode;
  if (deadEnd) {
    buttons = (
      <button key="home" type="button" onClick={() => void navigate('/home', { replace: true })}>
        Back to Home
      </button>
    );
  } else {
    buttons = (
      <>
        {offerChange && (
          <button key="change" type="button" disabled={accept.busy} onClick={changeCode}>
            Change the code
          </button>
        )}
        {refusal?.code === 'INVITE_ADDRESS_MISMATCH' && (
          <button
            key="switch"
            type="button"
            onClick={() => void navigate(switchAccountPath(path), { replace: true })}
          >
            Sign in as someone else
          </button>
        )}
        <button
          key="accept"
          type="button"
          className="kl-primary"
          disabled={accept.busy}
          aria-busy={accept.busy}
          onClick={() => void send()}
          style={primaryButton}
        >
          {refusal === undefined ? 'Accept and connect' : 'Try again'}
        </button>
      </>
    );
  }
  const actions = actionsFor(desktop, buttons);
  return frame(
    <>
      <Heading
        key="review"
        title="Before you connect."
        line="Review access before accepting."
        headingRef={headingRef}
      />
      {deadEnd ? (
        <>
          <InviteCardBox invite={invite} name={recipient} email={data.identity.email} />
          <Card title="This invitation can't be used" label="Invitation refused">
            <div ref={refusalRef} tabIndex={-1}>
              <p role="alert" style={plain}>
                {refusalText}
              </p>
            </div>
            <p style={muted}>Ask the business to send you a new invitation.</p>
          </Card>
        </>
      ) : current ? (
        <Card title={`Here's what ${business} can see and do`}>
          <p style={plain}>They can share with you:</p>
          <ScopeList scopes={invite.scopes} />
          <p style={plain}>They can see:</p>
          <p style={muted}>
            Your replies, the requests you send them and the decisions you make with them. Nothing
            from your other businesses.
          </p>
          <p style={muted}>By connecting, you accept Kilu's privacy notice for client accounts.</p>
          <PublicLinks kinds={['privacy']} />
        </Card>
      ) : (
        <Card title="Review your current invitation">
          <p style={muted}>
            We couldn't load this invitation just now, so you can't review its access yet. Refresh
            to try again.
          </p>
          <div>
            <button type="button" disabled={home.refreshing} onClick={() => void home.refresh()}>
              Refresh invitation
            </button>
          </div>
        </Card>
      )}
      {refusal !== undefined && !deadEnd && (
        <div ref={refusalRef} tabIndex={-1}>
          <Notice tone="error">{refusalText}</Notice>
        </div>
      )}
      {actions.inline}
    </>,
    actions.footer,
  );
}

function InviteCardBox({
  invite,
  name,
  email,
}: {
  invite: BusinessInvite;
  name: string;
  email: string;
}) {
  return (
    <div
      style={{
        background: theme.surface,
        border: `1px solid ${theme.line}`,
        borderRadius: 16,
        padding: 20,
      }}
    >
      <InviteCard invite={invite} recipientName={name} recipientEmail={email} />
    </div>
  );
}
