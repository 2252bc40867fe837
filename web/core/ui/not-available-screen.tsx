import { useNavigate } from 'react-router';
import { ScreenFrame, theme } from '../shell';

export interface NotAvailableScreenProps {
  /** False draws only the message, for a pane inside another screen's frame. */
  readonly framed?: boolean;
}

/** For a route whose business is not among the client's connections. */
export function NotAvailableScreen({ framed = true }: NotAvailableScreenProps) {
  const navigate = useNavigate();
  const message = (
    <section
      className="kl-not-available"
      style={{ display: 'flex', flexDirection: 'column', gap: 12, padding: '32px 0' }}
    >
      <h1 style={{ margin: 0, fontSize: 24 }}>This isn't available to you</h1>
      <p style={{ margin: 0, color: theme.muted }}>
        The link may be old, or your access may have ended. If you expected to see something here,
        ask the business to invite you again.
      </p>
      <div>
        <button type="button" onClick={() => void navigate('/home', { replace: true })}>
          Go home
        </button>
      </div>
    </section>
  );
  if (!framed) return message;
  return (
    <ScreenFrame title="Not available" back={{ label: 'Home', path: '/home' }}>
      {message}
    </ScreenFrame>
  );
}
