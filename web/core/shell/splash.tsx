import { useEffect, useState, type ReactNode } from 'react';

export const SPLASH_LIMIT_MS = 6000;

/** Resolves when the document's fonts are ready or have failed; never rejects. */
function fontsSettled(): Promise<void> {
  const fonts =
    typeof document === 'undefined'
      ? undefined
      : (document as Document & { fonts?: FontFaceSet }).fonts;
  if (fonts === undefined) return Promise.resolve();
  return fonts.ready.then(
    () => undefined,
    () => undefined,
  );
}

/** Shows the start-up splash until the fonts settle, and never longer than six seconds. */
export function SplashGate({
  children,
  ready = fontsSettled,
}: {
  children: ReactNode;
  ready?: (() => Promise<void>) | undefined;
}) {
  const [open, setOpen] = useState(false);
  useEffect(() => {
    let current = true;
    const timer = setTimeout(() => {
      if (current) setOpen(true);
    }, SPLASH_LIMIT_MS);
    void ready().then(() => {
      if (current) setOpen(true);
    });
    return () => {
      current = false;
      clearTimeout(timer);
    };
  }, [ready]);
  if (open) return <>{children}</>;
  return <Splash />;
}

/**
 * The start-up splash. The host page carries the same markup in its root element, so the
 * window shows it before any script has run; the test beside this file keeps the two alike.
 */
export function Splash() {
  return (
    <div
      role="progressbar"
      aria-label="Opening Kilu"
      aria-live="polite"
      style={{
        flex: 1,
        display: 'flex',
        flexDirection: 'column',
        alignItems: 'center',
        justifyContent: 'center',
      }}
    >
      <span style={{ color: '#ffffff', fontSize: 16 }}>Opening Kilu…</span>
    </div>
  );
}
