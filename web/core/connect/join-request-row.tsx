// One of the client's own requests to connect: waiting for the business (and
// can be withdrawn, after a confirmation), or not approved (and can be
// dismissed). A refusal stays in the row; the row itself goes only when a
// refreshed snapshot no longer lists it.

import { useLayoutEffect, useRef, useState } from 'react';
import { refusalMessage } from '../api';
import type { JoinRequest } from '../business';
import { useCommand } from '../outbox';
import { theme } from '../shell';
import { Notice } from '../ui';
import { formatDate } from '../vocabulary';
import { BusinessIcon } from './business-icon';

export interface JoinRequestRowProps {
  readonly request: JoinRequest;
  /** Refreshes the home snapshot after a command went through. */
  readonly onChanged: () => void;
}

export function JoinRequestRow({ request, onChanged }: JoinRequestRowProps) {
  const context = `join-request:${request.tenantId}:${request.requestId}`;
  const withdraw = useCommand('join-withdraw', { intentContext: context });
  const dismiss = useCommand('join-dismiss', { intentContext: context });
  const [confirming, setConfirming] = useState(false);
  const [refusal, setRefusal] = useState('');
  const keepWaiting = useRef<HTMLButtonElement>(null);
  // The question replaces the button that asked it; the keyboard lands on the safe answer.
  useLayoutEffect(() => {
    if (confirming) keepWaiting.current?.focus();
  }, [confirming]);
  const business = request.businessName;
  const pending = request.status === 'pending';
  const busy = withdraw.busy || dismiss.busy;

  const send = async (type: 'client.join.withdraw' | 'client.join.dismiss') => {
    setRefusal('');
    const handle = type === 'client.join.withdraw' ? withdraw : dismiss;
    const answer = await handle.run({
      type,
      tenantId: request.tenantId,
      requestId: request.requestId,
    });
    if (answer.ok) {
      setConfirming(false);
      onChanged();
    } else {
      setRefusal(refusalMessage(answer.code, answer.message));
    }
  };

  let title: string;
  let text: string;
  if (!pending) {
    title = `${business} didn't approve your request`;
    text = 'Nothing was shared. You can ask them to invite you instead.';
  } else if (confirming) {
    title = `Waiting for ${business} to approve`;
    text = `Withdraw your request? ${business} will no longer see it as waiting. You can ask again later.`;
  } else {
    title = `Waiting for ${business} to approve`;
    const asked = request.requestedAt === '' ? '' : formatDate(request.requestedAt);
    text =
      asked === ''
        ? 'You asked to connect. Their page appears here once they approve.'
        : `You asked to connect on ${asked}. Their page appears here once they approve.`;
  }

  return (
    <li className="kl-card kl-join-request" aria-label={title}>
      <div style={{ display: 'flex', gap: 12, alignItems: 'flex-start' }}>
        <BusinessIcon brand={request} size={32} />
        <div style={{ display: 'flex', flexDirection: 'column', gap: 6, flex: 1 }}>
          <h3 style={{ margin: 0, fontSize: 16 }}>{title}</h3>
          <p style={{ margin: 0, color: theme.muted }}>{text}</p>
          {refusal !== '' && <Notice tone="error">{refusal}</Notice>}
          <div style={{ display: 'flex', gap: 8, flexWrap: 'wrap' }}>
            {!pending && (
              <button
                type="button"
                disabled={busy}
                onClick={() => void send('client.join.dismiss')}
              >
                Dismiss
              </button>
            )}
            {pending && !confirming && (
              <button
                type="button"
                disabled={busy}
                onClick={() => {
                  setRefusal('');
                  setConfirming(true);
                }}
              >
                Withdraw request
              </button>
            )}
            {pending && confirming && (
              <>
                <button
                  type="button"
                  disabled={busy}
                  onClick={() => void send('client.join.withdraw')}
                >
                  Withdraw request
                </button>
                <button
                  ref={keepWaiting}
                  type="button"
                  disabled={busy}
                  onClick={() => {
                    setConfirming(false);
                  }}
                >
                  Keep waiting
                </button>
              </>
            )}
          </div>
        </div>
      </div>
    </li>
  );
}
