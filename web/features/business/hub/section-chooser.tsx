// The section chooser: a navigation of grouped buttons in the desktop layout, a disclosure that
// opens grouped radio rows in the compact one. Both show how many items wait in each section.

import { useId, useState, type CSSProperties } from 'react';
import type { BusinessSkin } from '../../../core/business';
import { theme } from '../../../core/shell';
import { SEGMENT_LABEL, businessSectionGroups, type ClientBlock } from '../../../core/vocabulary';
import { chooserSummary, needsYouWords, otherWaiting, type WaitingCounts } from './hub-model';
import { CheckIcon, ChevronIcon } from './icons';

export interface SectionChooserProps {
  readonly sections: readonly ClientBlock[];
  readonly counts: WaitingCounts;
  readonly selected: ClientBlock | undefined;
  readonly skin: BusinessSkin;
  readonly onChoose: (section: ClientBlock) => void;
}

/** Read by screen readers only. */
export const screenReaderOnly: CSSProperties = {
  position: 'absolute',
  width: 1,
  height: 1,
  margin: -1,
  padding: 0,
  overflow: 'hidden',
  clipPath: 'inset(50%)',
  whiteSpace: 'nowrap',
  border: 0,
};

const groupLabel: CSSProperties = {
  margin: 0,
  fontSize: 12,
  fontWeight: 700,
  letterSpacing: 0.4,
  textTransform: 'uppercase',
  color: theme.muted,
};

const plainList: CSSProperties = {
  margin: 0,
  padding: 0,
  listStyle: 'none',
  display: 'flex',
  flexDirection: 'column',
  gap: 4,
};

/** A waiting count: the figure on screen, "<n> need you" for screen readers. */
function WaitingCount({ count, style }: { count: number; style: CSSProperties }) {
  return (
    <span
      style={{
        minWidth: 22,
        padding: '1px 7px',
        borderRadius: 999,
        fontSize: 12,
        fontWeight: 700,
        lineHeight: '20px',
        textAlign: 'center',
        boxSizing: 'border-box',
        ...style,
      }}
    >
      <span aria-hidden="true">{count}</span>
      <span style={screenReaderOnly}>{needsYouWords(count)}</span>
    </span>
  );
}

const countOf = (counts: WaitingCounts, section: ClientBlock) => counts[section] ?? 0;

export function DesktopSectionChooser({
  sections,
  counts,
  selected,
  skin,
  onChoose,
}: SectionChooserProps) {
  const id = useId();
  return (
    <nav
      aria-label="Business sections"
      className="kl-section-nav"
      style={{ display: 'flex', flexDirection: 'column', gap: 20 }}
    >
      {businessSectionGroups(sections).map((group, index) => (
        <div
          key={group.label}
          role="group"
          aria-labelledby={`${id}-${String(index)}`}
          style={{ display: 'flex', flexDirection: 'column', gap: 8 }}
        >
          <p id={`${id}-${String(index)}`} style={groupLabel}>
            {group.label}
          </p>
          <ul style={plainList}>
            {group.sections.map((section) => {
              const pressed = section === selected;
              const count = countOf(counts, section);
              return (
                <li key={section}>
                  <button
                    type="button"
                    aria-pressed={pressed}
                    onClick={() => {
                      onChoose(section);
                    }}
                    style={{
                      display: 'flex',
                      alignItems: 'center',
                      gap: 8,
                      width: '100%',
                      textAlign: 'left',
                      borderRadius: 12,
                      padding: '9px 12px',
                      background: pressed ? skin.accent : 'transparent',
                      color: pressed ? skin.ink : theme.text,
                      borderColor: pressed ? skin.accent : 'transparent',
                    }}
                  >
                    <span style={{ flex: 1 }}>{SEGMENT_LABEL[section]}</span>
                    {count > 0 && ' '}
                    {count > 0 && (
                      <WaitingCount
                        count={count}
                        style={
                          pressed
                            ? { background: skin.ink, color: skin.accent }
                            : { background: skin.accent, color: skin.ink }
                        }
                      />
                    )}
                  </button>
                </li>
              );
            })}
          </ul>
        </div>
      ))}
    </nav>
  );
}

export function CompactSectionChooser({
  sections,
  counts,
  selected,
  skin,
  onChoose,
}: SectionChooserProps) {
  const [open, setOpen] = useState(false);
  const id = useId();
  const others = otherWaiting(sections, counts, selected);
  return (
    <section className="kl-section-chooser" style={{ display: 'flex', flexDirection: 'column' }}>
      <button
        type="button"
        aria-label="Browse business sections"
        aria-describedby={`${id}-selected ${id}-summary`}
        aria-expanded={open}
        aria-controls={`${id}-list`}
        onClick={() => {
          setOpen(!open);
        }}
        style={{
          display: 'grid',
          gridTemplateColumns: '1fr auto auto',
          alignItems: 'center',
          columnGap: 10,
          rowGap: 2,
          width: '100%',
          textAlign: 'left',
          borderRadius: 16,
          padding: '12px 16px',
          background: theme.surface,
          borderColor: open ? skin.line : theme.line,
        }}
      >
        <span style={{ fontSize: 12, fontWeight: 600, color: theme.muted }}>
          {sections.length > 1 ? 'View another section' : 'Business section'}
        </span>
        <span style={{ gridRow: '1 / span 3', gridColumn: 2 }}>
          {others.total > 0 && (
            <span
              aria-hidden="true"
              className="kl-count-bubble"
              style={{
                display: 'inline-block',
                minWidth: 24,
                padding: '2px 8px',
                borderRadius: 999,
                boxSizing: 'border-box',
                textAlign: 'center',
                fontSize: 13,
                fontWeight: 700,
                background: skin.accent,
                color: skin.ink,
              }}
            >
              {others.total}
            </span>
          )}
        </span>
        <span style={{ gridRow: '1 / span 3', gridColumn: 3, display: 'flex' }}>
          <ChevronIcon open={open} />
        </span>
        <span id={`${id}-selected`} style={{ fontSize: 17, fontWeight: 700 }}>
          {selected === undefined ? 'Choose a section' : SEGMENT_LABEL[selected]}
        </span>
        <span
          id={`${id}-summary`}
          style={{ fontSize: 13, fontWeight: 500, color: theme.muted, overflowWrap: 'anywhere' }}
        >
          {chooserSummary(sections, counts, selected)}
        </span>
      </button>
      {open && (
        <div
          id={`${id}-list`}
          style={{
            display: 'flex',
            flexDirection: 'column',
            gap: 16,
            marginTop: 8,
            padding: 12,
            borderRadius: 16,
            background: theme.surface,
            border: `1px solid ${theme.line}`,
          }}
        >
          {businessSectionGroups(sections).map((group, index) => (
            <div
              key={group.label}
              role="radiogroup"
              aria-labelledby={`${id}-group-${String(index)}`}
              style={{ display: 'flex', flexDirection: 'column', gap: 4 }}
            >
              <p
                id={`${id}-group-${String(index)}`}
                style={{ ...groupLabel, padding: '0 4px 4px' }}
              >
                {group.label}
              </p>
              {group.sections.map((section) => {
                const checked = section === selected;
                const count = countOf(counts, section);
                return (
                  <button
                    key={section}
                    type="button"
                    role="radio"
                    aria-checked={checked}
                    onClick={() => {
                      onChoose(section);
                      setOpen(false);
                    }}
                    style={{
                      display: 'flex',
                      alignItems: 'center',
                      gap: 10,
                      width: '100%',
                      minHeight: 44,
                      textAlign: 'left',
                      borderRadius: 12,
                      padding: '8px 12px',
                      background: checked ? skin.tint : 'transparent',
                      borderColor: checked ? skin.line : 'transparent',
                    }}
                  >
                    <span style={{ flex: 1 }}>{SEGMENT_LABEL[section]}</span>
                    {count > 0 && ' '}
                    {count > 0 && (
                      <WaitingCount
                        count={count}
                        style={{ background: skin.accent, color: skin.ink }}
                      />
                    )}
                    <span style={{ width: 18, display: 'flex', color: skin.readingText }}>
                      {checked && <CheckIcon />}
                    </span>
                  </button>
                );
              })}
            </div>
          ))}
        </div>
      )}
    </section>
  );
}
