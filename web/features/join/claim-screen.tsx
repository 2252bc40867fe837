// Claiming a request sent from a business's public form
// (/claim?t=<tenant>&code=<receipt>): the receipt's "Track this in Kilu"
// opens this screen, and connecting here lets the client follow and answer
// that request in the app. Nothing else from their account is shared.

import { useState } from 'react';
import { useNavigate, useSearchParams } from 'react-router';
import {
  apiGeneration,
  productErrorMessage,
  refusalMessage,
  type CommandAnswer,
} from '../../core/api';
import { connectionOf, useHomeSnapshot } from '../../core/business';
import { useCommand } from '../../core/outbox';
import { useSignedIn } from '../../core/session';
import { ScreenFrame } from '../../core/shell';
import { Loading } from '../../core/ui';
import { Card, Column, Heading, actionRow, muted, plain, primaryButton } from './join-parts';
import { claimRefusalTitle, linkTenant, switchAccountPath, welcomePath } from './join-model';

export const INCOMPLETE_LINK = 'Open your receipt again and tap "Track this in Kilu".';

function claimPathOf(tenant: string | null, code: string | null): string {
  const query = new URLSearchParams();
  if (tenant !== null) query.set('t', tenant);
  if (code !== null) query.set('code', code);
  const text = query.toString();
  return text === '' ? '/claim' : `/claim?${text}`;
}

export function ClaimScreen() {
  const [params] = useSearchParams();
  const tenant = linkTenant(params.get('t'));
  const code = (params.get('code') ?? '').trim();
  const path = claimPathOf(params.get('t'), params.get('code'));
  const { session, api } = useSignedIn(path);
  return (
    <ScreenFrame
      title="Track your request"
      desktopOnboarding
      back={{ label: 'Home', path: '/home' }}
    >
      <Column>
        <Heading
          title="Track your request."
          line="Follow the request you sent from the business's form, right here in the app."
        />
        {session !== null && (
          // The session provider already starts every screen over for another account; a new
          // tenant, code or API starts this one over too.
          <ClaimBody
            key={JSON.stringify([tenant, code, apiGeneration(api)])}
            tenant={tenant}
            code={code}
            path={path}
          />
        )}
      </Column>
    </ScreenFrame>
  );
}

function ClaimBody({ tenant, code, path }: { tenant: string; code: string; path: string }) {
  const navigate = useNavigate();
  const home = useHomeSnapshot();
  const claim = useCommand('claim', { intentContext: `receipt:${tenant}:${code}` });
  const [result, setResult] = useState<CommandAnswer | undefined>(undefined);
  const [finishing, setFinishing] = useState(false);
  const goHome = (
    <button type="button" onClick={() => void navigate('/home')}>
      Go to Home
    </button>
  );

  if (tenant === '' || code === '') {
    return (
      <Card title="This link is incomplete">
        <p style={muted}>{INCOMPLETE_LINK}</p>
        <div>{goHome}</div>
      </Card>
    );
  }

  const known = connectionOf(home.data, tenant)?.businessName;
  const email = home.data?.identity.email.trim() ?? '';
  const send = async () => {
    if (claim.busy) return;
    setResult(undefined);
    const answer = await claim.run({
      type: 'client.receipt.claim',
      tenantId: tenant,
      receiptCode: code,
    });
    if (answer.ok) {
      // The business's name comes from the refreshed snapshot, so the success waits for it.
      setFinishing(true);
      // A failed refresh only leaves the name out; the claim itself went through.
      await home.refresh().catch(() => undefined);
      setFinishing(false);
    }
    setResult(answer);
  };

  if (claim.busy || finishing) return <Loading label="Connecting you to your request" />;

  if (result?.ok === true) {
    const business = known ?? 'this business';
    const said = productErrorMessage(result.message, '');
    return (
      <Card title={`Connected to ${business}`}>
        {said !== '' && <p style={muted}>{said}</p>}
        <div>
          <button
            type="button"
            onClick={() => void navigate(welcomePath(tenant), { replace: true })}
          >
            {`Open ${business}`}
          </button>
        </div>
      </Card>
    );
  }

  if (result !== undefined) {
    return (
      <Card title={claimRefusalTitle(result.code)}>
        <p role="alert" style={plain}>
          {refusalMessage(result.code, result.message)}
        </p>
        {result.code === 'NOT_FOUND' && email !== '' && (
          <p style={muted}>
            {`You're signed in as ${email}. If you used another email on the form, sign in with that one.`}
          </p>
        )}
        <div style={actionRow}>
          {result.code === 'NOT_FOUND' && email !== '' && (
            <button
              type="button"
              onClick={() => void navigate(switchAccountPath(path), { replace: true })}
            >
              Sign in as someone else
            </button>
          )}
          {result.code === 'UNAVAILABLE' && (
            <button type="button" onClick={() => void send()}>
              Try again
            </button>
          )}
          {goHome}
        </div>
      </Card>
    );
  }

  return (
    <Card title={`Connect to ${known ?? 'this business'}?`}>
      <p style={muted}>
        {email === '' ? '' : `You're signed in as ${email}. `}
        Connect to view and reply to your request. Continue only if you sent it; your other
        businesses stay private.
      </p>
      <div style={actionRow}>
        <button type="button" style={primaryButton} onClick={() => void send()}>
          Connect and track
        </button>
        <button type="button" onClick={() => void navigate('/home')}>
          Not now
        </button>
      </div>
    </Card>
  );
}
