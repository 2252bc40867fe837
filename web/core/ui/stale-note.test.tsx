import { act, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { ApiError } from '../api';
import { StaleNote, type StaleResource } from './stale-note';

const NOW = Date.parse('2026-03-03T09:00:00Z');
const offline = new ApiError('network', 'Failed to fetch', 0);

function resource(change: Partial<StaleResource>): StaleResource {
  return {
    data: { items: [] },
    error: offline,
    updatedAt: NOW,
    refreshing: false,
    refresh: vi.fn(() => Promise.resolve()),
    ...change,
  };
}

const heading = () => screen.getByRole('heading').textContent;

beforeEach(() => {
  vi.useFakeTimers({ now: NOW });
});

afterEach(() => {
  vi.useRealTimers();
});

describe('StaleNote', () => {
  it.each([
    ['a value without an error', { error: undefined }],
    ['an error without a value', { data: undefined }],
    ['neither', { data: undefined, error: undefined }],
  ])('is absent with %s', (_case, change) => {
    const { container } = render(<StaleNote resource={resource(change)} />);
    expect(container.childElementCount).toBe(0);
  });

  it.each([
    [30_000, 'Updated just now'],
    [59_400, 'Updated just now'],
    [60_000, 'Updated 1 min ago'],
    [59 * 60_000 + 59_000, 'Updated 59 min ago'],
    [2 * 3_600_000 + 59 * 60_000, 'Updated 2 h ago'],
    [3 * 86_400_000 + 3_600_000, 'Updated 3 d ago'],
  ])('reads %i ms of age as "%s"', (age, label) => {
    render(<StaleNote resource={resource({ updatedAt: NOW - age })} />);
    expect(heading()).toBe(label);
  });

  it.each([
    ['the service is unreachable', offline, "Can't reach Kilu. This is what was last loaded."],
    [
      'the read was refused',
      new ApiError('rate_limited', 'HTTP 429', 429),
      'Slow down a little. This is what was last loaded.',
    ],
  ])('says why when %s', (_case, error, text) => {
    render(<StaleNote resource={resource({ error })} />);
    const note = screen.getByRole('status');
    expect(note.getAttribute('aria-live')).toBe('polite');
    expect(screen.getByText(text)).toBeTruthy();
  });

  it('works out the heading again every 30 seconds', () => {
    render(<StaleNote resource={resource({ updatedAt: NOW - 40_000 })} />);
    expect(heading()).toBe('Updated just now');
    // 69 s old by now, but the heading waits for its next turn.
    act(() => {
      vi.advanceTimersByTime(29_000);
    });
    expect(heading()).toBe('Updated just now');
    act(() => {
      vi.advanceTimersByTime(1_000);
    });
    expect(heading()).toBe('Updated 1 min ago');
    act(() => {
      vi.advanceTimersByTime(60_000);
    });
    expect(heading()).toBe('Updated 2 min ago');
  });

  it('starts its clock when it appears, not when the screen mounted', () => {
    const { rerender } = render(<StaleNote resource={resource({ error: undefined })} />);
    act(() => {
      vi.advanceTimersByTime(5 * 60_000);
    });
    rerender(<StaleNote resource={resource({})} />);
    expect(heading()).toBe('Updated 5 min ago');
  });

  it('refreshes from "Try again" and reads "Trying" while refreshing', () => {
    const refresh = vi.fn(() => Promise.resolve());
    const { rerender } = render(<StaleNote resource={resource({ refresh })} />);
    fireEvent.click(screen.getByRole('button', { name: 'Try again' }));
    expect(refresh).toHaveBeenCalledOnce();
    rerender(<StaleNote resource={resource({ refresh, refreshing: true })} />);
    const trying = screen.getByRole('button', { name: 'Trying' });
    expect((trying as HTMLButtonElement).disabled).toBe(true);
  });
});
