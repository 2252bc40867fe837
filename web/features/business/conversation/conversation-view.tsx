// One conversation with a business: its messages, oldest first with a heading
// for each day, the client's replies through the outbox, the replies still
// waiting on this device, and guidance with a prepared reply. The compact
// route shows it on its own; the desktop inbox shows it beside the list.

import { useContext, useEffect, useRef, useState, type CSSProperties, type ReactNode } from 'react';
import { type ClientApi, isStaleRead } from '../../../core/api';
import {
  useBusinessScreen,
  type BusinessConnection,
  type ClientHome,
} from '../../../core/business';
import { BusinessIcon } from '../../../core/connect';
import { usePagedList, useResource, type ResourceState } from '../../../core/live';
import {
  CommandEnvironmentContext,
  QUEUED_CODE,
  heldOutboxItems,
  useCommand,
  useOutbox,
  type OutboxItem,
} from '../../../core/outbox';
import { resources } from '../../../core/resources';
import { ScreenFrame, tagStyle, theme } from '../../../core/shell';
import {
  BusinessReadState,
  EmptyState,
  ErrorState,
  Loading,
  NotAvailableScreen,
  Notice,
  QueuedNote,
  StaleNote,
} from '../../../core/ui';
import { businessPath, hasBlock } from '../../../core/vocabulary';
import { GuidanceBox } from '../guidance';
import {
  COMPOSER_CUT,
  CONVERSATION_GONE,
  CONVERSATION_GONE_BODY,
  apiIdOf,
  composerProblem,
  conversationFence,
  draftKey,
  findConversation,
  readMessage,
  storeDraft,
  takeDraft,
  visibleMessages,
  type ConversationEntry,
  type ConversationMessage,
} from './conversation-model';
import { MessageList, focusMessage, type MessageOption } from './message-list';
import { SafetyDialogs, type SafetyDialogState } from './safety';
import { SAFETY_ENTRY, isThreadReadOf } from './safety-model';

export const MORE_MESSAGES_REMAIN = 'Showing loaded messages. More remain available.';

export interface ConversationViewProps {
  readonly tenantId: string;
  readonly conversationId: string;
  /** Inside the desktop inbox: drawn without a frame of its own. */
  readonly pane?: boolean;
  /** Only in the desktop layout: where unsent text is kept while the inbox is open. */
  readonly drafts?: Map<string, string>;
}

export const conversationPath = (tenantId: string, conversationId: string): string =>
  `${businessPath(tenantId)}/messages/${encodeURIComponent(conversationId)}`;

const column: CSSProperties = { display: 'flex', flexDirection: 'column', gap: 12 };

export function ConversationView(props: ConversationViewProps) {
  const { tenantId, conversationId, pane = false } = props;
  const { session, api, home, connection, skin, missing } = useBusinessScreen(
    tenantId,
    conversationPath(tenantId, conversationId),
  );
  const token = session.session?.token ?? null;
  if (token === null) return null;
  if (missing || (connection !== undefined && !hasBlock(connection, 'message'))) {
    return <NotAvailableScreen framed={!pane} />;
  }
  if (connection === undefined) {
    const waiting = <BusinessReadState connected={false} home={home} />;
    if (pane) return waiting;
    return (
      <ScreenFrame title="Messages" back={{ label: 'Business', path: businessPath(tenantId) }}>
        {waiting}
      </ScreenFrame>
    );
  }
  const fence = conversationFence(token, tenantId, conversationId, connection);
  const apiId = apiIdOf(api);
  // A new fence or API is a new thread: its reads, its send and its read marker start afresh,
  // and whatever the earlier one was still waiting for no longer reaches the screen.
  return (
    <ConversationThread
      key={JSON.stringify([fence, apiId])}
      {...props}
      pane={pane}
      token={token}
      api={api}
      apiId={apiId}
      fence={fence}
      connection={connection}
      home={home}
      accent={skin.accent}
      ink={skin.ink}
    />
  );
}

interface ThreadProps extends ConversationViewProps {
  readonly pane: boolean;
  readonly token: string;
  readonly api: ClientApi;
  readonly apiId: string;
  readonly fence: string;
  readonly connection: BusinessConnection;
  readonly home: ResourceState<ClientHome>;
  readonly accent: string;
  readonly ink: string;
}

interface ConversationRead {
  readonly entry: ConversationEntry | undefined;
}

function ConversationThread(props: ThreadProps) {
  const { tenantId, conversationId, pane, token, api, apiId, fence, connection, home, drafts } =
    props;
  const thread = `thread:${tenantId}:${conversationId}`;
  const base = `${token}:${tenantId}:${conversationId}:${fence}:${apiId}`;
  const read = useResource<ConversationRead>(`conversations:${base}`, async () => {
    const page = await api.page(tenantId, 'conversations', { id: conversationId, limit: 1 });
    return { entry: findConversation(page.items, tenantId, conversationId) };
  });
  const entry = read.data?.entry;
  const found = entry !== undefined;
  const pages = usePagedList<unknown>(
    found ? `conversationMessages:${base}` : null,
    (request) => api.conversationMessages(tenantId, conversationId, request),
    (item) => readMessage(item)?.id,
  );

  // Mark read once for each last message this screen sees, and let the home snapshot catch up.
  const marked = useRef('');
  const current = useRef(true);
  useEffect(() => {
    current.current = true;
    return () => {
      current.current = false;
    };
  }, []);
  const markRead = useCommand('read', { intentContext: thread });
  const lastMessageAt = entry?.conversation.lastMessageAt ?? '';
  useEffect(() => {
    if (!found || lastMessageAt === '') return;
    const marker = JSON.stringify([
      token,
      tenantId,
      conversationId,
      connection.grantId,
      connection.contactId,
      apiId,
      lastMessageAt,
    ]);
    if (marked.current === marker) return;
    marked.current = marker;
    void markRead
      .run({ type: 'client.conversation.read', tenantId, conversationId })
      .then((answer) => {
        if (answer.ok && current.current) void home.refresh();
      });
  }, [found, lastMessageAt, token, tenantId, conversationId, connection, apiId, markRead, home]);

  // The composer, with the text kept for this conversation if it was typed under this fence.
  const key = draftKey(tenantId, conversationId);
  const [text, setTextState] = useState(() =>
    drafts === undefined ? '' : takeDraft(drafts, key, fence, apiId),
  );
  const textRef = useRef(text);
  const [problem, setProblem] = useState('');
  const [refusal, setRefusal] = useState('');
  const setText = (value: string): void => {
    const cut = value.slice(0, COMPOSER_CUT);
    textRef.current = cut;
    setTextState(cut);
    if (drafts !== undefined) storeDraft(drafts, key, fence, apiId, cut);
  };
  const send = useCommand('msg', { intentContext: thread, queue: { subject: thread } });

  const refresh = (): void => {
    void home.refresh();
    void read.refresh();
    if (found) void pages.refresh();
  };

  // Communication safety: one dialog at a time, over the whole screen.
  const [safety, setSafety] = useState<SafetyDialogState | undefined>(undefined);
  // After a dialog about a message, focus goes back to that message.
  const messageList = useRef<HTMLUListElement>(null);
  const returnTo = useRef<string | undefined>(undefined);
  const onMessageOption = (option: MessageOption, message: ConversationMessage): void => {
    returnTo.current = message.id;
    setSafety({ kind: option, message });
  };
  useEffect(() => {
    if (safety !== undefined || returnTo.current === undefined) return;
    focusMessage(messageList.current, returnTo.current);
    returnTo.current = undefined;
  }, [safety]);
  const blocksChanged = (): void => {
    // Which messages are shown follows the blocks, so nothing read before the change holds.
    resources.drop((cached) => isThreadReadOf(cached, tenantId));
    void home.refresh();
    void read.refresh();
    if (found) void pages.refresh();
  };
  const safetyEntry = (
    <button
      type="button"
      aria-haspopup="dialog"
      onClick={() => {
        setSafety({ kind: 'manage' });
      }}
    >
      {SAFETY_ENTRY}
    </button>
  );
  const safetyDialog =
    safety === undefined ? null : (
      <SafetyDialogs
        state={safety}
        api={api}
        tenantId={tenantId}
        contactId={connection.contactId}
        source={`${token}:${apiId}`}
        onClose={() => {
          setSafety(undefined);
        }}
        onBlocksChanged={blocksChanged}
      />
    );

  const submit = async (): Promise<void> => {
    if (send.busy || text === '') return;
    const invalid = composerProblem(text);
    if (invalid !== undefined) {
      setProblem(invalid);
      return;
    }
    const sent = text;
    setProblem('');
    setRefusal('');
    const answer = await send.run(
      { type: 'client.message.send', tenantId, conversationId, body: sent.trim() },
      {
        // The answer can arrive after this thread was left: what it sent is then no longer unsent.
        onReceiptSettled: (ok) => {
          if (!ok || current.current || drafts === undefined) return;
          if (takeDraft(drafts, key, fence, apiId) === sent)
            storeDraft(drafts, key, fence, apiId, '');
        },
      },
    );
    if (!current.current) return;
    if (answer.ok || answer.code === QUEUED_CODE) {
      if (textRef.current === sent) setText('');
      if (answer.ok) {
        void read.refresh();
        if (found) void pages.refresh();
      } else {
        send.clear();
      }
      return;
    }
    setRefusal(answer.message);
  };

  const business = connection.businessName;
  const title = entry?.conversation.title ?? '';
  const composer = found ? (
    <Composer
      business={business}
      text={text}
      busy={send.busy}
      refused={refusal !== ''}
      problem={problem}
      onChange={(value) => {
        setText(value);
        setProblem('');
        setRefusal('');
      }}
      onSend={() => void submit()}
    />
  ) : undefined;

  // The replies of this thread still waiting on this device, in sending order.
  const { outbox } = useContext(CommandEnvironmentContext);
  const outboxState = useOutbox(outbox);
  const queued = outboxState.items.filter((item) => item.subject === thread);

  // The view keeps the newest message and waiting replies in sight, except while older
  // messages are being loaded above them.
  const end = useRef<HTMLDivElement>(null);
  const shownCount = pages.items.length + (entry?.messages.length ?? 0);
  const stick = !pages.loadingMore;
  useEffect(() => {
    if (!stick) return;
    // Not every document can scroll an element into view (the tests' one cannot).
    const node: Partial<Pick<HTMLElement, 'scrollIntoView'>> | null = end.current;
    node?.scrollIntoView?.({ block: 'end' });
    const frame = requestAnimationFrame(() => {
      node?.scrollIntoView?.({ block: 'end' });
    });
    return () => {
      cancelAnimationFrame(frame);
    };
  }, [stick, shownCount, queued.length, found]);

  let body: ReactNode;
  if (read.data === undefined) {
    body =
      read.error === undefined ? (
        <Loading label="Opening the conversation" />
      ) : (
        <ErrorState error={read.error} onRetry={() => void read.refresh()} />
      );
  } else if (entry === undefined) {
    body = <EmptyState icon="✉" title={CONVERSATION_GONE} body={CONVERSATION_GONE_BODY} />;
  } else {
    let raw: readonly ConversationMessage[];
    if (pages.data !== undefined) {
      raw = pages.items.map(readMessage).filter((m): m is ConversationMessage => m !== undefined);
    } else if (pages.error !== undefined) {
      raw = [];
    } else {
      raw = entry.messages;
    }
    body = (
      <>
        <StaleNote resource={pages} />
        <OlderMessages pages={pages} />
        <MessageList
          tenantId={tenantId}
          messages={visibleMessages(raw)}
          connection={connection}
          accent={props.accent}
          ink={props.ink}
          onMessageOption={onMessageOption}
          listRef={messageList}
        />
        <QueuedList
          items={queued}
          held={heldOutboxItems(outboxState.items)}
          storageProblem={outboxState.storageProblem}
          onRetry={(id) => {
            outbox.retry(id);
          }}
          onRemove={(id) => {
            outbox.remove(id);
          }}
        />
        {refusal !== '' && (
          <p role="alert" className="kl-error">
            {refusal}
          </p>
        )}
        <div ref={end} />
      </>
    );
  }

  const guidance = (
    <GuidanceBox
      api={api}
      token={token}
      connection={connection}
      conversationId={conversationId}
      onUsePreparedReply={(reply) => {
        setText(reply);
        setProblem('');
        setRefusal('');
      }}
    />
  );

  if (pane) {
    // Beside the inbox the header stays at the top of the pane and the composer at its bottom,
    // while the messages scroll between them.
    return (
      <section aria-label={title === '' ? 'Conversation' : title} style={paneStyle}>
        <header style={{ ...column, flexShrink: 0 }}>
          {/* In a narrow pane the buttons go under the title rather than squeezing it. */}
          <div style={{ display: 'flex', alignItems: 'center', flexWrap: 'wrap', gap: 12 }}>
            <BusinessIcon brand={connection} />
            <span
              style={{ display: 'flex', flexDirection: 'column', flex: '1 1 14rem', minWidth: 0 }}
            >
              <h2 style={{ margin: 0, fontSize: 20 }}>{title === '' ? 'Conversation' : title}</h2>
              <span style={{ color: theme.muted }}>{business}</span>
            </span>
            {safetyEntry}
            <button type="button" disabled={read.refreshing} onClick={refresh}>
              {read.refreshing ? 'Refreshing…' : 'Refresh'}
            </button>
          </div>
          {guidance}
        </header>
        <div style={paneMessages}>
          <StaleNote resource={read} />
          {body}
        </div>
        {composer !== undefined && <div style={{ flexShrink: 0 }}>{composer}</div>}
        {safetyDialog}
      </section>
    );
  }

  return (
    <ScreenFrame
      title={title === '' ? 'Messages' : title}
      back={{ label: business, path: `${businessPath(tenantId)}?s=message` }}
      onRefresh={refresh}
      refreshing={home.refreshing || read.refreshing || pages.refreshing}
      footer={composer}
      headerRight={
        <button type="button" disabled={read.refreshing} onClick={refresh}>
          {read.refreshing ? 'Refreshing…' : 'Refresh'}
        </button>
      }
    >
      <div style={column}>
        <header style={{ display: 'flex', alignItems: 'center', gap: 12 }}>
          <BusinessIcon brand={connection} />
          <span style={{ display: 'flex', flexDirection: 'column', minWidth: 0 }}>
            <h1 style={{ margin: 0, fontSize: 24 }}>{title === '' ? 'Conversation' : title}</h1>
            <span style={{ color: theme.muted }}>{business}</span>
          </span>
        </header>
        <ul
          aria-label="About this conversation"
          style={{
            margin: 0,
            padding: 0,
            listStyle: 'none',
            display: 'flex',
            flexWrap: 'wrap',
            gap: 8,
          }}
        >
          <li style={tagStyle}>{connection.industry === '' ? 'Business' : connection.industry}</li>
          <li style={tagStyle}>Replies from people in this conversation</li>
        </ul>
        <div>{safetyEntry}</div>
        <StaleNote resource={read} />
        {guidance}
        {body}
        {safetyDialog}
      </div>
    </ScreenFrame>
  );
}

const paneStyle: CSSProperties = { ...column, height: '100%', minHeight: 0 };
const paneMessages: CSSProperties = {
  ...column,
  flex: 1,
  minHeight: 0,
  overflow: 'auto',
  // Room for the focus ring of what sits at the edges.
  padding: 6,
  margin: -6,
};

function OlderMessages({ pages }: { pages: ReturnType<typeof usePagedList<unknown>> }) {
  const failedLater = pages.data !== undefined && pages.error !== undefined;
  return (
    <>
      {failedLater && (
        <ErrorState
          error={pages.error}
          onRetry={() =>
            void (pages.hasMore && !isStaleRead(pages.error) ? pages.loadMore() : pages.refresh())
          }
        />
      )}
      {pages.data === undefined && pages.error !== undefined && (
        <ErrorState error={pages.error} onRetry={() => void pages.refresh()} />
      )}
      {pages.hasMore && (
        <div style={{ display: 'flex', alignItems: 'center', gap: 12, flexWrap: 'wrap' }}>
          <p style={{ margin: 0, color: theme.muted }}>{MORE_MESSAGES_REMAIN}</p>
          <button type="button" disabled={pages.loadingMore} onClick={() => void pages.loadMore()}>
            {pages.loadingMore ? 'Loading messages' : 'Load older messages'}
          </button>
        </div>
      )}
    </>
  );
}

export interface QueuedListProps {
  readonly items: readonly OutboxItem[];
  readonly held: ReadonlySet<string>;
  readonly storageProblem: string;
  readonly onRetry: (id: string) => void;
  readonly onRemove: (id: string) => void;
}

export function QueuedList({ items, held, storageProblem, onRetry, onRemove }: QueuedListProps) {
  return (
    <>
      {storageProblem !== '' && <Notice tone="error">{storageProblem}</Notice>}
      {items.length > 0 && (
        <ul
          aria-label="Waiting to send"
          style={{ ...column, margin: 0, padding: 0, listStyle: 'none' }}
        >
          {items.map((item) => {
            const body = item.command.body;
            return (
              <li
                key={item.id}
                style={{ display: 'flex', flexDirection: 'column', gap: 6, alignItems: 'flex-end' }}
              >
                <p
                  style={{
                    margin: 0,
                    padding: '10px 14px',
                    borderRadius: 18,
                    border: `1px dashed ${theme.muted}`,
                    whiteSpace: 'pre-wrap',
                    overflowWrap: 'anywhere',
                    maxWidth: '85%',
                  }}
                >
                  {typeof body === 'string' ? body : ''}
                </p>
                <QueuedNote
                  item={item}
                  held={held.has(item.id)}
                  removeLabel="Don't send"
                  onRetry={() => {
                    onRetry(item.id);
                  }}
                  onRemove={() => {
                    onRemove(item.id);
                  }}
                />
              </li>
            );
          })}
        </ul>
      )}
    </>
  );
}

interface ComposerProps {
  readonly business: string;
  readonly text: string;
  readonly busy: boolean;
  readonly refused: boolean;
  readonly problem: string;
  readonly onChange: (value: string) => void;
  readonly onSend: () => void;
}

function Composer({ business, text, busy, refused, problem, onChange, onSend }: ComposerProps) {
  const label = `Message ${business}`;
  return (
    <form
      aria-label="Reply"
      onSubmit={(event) => {
        event.preventDefault();
        onSend();
      }}
      style={{ display: 'flex', flexDirection: 'column', gap: 6 }}
    >
      <div style={{ display: 'flex', alignItems: 'flex-end', gap: 8 }}>
        <textarea
          data-message-composer
          aria-label={label}
          placeholder={label}
          value={text}
          maxLength={COMPOSER_CUT}
          rows={2}
          aria-invalid={problem !== '' ? true : undefined}
          onChange={(event) => {
            onChange(event.target.value);
          }}
          style={{ flex: 1, resize: 'vertical', minHeight: 48 }}
        />
        <button
          type="submit"
          disabled={busy || text === ''}
          style={{ borderRadius: 999, minWidth: 48, minHeight: 48 }}
        >
          {busy ? 'Sending' : refused ? 'Retry sending' : 'Send'}
        </button>
      </div>
      {problem !== '' && (
        <p role="alert" className="kl-error">
          {problem}
        </p>
      )}
    </form>
  );
}
