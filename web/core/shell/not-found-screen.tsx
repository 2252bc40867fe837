import { useNavigate } from 'react-router';
import { ScreenFrame } from './screen-frame';
import { useShellSession } from '../session';

/** Any path that no route matches. */
export function NotFoundScreen() {
  const session = useShellSession();
  const navigate = useNavigate();
  const target = session.signedIn
    ? { label: 'Home', path: '/home' }
    : { label: 'Sign in', path: '/' };
  return (
    <ScreenFrame title="Page not found" back={target}>
      <section
        className="kl-not-found"
        style={{
          display: 'flex',
          flexDirection: 'column',
          gap: 16,
          alignItems: 'flex-start',
          paddingTop: 24,
        }}
      >
        <svg
          width="32"
          height="32"
          viewBox="0 0 24 24"
          aria-hidden="true"
          fill="none"
          stroke="currentColor"
          strokeWidth="1.8"
        >
          <circle cx="12" cy="12" r="10" />
          <path d="M12 7v6M12 16.5v.5" strokeLinecap="round" />
        </svg>
        <h1 style={{ margin: 0 }}>This link doesn&apos;t go anywhere</h1>
        <p style={{ margin: 0 }}>
          It may be mistyped or out of date. Everything a business shares with you is on its page
          from your Home.
        </p>
        <button type="button" onClick={() => void navigate(target.path, { replace: true })}>
          {session.signedIn ? 'Go to Home' : 'Go to sign in'}
        </button>
      </section>
    </ScreenFrame>
  );
}
