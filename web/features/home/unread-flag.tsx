import { useMemo, type ReactNode } from 'react';
import { ShellSessionContext, useShellSession } from '../../core/session';

/** Lets the frame inside mark the Messages tab as having unread replies. */
export function UnreadFlag({ unread, children }: { unread: boolean; children: ReactNode }) {
  const shell = useShellSession();
  const value = useMemo(() => ({ ...shell, unreadReplies: unread }), [shell, unread]);
  return <ShellSessionContext.Provider value={value}>{children}</ShellSessionContext.Provider>;
}
