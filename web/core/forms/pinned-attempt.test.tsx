import { act, renderHook } from '@testing-library/react';
import { describe, expect, it } from 'vitest';
import type { ClientCommand, CommandAnswer } from '../api';
import type { RunHooks } from '../outbox';
import { usePinnedAttempt } from './pinned-attempt';

type Step = 'prepared' | 'settled';

/** A command hook whose sends reach the moments named, then answer. */
function fakeCommand(script: Step[][]) {
  const sent: ClientCommand[] = [];
  let call = 0;
  return {
    sent,
    run: (command: ClientCommand, hooks: RunHooks = {}): Promise<CommandAnswer> => {
      sent.push(command);
      const steps = script[Math.min(call, script.length - 1)] ?? [];
      call += 1;
      if (steps.includes('prepared')) hooks.onIntentPrepared?.();
      if (steps.includes('settled')) hooks.onReceiptSettled?.(true);
      return Promise.resolve(
        steps.includes('settled')
          ? { ok: true, message: 'Booked.' }
          : { ok: false, code: 'UNAVAILABLE', message: 'Not confirmed.' },
      );
    },
  };
}

const pick = (start: string): ClientCommand => ({
  type: 'client.assignment.submit',
  tenantId: 't',
  pickedStart: start,
});

describe('usePinnedAttempt', () => {
  it('pins a send whose key was recorded until its answer settles, repeating it meanwhile', async () => {
    const command = fakeCommand([['prepared'], ['prepared'], ['prepared', 'settled']]);
    const { result } = renderHook(() => usePinnedAttempt<string>(command));
    await act(() => result.current.send('nine', pick('09:00')));
    expect(result.current.pinned).toBe('nine');
    // Another choice while pinned still sends the pinned command.
    await act(() => result.current.send('two', pick('14:00')));
    expect(result.current.pinned).toBe('nine');
    await act(() => result.current.send('two', pick('14:00')));
    expect(result.current.pinned).toBeUndefined();
    expect(command.sent.map((sent) => sent.pickedStart)).toEqual(['09:00', '09:00', '09:00']);
    // Once settled, a new choice is a new send.
    await act(() => result.current.send('two', pick('14:00')));
    expect(command.sent.at(-1)?.pickedStart).toBe('14:00');
  });

  it('pins nothing for a send that never recorded its key', async () => {
    const command = fakeCommand([[], []]);
    const { result } = renderHook(() => usePinnedAttempt<string>(command));
    await act(() => result.current.send('nine', pick('09:00')));
    expect(result.current.pinned).toBeUndefined();
    await act(() => result.current.send('two', pick('14:00')));
    expect(command.sent.map((sent) => sent.pickedStart)).toEqual(['09:00', '14:00']);
  });

  it('takes no second send while one runs', async () => {
    let answer: (value: CommandAnswer) => void = () => undefined;
    const sent: ClientCommand[] = [];
    const command = {
      run: (next: ClientCommand) => {
        sent.push(next);
        return new Promise<CommandAnswer>((resolve) => {
          answer = resolve;
        });
      },
    };
    const { result } = renderHook(() => usePinnedAttempt<string>(command));
    let first: Promise<unknown> = Promise.resolve();
    act(() => {
      first = result.current.send('nine', pick('09:00'));
    });
    expect(result.current.sending).toBe(true);
    expect(await result.current.send('two', pick('14:00'))).toBeUndefined();
    await act(async () => {
      answer({ ok: true, message: 'Booked.' });
      await first;
    });
    expect(sent).toHaveLength(1);
    expect(result.current.sending).toBe(false);
  });
});
