// The messages of a conversation, oldest first with a heading for each day. Every message's
// text can be selected and copied (a gate code, an address); someone else's message has its
// own options button beside it for reporting the message or blocking its sender.

import {
  useId,
  useRef,
  useState,
  type CSSProperties,
  type KeyboardEvent,
  type ReactNode,
  type RefObject,
} from 'react';
import { useNavigate } from 'react-router';
import type { BusinessConnection } from '../../../core/business';
import { cardStyle, moveMenuFocus, theme, useMenuDismiss } from '../../../core/shell';
import {
  dayLabel,
  documentPath,
  formatDateTime,
  formatTime,
  hasBlock,
} from '../../../core/vocabulary';
import {
  NO_MESSAGES,
  isOwn,
  localDay,
  offersOptions,
  type ConversationMessage,
} from './conversation-model';

export type MessageOption = 'report' | 'block';

export const MESSAGE_OPTIONS = 'Message options';

const OPTIONS: readonly { option: MessageOption; label: string }[] = [
  { option: 'report', label: 'Report' },
  { option: 'block', label: 'Block sender' },
];

const column: CSSProperties = { display: 'flex', flexDirection: 'column', gap: 12 };

export interface MessageListProps {
  readonly tenantId: string;
  readonly messages: readonly ConversationMessage[];
  readonly connection: BusinessConnection;
  readonly accent: string;
  readonly ink: string;
  readonly onMessageOption: (option: MessageOption, message: ConversationMessage) => void;
  /** The list, so that focus can come back to a message after a dialog about it. */
  readonly listRef?: RefObject<HTMLUListElement | null>;
}

/**
 * Puts focus back on the options button of a message after a dialog about it closed, or on the
 * list when the message is no longer shown (its sender was blocked).
 */
export function focusMessage(list: HTMLUListElement | null, messageId: string): void {
  if (list === null) return;
  const button = Array.from(list.querySelectorAll<HTMLElement>('[data-message-options]')).find(
    (node) => node.dataset.messageOptions === messageId,
  );
  (button ?? list).focus();
}

export function MessageList({
  tenantId,
  messages,
  connection,
  accent,
  ink,
  onMessageOption,
  listRef,
}: MessageListProps) {
  const navigate = useNavigate();
  const [open, setOpen] = useState<string | undefined>(undefined);
  const [now] = useState(() => Date.now());

  if (messages.length === 0) {
    return <p style={{ margin: 0, color: theme.muted }}>{NO_MESSAGES}</p>;
  }
  const files = hasBlock(connection, 'document');
  const rows: ReactNode[] = [];
  let day = '';
  for (const message of messages) {
    const messageDay = localDay(message.sentAt);
    if (messageDay !== day) {
      day = messageDay;
      rows.push(
        <li key={`day-${messageDay}`} style={{ alignSelf: 'center' }}>
          <h3 style={{ margin: 0, fontSize: 13, color: theme.muted }}>
            {dayLabel(message.sentAt, now)}
          </h3>
        </li>,
      );
    }
    if (message.author.kind === 'system') {
      rows.push(
        <li key={message.id} style={{ alignSelf: 'center', color: theme.muted, fontSize: 13 }}>
          {`${message.body} · ${formatDateTime(message.sentAt)}`}
        </li>,
      );
      continue;
    }
    const own = isOwn(message, connection.contactId);
    const who = own
      ? 'You'
      : message.author.kind === 'contact'
        ? 'Another participant'
        : connection.businessName;
    rows.push(
      <li
        key={message.id}
        style={{
          display: 'flex',
          flexDirection: 'column',
          gap: 4,
          alignItems: own ? 'flex-end' : 'flex-start',
          maxWidth: '85%',
          alignSelf: own ? 'flex-end' : 'flex-start',
        }}
      >
        <Bubble
          message={message}
          own={own}
          accent={accent}
          ink={ink}
          options={offersOptions(message, connection.contactId)}
          open={open === message.id}
          onOpen={(on) => {
            setOpen(on ? message.id : undefined);
          }}
          onMessageOption={onMessageOption}
        />
        {files &&
          message.attachments.map((attachment) => (
            <button
              key={attachment.documentId}
              type="button"
              onClick={() => void navigate(documentPath(tenantId, attachment.documentId))}
            >
              {`Open ${attachment.name}`}
            </button>
          ))}
        <span style={{ color: theme.muted, fontSize: 12 }}>
          {`${who} · ${formatTime(message.sentAt)}`}
        </span>
      </li>,
    );
  }
  return (
    <ul
      ref={listRef}
      aria-label="Messages"
      tabIndex={-1}
      style={{ ...column, margin: 0, padding: 0, listStyle: 'none' }}
    >
      {rows}
    </ul>
  );
}

interface BubbleProps {
  readonly message: ConversationMessage;
  readonly own: boolean;
  readonly accent: string;
  readonly ink: string;
  readonly options: boolean;
  readonly open: boolean;
  readonly onOpen: (on: boolean) => void;
  readonly onMessageOption: (option: MessageOption, message: ConversationMessage) => void;
}

function Bubble({
  message,
  own,
  accent,
  ink,
  options,
  open,
  onOpen,
  onMessageOption,
}: BubbleProps) {
  const id = useId();
  const button = useRef<HTMLButtonElement>(null);
  const menu = useRef<HTMLDivElement>(null);

  // Opening puts focus on the first option; a press anywhere else closes the options.
  useMenuDismiss(open, menu, button, () => {
    onOpen(false);
  });

  const text = (
    <p
      id={`${id}-text`}
      style={{
        margin: 0,
        padding: '10px 14px',
        borderRadius: 18,
        whiteSpace: 'pre-wrap',
        overflowWrap: 'anywhere',
        fontWeight: 500,
        userSelect: 'text',
        ...(own
          ? { background: accent, color: ink, borderBottomRightRadius: 6 }
          : { background: theme.raised, color: theme.text, borderBottomLeftRadius: 6 }),
      }}
    >
      {message.body}
    </p>
  );
  if (!options) return text;

  const close = (): void => {
    onOpen(false);
    button.current?.focus();
  };
  const onMenuKey = (event: KeyboardEvent<HTMLDivElement>): void => {
    if (event.key === 'Escape') {
      event.preventDefault();
      close();
    } else if (event.key === 'Tab') onOpen(false);
    else moveMenuFocus(event, menu.current);
  };

  return (
    <div style={{ position: 'relative', display: 'flex', alignItems: 'flex-start', gap: 6 }}>
      {text}
      <button
        ref={button}
        type="button"
        aria-label={MESSAGE_OPTIONS}
        aria-describedby={`${id}-text`}
        aria-haspopup="menu"
        aria-expanded={open}
        aria-controls={open ? `${id}-menu` : undefined}
        data-message-options={message.id}
        onClick={() => {
          onOpen(!open);
        }}
        style={{
          flexShrink: 0,
          width: 32,
          height: 32,
          padding: 0,
          borderRadius: '50%',
          display: 'inline-grid',
          placeItems: 'center',
          lineHeight: 1,
        }}
      >
        <svg width="16" height="16" viewBox="0 0 16 16" aria-hidden="true" focusable="false">
          <circle cx="3" cy="8" r="1.5" fill="currentColor" />
          <circle cx="8" cy="8" r="1.5" fill="currentColor" />
          <circle cx="13" cy="8" r="1.5" fill="currentColor" />
        </svg>
      </button>
      {open && (
        <div
          ref={menu}
          id={`${id}-menu`}
          role="menu"
          aria-label={MESSAGE_OPTIONS}
          onKeyDown={onMenuKey}
          style={{
            ...cardStyle,
            position: 'absolute',
            zIndex: 3,
            top: 'calc(100% + 6px)',
            left: 0,
            minWidth: 180,
            padding: 8,
            gap: 4,
            flexDirection: 'column',
            alignItems: 'stretch',
          }}
        >
          {OPTIONS.map(({ option, label }) => (
            <button
              key={option}
              type="button"
              role="menuitem"
              tabIndex={-1}
              onClick={() => {
                // Focus rests on the message's button, where the dialog gives it back.
                close();
                onMessageOption(option, message);
              }}
            >
              {label}
            </button>
          ))}
        </div>
      )}
    </div>
  );
}
