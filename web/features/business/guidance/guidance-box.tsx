import { useEffect, useId, useRef, useState, type SyntheticEvent } from 'react';
import {
  ApiError,
  productErrorMessage,
  type ClientApi,
  type GuidanceReply,
} from '../../../core/api';
import type { BusinessConnection } from '../../../core/business';
import { newRequestId } from '../../../core/logging';
import { cardStyle, theme } from '../../../core/shell';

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
  /** Makes the idempotency keys of the questions asked; a new request id each by default. */
  readonly newKey?: () => string;
}

export const GUIDANCE_TITLE = 'Ask about what’s shared';
export const GUIDANCE_HINT = 'Opens guidance using only what this business shares with you.';
export const QUESTION_MAX = 1000;
export const QUESTION_TOO_LONG = 'Enter a question under 1,000 characters.';
export const GUIDANCE_FAILED = 'We couldn’t answer. Try your question again.';
export const QUESTION_KEPT = ' Your question is kept above.';
export const EARLIER_RETAINED = 'Your earlier request is retained; its outcome is not confirmed.';
export const ASSIST_REQUEST_CHANGED = 'ASSIST_REQUEST_CHANGED';

/** What the question is asked as: inside a conversation, prefixed with the conversation. */
export const promptPrefix = (conversationId: string | undefined): string =>
  conversationId === undefined ? '' : `For shared conversation ${conversationId}: `;

/** Everything the guidance depends on; when it changes, the box starts afresh. */
export function guidanceFence(
  token: string,
  connection: BusinessConnection,
  conversationId: string | undefined,
): string {
  return [
    token,
    connection.tenantId,
    connection.grantId,
    String(connection.capabilityVersion),
    connection.scopes.join(','),
    connection.blocks.join(','),
    connection.communicationSafetyPolicyFence ?? '',
    conversationId ?? '',
  ].join(':');
}

type Outcome =
  | { readonly kind: 'reply'; readonly reply: GuidanceReply }
  | { readonly kind: 'failed'; readonly error: unknown };

/** The idempotency key of the prompt last asked, kept until a reply completes it. */
interface HeldKey {
  readonly prompt: string;
  readonly key: string;
}

const isChangedRequest = (error: unknown): boolean =>
  error instanceof ApiError && error.status === 409 && error.code === ASSIST_REQUEST_CHANGED;

function failureText(error: unknown): string {
  const message =
    error instanceof ApiError
      ? productErrorMessage(error.message, GUIDANCE_FAILED)
      : GUIDANCE_FAILED;
  return `${message}${QUESTION_KEPT}`;
}

const sourcesLine = (reply: GuidanceReply): string =>
  `Sources: ${reply.sources.map((source) => `${source.label} · v${String(source.version)}`).join('; ')}`;

const panel = { ...cardStyle, gap: 12 } as const;
const muted = { margin: 0, color: theme.muted } as const;

export function GuidanceBox({
  api,
  token,
  connection,
  conversationId,
  hidden = false,
  onUsePreparedReply,
  newKey = newRequestId,
}: GuidanceBoxProps) {
  const fence = guidanceFence(token, connection, conversationId);
  const [open, setOpen] = useState(false);
  const [question, setQuestion] = useState('');
  const [asking, setAsking] = useState(false);
  const [outcome, setOutcome] = useState<Outcome | null>(null);
  const [retainedShown, setRetainedShown] = useState(false);
  const heldRef = useRef<HeldKey | null>(null);
  // Operations whose outcome was never confirmed, kept for the page's life.
  const retainedRef = useRef<string[]>([]);
  // Increases whenever the box starts afresh, so answers to older questions are dropped.
  const epochRef = useRef(0);
  const firstRef = useRef(true);
  const ids = useId();

  useEffect(() => {
    if (firstRef.current) {
      firstRef.current = false;
      return;
    }
    epochRef.current += 1;
    heldRef.current = null;
    setOpen(false);
    setQuestion('');
    setAsking(false);
    setOutcome(null);
    setRetainedShown(false);
  }, [fence, api]);

  const prefix = promptPrefix(conversationId);
  const limit = QUESTION_MAX - prefix.length;
  const trimmed = question.trim();

  const ask = async (held: HeldKey): Promise<void> => {
    const epoch = epochRef.current;
    heldRef.current = held;
    setAsking(true);
    setOutcome(null);
    try {
      const reply = await api.assist(connection.tenantId, held.prompt, held.key);
      if (epochRef.current !== epoch) return;
      // Any completed reply ends the operation; a service that replays by key would otherwise
      // answer this prompt with the same reply for as long as the key was kept.
      if (heldRef.current === held) heldRef.current = null;
      setOutcome({ kind: 'reply', reply });
    } catch (error) {
      if (epochRef.current !== epoch) return;
      setOutcome({ kind: 'failed', error });
    } finally {
      if (epochRef.current === epoch) setAsking(false);
    }
  };

  const submit = (event: SyntheticEvent): void => {
    event.preventDefault();
    if (trimmed === '' || asking) return;
    if (trimmed.length > limit) {
      setOutcome({ kind: 'failed', error: new ApiError('invalid', QUESTION_TOO_LONG, 422) });
      return;
    }
    const prompt = `${prefix}${trimmed}`;
    const held = heldRef.current;
    void ask(held?.prompt === prompt ? held : { prompt, key: newKey() });
  };

  const askAgain = (): void => {
    const held = heldRef.current;
    if (held === null || asking) return;
    retainedRef.current.push(held.key);
    setRetainedShown(true);
    void ask({ prompt: held.prompt, key: newKey() });
  };

  const reply = outcome?.kind === 'reply' ? outcome.reply : undefined;
  const answered = reply?.status === 'answered';
  const draft = reply?.draftReply;
  const hintId = `${ids}-hint`;
  const bodyId = `${ids}-body`;

  return (
    <section
      className="kl-guidance"
      aria-label={GUIDANCE_TITLE}
      hidden={hidden}
      style={hidden ? undefined : panel}
    >
      <button
        type="button"
        className="kl-guidance-toggle"
        aria-expanded={open}
        aria-controls={bodyId}
        aria-describedby={hintId}
        onClick={() => {
          setOpen((was) => !was);
        }}
        style={{
          display: 'flex',
          flexDirection: 'column',
          alignItems: 'flex-start',
          gap: 2,
          width: '100%',
          textAlign: 'left',
          borderRadius: 12,
          background: 'transparent',
          border: 0,
          padding: 0,
        }}
      >
        <span style={{ fontSize: 16, fontWeight: 700 }}>
          {GUIDANCE_TITLE} <span aria-hidden="true">{open ? '▴' : '▾'}</span>
        </span>
        <span id={hintId} style={{ ...muted, fontSize: 13, fontWeight: 500 }}>
          {GUIDANCE_HINT}
        </span>
      </button>
      {open && (
        <div id={bodyId} style={{ display: 'flex', flexDirection: 'column', gap: 12 }}>
          <p style={muted}>
            {`Get help with your next step, a shared update or a reply to ${connection.businessName}.`}
          </p>
          <form className="kl-stack" noValidate onSubmit={submit}>
            <div className="kl-field">
              <label htmlFor={`${ids}-question`}>Your question</label>
              <textarea
                id={`${ids}-question`}
                rows={3}
                maxLength={limit}
                value={question}
                placeholder={
                  conversationId === undefined
                    ? 'What needs my attention?'
                    : 'Help me prepare a reply…'
                }
                onChange={(event) => {
                  const next = event.target.value;
                  // A different question is a different operation: its key goes.
                  if (
                    heldRef.current !== null &&
                    heldRef.current.prompt !== `${prefix}${next.trim()}`
                  )
                    heldRef.current = null;
                  setQuestion(next);
                }}
                style={{ resize: 'vertical' }}
              />
            </div>
            <button type="submit" disabled={trimmed === '' || asking}>
              {asking ? 'Finding an answer…' : 'Ask Kilu'}
            </button>
          </form>
          {retainedShown && <p style={muted}>{EARLIER_RETAINED}</p>}
          {reply !== undefined && (
            <div role="status" style={{ display: 'flex', flexDirection: 'column', gap: 8 }}>
              <p style={{ margin: 0, whiteSpace: 'pre-wrap' }}>{reply.reply}</p>
              {answered && reply.sources.length > 0 && (
                <p style={{ ...muted, fontSize: 13 }}>{sourcesLine(reply)}</p>
              )}
              {draft !== undefined && (
                <div style={{ display: 'flex', flexDirection: 'column', gap: 6 }}>
                  <h3 style={{ margin: 0, fontSize: 15 }}>Prepared reply</h3>
                  <p style={{ margin: 0, whiteSpace: 'pre-wrap' }}>{draft}</p>
                  <p style={{ ...muted, fontSize: 13 }}>Review your message before sending.</p>
                  {answered && conversationId !== undefined && onUsePreparedReply !== undefined && (
                    <div>
                      <button
                        type="button"
                        onClick={() => {
                          onUsePreparedReply(draft);
                        }}
                      >
                        Use prepared reply
                      </button>
                    </div>
                  )}
                </div>
              )}
            </div>
          )}
          {outcome?.kind === 'failed' && (
            <div role="alert" style={{ display: 'flex', flexDirection: 'column', gap: 8 }}>
              <p className="kl-error">{failureText(outcome.error)}</p>
              {isChangedRequest(outcome.error) && (
                <div>
                  <button type="button" disabled={asking} onClick={askAgain}>
                    Ask with current information
                  </button>
                </div>
              )}
            </div>
          )}
        </div>
      )}
    </section>
  );
}
