// Asking to connect through a business's public join link (/j/<code>, with
// an optional `preview=1`). Works with or without a session: without one it
// explains what asking does and sends the visitor to sign in; with one it
// works out from the home snapshot whether the client is already connected,
// invited or waiting, and otherwise lets them ask.
//
// One API serves the page, the snapshot and the commands. With a session it
// is the session's own: the snapshot and the commands can only be the
// signed-in account's, so the page is read from the same service too (a
// preview session's API is the preview). `preview=1` picks the preview API
// only for a visitor without a session, who reads nothing but the page.
// Mixing a preview page with a live account would show a sample business
// and then send the request about it to the live service.

import { useCallback, useId, useMemo, useState, type ReactNode } from 'react';
import { useNavigate, useParams, useSearchParams } from 'react-router';
import {
  API_BUILD_ENVIRONMENT,
  ApiError,
  apiOrigin,
  createHttpApi,
  productErrorMessage,
  readVerifiedCellJoin,
  refusalMessage,
  type ClientApi,
  type CommandAnswer,
  type VerifiedJoinPage,
} from '../../core/api';
import {
  businessSkin,
  useHomeSnapshot,
  type BrandFields,
  type BusinessSkin,
  type ClientHome,
  type JoinRequest,
} from '../../core/business';
import { BusinessIcon, NameForm } from '../../core/connect';
import { useResource, type ResourceState } from '../../core/live';
import { useCommand } from '../../core/outbox';
import { lazyPreviewApi } from '../../core/preview/lazy';
import { defaultAllowedOrigins, useSession } from '../../core/session';
import { ScreenFrame, isDesktopLayout, theme } from '../../core/shell';
import { ErrorState, Loading, Notice } from '../../core/ui';
import { businessPath, formatDate } from '../../core/vocabulary';
import { Card, Column, Heading, actionRow, card, muted, plain } from './join-parts';
import {
  JOIN_NOTE_MAX,
  accountAddress,
  joinExplainer,
  joinPageState,
  joinRefusalTitle,
  noteProblem,
  type JoinPageState,
} from './join-model';

/** The places the screen reaches beyond the session, replaceable in tests. */
export interface JoinPageScreenProps {
  /** The on-device preview API a visitor without a session reads a `preview=1` page from. */
  readonly previewApi?: () => ClientApi;
  /** A plain API (no session) at a verified cell's base. */
  readonly apiAt?: (base: string) => ClientApi;
  readonly allowedOrigins?: () => readonly string[];
  /** Verify a join link's cell before reading its page; production builds do. */
  readonly verifyCells?: boolean;
}

export const NOTE_HINT = `For example how you know them or which job this is about. Up to ${JOIN_NOTE_MAX} characters.`;
export const NAME_FIRST = 'Add your name first.';
export const ASK_SENT_NOT_SHOWN =
  "Your request was sent, but Kilu couldn't show it here yet. Refresh to see where it stands.";
const ASK_NAME_HINT = 'Saved to your Kilu client account. Businesses you connect to see it.';

const plainApiAt = (base: string): ClientApi => createHttpApi({ baseUrl: base });
const buildCellOrigins = (): readonly string[] => defaultAllowedOrigins(undefined);
const samplePreviewApi = (): ClientApi => lazyPreviewApi('');
const PAGE_OPTIONS = Object.freeze({ poll: false });

export function JoinPageScreen(props: JoinPageScreenProps) {
  const { code = '' } = useParams();
  const [params] = useSearchParams();
  const previewLink = params.get('preview') === '1';
  const session = useSession();
  const signedIn = session.session !== null;
  const previewApi = props.previewApi ?? samplePreviewApi;
  // Until the stored session has been read nobody is known to be signed out.
  const visitor = session.ready && !signedIn;
  const api = useMemo(
    () => (visitor && previewLink ? previewApi() : session.api),
    // The preview API factory is fixed for the screen's life.
    // eslint-disable-next-line react-hooks/exhaustive-deps
    [visitor, previewLink, session.api],
  );
  const verify =
    (props.verifyCells ?? API_BUILD_ENVIRONMENT === 'production') && api.mode === 'live';
  const apiAt = props.apiAt ?? plainApiAt;
  const allowedOrigins = props.allowedOrigins ?? buildCellOrigins;
  const load = useCallback(
    () =>
      readVerifiedCellJoin(code, {
        standard: api,
        standardOrigin: apiOrigin,
        allowedOrigins,
        at: apiAt,
        verify,
      }),
    // The cell sources are fixed for the screen's life.
    // eslint-disable-next-line react-hooks/exhaustive-deps
    [api, code, verify],
  );
  const key = session.ready ? `join-page:${api.mode}:${code}` : null;
  const page = useResource(key, load, PAGE_OPTIONS);
  const home = useHomeSnapshot();
  const joinPath = `/j/${encodeURIComponent(code)}${previewLink ? '?preview=1' : ''}`;
  return (
    // Each link, read from each API, is a view of its own: nothing said about one business's
    // request stays on screen for another.
    <JoinPageView
      key={`${api.mode}:${code}`}
      code={code}
      joinPath={joinPath}
      ready={session.ready}
      signedIn={signedIn}
      page={page}
      home={home}
    />
  );
}

interface ViewProps {
  readonly code: string;
  readonly joinPath: string;
  readonly ready: boolean;
  readonly signedIn: boolean;
  readonly page: ResourceState<VerifiedJoinPage>;
  readonly home: ResourceState<ClientHome>;
}

const notFound = (error: unknown) => error instanceof ApiError && error.kind === 'not_found';

function brandOf(page: VerifiedJoinPage): BrandFields {
  return {
    businessName: page.businessName,
    brandAccent: typeof page.brandAccent === 'string' ? page.brandAccent : '',
    brandIconDataUrl: typeof page.brandIconDataUrl === 'string' ? page.brandIconDataUrl : '',
  };
}

function JoinPageView({ code, joinPath, ready, signedIn, page, home }: ViewProps) {
  const desktop = isDesktopLayout();
  // The send result the waiting card repeats once the refreshed snapshot shows the request.
  const [sent, setSent] = useState('');
  const data = page.data;
  const business = data?.businessName.trim() ?? '';
  const skin = data === undefined ? undefined : businessSkin(brandOf(data));
  const frame = (body: ReactNode, showCard = true) => (
    <ScreenFrame
      title={business === '' ? 'Connect to a business' : `Connect to ${business}`}
      desktopOnboarding
      back={{ label: 'Home', path: signedIn ? '/home' : '/' }}
    >
      <Column>
        <div
          className="kl-business-skin"
          style={{
            display: 'flex',
            flexDirection: 'column',
            gap: 16,
            borderTop: `4px solid ${skin?.accent ?? theme.line}`,
            paddingTop: 16,
          }}
        >
          <Heading title={business === '' ? 'Connect to a business' : `Connect to ${business}`} />
          {!desktop && showCard && data !== undefined && business !== '' && (
            <div style={{ ...card, flexDirection: 'row', alignItems: 'center', gap: 12 }}>
              <BusinessIcon brand={brandOf(data)} />
              <strong>{business}</strong>
            </div>
          )}
          {body}
        </div>
      </Column>
    </ScreenFrame>
  );

  const opening = <Loading label="Opening the join page" />;
  if (!ready) return frame(opening, false);
  if (data === undefined) {
    if (page.error === undefined) return frame(opening, false);
    if (!notFound(page.error))
      return frame(<ErrorState error={page.error} onRetry={() => void page.refresh()} />, false);
  }
  const open = data !== undefined && data.open && data.tenantId !== '';
  if (open && signedIn && home.data === undefined) {
    if (home.error !== undefined)
      return frame(<ErrorState error={home.error} onRetry={() => void home.refresh()} />);
    return frame(opening);
  }
  const state = joinPageState(data, signedIn, home.data);
  return frame(
    <StateBody
      state={state}
      code={code}
      joinPath={joinPath}
      signedIn={signedIn}
      page={data}
      business={business === '' ? 'This business' : business}
      skin={skin}
      home={home}
      sent={sent}
      onSent={setSent}
    />,
    state.kind !== 'waiting',
  );
}

interface StateProps {
  readonly state: JoinPageState;
  readonly code: string;
  readonly joinPath: string;
  readonly signedIn: boolean;
  readonly page: VerifiedJoinPage | undefined;
  readonly business: string;
  readonly skin: BusinessSkin | undefined;
  readonly home: ResourceState<ClientHome>;
  /** The message of the request this screen sent, for the waiting card. */
  readonly sent: string;
  readonly onSent: (message: string) => void;
}

function StateBody(props: StateProps) {
  const { state, business, signedIn, page } = props;
  const navigate = useNavigate();
  const leave = (
    <button type="button" onClick={() => void navigate(signedIn ? '/home' : '/')}>
      {signedIn ? 'Go to Home' : 'Go to sign in'}
    </button>
  );
  const tenantId = page?.tenantId ?? '';
  switch (state.kind) {
    case 'unknown':
      return (
        <Card title="This join link doesn't work">
          <p style={muted}>
            It may be mistyped, or the business may have replaced it. Ask the business for their
            current link, or for an invitation.
          </p>
          <div>{leave}</div>
        </Card>
      );
    case 'closed':
      return (
        <Card title={`${business} isn't taking requests here`}>
          <p style={muted}>
            They connect clients by invitation. Ask them to invite the email address you use, and
            the invitation will appear on your Home.
          </p>
          <div>{leave}</div>
        </Card>
      );
    case 'connected':
      return (
        <Card title={`You're connected to ${business}`}>
          <p style={muted}>Everything they share with you is on their page.</p>
          <div>
            <button type="button" onClick={() => void navigate(businessPath(tenantId))}>
              {`Open ${business}`}
            </button>
          </div>
        </Card>
      );
    case 'invited':
      return (
        <Card title={`${business} already invited you`}>
          <p style={muted}>
            You don't need to ask. Open the link in their invitation email, or review it here and
            enter the code it contains.
          </p>
          <div>
            <button
              type="button"
              onClick={() => void navigate(`/join?t=${encodeURIComponent(tenantId)}`)}
            >
              Review and accept
            </button>
          </div>
        </Card>
      );
    case 'signed_out':
      return (
        <>
          <Explainer business={business} />
          <Card label="Sign in to ask">
            <p style={plain}>
              {`Asking needs a Kilu client account, so ${business} knows who is asking. Sign in and you'll come straight back here.`}
            </p>
            <div>
              <SkinButton
                skin={props.skin}
                onClick={() => void navigate(`/?next=${encodeURIComponent(props.joinPath)}`)}
              >
                Sign in to ask
              </SkinButton>
            </div>
          </Card>
        </>
      );
    case 'waiting':
      return <Waiting {...props} request={state.request} />;
    case 'ask':
      return <Ask {...props} before={state.before} tenantId={tenantId} />;
  }
}

function Explainer({ business }: { business: string }) {
  return (
    <ol
      aria-label="How asking works"
      style={{ margin: 0, padding: 0, listStyle: 'none', display: 'grid', gap: 12 }}
    >
      {joinExplainer(business).map((part, index) => (
        <li key={part.title} style={{ ...card, flexDirection: 'row', gap: 14 }}>
          <span
            aria-hidden="true"
            style={{
              flex: 'none',
              width: 28,
              height: 28,
              borderRadius: '50%',
              display: 'grid',
              placeItems: 'center',
              background: theme.raised,
              fontWeight: 700,
            }}
          >
            {index + 1}
          </span>
          <span style={{ display: 'flex', flexDirection: 'column', gap: 4 }}>
            <strong>{part.title}</strong>
            <span style={{ color: theme.muted }}>{part.text}</span>
          </span>
        </li>
      ))}
    </ol>
  );
}

function SkinButton({
  skin,
  onClick,
  disabled = false,
  describedBy,
  children,
}: {
  skin: BusinessSkin | undefined;
  onClick: () => void;
  disabled?: boolean;
  describedBy?: string | undefined;
  children: ReactNode;
}) {
  return (
    <button
      type="button"
      disabled={disabled}
      aria-describedby={describedBy}
      onClick={onClick}
      style={{
        color: skin?.ink ?? theme.page,
        background: skin?.accent ?? theme.accent,
        borderColor: skin?.accent ?? theme.accent,
      }}
    >
      {children}
    </button>
  );
}

function Ask({
  business,
  code,
  home,
  skin,
  tenantId,
  before,
  onSent,
}: StateProps & { tenantId: string; before: JoinRequest | undefined }) {
  const ids = useId();
  const navigate = useNavigate();
  const ask = useCommand('join-ask', { intentContext: `join-page:${code}` });
  const [note, setNote] = useState('');
  const [refusal, setRefusal] = useState<CommandAnswer | undefined>(undefined);
  // Sent: the button stays off until the refreshed snapshot shows the waiting request.
  const [asked, setAsked] = useState(false);
  // The refresh after sending ended and the snapshot still shows no waiting request.
  const [unseen, setUnseen] = useState(false);
  const identity = home.data?.identity;
  const name = identity?.name.trim() ?? '';
  const address = accountAddress(home.data);
  const problem = noteProblem(note);
  const reason = problem !== '' ? problem : name === '' ? NAME_FIRST : '';

  const send = async () => {
    if (reason !== '' || ask.busy || asked) return;
    setRefusal(undefined);
    const answer = await ask.run({ type: 'client.join.request', tenantId, note: note.trim() });
    if (answer.ok) {
      setAsked(true);
      onSent(productErrorMessage(answer.message, ''));
      await home.refresh();
      // Still here: the snapshot doesn't show the request yet (or couldn't be read).
      setUnseen(true);
    } else {
      setRefusal(answer);
    }
  };

  return (
    <>
      <Explainer business={business} />
      <section style={card} aria-label={`Ask ${business} to connect`}>
        {before?.status === 'declined' && (
          <p style={plain}>
            {`${business} didn't approve your last request. You can ask again once a week has passed.`}
          </p>
        )}
        {name === '' ? (
          <>
            <h2 style={{ margin: 0, fontSize: 18 }}>First, your name</h2>
            <p
              style={muted}
            >{`${business} needs to know who is asking. Add the name they know you by.`}</p>
            <NameForm hint={ASK_NAME_HINT} onSaved={() => void home.refresh()} />
          </>
        ) : (
          <p style={plain}>
            {`Asking as ${[name, address].filter((part) => part !== '').join(' · ')}`}
          </p>
        )}
        <div className="kl-field">
          <label htmlFor={`${ids}-note`}>Add a note (optional)</label>
          <textarea
            id={`${ids}-note`}
            rows={3}
            value={note}
            aria-invalid={problem !== ''}
            aria-describedby={`${ids}-hint${problem === '' ? '' : ` ${ids}-problem`}`}
            onChange={(event) => {
              setNote(event.target.value);
            }}
          />
          <p id={`${ids}-hint`} style={{ ...muted, fontSize: 13 }}>
            {NOTE_HINT}
          </p>
          {problem !== '' && (
            <p id={`${ids}-problem`} className="kl-error">
              {problem}
            </p>
          )}
        </div>
        {refusal !== undefined && !refusal.ok && (
          <div role="alert">
            <h3 style={{ margin: 0, fontSize: 16 }}>{joinRefusalTitle(refusal.code)}</h3>
            <p style={muted}>{refusalMessage(refusal.code, refusal.message)}</p>
          </div>
        )}
        {unseen && (
          <div role="alert" style={{ display: 'flex', flexDirection: 'column', gap: 10 }}>
            <p style={plain}>{ASK_SENT_NOT_SHOWN}</p>
            <div style={actionRow}>
              <button type="button" disabled={home.refreshing} onClick={() => void home.refresh()}>
                Refresh
              </button>
              <button type="button" onClick={() => void navigate('/home')}>
                Go to Home
              </button>
            </div>
          </div>
        )}
        <div>
          <SkinButton
            skin={skin}
            disabled={reason !== '' || ask.busy || asked}
            describedBy={reason === '' ? undefined : `${ids}-reason`}
            onClick={() => void send()}
          >
            {refusal !== undefined && !refusal.ok && refusal.code === 'UNAVAILABLE'
              ? 'Try again'
              : 'Ask to connect'}
          </SkinButton>
          {reason !== '' && (
            <span id={`${ids}-reason`} hidden>
              {reason}
            </span>
          )}
        </div>
      </section>
    </>
  );
}

function Waiting({ business, code, home, request, sent }: StateProps & { request: JoinRequest }) {
  const navigate = useNavigate();
  const withdraw = useCommand('join-withdraw', { intentContext: `join-page:${code}` });
  const [refusal, setRefusal] = useState('');
  const asked = request.requestedAt === '' ? '' : formatDate(request.requestedAt);

  const send = async () => {
    if (withdraw.busy) return;
    setRefusal('');
    const answer = await withdraw.run({
      type: 'client.join.withdraw',
      tenantId: request.tenantId,
      requestId: request.requestId,
    });
    if (answer.ok) void home.refresh();
    else setRefusal(refusalMessage(answer.code, answer.message));
  };

  return (
    <>
      <Card title={`Waiting for ${business} to approve`}>
        <p style={muted}>
          Your request is with them. Their page appears on your Home once they approve it. Nothing
          is shared until then.
        </p>
      </Card>
      <section style={card} aria-label="Request sent">
        <h2 style={{ margin: 0, fontSize: 18 }}>Request sent</h2>
        {asked !== '' && <p style={muted}>{`Sent on ${asked}`}</p>}
        {sent !== '' && <p style={plain}>{sent}</p>}
        {refusal !== '' && <Notice tone="error">{refusal}</Notice>}
        <div style={{ display: 'flex', flexWrap: 'wrap', gap: 12 }}>
          <button type="button" onClick={() => void navigate('/home')}>
            Go to Home
          </button>
          <button type="button" disabled={withdraw.busy} onClick={() => void send()}>
            Withdraw request
          </button>
        </div>
      </section>
    </>
  );
}
