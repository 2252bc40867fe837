// What the ask screen gives each kind of ask, and what a kind gives back. The
// screen reads the ask, keeps the frame, the header and the answered card; a
// kind draws the part that takes the client's answer and sends it.

import type { ReactNode } from 'react';
import type { CommandAnswer } from '../../../core/api';
import type { BusinessConnection, BusinessSkin, ClientHome } from '../../../core/business';
import type { Ask } from '../../../core/vocabulary';

/** Refusal codes that mean the ask changed under the client: the screen reads it again. */
export const ASK_CHANGED_CODES: readonly string[] = Object.freeze([
  'VERSION_CONFLICT',
  'INVALID_TRANSITION',
  'BOOKING_CONFLICT',
  'NOT_FOUND',
  'FORM_CONTEXT_CHANGED',
]);

export const askChangedMessage = (message: string): string =>
  `${message} The latest version is shown now.`;

/** The command hook's intent context (and, for queueable answers, the queue subject). */
export const askSubject = (tenantId: string, assignmentId: string): string =>
  `ask:${tenantId}:${assignmentId}`;

/** The prefix of the keys of every answer to an ask. */
export const ASK_COMMAND_PREFIX = 'ask';

export interface AskKindProps {
  /** The ask as last read; a new read gives a new object. */
  readonly ask: Ask;
  readonly tenantId: string;
  readonly connection: BusinessConnection;
  /** The home snapshot (the identity id is in it); undefined while it loads. */
  readonly home: ClientHome | undefined;
  readonly skin: BusinessSkin;
  /** The origin of the service that keeps this business's drafts. */
  readonly draftsOrigin: string;
  /**
   * Open: the status is sent, seen or returned, this version was not just answered and no
   * answer to it waits in the outbox. A kind takes an answer only while the ask is open.
   */
  readonly open: boolean;
  /**
   * Reports an answer the service accepted (or the outbox took): the screen remembers the
   * version as answered, shows the result and reads the ask and the home snapshot again. The
   * promise settles once those reads are done, so a kind can stay busy until what changed shows.
   */
  readonly onAnswered: (answer: CommandAnswer) => Promise<void> | void;
  /**
   * Reports a refusal whose code is one of `ASK_CHANGED_CODES`: the screen reads the ask again.
   * The kind shows `askChangedMessage(answer.message)` itself (form asks show theirs as given).
   */
  readonly onChanged: (answer: CommandAnswer) => void;
}

export interface AskKindView {
  /** The kind's part of the screen, under the header. */
  readonly body: ReactNode;
  /**
   * The kind's main action (its send button with the reason it is disabled). The screen puts
   * it in the frame's footer in the desktop layout and under the body in the compact one.
   */
  readonly action?: ReactNode;
  /** A footer of the kind's own (the form flow's), which replaces the action in both layouts. */
  readonly footer?: ReactNode;
}
