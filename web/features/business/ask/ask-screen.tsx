// One ask ("follow-up") of a business: what the business needs, the part that takes the client's
// answer (drawn by the ask's kind), and once answered or closed, what was sent and where it
// stands. An answer waiting in the outbox shows as waiting, with the way to take it back.

import {
  useCallback,
  useContext,
  useEffect,
  useRef,
  useState,
  type CSSProperties,
  type ReactNode,
} from 'react';
import { useParams } from 'react-router';
import type { ClientApi, CommandAnswer } from '../../../core/api';
import {
  useBusinessScreen,
  type BusinessConnection,
  type BusinessSkin,
  type ClientHome,
} from '../../../core/business';
import { useFormCommand } from '../../../core/forms';
import {
  EarlierFormRequest,
  useEarlierFormRequest,
} from '../../../core/forms/earlier-form-request';
import { useResource, type ResourceState } from '../../../core/live';
import {
  CommandEnvironmentContext,
  QUEUED_CODE,
  heldOutboxItems,
  useCommand,
  useOutbox,
  type Outbox,
  type OutboxItem,
} from '../../../core/outbox';
import { resources } from '../../../core/resources';
import { useSession } from '../../../core/session';
import { ScreenFrame, cardStyle, isDesktopLayout, tagStyle, theme } from '../../../core/shell';
import {
  BusinessReadState,
  EmptyState,
  ErrorState,
  Loading,
  NotAvailableScreen,
  Notice,
  QueuedNote,
  StaleNote,
  useNow,
} from '../../../core/ui';
import {
  ASSIGNMENT_KIND_LABEL,
  askPath,
  businessPath,
  businessSectionPath,
  formatDateTime,
  hasBlock,
  isOpenAskStatus,
  readAsk,
  type Ask,
  type AskKind,
} from '../../../core/vocabulary';
import { useAcknowledgeAsk } from './acknowledge-ask';
import { useAppointmentAsk } from './appointment-ask';
import {
  CHANGE_MY_ANSWER,
  FILES_YOU_SENT,
  FOLLOW_UP_GONE,
  FOLLOW_UP_GONE_BODY,
  FOLLOW_UP_NOT_OPEN,
  FOLLOW_UP_TITLE,
  FROM_THE_BUSINESS,
  NOT_OPEN_BODY,
  OPENING_FOLLOW_UP,
  PLEASE_READ,
  PREVIEW_FILE_NAMES,
  SEND_AGAIN,
  SENT_BACK,
  TIME_YOU_CHOSE,
  WHAT_YOU_SENT,
  YOUR_ANSWER,
  answeredHeading,
  askFormKey,
  askKey,
  formSentence,
  headerLine,
  headerTags,
  receipts,
} from './ask-model';
import { useDecisionAsk } from './decision-ask';
import { useFormAsk } from './form-ask';
import {
  ASK_CHANGED_CODES,
  ASK_COMMAND_PREFIX,
  askSubject,
  type AskKindProps,
  type AskKindView,
} from './kind';
import { usePaymentAsk } from './payment-ask';
import { useQuestionAsk } from './question-ask';
import { useUploadAsk } from './upload-ask';

/** Each kind's hook; the screen keys the part that calls it by the kind. */
const KIND_HOOKS: Readonly<Record<AskKind, (props: AskKindProps) => AskKindView>> = {
  form: useFormAsk,
  upload: useUploadAsk,
  question: useQuestionAsk,
  decision: useDecisionAsk,
  appointment: useAppointmentAsk,
  acknowledge: useAcknowledgeAsk,
  payment: usePaymentAsk,
};

interface AskRead {
  /** The ask with this id; undefined when the page has none. */
  readonly ask: Ask | undefined;
}

export function AskScreen() {
  const { tenantId = '', assignmentId = '' } = useParams();
  const { session, api, home, connection, skin, missing, draftsOrigin } = useBusinessScreen(
    tenantId,
    askPath(tenantId, assignmentId),
  );
  const token = session.session?.token ?? null;
  if (token === null) return null;
  if (missing) return <NotAvailableScreen />;
  if (connection === undefined) {
    return (
      <ScreenFrame
        title={FOLLOW_UP_TITLE}
        back={{ label: 'Business', path: businessPath(tenantId) }}
        desktopRecord
        desktopForm
      >
        <BusinessReadState connected={false} home={home} />
      </ScreenFrame>
    );
  }
  const identity = home.data?.identity.id ?? '';
  // Any change of session, business, ask, drafts service, person or access starts afresh.
  const key = JSON.stringify([
    [token, tenantId, assignmentId, draftsOrigin],
    [identity, connection.grantId, connection.contactId, connection.capabilityVersion],
  ]);
  const props: ViewProps = {
    token,
    tenantId,
    assignmentId,
    api,
    home,
    connection,
    skin,
    draftsOrigin,
  };
  if (!hasBlock(connection, 'followup')) return <NotOpenView key={key} {...props} />;
  return <AskView key={key} {...props} />;
}

interface ViewProps {
  readonly token: string;
  readonly tenantId: string;
  readonly assignmentId: string;
  readonly api: ClientApi;
  readonly home: ResourceState<ClientHome>;
  readonly connection: BusinessConnection;
  readonly skin: BusinessSkin;
  readonly draftsOrigin: string;
}

const NO_FORM_READ = {
  invalidate: () => undefined,
  refresh: () => Promise.resolve(),
  updatedAt: undefined,
  error: undefined,
  absent: true,
};

/** A business that does not show Follow-ups: only an earlier form send can still be checked. */
function NotOpenView({ tenantId, assignmentId, home, connection }: ViewProps) {
  const subject = askSubject(tenantId, assignmentId);
  const command = useFormCommand(
    ASK_COMMAND_PREFIX,
    subject,
    undefined,
    {
      grantId: connection.grantId,
      contactId: connection.contactId,
      capabilityVersion: connection.capabilityVersion,
    },
    subject,
  );
  const earlier = useEarlierFormRequest({
    tenantId,
    command,
    formRead: NO_FORM_READ,
    listAll: true,
  });
  return (
    <ScreenFrame
      title={FOLLOW_UP_TITLE}
      back={{ label: connection.businessName, path: businessPath(tenantId) }}
      desktopRecord
      desktopForm
      onRefresh={() => void home.refresh()}
      refreshing={home.refreshing}
    >
      <div style={column}>
        <EarlierFormRequest earlier={earlier} />
        <EmptyState icon="▤" title={FOLLOW_UP_NOT_OPEN} body={NOT_OPEN_BODY} />
      </div>
    </ScreenFrame>
  );
}

/** What the client last sent, until the service reports a newer version of the ask. */
interface Answered {
  readonly version: number;
  readonly message: string;
}

function AskView(props: ViewProps) {
  const { token, tenantId, assignmentId, api, home, connection } = props;
  const read = useResource<AskRead>(askKey(token, tenantId, assignmentId), async () => {
    const page = await api.page(tenantId, 'assignments', { id: assignmentId, limit: 1 });
    const item = page.items.find(
      (entry) => (entry as { assignmentId?: unknown }).assignmentId === assignmentId,
    );
    return { ask: item === undefined ? undefined : readAsk(item) };
  });
  const ask = read.data?.ask;
  const refreshBoth = useCallback(
    () => Promise.allSettled([read.refresh(), home.refresh()]).then(() => undefined),
    [read, home],
  );
  useSeen(tenantId, assignmentId, ask, refreshBoth);

  const frame = (body: ReactNode) => (
    <AskFrame {...props} read={read} title={FOLLOW_UP_TITLE}>
      {body}
    </AskFrame>
  );
  if (read.data === undefined) {
    return frame(
      read.error === undefined ? (
        <Loading label={OPENING_FOLLOW_UP} />
      ) : (
        <ErrorState error={read.error} onRetry={() => void read.refresh()} />
      ),
    );
  }
  if (ask === undefined) {
    return frame(<EmptyState icon="▤" title={FOLLOW_UP_GONE} body={FOLLOW_UP_GONE_BODY} />);
  }
  return (
    <AskKindPart
      key={ask.kind}
      {...props}
      read={read}
      ask={ask}
      business={connection.businessName}
      refreshBoth={refreshBoth}
    />
  );
}

/**
 * Tells the business once that the client has seen the ask; when that moved it on from "sent",
 * reads it (and the home snapshot, whose item changes with it) again.
 */
function useSeen(
  tenantId: string,
  assignmentId: string,
  ask: Ask | undefined,
  refresh: () => Promise<void>,
) {
  const seen = useCommand('seen', { intentContext: askSubject(tenantId, assignmentId) });
  const sent = useRef(false);
  const shown = ask !== undefined;
  const status = ask?.status;
  const latest = useRef({ seen, refresh });
  useEffect(() => {
    latest.current = { seen, refresh };
  });
  useEffect(() => {
    if (!shown || sent.current) return;
    sent.current = true;
    const wasSent = status === 'sent';
    void latest.current.seen
      .run({ type: 'client.assignment.seen', tenantId, assignmentId })
      .then((answer) => {
        if (answer.ok && wasSent) void latest.current.refresh();
      });
  }, [shown, status, tenantId, assignmentId]);
}

interface KindPartProps extends ViewProps {
  readonly read: ResourceState<AskRead>;
  readonly ask: Ask;
  readonly business: string;
  readonly refreshBoth: () => Promise<void>;
}

const askItem = (items: readonly OutboxItem[], tenantId: string, subject: string) =>
  items.find((item) => item.tenantId === tenantId && item.subject === subject);

/** The shown ask: its header, the kind's part or the answered card, and the frame's footer. */
function AskKindPart(props: KindPartProps) {
  const { tenantId, assignmentId, home, connection, skin, draftsOrigin, read, ask } = props;
  const { business, refreshBoth } = props;
  const { session } = useSession();
  const desktop = isDesktopLayout();
  const { outbox } = useContext(CommandEnvironmentContext);
  const snapshot = useOutbox(outbox);
  const subject = askSubject(tenantId, assignmentId);
  const queued = askItem(snapshot.items, tenantId, subject);
  const [answered, setAnswered] = useState<Answered | undefined>(undefined);
  // An answer that left the outbox is read back before the ask shows as open again.
  const [settling, setSettling] = useState(false);
  const removing = useRef<string | undefined>(undefined);
  const lastQueued = useRef<string | undefined>(undefined);
  useEffect(() => {
    const id = queued?.id;
    const previous = lastQueued.current;
    lastQueued.current = id;
    if (previous === undefined || id !== undefined) return;
    if (removing.current === previous) {
      removing.current = undefined;
      return;
    }
    setSettling(true);
    void refreshBoth().then(() => {
      setSettling(false);
    });
  }, [queued?.id, refreshBoth]);

  const justAnswered = answered?.version === ask.version;
  const open = isOpenAskStatus(ask.status) && !justAnswered && queued === undefined && !settling;

  const onAnswered = useCallback(
    async (answer: CommandAnswer): Promise<void> => {
      // A queued answer shows as waiting in the outbox until it is sent or taken back.
      if (!answer.ok && answer.code === QUEUED_CODE) return;
      const version = ask.version;
      // What changed is shown from the reads that follow the answer, not from the ones before.
      await refreshBoth();
      setAnswered({ version, message: answer.message });
    },
    [ask.version, refreshBoth],
  );
  const onChanged = useCallback(
    (answer: CommandAnswer) => {
      if (!answer.ok && ASK_CHANGED_CODES.includes(answer.code)) void read.refresh();
    },
    [read],
  );
  const kindProps: AskKindProps = {
    ask,
    tenantId,
    connection,
    home: home.data,
    skin,
    draftsOrigin,
    open,
    onAnswered,
    onChanged,
  };
  const useKind = KIND_HOOKS[ask.kind];
  const view = useKind(kindProps);

  const lastResult = answered?.message ?? '';
  let main: ReactNode;
  if (queued !== undefined) {
    main = (
      <QueuedAnswer
        outbox={outbox}
        item={queued}
        held={heldOutboxItems(snapshot.items).has(queued.id)}
        onRemove={() => {
          removing.current = queued.id;
          outbox.remove(queued.id);
        }}
      />
    );
  } else if (open) {
    main = (
      <>
        {view.body}
        {!desktop && view.footer === undefined && view.action}
      </>
    );
  } else {
    main = (
      <AnsweredCard
        ask={ask}
        business={business}
        preview={session?.mode === 'preview'}
        lastResult={lastResult}
      />
    );
  }
  const footer = open
    ? (view.footer ?? (desktop && view.action !== undefined ? view.action : undefined))
    : undefined;

  return (
    <AskFrame
      {...props}
      title={ask.title.trim() === '' ? FOLLOW_UP_TITLE : ask.title}
      footer={footer}
      swipeBack={!(ask.kind === 'acknowledge' && open)}
    >
      <StaleNote resource={read} />
      {snapshot.storageProblem !== '' && <Notice tone="error">{snapshot.storageProblem}</Notice>}
      <AskHeader
        ask={ask}
        business={business}
        justAnswered={justAnswered}
        waiting={queued !== undefined}
      />
      {main}
    </AskFrame>
  );
}

function AskHeader({
  ask,
  business,
  justAnswered,
  waiting,
}: {
  ask: Ask;
  business: string;
  justAnswered: boolean;
  /** An answer to the ask waits in the outbox. */
  waiting: boolean;
}) {
  const kindLabel = ASSIGNMENT_KIND_LABEL[ask.kind];
  const tags = headerTags(ask, justAnswered, useNow(), waiting);
  const returned = ask.status === 'returned' && !justAnswered && !waiting;
  const acknowledge = ask.kind === 'acknowledge';
  return (
    <>
      <header style={{ display: 'flex', flexDirection: 'column', gap: 10 }}>
        <div style={{ display: 'flex', alignItems: 'flex-start', gap: 12 }}>
          <p style={{ ...muted, flex: 1, minWidth: 0, overflowWrap: 'anywhere' }}>
            {headerLine(business, kindLabel, ask.workTitle)}
          </p>
          <span className="kl-ask-kind" style={{ ...tagStyle, flex: 'none' }}>
            {kindLabel}
          </span>
        </div>
        {ask.kind !== 'form' && (
          <h1 style={{ margin: 0, fontSize: 28, overflowWrap: 'anywhere' }}>
            {ask.title.trim() === '' ? FOLLOW_UP_TITLE : ask.title}
          </h1>
        )}
        <ul aria-label="Where it stands" style={tagList}>
          {tags.map((tag) => (
            <li key={tag} style={tagStyle}>
              {tag}
            </li>
          ))}
        </ul>
      </header>
      {returned && (
        <section aria-labelledby="ask-returned" style={{ ...cardStyle, gap: 6 }}>
          <h2 id="ask-returned" style={cardHeading}>
            {SENT_BACK}
          </h2>
          <p style={plain}>{ask.returnReason.trim() === '' ? SEND_AGAIN : ask.returnReason}</p>
        </section>
      )}
      {ask.instructions.trim() !== '' && (
        <section aria-labelledby="ask-instructions" style={{ ...cardStyle, gap: 6 }}>
          <h2 id="ask-instructions" style={cardHeading}>
            {acknowledge ? PLEASE_READ : FROM_THE_BUSINESS}
          </h2>
          <p style={acknowledge ? { ...plain, fontSize: 19, lineHeight: 1.5 } : plain}>
            {ask.instructions}
          </p>
        </section>
      )}
    </>
  );
}

function AnsweredCard({
  ask,
  business,
  preview,
  lastResult,
}: {
  ask: Ask;
  business: string;
  preview: boolean;
  lastResult: string;
}) {
  const lines = receipts(ask, useNow());
  return (
    <section aria-labelledby="ask-answered" style={{ ...cardStyle, gap: 12 }}>
      <h2 id="ask-answered" style={{ margin: 0, fontSize: 20 }}>
        {answeredHeading(ask, business)}
      </h2>
      {lines.length > 0 && (
        <ul aria-label="Receipts" style={{ ...tagList, flexDirection: 'column', gap: 4 }}>
          {lines.map((line) => (
            <li key={line} style={{ color: theme.muted }}>
              {line}
            </li>
          ))}
        </ul>
      )}
      {ask.answer !== '' && (
        <Sent heading={WHAT_YOU_SENT}>
          <p style={plain}>{ask.answer}</p>
        </Sent>
      )}
      {ask.uploadedNames.length > 0 && (
        <Sent heading={FILES_YOU_SENT}>
          <ul style={{ margin: 0, paddingLeft: 20 }}>
            {ask.uploadedNames.map((name, at) => (
              <li key={`${String(at)}-${name}`} style={{ overflowWrap: 'anywhere' }}>
                {name}
              </li>
            ))}
          </ul>
          {preview && <p style={muted}>{PREVIEW_FILE_NAMES}</p>}
        </Sent>
      )}
      {ask.pickedStart !== '' && (
        <Sent heading={TIME_YOU_CHOSE}>
          <p style={plain}>{formatDateTime(ask.pickedStart, ask.timezone)}</p>
        </Sent>
      )}
      {ask.kind === 'form' && ask.status !== 'cancelled' && (
        <p style={plain}>{formSentence(business)}</p>
      )}
      {lastResult !== '' && <Notice tone="ok">{lastResult}</Notice>}
    </section>
  );
}

function Sent({ heading, children }: { heading: string; children: ReactNode }) {
  return (
    <div style={{ display: 'flex', flexDirection: 'column', gap: 4 }}>
      <h3 style={{ margin: 0, fontSize: 15 }}>{heading}</h3>
      {children}
    </div>
  );
}

/** The text an answer waiting in the outbox carries. */
function queuedText(item: OutboxItem): string {
  const { answer, answers } = item.command;
  if (typeof answer === 'string') return answer;
  if (Array.isArray(answers)) {
    return (answers as unknown[])
      .map((entry) => {
        const value = (entry as { value?: unknown } | null)?.value;
        return typeof value === 'string' ? value : '';
      })
      .filter((value) => value !== '')
      .join('\n');
  }
  return '';
}

function QueuedAnswer({
  outbox,
  item,
  held,
  onRemove,
}: {
  outbox: Outbox;
  item: OutboxItem;
  held: boolean;
  onRemove: () => void;
}) {
  const text = queuedText(item);
  return (
    <section aria-labelledby="ask-queued" style={{ ...cardStyle, gap: 10 }}>
      <h2 id="ask-queued" style={cardHeading}>
        {YOUR_ANSWER}
      </h2>
      {text !== '' && <p style={plain}>{text}</p>}
      <QueuedNote
        item={item}
        held={held}
        removeLabel={CHANGE_MY_ANSWER}
        onRetry={() => {
          outbox.retry(item.id);
        }}
        onRemove={onRemove}
      />
    </section>
  );
}

interface FrameProps extends ViewProps {
  readonly read: ResourceState<AskRead>;
  readonly title: string;
  readonly footer?: ReactNode;
  readonly swipeBack?: boolean;
  readonly children: ReactNode;
}

function AskFrame(props: FrameProps) {
  const { token, tenantId, assignmentId, connection, home, read, title, footer, children } = props;
  const swipeBack = props.swipeBack ?? true;
  const refreshing = read.refreshing;
  // Refresh reads the ask, and a form ask's form along with it.
  const refresh = (): void => {
    resources.invalidate([askFormKey(token, tenantId, assignmentId)]);
    void read.refresh();
    void home.refresh();
  };
  return (
    <ScreenFrame
      title={title}
      back={{ label: connection.businessName, path: businessSectionPath(tenantId, 'followup') }}
      desktopRecord
      desktopForm
      onRefresh={refresh}
      refreshing={refreshing}
      swipeBack={swipeBack}
      {...(footer === undefined ? {} : { footer })}
      compactRefresh
    >
      <div className="kl-ask" style={column}>
        {children}
      </div>
    </ScreenFrame>
  );
}

const muted: CSSProperties = { margin: 0, color: theme.muted };
const plain: CSSProperties = { margin: 0, whiteSpace: 'pre-wrap', overflowWrap: 'anywhere' };
const column: CSSProperties = { display: 'flex', flexDirection: 'column', gap: 16 };
const cardHeading: CSSProperties = { margin: 0, fontSize: 16 };
const tagList: CSSProperties = {
  display: 'flex',
  flexWrap: 'wrap',
  gap: 8,
  margin: 0,
  padding: 0,
  listStyle: 'none',
};
