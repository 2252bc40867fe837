// The pieces the joining screens share: their column, cards, headings and
// the row of actions, which sits in the frame's footer in the desktop layout.

import type { CSSProperties, ReactNode, Ref } from 'react';
import { theme } from '../../core/shell';

export const card: CSSProperties = {
  background: theme.surface,
  border: `1px solid ${theme.line}`,
  borderRadius: 16,
  padding: 20,
  display: 'flex',
  flexDirection: 'column',
  gap: 10,
};
export const muted: CSSProperties = { margin: 0, color: theme.muted };
export const plain: CSSProperties = { margin: 0 };
export const actionRow: CSSProperties = {
  display: 'flex',
  flexWrap: 'wrap',
  gap: 12,
  alignItems: 'center',
};

/** The look of the step's main action where it is not a form's submit button. */
export const primaryButton: CSSProperties = {
  color: theme.page,
  background: theme.accent,
  borderColor: theme.accent,
};

/** The onboarding column: one narrow column in the middle, in both layouts. */
export function Column({ children }: { children: ReactNode }) {
  return (
    <div
      className="kl-join-column"
      style={{
        width: '100%',
        maxWidth: 640,
        margin: '0 auto',
        display: 'flex',
        flexDirection: 'column',
        gap: 16,
      }}
    >
      {children}
    </div>
  );
}

/**
 * The screen's heading and the line under it. With `headingRef` the heading can take the
 * keyboard when a step begins.
 */
export function Heading({
  title,
  line,
  headingRef,
}: {
  title: string;
  line?: string;
  headingRef?: Ref<HTMLHeadingElement>;
}) {
  return (
    <header style={{ display: 'flex', flexDirection: 'column', gap: 6 }}>
      <h1
        ref={headingRef}
        tabIndex={headingRef === undefined ? undefined : -1}
        style={{ margin: 0, fontSize: 28, lineHeight: '34px' }}
      >
        {title}
      </h1>
      {line !== undefined && <p style={muted}>{line}</p>}
    </header>
  );
}

/** A card with a heading and its text. */
export function Card({
  title,
  children,
  label,
}: {
  title?: string;
  children?: ReactNode;
  label?: string;
}) {
  return (
    <section style={card} aria-label={label ?? title}>
      {title !== undefined && <h2 style={{ margin: 0, fontSize: 20 }}>{title}</h2>}
      {children}
    </section>
  );
}

/** The actions of the current step: inline in the compact layout, the footer's on the desktop. */
export function actionsFor(
  desktop: boolean,
  actions: ReactNode,
): {
  readonly inline: ReactNode;
  readonly footer: ReactNode;
} {
  if (actions === null) return { inline: null, footer: undefined };
  const row = <div style={actionRow}>{actions}</div>;
  return desktop ? { inline: null, footer: row } : { inline: row, footer: undefined };
}
