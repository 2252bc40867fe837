// The one-time code a weighty decision needs before the business accepts it:
// a code is sent to where the person signs in, typed here, and exchanged for a
// receipt that the caller sends along with the decision.

import { useEffect, useId, useLayoutEffect, useRef, useState, type CSSProperties } from 'react';
import {
  apiGeneration,
  ApiError,
  describeError,
  productErrorMessage,
  type ClientApi,
  type StepUpReceipt,
} from '../api';
import { cardStyle, theme } from '../shell';
import { CodeField, isCompleteCode } from '../ui';

export const STEP_UP_HEADING = "Confirm it's you";
export const STEP_UP_INTRO =
  "Decisions of this size need a one-time code. We'll send it to the email or phone you sign in with.";
export const SEND_CODE = 'Send code';
export const SEND_NEW_CODE = 'Send a new code';
export const STEP_UP_UNSUPPORTED = 'Update Kilu Rezurod to confirm this decision.';
export const STEP_UP_UNREACHABLE = "Kilu couldn't be reached. Check your connection and try again.";
export const ENTER_CODE = 'Enter the 6-digit code.';
export const codeSentTo = (destination: string): string =>
  `Enter the 6-digit code we sent to ${destination}.`;

export interface StepUpConfirmProps {
  readonly api: ClientApi;
  readonly tenantId: string;
  readonly estimateId: string;
  /** The action button's label, for example "Confirm and accept". */
  readonly actionLabel: string;
  /** Draws the action button in the destructive style. */
  readonly destructive?: boolean;
  /** Shown at first: why a code is needed again (the refusal of a decision sent with a receipt). */
  readonly message?: string;
  /**
   * Called with the receipt and the time (ms) the code was checked; the confirmation stays busy
   * until the returned promise settles, since the caller sends the decision with it.
   */
  readonly onReceipt: (answer: StepUpReceipt, checkedAt: number) => void | Promise<void>;
  /**
   * Called with true as the code check starts and with false once it and the caller's send have
   * ended, so the caller can hold still the inputs that send will use.
   */
  readonly onChecking?: (checking: boolean) => void;
}

/** The confirmation, started afresh whenever the API, business, estimate or action changes. */
export function StepUpConfirm(props: StepUpConfirmProps) {
  const scope = JSON.stringify([
    apiGeneration(props.api),
    props.tenantId,
    props.estimateId,
    props.actionLabel,
  ]);
  return <StepUpPanel key={scope} {...props} />;
}

/** What a failed step-up call tells the person. */
export function stepUpProblem(error: unknown): string {
  if (!(error instanceof ApiError)) return STEP_UP_UNREACHABLE;
  if (error.kind === 'network') return STEP_UP_UNREACHABLE;
  if (error.kind === 'not_implemented') return STEP_UP_UNSUPPORTED;
  return productErrorMessage(error.message, describeError(error).body);
}

interface Sent {
  readonly verificationId: string;
  readonly destination: string;
}

function StepUpPanel(props: StepUpConfirmProps) {
  const {
    api,
    tenantId,
    estimateId,
    actionLabel,
    destructive = false,
    onReceipt,
    onChecking,
  } = props;
  const [sent, setSent] = useState<Sent | undefined>(undefined);
  const [code, setCode] = useState('');
  const [codeProblem, setCodeProblem] = useState('');
  const [error, setError] = useState(props.message ?? '');
  const [busy, setBusy] = useState(false);
  // One request at a time: the flag is set before the first await of a request.
  const running = useRef(false);
  const mounted = useRef(true);
  const codeInput = useRef<HTMLInputElement>(null);
  const headingId = useId();
  useEffect(() => {
    mounted.current = true;
    return () => {
      mounted.current = false;
    };
  }, []);
  const verificationId = sent?.verificationId;
  useLayoutEffect(() => {
    if (verificationId !== undefined) codeInput.current?.focus();
  }, [verificationId]);

  const request = async (work: () => Promise<void>): Promise<void> => {
    if (running.current) return;
    running.current = true;
    setBusy(true);
    try {
      await work();
    } catch (failure) {
      if (mounted.current) setError(stepUpProblem(failure));
    } finally {
      running.current = false;
      if (mounted.current) setBusy(false);
    }
  };

  const sendCode = () =>
    request(async () => {
      setError('');
      setCodeProblem('');
      const started = await api.startDecisionStepUp(tenantId, estimateId);
      if (!mounted.current) return;
      setSent(started);
      setCode('');
    });

  const confirm = () => {
    if (running.current || sent === undefined) return;
    if (!isCompleteCode(code)) {
      setCodeProblem(ENTER_CODE);
      return;
    }
    void request(async () => {
      setError('');
      setCodeProblem('');
      onChecking?.(true);
      try {
        const answer = await api.completeDecisionStepUp(
          tenantId,
          estimateId,
          sent.verificationId,
          code,
        );
        const checkedAt = Date.now();
        if (!mounted.current) return;
        await onReceipt(answer, checkedAt);
      } finally {
        // Also once this panel is gone: the caller's inputs must not stay held.
        onChecking?.(false);
      }
    });
  };

  return (
    <section aria-labelledby={headingId} className="kl-step-up" style={panelStyle}>
      <h3 id={headingId} style={{ margin: 0, fontSize: 18 }}>
        {STEP_UP_HEADING}
      </h3>
      {error !== '' && (
        <p role="alert" className="kl-error">
          {error}
        </p>
      )}
      {sent === undefined ? (
        <>
          <p style={{ margin: 0, color: theme.muted }}>{STEP_UP_INTRO}</p>
          <div>
            <button type="button" disabled={busy} onClick={() => void sendCode()}>
              {SEND_CODE}
            </button>
          </div>
        </>
      ) : (
        <form
          noValidate
          aria-label={STEP_UP_HEADING}
          style={{ display: 'flex', flexDirection: 'column', gap: 12 }}
          onSubmit={(event) => {
            event.preventDefault();
            confirm();
          }}
        >
          <p style={{ margin: 0, color: theme.muted }}>{codeSentTo(sent.destination)}</p>
          <CodeField
            value={code}
            inputRef={codeInput}
            problem={codeProblem}
            onChange={(value) => {
              setCode(value);
              setCodeProblem('');
            }}
          />
          <div style={{ display: 'flex', flexWrap: 'wrap', gap: 12 }}>
            <button
              type="submit"
              disabled={busy}
              aria-busy={busy || undefined}
              className={destructive ? 'kl-confirm kl-danger' : 'kl-confirm'}
              data-destructive={destructive ? 'true' : undefined}
              style={destructive ? dangerStyle : undefined}
            >
              {actionLabel}
            </button>
            <button type="button" disabled={busy} onClick={() => void sendCode()}>
              {SEND_NEW_CODE}
            </button>
          </div>
        </form>
      )}
    </section>
  );
}

const panelStyle: CSSProperties = { ...cardStyle, gap: 12 };
const dangerStyle: CSSProperties = {
  background: theme.danger,
  borderColor: theme.danger,
  color: theme.page,
};
