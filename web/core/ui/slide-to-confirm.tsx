import {
  useEffect,
  useId,
  useRef,
  useState,
  type KeyboardEvent,
  type MouseEvent,
  type PointerEvent,
} from 'react';
import { isDesktopLayout, theme } from '../shell';
import { usePrefersReducedMotion } from './reduced-motion';

/** How far along its travel (in %) the knob must be let go of to confirm. */
export const SLIDE_CONFIRM_PERCENT = 85;
/** How far one arrow key moves the knob (in %). */
export const SLIDE_KEY_STEP_PERCENT = 10;

const TRACK_HEIGHT = 56;
const KNOB_SIZE = 48;
const KNOB_INSET = (TRACK_HEIGHT - KNOB_SIZE) / 2;

export interface SlideToConfirmProps {
  /** Shown in the track, and the name of the knob. */
  readonly slideLabel: string;
  /** The label of the button form. */
  readonly buttonLabel: string;
  readonly onConfirm: () => void;
  readonly destructive?: boolean;
  /** The confirmed action is running. */
  readonly busy?: boolean;
  readonly disabled?: boolean;
  /** Why the control is disabled; shown while it is. */
  readonly disabledReason?: string;
  /** When this changes (usually the last result), the control starts over. */
  readonly resetKey?: unknown;
  /** The host reports a screen reader; the button form is used. */
  readonly screenReader?: boolean;
}

interface Drag {
  readonly pointerId: number;
  readonly startX: number;
  readonly startPercent: number;
  readonly travel: number;
}

const clampPercent = (value: number) => Math.min(100, Math.max(0, value));

/**
 * A weighty action confirmed by sliding a knob along a track, or by an
 * ordinary button where sliding doesn't suit: the desktop layout, a screen
 * reader, reduced motion, or the user's own choice.
 */
export function SlideToConfirm(props: SlideToConfirmProps) {
  const {
    slideLabel,
    buttonLabel,
    onConfirm,
    destructive = false,
    busy = false,
    disabled = false,
    disabledReason,
    resetKey,
    screenReader = false,
  } = props;
  const reducedMotion = usePrefersReducedMotion();
  const [buttonChosen, setButtonChosen] = useState(false);
  const [percent, setPercent] = useState(0);
  const [confirmed, setConfirmed] = useState(false);
  const [dragging, setDragging] = useState(false);
  const [seenKey, setSeenKey] = useState(resetKey);
  if (!Object.is(seenKey, resetKey)) {
    setSeenKey(resetKey);
    setPercent(0);
    setConfirmed(false);
    setDragging(false);
  }
  const drag = useRef<Drag | null>(null);
  const trackRef = useRef<HTMLDivElement>(null);
  const knobRef = useRef<HTMLDivElement>(null);
  const buttonRef = useRef<HTMLButtonElement>(null);
  const focusButton = useRef(false);
  const reasonId = useId();

  const buttonForm = isDesktopLayout() || screenReader || reducedMotion || buttonChosen;
  useEffect(() => {
    if (buttonForm && focusButton.current) {
      focusButton.current = false;
      buttonRef.current?.focus();
    }
  }, [buttonForm]);

  const inactive = busy || disabled;
  const showReason = disabled && disabledReason !== undefined && disabledReason !== '';
  const describedBy = showReason ? reasonId : undefined;
  const reason = showReason && (
    <p id={reasonId} className="kl-slide-reason" style={{ margin: 0, color: theme.muted }}>
      {disabledReason}
    </p>
  );

  if (buttonForm) {
    return (
      <div className="kl-slide" style={{ display: 'flex', flexDirection: 'column', gap: 8 }}>
        <button
          ref={buttonRef}
          type="button"
          className={destructive ? 'kl-confirm kl-danger' : 'kl-confirm kl-button'}
          data-destructive={destructive ? 'true' : undefined}
          style={destructive ? { background: theme.danger, color: theme.page } : undefined}
          disabled={inactive}
          aria-busy={busy || undefined}
          aria-describedby={describedBy}
          onClick={onConfirm}
        >
          {buttonLabel}
        </button>
        {reason}
      </div>
    );
  }

  const confirm = () => {
    if (inactive || confirmed) return;
    setConfirmed(true);
    setPercent(100);
    onConfirm();
  };

  const moveTo = (next: number) => {
    if (next >= SLIDE_CONFIRM_PERCENT) confirm();
    else setPercent(clampPercent(next));
  };

  const travel = (): number => {
    const track = trackRef.current?.getBoundingClientRect().width ?? 0;
    const knob = knobRef.current?.getBoundingClientRect().width ?? 0;
    return track - knob - 2 * KNOB_INSET;
  };

  const dragPercent = (event: PointerEvent, current: Drag) =>
    clampPercent(current.startPercent + ((event.clientX - current.startX) / current.travel) * 100);

  const onPointerDown = (event: PointerEvent<HTMLDivElement>) => {
    if (inactive || confirmed || drag.current !== null) return;
    const distance = travel();
    if (distance <= 0) return;
    drag.current = {
      pointerId: event.pointerId,
      startX: event.clientX,
      startPercent: percent,
      travel: distance,
    };
    event.currentTarget.setPointerCapture(event.pointerId);
    setDragging(true);
  };

  const onPointerMove = (event: PointerEvent<HTMLDivElement>) => {
    const current = drag.current;
    if (current?.pointerId !== event.pointerId) return;
    setPercent(dragPercent(event, current));
  };

  const onPointerUp = (event: PointerEvent<HTMLDivElement>) => {
    const current = drag.current;
    if (current?.pointerId !== event.pointerId) return;
    drag.current = null;
    setDragging(false);
    if (dragPercent(event, current) >= SLIDE_CONFIRM_PERCENT) confirm();
    else setPercent(0);
  };

  const onPointerCancel = (event: PointerEvent<HTMLDivElement>) => {
    if (drag.current?.pointerId !== event.pointerId) return;
    drag.current = null;
    setDragging(false);
    setPercent(0);
  };

  const onKeyDown = (event: KeyboardEvent<HTMLDivElement>) => {
    if (inactive || confirmed) return;
    switch (event.key) {
      case 'Enter':
      case ' ':
        confirm();
        break;
      case 'ArrowRight':
      case 'ArrowUp':
        moveTo(percent + SLIDE_KEY_STEP_PERCENT);
        break;
      case 'ArrowLeft':
      case 'ArrowDown':
        moveTo(percent - SLIDE_KEY_STEP_PERCENT);
        break;
      case 'End':
        moveTo(100);
        break;
      case 'Home':
        moveTo(0);
        break;
      default:
        return;
    }
    event.preventDefault();
  };

  // A click without a pointer press is assistive technology activating the knob.
  const onClick = (event: MouseEvent<HTMLDivElement>) => {
    if (event.detail === 0) confirm();
  };

  const label = busy ? 'Sending…' : slideLabel;
  const tint = destructive ? theme.danger : theme.accent;
  return (
    <div className="kl-slide" style={{ display: 'flex', flexDirection: 'column', gap: 8 }}>
      <div
        ref={trackRef}
        className={destructive ? 'kl-slide-track kl-danger' : 'kl-slide-track'}
        data-destructive={destructive ? 'true' : undefined}
        style={{
          position: 'relative',
          height: TRACK_HEIGHT,
          borderRadius: TRACK_HEIGHT / 2,
          background: theme.raised,
          border: `1px solid ${destructive ? theme.danger : theme.line}`,
          opacity: inactive && !busy ? 0.55 : 1,
          userSelect: 'none',
        }}
      >
        <span
          aria-hidden="true"
          style={{
            position: 'absolute',
            inset: 0,
            display: 'grid',
            placeItems: 'center',
            fontWeight: 600,
            color: destructive ? theme.danger : theme.text,
          }}
        >
          {label}
        </span>
        <div
          ref={knobRef}
          role="slider"
          tabIndex={0}
          aria-label={label}
          aria-valuemin={0}
          aria-valuemax={100}
          aria-valuenow={Math.round(percent)}
          aria-disabled={inactive || undefined}
          aria-busy={busy || undefined}
          aria-describedby={describedBy}
          className="kl-slide-knob"
          onPointerDown={onPointerDown}
          onPointerMove={onPointerMove}
          onPointerUp={onPointerUp}
          onPointerCancel={onPointerCancel}
          onKeyDown={onKeyDown}
          onClick={onClick}
          style={{
            position: 'absolute',
            top: KNOB_INSET,
            left: `calc(${KNOB_INSET}px + (100% - ${KNOB_SIZE + 2 * KNOB_INSET}px) * ${percent / 100})`,
            width: KNOB_SIZE,
            height: KNOB_SIZE,
            borderRadius: '50%',
            background: tint,
            color: theme.page,
            display: 'grid',
            placeItems: 'center',
            cursor: inactive || confirmed ? 'default' : 'grab',
            touchAction: 'none',
            transition: dragging ? 'none' : 'left 200ms ease-out',
          }}
        >
          <span aria-hidden="true">→</span>
        </div>
      </div>
      {reason}
      <button
        type="button"
        className="kl-quiet"
        style={{ alignSelf: 'center', background: 'none', border: 0 }}
        onClick={() => {
          focusButton.current = true;
          setButtonChosen(true);
        }}
      >
        Use a button instead
      </button>
    </div>
  );
}
