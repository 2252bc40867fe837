// Keeps the page's log bound to the session and business in the foreground, so
// that a diagnostic is only ever uploaded under the account and business it
// came from.

import { useEffect } from 'react';
import { useMatches } from 'react-router';
import { apiBase, isTenantId } from '../api';
import { bindLogSession, foregroundDiagnosticSession } from '../logging';
import { useSession } from '../session';

export interface DiagnosticBinderProps {
  /** The API base of a single-service session; the build's by default. */
  readonly base?: string;
  /** Where bindings go; the page's global log by default. */
  readonly bind?: typeof bindLogSession;
}

/** Renders nothing; rebinds whenever the session, its API object or the route's business changes. */
export function DiagnosticSessionBinder({
  base = apiBase,
  bind = bindLogSession,
}: DiagnosticBinderProps) {
  const { session, api } = useSession();
  // The layout sits above the screens, so the business comes from the deepest match.
  const matches = useMatches();
  const routeTenant = matches[matches.length - 1]?.params.tenantId;
  const tenantId = isTenantId(routeTenant) ? routeTenant : undefined;
  useEffect(() => {
    let current = true;
    bind(null);
    void foregroundDiagnosticSession(session, api, base, tenantId, () => current).then((answer) => {
      if (current && answer !== null) bind(answer);
    });
    return () => {
      current = false;
      bind(null);
    };
  }, [session, api, base, tenantId, bind]);
  return null;
}
