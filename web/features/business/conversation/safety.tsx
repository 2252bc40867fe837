// The communication safety dialogs of a conversation: reporting a message, blocking its sender
// for oneself, and the client's own blocks and reports at the business, where a block can be
// lifted. Every command here is the client's own and is never queued: its result is shown in
// the dialog, and "Close" waits until it is known.

import { useId, useState, type ReactNode } from 'react';
import {
  CONTENT_REPORT_REASONS,
  type ClientApi,
  type CommandAnswer,
  type CursorPage,
  type ContentReportReason,
  type SafetyBlock,
  type SafetyReport,
} from '../../../core/api';
import { usePagedList, type PagedListState } from '../../../core/live';
import { useCommand } from '../../../core/outbox';
import { PublicLinks, theme } from '../../../core/shell';
import { Dialog, Notice } from '../../../core/ui';
import { formatDate } from '../../../core/vocabulary';
import type { ConversationMessage } from './conversation-model';
import {
  BLOCKS_FAILED,
  BLOCK_EXPLAINED,
  BLOCK_TITLE,
  CONSENT_ASK,
  CONSENT_GIVEN,
  DEFAULT_REASON,
  EMERGENCY_LINE,
  MANAGE_TITLE,
  NO_BLOCKS,
  NO_REPORTS,
  REPORTS_FAILED,
  REPORT_DETAILS_MAX,
  REPORT_EXPLAINED,
  REPORT_TITLE,
  SAFETY_LIST_MISMATCH,
  allOwnEntries,
  reasonLabel,
  safetyListKeys,
} from './safety-model';

/** Which safety dialog is open, if any. */
export type SafetyDialogState =
  | { readonly kind: 'manage' }
  | { readonly kind: 'report' | 'block'; readonly message: ConversationMessage };

export interface SafetyDialogsProps {
  readonly state: SafetyDialogState;
  readonly api: ClientApi;
  readonly tenantId: string;
  readonly contactId: string;
  /** Where the safety lists are read from: the session and API they belong to. */
  readonly source: string;
  readonly onClose: () => void;
  /**
   * Called once a block or unblock succeeded, to drop what it made wrong and read again; the
   * promise settles once the lists may be read again.
   */
  readonly onBlocksChanged: () => Promise<void> | void;
}

export function SafetyDialogs(props: SafetyDialogsProps) {
  const { state } = props;
  if (state.kind === 'manage') return <ManageDialog {...props} />;
  if (state.kind === 'report') return <ReportDialog {...props} message={state.message} />;
  return <BlockDialog {...props} message={state.message} />;
}

/** The API client checks every entry of a safety page before it answers with it. */
const checked = <T,>(page: Promise<CursorPage>): Promise<CursorPage<T>> =>
  page as Promise<CursorPage<unknown>> as Promise<CursorPage<T>>;

function EmergencyLine() {
  return (
    <div
      className="kl-emergency"
      style={{
        display: 'flex',
        flexWrap: 'wrap',
        alignItems: 'baseline',
        gap: 4,
        paddingTop: 12,
        borderTop: `1px solid ${theme.line}`,
        color: theme.muted,
        fontSize: 14,
      }}
    >
      <span>{EMERGENCY_LINE}</span>
      <PublicLinks kinds={['support']} addresses />
    </div>
  );
}

function Result({ answer }: { answer: CommandAnswer | undefined }) {
  if (answer === undefined) return null;
  return <Notice tone={answer.ok ? 'ok' : 'error'}>{answer.message}</Notice>;
}

interface MessageDialogProps extends SafetyDialogsProps {
  readonly message: ConversationMessage;
}

function ReportDialog({ tenantId, contactId, message, onClose }: MessageDialogProps) {
  const report = useCommand('safety', {
    intentContext: `safety:${tenantId}:${contactId}:${message.id}:report`,
  });
  const [reason, setReason] = useState<ContentReportReason>(DEFAULT_REASON);
  const [details, setDetails] = useState('');
  const [consent, setConsent] = useState(false);
  const [answer, setAnswer] = useState<CommandAnswer | undefined>(undefined);
  const done = answer?.ok === true;
  const reasonName = useId();
  const detailsId = useId();

  const submit = async (): Promise<void> => {
    // The evidence is shared only with the client's consent, and once.
    if (!consent || report.busy || done) return;
    const settled = await report.run({
      type: 'client.message.report',
      tenantId,
      messageId: message.id,
      expectedVersion: message.version,
      reason,
      description: details.trim(),
      consentToShareEvidence: true,
    });
    setAnswer(settled);
  };

  return (
    <Dialog title={REPORT_TITLE} closable={!report.busy} onClose={onClose}>
      <p style={{ margin: 0 }}>{REPORT_EXPLAINED}</p>
      <p
        style={{ margin: 0, color: theme.muted }}
      >{`Message version ${String(message.version)}`}</p>
      <form
        aria-label={REPORT_TITLE}
        className="kl-stack"
        onSubmit={(event) => {
          event.preventDefault();
          void submit();
        }}
      >
        <fieldset style={{ margin: 0, padding: 0, border: 0, display: 'grid', gap: 8 }}>
          <legend style={{ fontWeight: 600, marginBottom: 8 }}>Reason for reporting</legend>
          {CONTENT_REPORT_REASONS.map((value) => (
            <label key={value} style={{ display: 'flex', alignItems: 'center', gap: 8 }}>
              <input
                type="radio"
                name={reasonName}
                value={value}
                checked={reason === value}
                disabled={report.busy || done}
                onChange={() => {
                  setReason(value);
                }}
              />
              {reasonLabel(value)}
            </label>
          ))}
        </fieldset>
        <div className="kl-field">
          <label htmlFor={detailsId}>Details (optional)</label>
          <textarea
            id={detailsId}
            value={details}
            maxLength={REPORT_DETAILS_MAX}
            rows={3}
            disabled={report.busy || done}
            onChange={(event) => {
              setDetails(event.target.value.slice(0, REPORT_DETAILS_MAX));
            }}
          />
        </div>
        <label style={{ display: 'flex', alignItems: 'center', gap: 10, fontWeight: 600 }}>
          <input
            type="checkbox"
            checked={consent}
            disabled={report.busy || done}
            onChange={(event) => {
              setConsent(event.target.checked);
            }}
          />
          {consent ? CONSENT_GIVEN : CONSENT_ASK}
        </label>
        <button type="submit" disabled={!consent || report.busy || done}>
          {report.busy ? 'Submitting' : 'Submit report'}
        </button>
      </form>
      <Result answer={answer} />
      <EmergencyLine />
    </Dialog>
  );
}

function BlockDialog({
  tenantId,
  contactId,
  message,
  onClose,
  onBlocksChanged,
}: MessageDialogProps) {
  const block = useCommand('safety', {
    intentContext: `safety:${tenantId}:${contactId}:${message.id}:block`,
  });
  const [answer, setAnswer] = useState<CommandAnswer | undefined>(undefined);
  const done = answer?.ok === true;

  const confirm = async (): Promise<void> => {
    if (block.busy || done) return;
    const settled = await block.run({
      type: 'client.message.sender.block',
      tenantId,
      messageId: message.id,
      expectedVersion: message.version,
    });
    setAnswer(settled);
    if (settled.ok) await onBlocksChanged();
  };

  return (
    <Dialog title={BLOCK_TITLE} closable={!block.busy} onClose={onClose}>
      <p style={{ margin: 0 }}>{BLOCK_EXPLAINED}</p>
      <div>
        <button type="button" disabled={block.busy || done} onClick={() => void confirm()}>
          {block.busy ? 'Confirming' : 'Block sender for me'}
        </button>
      </div>
      <Result answer={answer} />
      <EmergencyLine />
    </Dialog>
  );
}

function ManageDialog({
  api,
  tenantId,
  contactId,
  source,
  onClose,
  onBlocksChanged,
}: SafetyDialogsProps) {
  const keys = safetyListKeys(source, tenantId);
  const blocks = usePagedList<SafetyBlock>(
    keys.blocks,
    (request) => checked(api.safetyPage(tenantId, { kind: 'blocks', ...request })),
    (entry) => entry.id,
  );
  const reports = usePagedList<SafetyReport>(
    keys.reports,
    (request) => checked(api.safetyPage(tenantId, { kind: 'reports', ...request })),
    (entry) => entry.id,
  );
  const unblock = useCommand('safety', {
    intentContext: `safety:${tenantId}:${contactId}:business:manage`,
  });
  const [answer, setAnswer] = useState<CommandAnswer | undefined>(undefined);

  const refresh = (): void => {
    void blocks.refresh();
    void reports.refresh();
  };
  const lift = async (entry: SafetyBlock): Promise<void> => {
    if (unblock.busy) return;
    const settled = await unblock.run({
      type: 'client.message.sender.unblock',
      tenantId,
      blockId: entry.id,
      expectedVersion: entry.version,
    });
    setAnswer(settled);
    if (!settled.ok) return;
    await onBlocksChanged();
    refresh();
  };

  const own = allOwnEntries([...blocks.items, ...reports.items], tenantId, contactId);
  const active = blocks.items.filter((entry) => entry.releasedAt === '');
  const refreshing = blocks.refreshing || reports.refreshing;

  let lists: ReactNode;
  if (!own) {
    lists = (
      <p role="alert" className="kl-error">
        {SAFETY_LIST_MISMATCH}
      </p>
    );
  } else {
    lists = (
      <>
        <ListSection
          title="Blocked senders"
          list={blocks}
          failed={BLOCKS_FAILED}
          empty={NO_BLOCKS}
          more="Load more blocks"
          rows={active.map((entry) => (
            <li key={entry.id} style={row}>
              <span style={{ flex: 1 }}>
                {`${entry.sender.kind === 'member' ? 'Business team sender' : 'Client sender'} · blocked ${formatDate(entry.createdAt)}`}
              </span>
              <button type="button" disabled={unblock.busy} onClick={() => void lift(entry)}>
                Unblock
              </button>
            </li>
          ))}
        />
        <ListSection
          title="Your reports"
          list={reports}
          failed={REPORTS_FAILED}
          empty={NO_REPORTS}
          more="Load more reports"
          rows={reports.items.map((entry) => (
            <li key={entry.id} style={{ ...row, flexDirection: 'column', alignItems: 'stretch' }}>
              <span style={{ fontWeight: 600 }}>
                {`${reasonLabel(entry.reason)} · ${entry.status}`}
              </span>
              <span style={muted}>
                {`Submitted message version ${String(entry.messageVersion)}`}
              </span>
            </li>
          ))}
        />
      </>
    );
  }

  return (
    <Dialog title={MANAGE_TITLE} closable={!unblock.busy} onClose={onClose}>
      <div>
        <button type="button" disabled={refreshing} onClick={refresh}>
          {refreshing ? 'Refreshing…' : 'Refresh safety lists'}
        </button>
      </div>
      {lists}
      <Result answer={answer} />
      <EmergencyLine />
    </Dialog>
  );
}

interface ListSectionProps {
  readonly title: string;
  readonly list: Pick<
    PagedListState<unknown>,
    'data' | 'error' | 'hasMore' | 'loadingMore' | 'loadMore'
  >;
  /** Said when the list failed without a message of its own. */
  readonly failed: string;
  /** Said when the loaded page holds nothing to show. */
  readonly empty: string;
  readonly more: string;
  readonly rows: readonly ReactNode[];
}

/** One of the safety lists: its rows, or "Loading…", what went wrong, or that it is empty. */
function ListSection({ title, list, failed, empty, more, rows: shown }: ListSectionProps) {
  const headingId = useId();
  let state: ReactNode = null;
  if (list.error !== undefined) {
    const message =
      list.error instanceof Error && list.error.message !== '' ? list.error.message : failed;
    state = (
      <p role="alert" className="kl-error">
        {message}
      </p>
    );
  } else if (list.data === undefined) {
    state = (
      <p role="status" style={muted}>
        Loading…
      </p>
    );
  }
  return (
    <section aria-labelledby={headingId} style={section}>
      <h3 id={headingId} style={heading}>
        {title}
      </h3>
      {state}
      {list.data !== undefined && shown.length === 0 && <p style={muted}>{empty}</p>}
      {shown.length > 0 && <ul style={rows}>{shown}</ul>}
      {list.hasMore && (
        <div>
          <button type="button" disabled={list.loadingMore} onClick={() => void list.loadMore()}>
            {list.loadingMore ? 'Loading…' : more}
          </button>
        </div>
      )}
    </section>
  );
}

const section = { display: 'flex', flexDirection: 'column', gap: 8 } as const;
const heading = { margin: 0, fontSize: 16 } as const;
const muted = { margin: 0, color: theme.muted } as const;
const rows = {
  margin: 0,
  padding: 0,
  listStyle: 'none',
  display: 'flex',
  flexDirection: 'column',
  gap: 8,
} as const;
const row = {
  display: 'flex',
  alignItems: 'center',
  gap: 12,
  padding: '10px 14px',
  borderRadius: 12,
  background: theme.raised,
} as const;
