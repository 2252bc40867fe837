import type { ClientApi } from '../../../core/api';
import type { BusinessConnection } from '../../../core/business';

export interface GuidanceBoxProps {
  readonly api: ClientApi;
  readonly token: string;
  readonly connection: BusinessConnection;
  /** Inside a conversation: its id, which prefixes the prompt and shortens the question. */
  readonly conversationId?: string;
  /** Kept mounted but not shown (the business page's welcome hides it). */
  readonly hidden?: boolean;
  /** Inside a conversation: puts an answered reply's prepared text into the composer. */
  readonly onUsePreparedReply?: (text: string) => void;
}

export function GuidanceBox({ hidden }: GuidanceBoxProps) {
  return hidden === true ? null : null;
}
