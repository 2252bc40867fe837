import { fireEvent, render, screen } from '@testing-library/react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { SlideToConfirm, type SlideToConfirmProps } from './slide-to-confirm';
import { setDesktopLayout } from '../../test/ui-support';

const TRACK_WIDTH = 300;
const KNOB_WIDTH = 48;
// The knob sits 4 px in from either end of the track.
const TRAVEL = TRACK_WIDTH - KNOB_WIDTH - 8;

function renderSlide(change: Partial<SlideToConfirmProps> = {}) {
  const onConfirm = vi.fn();
  const props: SlideToConfirmProps = {
    slideLabel: 'Slide to accept',
    buttonLabel: 'Accept estimate',
    onConfirm,
    ...change,
  };
  const view = render(<SlideToConfirm {...props} />);
  const rerender = (next: Partial<SlideToConfirmProps>) => {
    view.rerender(<SlideToConfirm {...props} {...next} />);
  };
  return { onConfirm, rerender };
}

function preferReducedMotion(reduce: boolean) {
  vi.spyOn(window, 'matchMedia').mockImplementation(
    (query: string) =>
      ({
        matches: reduce && query === '(prefers-reduced-motion: reduce)',
        media: query,
        addEventListener: vi.fn(),
        removeEventListener: vi.fn(),
      }) as unknown as MediaQueryList,
  );
}

function measureTrack() {
  vi.spyOn(HTMLElement.prototype, 'getBoundingClientRect').mockImplementation(function (
    this: HTMLElement,
  ) {
    const width = this.getAttribute('role') === 'slider' ? KNOB_WIDTH : TRACK_WIDTH;
    return { width, height: 56, top: 0, left: 0, right: width, bottom: 56, x: 0, y: 0 } as DOMRect;
  });
}

function dragTo(fraction: number) {
  const knob = screen.getByRole('slider');
  knob.setPointerCapture = vi.fn();
  fireEvent.pointerDown(knob, { pointerId: 1, clientX: 10 });
  fireEvent.pointerMove(knob, { pointerId: 1, clientX: 10 + (fraction * TRAVEL) / 2 });
  fireEvent.pointerMove(knob, { pointerId: 1, clientX: 10 + fraction * TRAVEL });
  fireEvent.pointerUp(knob, { pointerId: 1, clientX: 10 + fraction * TRAVEL });
}

const knobValue = () => screen.getByRole('slider').getAttribute('aria-valuenow');
const key = (name: string) => {
  fireEvent.keyDown(screen.getByRole('slider'), { key: name });
};

afterEach(() => {
  setDesktopLayout(false);
  vi.restoreAllMocks();
});

describe('SlideToConfirm, button form', () => {
  it.each([
    [
      'in the desktop layout',
      () => {
        setDesktopLayout(true);
      },
      {},
    ],
    [
      'when the user prefers reduced motion',
      () => {
        preferReducedMotion(true);
      },
      {},
    ],
    ['with a screen reader', () => undefined, { screenReader: true }],
  ])('is an ordinary button %s', (_case, arrange, change) => {
    arrange();
    const { onConfirm } = renderSlide(change);
    expect(screen.queryByRole('slider')).toBeNull();
    expect(screen.queryByRole('button', { name: 'Use a button instead' })).toBeNull();
    fireEvent.click(screen.getByRole('button', { name: 'Accept estimate' }));
    expect(onConfirm).toHaveBeenCalledOnce();
  });

  it('takes over after "Use a button instead", with focus on it', () => {
    const { onConfirm } = renderSlide();
    expect(screen.getByRole('slider', { name: 'Slide to accept' })).toBeTruthy();
    fireEvent.click(screen.getByRole('button', { name: 'Use a button instead' }));
    expect(screen.queryByRole('slider')).toBeNull();
    const button = screen.getByRole('button', { name: 'Accept estimate' });
    expect(document.activeElement).toBe(button);
    fireEvent.click(button);
    expect(onConfirm).toHaveBeenCalledOnce();
  });

  it.each([
    ['disabled', { disabled: true, disabledReason: 'Go online to accept.' }],
    ['busy', { busy: true }],
  ])('does not confirm while %s', (_case, change) => {
    setDesktopLayout(true);
    const { onConfirm } = renderSlide(change);
    const button = screen.getByRole<HTMLButtonElement>('button', { name: 'Accept estimate' });
    expect(button.disabled).toBe(true);
    fireEvent.click(button);
    expect(onConfirm).not.toHaveBeenCalled();
  });
});

describe('SlideToConfirm, either form', () => {
  it.each([
    ['button', true, 'button', 'Accept estimate'],
    ['slide', false, 'slider', 'Slide to accept'],
  ] as const)('%s form gives the disabled reason as its description', (_f, desktop, role, name) => {
    setDesktopLayout(desktop);
    renderSlide({ disabled: true, disabledReason: 'Go online to accept.' });
    const control = screen.getByRole(role, { name });
    const reasonId = control.getAttribute('aria-describedby') ?? '';
    expect(document.getElementById(reasonId)?.textContent).toBe('Go online to accept.');
  });

  it.each([
    [true, 'button', 'Accept estimate'],
    [false, 'slider', 'Slide to accept'],
  ] as const)('marks the destructive form (desktop layout: %s)', (desktop, role, name) => {
    setDesktopLayout(desktop);
    renderSlide({ destructive: true });
    const control = screen.getByRole(role, { name });
    const styled = role === 'button' ? control : control.parentElement;
    expect(styled?.classList.contains('kl-danger')).toBe(true);
    expect(styled?.getAttribute('data-destructive')).toBe('true');
  });

  it.each([true, false])('is not marked destructive by default (desktop: %s)', (desktop) => {
    setDesktopLayout(desktop);
    renderSlide();
    expect(document.querySelector('.kl-danger, [data-destructive]')).toBeNull();
  });
});

describe('SlideToConfirm, slide form', () => {
  it('completes the slide with the arrow keys once past 85 %', () => {
    const { onConfirm } = renderSlide();
    for (let step = 0; step < 8; step += 1) key('ArrowRight');
    expect(knobValue()).toBe('80');
    key('ArrowLeft');
    expect(knobValue()).toBe('70');
    expect(onConfirm).not.toHaveBeenCalled();
    key('ArrowRight');
    key('ArrowRight');
    expect(onConfirm).toHaveBeenCalledOnce();
    // The knob settles at the end and the control stays confirmed.
    expect(knobValue()).toBe('100');
    key('Enter');
    key('ArrowLeft');
    expect(onConfirm).toHaveBeenCalledOnce();
    expect(knobValue()).toBe('100');
  });

  it.each(['Enter', ' ', 'End'])('confirms with "%s"', (name) => {
    const { onConfirm } = renderSlide();
    key(name);
    expect(onConfirm).toHaveBeenCalledOnce();
    expect(knobValue()).toBe('100');
  });

  it('confirms when assistive technology activates the knob, not on a plain pointer click', () => {
    const { onConfirm } = renderSlide();
    fireEvent.click(screen.getByRole('slider'), { detail: 1 });
    expect(onConfirm).not.toHaveBeenCalled();
    fireEvent.click(screen.getByRole('slider'), { detail: 0 });
    expect(onConfirm).toHaveBeenCalledOnce();
  });

  it.each([
    [0.84, false, '0'],
    [0.86, true, '100'],
    [1.4, true, '100'],
  ])('a drag released at %f of the travel confirms: %s', (fraction, confirms, settled) => {
    measureTrack();
    const { onConfirm } = renderSlide();
    dragTo(fraction);
    expect(onConfirm).toHaveBeenCalledTimes(confirms ? 1 : 0);
    expect(knobValue()).toBe(settled);
  });

  it('follows the pointer while dragging', () => {
    measureTrack();
    renderSlide();
    const knob = screen.getByRole('slider');
    knob.setPointerCapture = vi.fn();
    fireEvent.pointerDown(knob, { pointerId: 1, clientX: 10 });
    fireEvent.pointerMove(knob, { pointerId: 1, clientX: 10 + TRAVEL / 2 });
    expect(knobValue()).toBe('50');
    fireEvent.pointerMove(knob, { pointerId: 2, clientX: 10 + TRAVEL });
    expect(knobValue()).toBe('50');
    fireEvent.pointerCancel(knob, { pointerId: 1 });
    expect(knobValue()).toBe('0');
  });

  it.each([
    ['busy', { busy: true }, 'Sending…'],
    ['disabled', { disabled: true }, 'Slide to accept'],
  ])('ignores keys and drags while %s', (_case, change, label) => {
    measureTrack();
    const { onConfirm } = renderSlide(change);
    expect(screen.getByText(label)).toBeTruthy();
    expect(screen.getByRole('slider', { name: label }).getAttribute('aria-disabled')).toBe('true');
    key('Enter');
    key('End');
    dragTo(1);
    expect(onConfirm).not.toHaveBeenCalled();
  });

  it('starts over when the reset key changes', () => {
    const { onConfirm, rerender } = renderSlide({ resetKey: 'first' });
    key('End');
    rerender({ resetKey: 'first' });
    expect(knobValue()).toBe('100');
    rerender({ resetKey: 'second' });
    expect(knobValue()).toBe('0');
    key('End');
    expect(onConfirm).toHaveBeenCalledTimes(2);
  });
});
