// The navigation buttons of the form flow: "Start" on the intro, "Back" and "Next" (or "Back
// to review") on a step, "Back" and the send button on review.

import type { CSSProperties } from 'react';
import { muted } from './flow-parts';
import { RETRY_HINT } from './flow-texts';

/** The desktop frame pads its footer and sets the buttons at its end; the compact one spans them. */
const footerStyleOf = (desktop: boolean): CSSProperties =>
  desktop
    ? {
        display: 'flex',
        flexWrap: 'wrap',
        alignItems: 'center',
        justifyContent: 'flex-end',
        gap: 12,
        width: '100%',
      }
    : {
        display: 'flex',
        flexWrap: 'wrap',
        alignItems: 'center',
        justifyContent: 'space-between',
        gap: 12,
        padding: '12px 0',
      };

export type FooterPlace = 'intro' | 'step' | 'review';

interface FlowFooterProps {
  readonly place: FooterPlace;
  readonly idBase: string;
  readonly desktop: boolean;
  readonly sending: boolean;
  readonly locked: boolean;
  readonly fromReview: boolean;
  readonly submitLabel: string;
  readonly submitError: string;
  readonly disabledReason: string;
  readonly onAdvance: () => void;
  readonly onBack: () => void;
  readonly onSend: () => void;
}

export function FlowFooter({
  place,
  idBase,
  desktop,
  sending,
  locked,
  fromReview,
  submitLabel,
  submitError,
  disabledReason,
  onAdvance,
  onBack,
  onSend,
}: FlowFooterProps) {
  // Nothing may move while a send is in progress or review is locked.
  const still = sending || locked;
  const footerStyle = footerStyleOf(desktop);
  if (place === 'intro') {
    return (
      <div style={footerStyle}>
        <button type="button" className="kl-button" disabled={still} onClick={onAdvance}>
          Start
        </button>
      </div>
    );
  }
  if (place === 'step') {
    return (
      <div style={footerStyle}>
        <button type="button" disabled={still} onClick={onBack}>
          Back
        </button>
        <button type="button" className="kl-button" disabled={still} onClick={onAdvance}>
          {fromReview ? 'Back to review' : 'Next'}
        </button>
      </div>
    );
  }
  const note: CSSProperties = { ...muted, fontSize: 13, flex: desktop ? '1 1 200px' : '1 1 100%' };
  const reasonId = `${idBase}-send-reason`;
  const hintId = `${idBase}-send-hint`;
  const retry = !locked && submitError !== '';
  const label = locked ? 'Check request' : retry ? 'Try again' : submitLabel;
  const hinted = retry && disabledReason === '';
  const describedBy = [disabledReason !== '' ? reasonId : '', hinted ? hintId : '']
    .filter((part) => part !== '')
    .join(' ');
  return (
    <div style={footerStyle}>
      {disabledReason !== '' && (
        <p id={reasonId} style={note}>
          {disabledReason}
        </p>
      )}
      {hinted && (
        <p id={hintId} style={note}>
          {RETRY_HINT}
        </p>
      )}
      <button type="button" disabled={still} onClick={onBack}>
        Back
      </button>
      <button
        type="button"
        className="kl-button"
        disabled={sending || disabledReason !== ''}
        aria-describedby={describedBy === '' ? undefined : describedBy}
        aria-busy={sending || undefined}
        onClick={onSend}
      >
        {label}
      </button>
    </div>
  );
}
