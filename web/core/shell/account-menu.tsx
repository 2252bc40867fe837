import { useId, useRef, useState, type KeyboardEvent } from 'react';
import { useNavigate } from 'react-router';
import { moveMenuFocus, useMenuDismiss } from './menu';
import { useOpenSupport } from './public-links';
import { useShellSession } from '../session';

export const SIGN_OUT_FAILED = 'Couldn’t sign out. Your account is still open. Try again.';

/** Initials of the first two words of a name, or nothing. */
export function initialsOf(name: string | undefined): string {
  const words = (name ?? '').trim().split(/\s+/).filter(Boolean).slice(0, 2);
  return words.map((word) => Array.from(word)[0]?.toUpperCase() ?? '').join('');
}

const routeItems = [
  { label: 'Profile & settings', path: '/profile' },
  { label: 'Connected businesses', path: '/profile?section=businesses' },
  { label: 'Use an invite code', path: '/join' },
  { label: 'Privacy & security', path: '/profile?section=security' },
  { label: 'App & updates', path: '/profile?section=app' },
] as const;

/**
 * The account button and its menu in the desktop header. The session provider draws its
 * children afresh when the signed-in account changes, which also closes the menu.
 */
export function AccountMenu() {
  const session = useShellSession();
  const navigate = useNavigate();
  const [open, setOpen] = useState(false);
  const [signingOut, setSigningOut] = useState(false);
  const [problem, setProblem] = useState<string | null>(null);
  const button = useRef<HTMLButtonElement>(null);
  const menu = useRef<HTMLDivElement>(null);
  const menuId = useId();

  const close = (returnFocus: boolean) => {
    setOpen(false);
    if (returnFocus) button.current?.focus();
  };

  useMenuDismiss(open, menu, button, () => {
    setOpen(false);
  });

  const onKeyDown = (event: KeyboardEvent<HTMLDivElement>) => {
    if (event.key === 'Escape') {
      event.preventDefault();
      close(true);
      return;
    }
    moveMenuFocus(event, menu.current);
  };

  const choose = (path: string) => {
    close(false);
    void navigate(path, { replace: true });
  };

  const support = useOpenSupport();
  const openSupport = () => {
    close(false);
    support();
  };

  const signOut = async () => {
    if (session.signOut === undefined) {
      setProblem(SIGN_OUT_FAILED);
      return;
    }
    setSigningOut(true);
    setProblem(null);
    try {
      await session.signOut();
      close(false);
      void navigate('/', { replace: true });
    } catch {
      setProblem(SIGN_OUT_FAILED);
    } finally {
      setSigningOut(false);
    }
  };

  const initials = initialsOf(session.name);
  return (
    <div className="klc-account">
      <button
        ref={button}
        type="button"
        className="klc-avatar"
        aria-label="Your account"
        aria-haspopup="menu"
        aria-expanded={open}
        aria-controls={open ? menuId : undefined}
        onClick={() => {
          setOpen((value) => !value);
        }}
      >
        {initials !== '' ? (
          initials
        ) : (
          <svg
            viewBox="0 0 16 16"
            width="16"
            height="16"
            aria-hidden="true"
            fill="none"
            stroke="currentColor"
            strokeWidth="1.4"
          >
            <circle cx="8" cy="5.5" r="2.8" />
            <path d="M2.5 14c.8-2.8 3-4 5.5-4s4.7 1.2 5.5 4" strokeLinecap="round" />
          </svg>
        )}
      </button>
      {open && (
        <div
          ref={menu}
          id={menuId}
          role="menu"
          aria-label="Your account"
          className="klc-account-menu"
          onKeyDown={onKeyDown}
          onBlur={(event) => {
            const next = event.relatedTarget as Node | null;
            if (next === null || !menu.current?.contains(next)) setOpen(false);
          }}
        >
          <div className="klc-account-who">
            <strong>{session.name ?? 'Your account'}</strong>
            <span>{session.contact ?? 'Kilu Rezurod'}</span>
          </div>
          {routeItems.map((item) => (
            <button
              key={item.path}
              type="button"
              role="menuitem"
              tabIndex={-1}
              onClick={() => {
                choose(item.path);
              }}
            >
              {item.label}
            </button>
          ))}
          <button type="button" role="menuitem" tabIndex={-1} onClick={openSupport}>
            Help & support ↗
          </button>
          <hr role="separator" />
          {/* Marked busy rather than disabled, so that focus stays in the menu while it runs. */}
          <button
            type="button"
            role="menuitem"
            tabIndex={-1}
            aria-disabled={signingOut}
            onClick={() => {
              if (!signingOut) void signOut();
            }}
          >
            {signingOut ? 'Signing out…' : 'Sign out'}
          </button>
          {problem !== null && <p role="alert">{problem}</p>}
        </div>
      )}
    </div>
  );
}
