import { useState } from 'react';
import { useNavigate } from 'react-router';
import { isClientDesktop, openDesktopBrowser } from '../desktop';

export type PublicLinkKind = 'privacy' | 'terms' | 'support';

/** The maker's pages that the links open in the user's browser from the desktop app. */
export const PUBLIC_PAGES: Record<PublicLinkKind, string> = {
  privacy: 'https://www.kilu.test/privacy',
  terms: 'https://www.kilu.test/terms',
  support: 'https://www.kilu.test/support',
};

const links: { kind: PublicLinkKind; label: string; accessibleLabel: string }[] = [
  { kind: 'privacy', label: 'Privacy', accessibleLabel: 'Privacy policy' },
  { kind: 'terms', label: 'Terms', accessibleLabel: 'Terms of service' },
  { kind: 'support', label: 'Support', accessibleLabel: 'Contact support' },
];

/**
 * Opens the support page: the maker's page in the user's browser inside the desktop app, the
 * app's own support page elsewhere. Used by the header's "Help ↗" and the account menu.
 */
export function useOpenSupport(): () => void {
  const navigate = useNavigate();
  return () => {
    if (isClientDesktop()) void openDesktopBrowser(PUBLIC_PAGES.support).catch(() => false);
    else void navigate('/legal/support');
  };
}

export const PUBLIC_LINK_FAILED = 'This information couldn\u2019t open. Try again in Kilu Rezurod.';

export interface PublicLinksProps {
  /** The links to show; all three when absent. */
  readonly kinds?: readonly PublicLinkKind[];
  /** Each link reads as the page's address, for a sentence that gives it. */
  readonly addresses?: boolean;
}

/** The row of links to the privacy policy, the terms of service and support. */
export function PublicLinks({ kinds, addresses = false }: PublicLinksProps = {}) {
  const navigate = useNavigate();
  const [problem, setProblem] = useState<string | null>(null);
  const desktop = isClientDesktop();
  const hint = desktop ? 'Opens the Kilu website in your browser.' : 'Opens in Kilu Rezurod.';

  const open = async (kind: string) => {
    setProblem(null);
    if (!(kind in PUBLIC_PAGES)) {
      setProblem(PUBLIC_LINK_FAILED);
      return;
    }
    const page = PUBLIC_PAGES[kind as PublicLinkKind];
    if (desktop) {
      let opened = false;
      try {
        opened = await openDesktopBrowser(page);
      } catch {
        opened = false;
      }
      if (!opened) setProblem(`Could not open this page. Visit ${page} in your browser.`);
      return;
    }
    try {
      await navigate(`/legal/${kind}`);
    } catch {
      setProblem(PUBLIC_LINK_FAILED);
    }
  };

  const shown = links.filter((link) => kinds === undefined || kinds.includes(link.kind));
  return (
    <div
      role="group"
      aria-label={
        kinds === undefined
          ? 'Privacy, terms and support'
          : shown.map((link) => link.accessibleLabel).join(', ')
      }
      className="kl-public-links"
    >
      {shown.map((link) => (
        <button
          key={link.kind}
          type="button"
          aria-label={addresses ? undefined : link.accessibleLabel}
          title={hint}
          onClick={() => void open(link.kind)}
        >
          {/* A lone link stands in a sentence, so it carries its full name. */}
          {addresses
            ? PUBLIC_PAGES[link.kind]
            : kinds === undefined
              ? link.label
              : link.accessibleLabel}
        </button>
      ))}
      {problem !== null && <p role="alert">{problem}</p>}
    </div>
  );
}
