// One issued estimate revision and the client's decision on exactly that
// revision: accept with a typed name and explicit consent, or decline with a
// reason. Decisions are never queued: offline, or while the latest version
// could not be read, nothing can be sent. A decision above the business's
// threshold asks for a one-time code first.

import { useEffect, useId, useRef, useState, type CSSProperties, type ReactNode } from 'react';
import { useNavigate, useParams } from 'react-router';
import {
  apiGeneration,
  describeError,
  isUnavailable,
  type ClientApi,
  type CommandAnswer,
  type StepUpReceipt,
} from '../../../core/api';
import {
  useBusinessScreen,
  type BusinessConnection,
  type ClientHome,
} from '../../../core/business';
import { BusinessIcon } from '../../../core/connect';
import { useOffline, useResource, type ResourceState } from '../../../core/live';
import { NEEDS_CONNECTION, useCommand } from '../../../core/outbox';
import { ScreenFrame, cardStyle, isDesktopLayout, tagStyle, theme } from '../../../core/shell';
import {
  estimateReceiptKey,
  holdStepUpReceipt,
  usableStepUpReceipt,
  StepUpConfirm,
  type HeldStepUpReceipt,
} from '../../../core/step-up';
import {
  BusinessReadState,
  EmptyState,
  ErrorState,
  Loading,
  NotAvailableScreen,
  Notice,
  SlideToConfirm,
  StaleNote,
} from '../../../core/ui';
import {
  businessPath,
  businessSectionPath,
  estimatePath,
  formatDate,
  formatMoney,
  hasBlock,
  moneyParts,
} from '../../../core/vocabulary';
import {
  ACCEPT_BUTTON,
  CHOOSE_FIRST,
  DECLINE_HEADING,
  ESTIMATE_GONE,
  ESTIMATE_GONE_BODY,
  NAME_AND_BOX,
  NAME_AND_BOX_REASON,
  NAME_LABEL,
  NOT_A_SIGNATURE,
  REASON_HINT,
  REASON_LABEL,
  REREAD_CODES,
  SEND_DECLINE,
  SLIDE_TO_ACCEPT,
  STEP_UP_REQUIRED,
  VIEW_CURRENT_ESTIMATES,
  WAITING_FOR_CONNECTION,
  afterDecision,
  consentText,
  decideCommand,
  decidedSentence,
  decisionProblem,
  decisionWord,
  findEstimate,
  lineAmount,
  reviewWitness,
  taxLabel,
  totalSummary,
  unitText,
  type Choice,
  type Estimate,
} from './estimate-model';

/** The hold reason of a failed read that is not a lost connection. */
export const checkLatest = (title: string): string =>
  `${title}. Pull down or try again to check this is the latest version before you decide.`;

interface EstimateRead {
  readonly estimate: Estimate | undefined;
}

export function EstimateScreen() {
  const { tenantId = '', estimateId = '' } = useParams();
  const { session, api, home, connection, missing } = useBusinessScreen(
    tenantId,
    estimatePath(tenantId, estimateId),
  );
  const token = session.session?.token ?? null;
  const shows = connection !== undefined && hasBlock(connection, 'decision');
  const read = useResource<EstimateRead>(
    token === null || !shows ? null : `decisions:${token}:${tenantId}:${estimateId}`,
    async () => {
      const page = await api.page(tenantId, 'decisions', { id: estimateId, limit: 1 });
      return { estimate: findEstimate(page.items, estimateId) };
    },
  );

  if (token === null) return null;
  if (missing || (connection !== undefined && !shows)) return <NotAvailableScreen />;
  if (connection === undefined) {
    return (
      <ScreenFrame title="Estimate" back={{ label: 'Business', path: businessPath(tenantId) }}>
        <BusinessReadState connected={false} home={home} />
      </ScreenFrame>
    );
  }
  const identity = home.data?.identity;
  // The screen scope: a change of session, person, grant or access starts the screen afresh and
  // drops whatever was typed or chosen under the earlier one.
  const scope = [
    token,
    tenantId,
    estimateId,
    identity?.id ?? '',
    connection.grantId,
    connection.contactId,
    connection.capabilityVersion,
  ];
  return (
    <EstimateView
      key={JSON.stringify([...scope, apiGeneration(api)])}
      scope={scope}
      tenantId={tenantId}
      estimateId={estimateId}
      api={api}
      connection={connection}
      home={home}
      identityName={identity?.name ?? ''}
      read={read}
    />
  );
}

interface ViewProps {
  readonly scope: readonly unknown[];
  readonly tenantId: string;
  readonly estimateId: string;
  readonly api: ClientApi;
  readonly connection: BusinessConnection;
  readonly home: ResourceState<ClientHome>;
  readonly identityName: string;
  readonly read: ResourceState<EstimateRead>;
}

/** A choice and its consent, bound to the review witness they were made under. */
interface Chosen {
  readonly witness: string;
  readonly choice: Choice | undefined;
  readonly consent: boolean;
}

/** An open step-up confirmation; a new round starts it afresh with the message given. */
interface StepUp {
  readonly witness: string;
  readonly round: number;
  readonly message: string;
}

const NOTHING_CHOSEN: Chosen = { witness: '', choice: undefined, consent: false };

/** What a decision is sent with, as the screen showed it. */
interface DecisionInputs {
  readonly choice: Choice | undefined;
  readonly name: string;
  readonly consent: boolean;
  readonly reason: string;
}

function EstimateView(props: ViewProps) {
  const { scope, tenantId, estimateId, api, connection, home, identityName, read } = props;
  const navigate = useNavigate();
  const offline = useOffline();
  const estimate = read.data?.estimate;
  const witness = estimate === undefined ? '' : reviewWitness(scope, estimate);
  const business = connection.businessName;
  const backPath = businessSectionPath(tenantId, 'decision');

  const [chosen, setChosen] = useState<Chosen>(NOTHING_CHOSEN);
  const [name, setName] = useState('');
  const [reason, setReason] = useState('');
  const [problem, setProblem] = useState('');
  const [refusal, setRefusal] = useState('');
  const [lastResult, setLastResult] = useState('');
  // The witness a decision was recorded under, until the estimate is read again.
  const [decidedUnder, setDecidedUnder] = useState('');
  const [stepUp, setStepUp] = useState<StepUp | undefined>(undefined);
  const [held, setHeld] = useState<HeldStepUpReceipt | undefined>(undefined);
  // While a code is checked, the inputs the decision will be sent with are held as they stood.
  const [checking, setChecking] = useState(false);
  const frozen = useRef<DecisionInputs | undefined>(undefined);
  const decide = useCommand('decide', { intentContext: `estimate:${tenantId}:${estimateId}` });

  // The choice and the consent hold only for the revision they were made on.
  const current = chosen.witness === witness ? chosen : NOTHING_CHOSEN;
  const choice = current.choice;
  const consent = current.consent;
  const openStepUp = stepUp?.witness === witness ? stepUp : undefined;
  const locked = decide.busy || checking;

  // What the latest witness is, for answers that arrive after the estimate changed.
  const witnessNow = useRef(witness);
  const mounted = useRef(true);
  useEffect(() => {
    witnessNow.current = witness;
  }, [witness]);
  useEffect(() => {
    mounted.current = true;
    return () => {
      mounted.current = false;
    };
  }, []);

  let hold = '';
  if (offline || (read.error !== undefined && isUnavailable(read.error))) {
    hold = NEEDS_CONNECTION.decision;
  } else if (read.error !== undefined) {
    hold = checkLatest(describeError(read.error).title.replace(/`/g, ''));
  }

  const refresh = (): void => {
    void read.refresh();
    void home.refresh();
  };

  const choose = (next: Choice): void => {
    if (locked) return;
    setChosen({ witness, choice: next, consent: false });
    setProblem('');
    setRefusal('');
    setStepUp(undefined);
  };

  /**
   * Sends the decision as it stands. `fresh` is the receipt of a code just checked, sent in place
   * of a held one and held in turn when the decision fails for another reason.
   */
  const send = async (fresh?: { answer: StepUpReceipt; checkedAt: number }): Promise<void> => {
    if (estimate === undefined || decidedUnder === witness) return;
    // While a code is checked, only the decision that code is for is sent.
    if (fresh === undefined && checking) return;
    // A receipt's send goes with the inputs held while its code was checked.
    const inputs: DecisionInputs = (fresh === undefined ? undefined : frozen.current) ?? {
      choice,
      name,
      consent,
      reason,
    };
    const key = estimateReceiptKey(tenantId, estimateId, estimate.contentHash, estimate.totalCents);
    // A code just checked is kept when the decision cannot go with it now, so that sending the
    // decision again needs no new code.
    const keepFresh = (): void => {
      if (fresh !== undefined && key !== undefined) {
        setHeld(holdStepUpReceipt(key, fresh.answer, fresh.checkedAt));
        setStepUp(undefined);
      }
    };
    if (inputs.choice === undefined) return;
    if (hold !== '' || decide.busy) {
      keepFresh();
      return;
    }
    const invalid = decisionProblem(inputs.choice, inputs.name, inputs.consent, inputs.reason);
    if (invalid !== undefined) {
      keepFresh();
      setProblem(invalid);
      return;
    }
    setProblem('');
    setRefusal('');
    const receipt = fresh?.answer.receipt ?? usableStepUpReceipt(held, key, Date.now());
    const sentUnder = witness;
    const answer: CommandAnswer = await decide.run(
      decideCommand({
        tenantId,
        estimate,
        choice: inputs.choice,
        name: inputs.name,
        reason: inputs.reason,
        identityName,
        ...(receipt === undefined ? {} : { stepUpReceipt: receipt }),
      }),
    );
    if (!mounted.current) return;
    if (answer.ok || REREAD_CODES.has(answer.code)) refresh();
    if (witnessNow.current !== sentUnder) return;
    if (answer.ok) {
      setStepUp(undefined);
      setLastResult(answer.message);
      setDecidedUnder(sentUnder);
      return;
    }
    if (answer.code === STEP_UP_REQUIRED) {
      // A receipt the business no longer takes is not offered again.
      if (receipt !== undefined) setHeld(undefined);
      setStepUp((open) => ({
        witness: sentUnder,
        round: (open?.round ?? 0) + 1,
        message: receipt === undefined ? '' : answer.message,
      }));
      return;
    }
    if (fresh !== undefined && key !== undefined) {
      setHeld(holdStepUpReceipt(key, fresh.answer, fresh.checkedAt));
    }
    setStepUp(undefined);
    setRefusal(answer.message);
  };

  let body: ReactNode;
  if (read.data === undefined) {
    body =
      read.error === undefined ? (
        <Loading label="Opening the estimate" />
      ) : (
        <ErrorState error={read.error} onRetry={() => void read.refresh()} />
      );
  } else if (estimate === undefined) {
    body = (
      <EmptyState icon="▤" title={ESTIMATE_GONE} body={ESTIMATE_GONE_BODY}>
        <button type="button" onClick={() => void navigate(backPath)}>
          {VIEW_CURRENT_ESTIMATES}
        </button>
      </EmptyState>
    );
  } else {
    const decided = estimate.decision !== '';
    const details = (
      <>
        <TotalCard estimate={estimate} />
        <LinesCard estimate={estimate} />
        {estimate.projectScope !== undefined && <ScopeCard scope={estimate.projectScope} />}
        {estimate.terms.trim() !== '' && (
          <section aria-labelledby="estimate-terms" style={cardStyle}>
            <h2 id="estimate-terms" style={cardHeading}>
              Terms
            </h2>
            <p style={{ margin: 0, whiteSpace: 'pre-wrap', overflowWrap: 'anywhere' }}>
              {estimate.terms}
            </p>
          </section>
        )}
      </>
    );
    const decision = decided ? (
      <DecidedCard
        estimate={estimate}
        business={business}
        lastResult={lastResult}
        onBack={() => void navigate(backPath)}
      />
    ) : (
      <DecisionCard
        estimate={estimate}
        choice={choice}
        consent={consent}
        name={name}
        reason={reason}
        hold={hold}
        busy={decide.busy}
        locked={locked}
        recorded={decidedUnder === witness}
        problem={problem}
        refusal={refusal}
        lastResult={lastResult}
        onChoose={choose}
        onName={(value) => {
          if (locked) return;
          setName(value);
          setProblem('');
        }}
        onConsent={(value) => {
          if (locked) return;
          setChosen({ witness, choice, consent: value });
          setProblem('');
        }}
        onReason={(value) => {
          if (locked) return;
          setReason(value);
          setProblem('');
        }}
        onSend={() => void send()}
        stepUp={
          openStepUp !== undefined &&
          choice !== undefined && (
            <StepUpConfirm
              key={openStepUp.round}
              api={api}
              tenantId={tenantId}
              estimateId={estimateId}
              actionLabel={choice === 'accept' ? 'Confirm and accept' : 'Confirm and decline'}
              destructive={choice === 'decline'}
              message={openStepUp.message}
              onChecking={(on) => {
                frozen.current = on ? { choice, name, consent, reason } : undefined;
                setChecking(on);
              }}
              onReceipt={(answer, checkedAt) => send({ answer, checkedAt })}
            />
          )
        }
      />
    );
    const header = (
      <>
        <StaleNote resource={read} />
        <EstimateHeader estimate={estimate} connection={connection} />
      </>
    );
    // The desktop layout keeps the decision beside the estimate; the compact one reads it last.
    body = isDesktopLayout() ? (
      <div style={desktopColumns}>
        <div style={column}>
          {header}
          {details}
        </div>
        <div style={{ ...column, position: 'sticky', top: 0 }}>{decision}</div>
      </div>
    ) : (
      <div style={column}>
        {header}
        {details}
        {decision}
      </div>
    );
  }

  const number = estimate?.number ?? '';
  return (
    <ScreenFrame
      title={number === '' ? 'Estimate' : `Estimate ${number}`}
      back={{ label: business, path: backPath }}
      onRefresh={refresh}
      refreshing={read.refreshing || home.refreshing}
      desktopRecord
      swipeBack={choice !== 'accept'}
      compactRefresh
    >
      {body}
    </ScreenFrame>
  );
}

function EstimateHeader({
  estimate,
  connection,
}: {
  estimate: Estimate;
  connection: BusinessConnection;
}) {
  const issued = formatDate(estimate.issuedAt);
  return (
    <header style={{ display: 'flex', flexDirection: 'column', gap: 10 }}>
      <div style={{ display: 'flex', alignItems: 'center', gap: 12 }}>
        <BusinessIcon brand={connection} />
        <span style={{ display: 'flex', flexDirection: 'column', minWidth: 0 }}>
          <span style={{ fontWeight: 700 }}>{connection.businessName}</span>
          <span style={{ color: theme.muted }}>
            {issued === '' ? 'Issued recently' : `Issued ${issued}`}
          </span>
        </span>
      </div>
      <h1 style={{ margin: 0, fontSize: 28, overflowWrap: 'anywhere' }}>
        {estimate.title === '' ? 'Estimate' : estimate.title}
      </h1>
      <div>
        <span style={tagStyle}>{`${estimate.number} · revision ${String(estimate.revision)}`}</span>
      </div>
    </header>
  );
}

function TotalCard({ estimate }: { estimate: Estimate }) {
  const parts = moneyParts(estimate.totalCents, estimate.currency);
  return (
    <section aria-labelledby="estimate-total" style={cardStyle}>
      <h2 id="estimate-total" style={cardHeading}>
        Total
      </h2>
      <p style={{ margin: 0, fontSize: 44, fontWeight: 700, lineHeight: 1.1 }}>
        {parts.whole}
        {parts.cents !== '' && <span style={{ fontSize: 22 }}>{parts.cents}</span>}
      </p>
      <p style={{ margin: 0, color: theme.muted }}>{totalSummary(estimate)}</p>
    </section>
  );
}

function LinesCard({ estimate }: { estimate: Estimate }) {
  const money = (cents: number) => formatMoney(cents, estimate.currency);
  return (
    <section aria-labelledby="estimate-lines" style={cardStyle}>
      <h2 id="estimate-lines" style={cardHeading}>
        Lines
      </h2>
      <ul aria-label="Estimate lines" style={listStyle}>
        {estimate.lines.map((line, index) => (
          <li key={index} style={lineStyle}>
            <span style={{ color: theme.muted, minWidth: 36 }}>{`${String(line.quantity)}×`}</span>
            <span style={{ display: 'flex', flexDirection: 'column', flex: 1, minWidth: 0 }}>
              <span style={{ overflowWrap: 'anywhere' }}>{line.description}</span>
              <span style={{ color: theme.muted, fontSize: 14 }}>
                {unitText(line, estimate.currency)}
              </span>
            </span>
            <span style={{ fontWeight: 600 }}>{money(lineAmount(line))}</span>
          </li>
        ))}
      </ul>
      <dl aria-label="Sums" style={sumsStyle}>
        {estimate.subtotalCents !== undefined && (
          <Sum label="Subtotal" value={money(estimate.subtotalCents)} />
        )}
        {estimate.taxCents !== undefined && (
          <Sum label={taxLabel(estimate)} value={money(estimate.taxCents)} />
        )}
        <Sum label="Total" value={money(estimate.totalCents)} strong />
      </dl>
    </section>
  );
}

function Sum({ label, value, strong = false }: { label: string; value: string; strong?: boolean }) {
  const weight = strong ? 700 : 500;
  return (
    <div style={{ display: 'flex', justifyContent: 'space-between', gap: 12 }}>
      <dt style={{ fontWeight: weight }}>{label}</dt>
      <dd style={{ margin: 0, fontWeight: weight }}>{value}</dd>
    </div>
  );
}

function ScopeCard({ scope }: { scope: NonNullable<Estimate['projectScope']> }) {
  const place = [scope.location, scope.reference].filter((part) => part !== '').join(' · ');
  return (
    <section aria-labelledby="estimate-scope" style={cardStyle}>
      <h2 id="estimate-scope" style={cardHeading}>
        {`Project scope · revision ${String(scope.recordRevision)}`}
      </h2>
      {scope.title !== '' && <p style={{ margin: 0, fontWeight: 700 }}>{scope.title}</p>}
      {place !== '' && <p style={{ margin: 0, color: theme.muted }}>{place}</p>}
      {scope.description !== '' && (
        <p style={{ margin: 0, whiteSpace: 'pre-wrap', overflowWrap: 'anywhere' }}>
          {scope.description}
        </p>
      )}
    </section>
  );
}

function DecidedCard({
  estimate,
  business,
  lastResult,
  onBack,
}: {
  estimate: Estimate;
  business: string;
  lastResult: string;
  onBack: () => void;
}) {
  const accepted = estimate.decision === 'accepted';
  return (
    <section aria-labelledby="estimate-decided" style={cardStyle}>
      <span aria-hidden="true" style={decidedIcon}>
        {accepted ? '✓' : '✕'}
      </span>
      <h2 id="estimate-decided" style={{ margin: 0, fontSize: 20 }}>
        {decisionWord(estimate.decision)}
      </h2>
      <p style={{ margin: 0 }}>
        {decidedSentence(estimate.decision, formatDate(estimate.decidedAt), business)}
      </p>
      <p style={{ margin: 0, color: theme.muted }}>{afterDecision(estimate.decision, business)}</p>
      {lastResult !== '' && <Notice tone="ok">{lastResult}</Notice>}
      <div>
        <button type="button" onClick={onBack}>{`Back to ${business}`}</button>
      </div>
    </section>
  );
}

interface DecisionCardProps {
  readonly estimate: Estimate;
  readonly choice: Choice | undefined;
  readonly consent: boolean;
  readonly name: string;
  readonly reason: string;
  readonly hold: string;
  readonly busy: boolean;
  /** A code is being checked or the decision sent: the inputs it goes with stay as they are. */
  readonly locked: boolean;
  /** The decision was recorded; the estimate is being read again. */
  readonly recorded: boolean;
  readonly problem: string;
  readonly refusal: string;
  readonly lastResult: string;
  readonly stepUp: ReactNode;
  readonly onChoose: (choice: Choice) => void;
  readonly onName: (value: string) => void;
  readonly onConsent: (value: boolean) => void;
  readonly onReason: (value: string) => void;
  readonly onSend: () => void;
}

function DecisionCard(props: DecisionCardProps) {
  const { choice, hold, problem, refusal } = props;
  const problemId = useId();
  const holdId = useId();
  return (
    <section aria-labelledby="estimate-decision" style={{ ...cardStyle, gap: 14 }}>
      <h2 id="estimate-decision" style={{ margin: 0, fontSize: 20 }}>
        Your decision
      </h2>
      <div role="group" aria-label="Your decision" style={{ display: 'flex', gap: 8 }}>
        {(['accept', 'decline'] as const).map((option) => (
          <button
            key={option}
            type="button"
            aria-pressed={choice === option}
            disabled={props.locked}
            style={choice === option ? chosenStyle : undefined}
            onClick={() => {
              if (choice !== option) props.onChoose(option);
            }}
          >
            {option === 'accept' ? 'Accept' : 'Decline'}
          </button>
        ))}
      </div>
      {choice === undefined && <p style={{ margin: 0, color: theme.muted }}>{CHOOSE_FIRST}</p>}
      {choice === 'accept' && <AcceptForm {...props} problemId={problemId} />}
      {choice === 'decline' && (
        <DeclineForm {...props} problemId={problemId} holdId={hold === '' ? '' : holdId} />
      )}
      {choice !== undefined && problem !== '' && (
        <p id={problemId} role="alert" className="kl-error">
          {problem}
        </p>
      )}
      {choice !== undefined && refusal !== '' && <Notice tone="error">{refusal}</Notice>}
      {props.lastResult !== '' && props.recorded && <Notice tone="ok">{props.lastResult}</Notice>}
      {props.stepUp}
      {choice === 'decline' && hold !== '' && (
        <p id={holdId} style={{ margin: 0, color: theme.muted }}>
          {hold}
        </p>
      )}
    </section>
  );
}

function AcceptForm(props: DecisionCardProps & { problemId: string }) {
  const { estimate, name, consent, hold, busy, recorded, problem, problemId } = props;
  const nameId = useId();
  const consentId = useId();
  const given = name !== '' && consent;
  let slideLabel = NAME_AND_BOX;
  if (hold !== '') slideLabel = WAITING_FOR_CONNECTION;
  else if (given) slideLabel = SLIDE_TO_ACCEPT;
  const describedBy = problem === '' ? undefined : problemId;
  return (
    <div style={{ display: 'flex', flexDirection: 'column', gap: 12 }}>
      <h3 style={{ margin: 0, fontSize: 18 }}>
        {`Accept ${formatMoney(estimate.totalCents, estimate.currency)}`}
      </h3>
      <div className="kl-field">
        <label htmlFor={nameId}>{NAME_LABEL}</label>
        <input
          id={nameId}
          autoComplete="name"
          value={name}
          disabled={props.locked}
          aria-describedby={describedBy}
          onChange={(event) => {
            props.onName(event.target.value);
          }}
        />
      </div>
      <div style={{ display: 'flex', alignItems: 'flex-start', gap: 10 }}>
        <input
          id={consentId}
          type="checkbox"
          checked={consent}
          disabled={props.locked}
          aria-describedby={describedBy}
          style={{ width: 20, height: 20, margin: '2px 0 0', flex: 'none' }}
          onChange={(event) => {
            props.onConsent(event.target.checked);
          }}
        />
        <label htmlFor={consentId}>{consentText(estimate)}</label>
      </div>
      <p style={{ margin: 0, color: theme.muted, fontSize: 14 }}>{NOT_A_SIGNATURE}</p>
      <SlideToConfirm
        slideLabel={slideLabel}
        buttonLabel={ACCEPT_BUTTON}
        busy={busy}
        disabled={hold !== '' || !given || recorded || props.locked}
        disabledReason={hold !== '' ? hold : recorded || props.locked ? '' : NAME_AND_BOX_REASON}
        resetKey={`${String(busy)}:${problem}:${props.refusal}`}
        onConfirm={props.onSend}
      />
    </div>
  );
}

function DeclineForm(props: DecisionCardProps & { problemId: string; holdId: string }) {
  const { reason, hold, busy, recorded, problem, problemId, holdId } = props;
  const reasonId = useId();
  const hintId = useId();
  const describedBy = [hintId, problem === '' ? '' : problemId].filter((id) => id !== '').join(' ');
  return (
    <form
      noValidate
      aria-label={DECLINE_HEADING}
      style={{ display: 'flex', flexDirection: 'column', gap: 12 }}
      onSubmit={(event) => {
        event.preventDefault();
        props.onSend();
      }}
    >
      <h3 style={{ margin: 0, fontSize: 18 }}>{DECLINE_HEADING}</h3>
      <div className="kl-field">
        <label htmlFor={reasonId}>{REASON_LABEL}</label>
        <textarea
          id={reasonId}
          rows={3}
          value={reason}
          disabled={props.locked}
          aria-describedby={describedBy}
          aria-invalid={problem === '' ? undefined : true}
          onChange={(event) => {
            props.onReason(event.target.value);
          }}
        />
        <p id={hintId} style={{ margin: 0, color: theme.muted, fontSize: 14 }}>
          {REASON_HINT}
        </p>
      </div>
      <div>
        <button
          type="submit"
          disabled={props.locked || hold !== '' || recorded}
          aria-busy={busy || undefined}
          aria-describedby={holdId === '' ? undefined : holdId}
        >
          {busy ? 'Sending…' : SEND_DECLINE}
        </button>
      </div>
    </form>
  );
}

const column: CSSProperties = { display: 'flex', flexDirection: 'column', gap: 16, minWidth: 0 };
const desktopColumns: CSSProperties = {
  display: 'grid',
  gridTemplateColumns: 'minmax(0, 3fr) minmax(320px, 2fr)',
  gap: 24,
  alignItems: 'start',
};
const cardHeading: CSSProperties = { margin: 0, fontSize: 16 };
const listStyle: CSSProperties = {
  margin: 0,
  padding: 0,
  listStyle: 'none',
  display: 'flex',
  flexDirection: 'column',
  gap: 12,
};
const lineStyle: CSSProperties = { display: 'flex', gap: 12, alignItems: 'baseline' };
const sumsStyle: CSSProperties = {
  margin: 0,
  paddingTop: 12,
  borderTop: `1px solid ${theme.line}`,
  display: 'flex',
  flexDirection: 'column',
  gap: 6,
};
const chosenStyle: CSSProperties = {
  color: theme.page,
  background: theme.text,
  borderColor: theme.text,
};
const decidedIcon: CSSProperties = {
  width: 40,
  height: 40,
  borderRadius: 12,
  display: 'grid',
  placeItems: 'center',
  background: theme.raised,
  fontSize: 20,
};
