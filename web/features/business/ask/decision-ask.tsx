// Decide on an estimate: the decision is made on the estimate itself, which this ask opens.

import { Link } from 'react-router';
import { estimatePath } from '../../../core/vocabulary';
import type { AskKindProps, AskKindView } from './kind';

export const OPEN_ESTIMATE = 'Open the estimate';
export const COMPLETES_FOLLOW_UP = 'Your accept or decline there completes this follow-up.';

export function useDecisionAsk({ ask, tenantId }: AskKindProps): AskKindView {
  const body = (
    <Link
      className="kl-row"
      to={estimatePath(tenantId, ask.estimateId)}
      style={{ textDecoration: 'none', color: 'inherit', boxSizing: 'border-box' }}
    >
      <span className="kl-row-title">{OPEN_ESTIMATE}</span>
      <span>{COMPLETES_FOLLOW_UP}</span>
    </Link>
  );
  return { body };
}
