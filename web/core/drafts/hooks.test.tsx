import { createHash } from 'node:crypto';
import { useState } from 'react';
import { act, renderHook, waitFor } from '@testing-library/react';
import { describe, expect, it, vi } from 'vitest';
import { memoryStore } from '../desktop';
import {
  FORM_DRAFT_NO_JOURNAL_MESSAGE,
  FORM_DRAFT_NOT_SAVED_MESSAGE,
  UPLOAD_ACCESS_CHANGED_MESSAGE,
  UPLOAD_NO_JOURNAL_MESSAGE,
  UPLOAD_RECOVERY_LOADING_MESSAGE,
  useFormDraft,
  useUploadDraft,
} from './hooks';
import { draftJournal, type DraftAuthority, type DraftJournal } from './journal';
import { FORM_DRAFT_UNRESTORABLE_MESSAGE, type DraftDescriptor, type FormDraft } from './recovery';

const digest = (text: string) => Promise.resolve(createHash('sha256').update(text).digest('hex'));

function descriptor(overrides: Partial<DraftDescriptor> = {}, source = 'v1'): DraftDescriptor {
  const authority: DraftAuthority = {
    identityId: 'client-1',
    tenantId: 'tenant-1',
    grantId: 'grant-1',
    capabilityVersion: 1,
    recordId: 'request:kitchen',
  };
  return {
    scope: JSON.stringify(['https://a.example', authority, source]),
    authority,
    allowed: true,
    completed: false,
    ...overrides,
  };
}

const form = (text: string): FormDraft => ({
  at: 1,
  values: { answer: text },
  respondent: { name: 'Dana', email: '', phone: '' },
});

function journal(): DraftJournal {
  return draftJournal(memoryStore(), { digest, locks: null });
}

describe('useFormDraft', () => {
  it('restores a saved draft unless the user has started typing', async () => {
    for (const touched of [false, true]) {
      const drafts = journal();
      await drafts.save(descriptor().scope, descriptor().authority, form('saved'));
      const restore = vi.fn();
      renderHook(() =>
        useFormDraft(descriptor(), {
          draft: undefined,
          restore,
          touched,
          open: () => Promise.resolve(drafts),
        }),
      );
      await waitFor(async () => {
        expect(await drafts.load(descriptor().scope)).not.toBeUndefined();
      });
      if (touched) {
        await new Promise((resolve) => setTimeout(resolve, 0));
        expect(restore).not.toHaveBeenCalled();
      } else {
        await waitFor(() => {
          expect(restore).toHaveBeenCalledWith(form('saved'));
        });
      }
    }
  });

  it.each([
    { allowed: false, completed: false },
    { allowed: true, completed: true },
  ])('removes the draft when allowed is $allowed and completed is $completed', async (flags) => {
    const drafts = journal();
    await drafts.save(descriptor().scope, descriptor().authority, form('saved'));
    const restore = vi.fn();
    renderHook(() =>
      useFormDraft(descriptor(flags), {
        draft: form('typed'),
        restore,
        touched: true,
        open: () => Promise.resolve(drafts),
      }),
    );
    await waitFor(async () => {
      expect(await drafts.load(descriptor().scope)).toBeNull();
    });
    expect(restore).not.toHaveBeenCalled();
  });

  it('saves every change and reports drafts it cannot restore or save', async () => {
    const drafts = journal();
    const open = () => Promise.resolve(drafts);
    const { rerender, result } = renderHook(
      ({ draft }: { draft: FormDraft | undefined }) =>
        useFormDraft(descriptor(), { draft, restore: vi.fn(), touched: true, open }),
      { initialProps: { draft: undefined as FormDraft | undefined } },
    );
    rerender({ draft: form('a') });
    rerender({ draft: form('ab') });
    await waitFor(async () => {
      expect(await drafts.load(descriptor().scope)).toEqual(form('ab'));
    });
    expect(result.current.message).toBe('');

    vi.spyOn(drafts, 'save').mockRejectedValue(new Error('Device storage is unavailable.'));
    rerender({ draft: form('abc') });
    await waitFor(() => {
      expect(result.current.message).toBe(FORM_DRAFT_NOT_SAVED_MESSAGE);
    });

    const broken = journal();
    await broken.save(descriptor().scope, descriptor().authority, { values: 'not a form' });
    const restoring = renderHook(() =>
      useFormDraft(descriptor(), {
        draft: undefined,
        restore: vi.fn(),
        touched: false,
        open: () => Promise.resolve(broken),
      }),
    );
    await waitFor(() => {
      expect(restoring.result.current.message).toBe(FORM_DRAFT_UNRESTORABLE_MESSAGE);
    });

    const closed = renderHook(() =>
      useFormDraft(descriptor(), {
        draft: form('a'),
        restore: vi.fn(),
        touched: true,
        open: () => Promise.reject(new Error('')),
      }),
    );
    await waitFor(() => {
      expect(closed.result.current.message).toBe(FORM_DRAFT_NO_JOURNAL_MESSAGE);
    });
  });

  it('is loading until the saved draft was read, and a recheck opens the journal again', async () => {
    const drafts = journal();
    await drafts.save(descriptor().scope, descriptor().authority, form('saved'));
    let fail = true;
    const open = vi.fn(() => (fail ? Promise.reject(new Error('')) : Promise.resolve(drafts)));
    const restore = vi.fn();
    const { result } = renderHook(() =>
      useFormDraft(descriptor(), { draft: undefined, restore, touched: false, open }),
    );
    expect(result.current.loading).toBe(true);
    await waitFor(() => {
      expect(result.current.message).toBe(FORM_DRAFT_NO_JOURNAL_MESSAGE);
    });
    expect(result.current.loading).toBe(false);
    expect(restore).not.toHaveBeenCalled();

    fail = false;
    act(() => {
      result.current.recheck();
    });
    expect(result.current.message).toBe('');
    expect(result.current.loading).toBe(true);
    await waitFor(() => {
      expect(restore).toHaveBeenCalledWith(form('saved'));
    });
    expect(result.current.loading).toBe(false);
    expect(result.current.message).toBe('');
  });

  it('removes a draft whose save finished after the descriptor changed', async () => {
    const drafts = journal();
    const open = () => Promise.resolve(drafts);
    const { rerender } = renderHook(
      ({ current, draft }: { current: DraftDescriptor; draft: FormDraft | undefined }) =>
        useFormDraft(current, { draft, restore: vi.fn(), touched: true, open }),
      { initialProps: { current: descriptor(), draft: undefined as FormDraft | undefined } },
    );
    const save = drafts.save.bind(drafts);
    const saved = vi.spyOn(drafts, 'save').mockImplementation(async (...args) => {
      rerender({ current: descriptor({}, 'v2'), draft: undefined });
      await save(...args);
    });
    rerender({ current: descriptor(), draft: form('typed') });
    await waitFor(() => {
      expect(saved).toHaveBeenCalledTimes(1);
    });
    await waitFor(async () => {
      expect(await drafts.load(descriptor().scope)).toBeNull();
    });
  });

  it('puts a saved draft back without saving it again, so opening a form keeps its 30 days', async () => {
    const clock = { now: Date.parse('2026-03-01T09:00:00.000Z') };
    const store = memoryStore();
    const drafts = draftJournal(store, { digest, locks: null, now: () => clock.now });
    await drafts.save(descriptor().scope, descriptor().authority, form('saved'));
    const savedAt = clock.now;
    // Opened again 29 days later: the screen shows the restored answers as its own.
    clock.now += 29 * 24 * 60 * 60 * 1000;
    const save = vi.spyOn(drafts, 'save');
    const { result } = renderHook(() => {
      const [draft, setDraft] = useState<FormDraft | undefined>(undefined);
      const state = useFormDraft(descriptor(), {
        draft,
        restore: setDraft,
        touched: false,
        open: () => Promise.resolve(drafts),
      });
      return { state, draft, setDraft };
    });
    await waitFor(() => {
      expect(result.current.draft).toEqual(form('saved'));
    });
    const key = `kilu.client.draft.${await digest(descriptor().scope)}`;
    const stored = async () => (JSON.parse((await store.get(key)) ?? '{}') as { at: number }).at;

    // The first change is a save, and only it renews the draft.
    act(() => {
      result.current.setDraft(form('changed'));
    });
    await waitFor(async () => {
      expect(await drafts.load(descriptor().scope)).toEqual(form('changed'));
    });
    expect(save.mock.calls.map((call) => call[2])).toEqual([form('changed')]);
    expect(await stored()).toBe(clock.now);
    expect(clock.now).not.toBe(savedAt);
  });

  it('is not loading where drafts are not kept', () => {
    const open = () => new Promise<DraftJournal>(() => undefined);
    const options = { draft: undefined, restore: vi.fn(), touched: false, open };
    for (const current of [
      undefined,
      descriptor({ allowed: false }),
      descriptor({ completed: true }),
    ]) {
      const { result } = renderHook(() => useFormDraft(current, options));
      expect(result.current.loading).toBe(false);
    }
  });
});

describe('useUploadDraft', () => {
  const KEY = '0123abcd-0123-4567-89ab-0123456789ab';
  const attempts = [['photo.jpg', { idempotencyKey: KEY }]] as const;

  it('refuses a checkpoint while loading, then saves and restores attempts', async () => {
    const drafts = journal();
    let release: (journal: DraftJournal) => void = () => undefined;
    const opening = new Promise<DraftJournal>((resolve) => {
      release = resolve;
    });
    const { result } = renderHook(() => useUploadDraft(descriptor(), () => opening));
    await expect(result.current.checkpoint(attempts)).rejects.toThrow(
      UPLOAD_RECOVERY_LOADING_MESSAGE,
    );
    release(drafts);
    await waitFor(() => {
      expect(result.current.loading).toBe(false);
    });
    await result.current.checkpoint(attempts);
    const again = renderHook(() => useUploadDraft(descriptor(), () => Promise.resolve(drafts)));
    await waitFor(() => {
      expect(again.result.current.restored).toEqual(attempts);
    });
  });

  it('removes the attempts and stops when the access changed during the save', async () => {
    const drafts = journal();
    const open = () => Promise.resolve(drafts);
    const { result, rerender } = renderHook(({ current }) => useUploadDraft(current, open), {
      initialProps: { current: descriptor() },
    });
    await waitFor(() => {
      expect(result.current.loading).toBe(false);
    });
    const save = drafts.save.bind(drafts);
    vi.spyOn(drafts, 'save').mockImplementation(async (...args) => {
      rerender({ current: descriptor({}, 'v2') });
      await save(...args);
    });
    await expect(result.current.checkpoint(attempts)).rejects.toThrow(
      UPLOAD_ACCESS_CHANGED_MESSAGE,
    );
    expect(await drafts.load(descriptor().scope)).toBeNull();
  });

  it('says so when the journal cannot be opened', async () => {
    const { result } = renderHook(() =>
      useUploadDraft(descriptor(), () =>
        Promise.reject(new Error('Close older Kilu windows to restore protected drafts.')),
      ),
    );
    await waitFor(() => {
      expect(result.current.message).toBe('Close older Kilu windows to restore protected drafts.');
    });
    await expect(result.current.checkpoint(attempts)).rejects.toThrow(UPLOAD_NO_JOURNAL_MESSAGE);
  });

  it('checks the saved attempts again on a recheck', async () => {
    const drafts = journal();
    await drafts.save(descriptor().scope, descriptor().authority, attempts);
    let opens = 0;
    const open = () => {
      opens += 1;
      return opens === 1
        ? Promise.reject(new Error('Protected draft storage is unavailable in this browser.'))
        : Promise.resolve(drafts);
    };
    const { result } = renderHook(() => useUploadDraft(descriptor(), open));
    await waitFor(() => {
      expect(result.current.message).toBe(
        'Protected draft storage is unavailable in this browser.',
      );
    });
    expect(result.current.restored).toBeUndefined();
    act(() => {
      result.current.recheck();
    });
    expect(result.current.loading).toBe(true);
    await waitFor(() => {
      expect(result.current.restored).toEqual(attempts);
    });
    expect(result.current.message).toBe('');
    expect(result.current.loading).toBe(false);
  });
});
