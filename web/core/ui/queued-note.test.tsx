import { fireEvent, render, screen } from '@testing-library/react';
import { describe, expect, it, vi } from 'vitest';
import { QueuedNote, type QueuedItem } from './queued-note';

const waiting: QueuedItem = { id: 'item-1', label: 'Message', status: 'waiting', failure: '' };
const failed: QueuedItem = {
  id: 'item-1',
  label: 'Message',
  status: 'failed',
  failure: 'This conversation is closed.',
};

describe('QueuedNote', () => {
  it.each([
    [
      'waiting',
      waiting,
      false,
      "Will send when you're back online",
      'Message saved on this device. Nothing else to do.',
      'Try now',
      false,
    ],
    [
      'held behind a failed item',
      { ...waiting, label: 'Form answers' as const },
      true,
      'Waiting for an earlier message',
      "Saved on this device. Retry or remove the earlier message that couldn't send before this one can follow it.",
      'Try now',
      true,
    ],
    [
      'failed',
      failed,
      false,
      "Couldn't send",
      'This conversation is closed. It is still saved on this device.',
      'Try again',
      false,
    ],
    [
      'failed while behind another failed item',
      failed,
      true,
      "Couldn't send",
      'This conversation is closed. It is still saved on this device.',
      'Try again',
      false,
    ],
  ])('reads right when %s', (_case, item, held, title, text, retry, retryDisabled) => {
    render(<QueuedNote item={item} held={held} onRetry={vi.fn()} onRemove={vi.fn()} />);
    expect(screen.getByRole('region', { name: title })).toBeTruthy();
    expect(screen.getByRole('heading').textContent).toBe(title);
    expect(screen.getByText(text)).toBeTruthy();
    const button = screen.getByRole<HTMLButtonElement>('button', { name: retry });
    expect(button.disabled).toBe(retryDisabled);
    expect(screen.getByRole('button', { name: 'Remove' })).toBeTruthy();
  });

  it('retries and removes through the caller, with the caller’s remove label', () => {
    const onRetry = vi.fn();
    const onRemove = vi.fn();
    render(
      <QueuedNote
        item={failed}
        onRetry={onRetry}
        onRemove={onRemove}
        removeLabel="Remove message"
      />,
    );
    expect(screen.queryByRole('button', { name: 'Remove' })).toBeNull();
    fireEvent.click(screen.getByRole('button', { name: 'Try again' }));
    fireEvent.click(screen.getByRole('button', { name: 'Remove message' }));
    expect(onRetry).toHaveBeenCalledOnce();
    expect(onRemove).toHaveBeenCalledOnce();
  });

  it('keeps remove available while held', () => {
    const onRemove = vi.fn();
    render(<QueuedNote item={waiting} held onRetry={vi.fn()} onRemove={onRemove} />);
    fireEvent.click(screen.getByRole('button', { name: 'Remove' }));
    expect(onRemove).toHaveBeenCalledOnce();
  });
});
