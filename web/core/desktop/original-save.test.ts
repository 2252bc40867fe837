import { createHash } from 'node:crypto';
import { afterEach, describe, expect, it } from 'vitest';
import {
  installFakeShell,
  refuse,
  removeFakeShell,
  type NativeHandler,
} from '../../test/fake-shell';
import { saveDesktopFile } from './original-save';
import {
  isPreparingDesktopRestart,
  prepareDesktopRestart,
  resumeDesktopWork,
} from './restart-guard';

const MiB = 1_048_576;
const accessChanged = 'Your access changed. Refresh before saving.';

/** Bytes that differ from slice to slice, so a misplaced slice shows. */
function sampleBytes(length: number): Uint8Array<ArrayBuffer> {
  return Uint8Array.from({ length }, (_, index) => index % 251);
}

function sha256Hex(bytes: Uint8Array): string {
  return createHash('sha256').update(bytes).digest('hex');
}

function deferred<T>() {
  let resolve: (value: T) => void = () => undefined;
  const promise = new Promise<T>((settle) => (resolve = settle));
  return { promise, resolve };
}

/** The native side of one save session, with any command replaced. */
function nativeSaves(
  overrides: Record<string, NativeHandler> = {},
  options: { withoutBytes?: boolean } = {},
) {
  const slices: number[][] = [];
  const shell = installFakeShell(
    {
      begin_original_save: () => 'session-7',
      write_original_save: ({ bytes }) => {
        slices.push(bytes as number[]);
      },
      finish_original_save: () => '/home/someone/Documents/plan.pdf',
      abort_original_save: () => null,
      ...overrides,
    },
    options,
  );
  return { shell, slices };
}

afterEach(() => {
  removeFakeShell();
  resumeDesktopWork();
});

describe('saveDesktopFile sends the file in slices of at most 1 MiB', () => {
  it.each([
    [0, []],
    [1, [1]],
    [MiB, [MiB]],
    [MiB + 1, [MiB, 1]],
    [2 * MiB + 5, [MiB, MiB, 5]],
  ])('a file of %i bytes goes out in slices of %j', async (length, sliceLengths) => {
    const bytes = sampleBytes(length);
    const { shell, slices } = nativeSaves();

    await expect(saveDesktopFile('plan.pdf', bytes)).resolves.toBe('downloaded');

    expect(shell.calls[0]).toEqual({
      command: 'begin_original_save',
      args: { name: 'plan.pdf', sha256: sha256Hex(bytes), byteLength: length },
    });
    expect(shell.commands()).toEqual([
      'begin_original_save',
      ...sliceLengths.map(() => 'write_original_save'),
      'finish_original_save',
      'abort_original_save',
    ]);
    expect(shell.calls.slice(1).every((call) => call.args.sessionId === 'session-7')).toBe(true);
    expect(slices.map((slice) => slice.length)).toEqual(sliceLengths);
    expect(Buffer.from(slices.flat()).equals(Buffer.from(bytes))).toBe(true);
  });

  it('sends slices as raw bytes where the shell can, and as JSON numbers where it cannot', async () => {
    const bytes = sampleBytes(MiB + 3);
    const raw = nativeSaves();
    await saveDesktopFile('plan.pdf', bytes);
    const rawWrites = raw.shell.calls.filter((call) => call.command === 'write_original_save');
    expect(rawWrites.map((call) => call.rawBytes)).toEqual([true, true]);
    expect(rawWrites.map((call) => Object.keys(call.args).sort())).toEqual([
      ['bytes', 'sessionId'],
      ['bytes', 'sessionId'],
    ]);
    removeFakeShell();

    const json = nativeSaves({}, { withoutBytes: true });
    await saveDesktopFile('plan.pdf', bytes);
    const jsonWrites = json.shell.calls.filter((call) => call.command === 'write_original_save');
    expect(jsonWrites.map((call) => call.rawBytes)).toEqual([undefined, undefined]);
    expect(Buffer.from(json.slices.flat()).equals(Buffer.from(bytes))).toBe(true);
  });

  it('hashes and sends only the bytes of the view it is given', async () => {
    const whole = sampleBytes(40);
    const view = new Uint8Array(whole.buffer, 3, 10);
    const { shell, slices } = nativeSaves();
    await saveDesktopFile('part.bin', view);
    expect(shell.calls[0]?.args).toMatchObject({ sha256: sha256Hex(view), byteLength: 10 });
    expect(slices).toEqual([Array.from(view)]);
  });

  it('sends the next slice only after the previous one was answered', async () => {
    const firstWrite = deferred<unknown>();
    const firstWriteArrived = deferred<undefined>();
    let writes = 0;
    const { shell } = nativeSaves({
      write_original_save: () => {
        writes += 1;
        if (writes > 1) return null;
        firstWriteArrived.resolve(undefined);
        return firstWrite.promise;
      },
    });
    const saving = saveDesktopFile('big.bin', sampleBytes(MiB + 1));
    await firstWriteArrived.promise;
    await new Promise((resolve) => setTimeout(resolve, 10));
    expect(shell.commands()).toEqual(['begin_original_save', 'write_original_save']);
    firstWrite.resolve(null);
    await expect(saving).resolves.toBe('downloaded');
    expect(writes).toBe(2);
  });
});

describe('saveDesktopFile stops when access changes', () => {
  it.each([
    ['before the dialog', 0, []],
    [
      'between two slices',
      1,
      ['begin_original_save', 'write_original_save', 'abort_original_save'],
    ],
    [
      'after the last slice, before finishing',
      2,
      ['begin_original_save', 'write_original_save', 'write_original_save', 'abort_original_save'],
    ],
  ])(
    '%s: fails with the access message and sends nothing more',
    async (_name, writesBeforeLoss, commands) => {
      let current = writesBeforeLoss > 0;
      let writes = 0;
      const { shell } = nativeSaves({
        write_original_save: () => {
          writes += 1;
          if (writes === writesBeforeLoss) current = false;
        },
      });
      await expect(
        saveDesktopFile('a.bin', sampleBytes(MiB + 1), () => current),
      ).rejects.toMatchObject({ kind: 'access-changed', message: accessChanged });
      expect(shell.commands()).toEqual(commands);
    },
  );
});

describe('saveDesktopFile outcomes', () => {
  it('answers "dismissed" when the user closed the dialog, and sends nothing more', async () => {
    const { shell } = nativeSaves({ begin_original_save: () => null });
    await expect(saveDesktopFile('a.bin', sampleBytes(10))).resolves.toBe('dismissed');
    expect(shell.commands()).toEqual(['begin_original_save']);
  });

  it('passes a refusal of the dialog step on unchanged, with no session to abort', async () => {
    const { shell } = nativeSaves({
      begin_original_save: () => refuse('This command is not available yet.'),
    });
    await expect(saveDesktopFile('a.bin', sampleBytes(10))).rejects.toMatchObject({
      kind: 'native',
      message: 'This command is not available yet.',
    });
    expect(shell.commands()).toEqual(['begin_original_save']);
  });

  it.each([
    { step: 'write', abortFails: false, seen: 'Disk full.' },
    { step: 'finish', abortFails: false, seen: 'Original save digest mismatch.' },
    { step: 'none', abortFails: true, seen: 'Abort failed.' },
    { step: 'write', abortFails: true, seen: 'Abort failed.' },
  ])(
    'the final abort always runs, and its failure is what the caller sees (failing step: $step, abort fails: $abortFails)',
    async ({ step, abortFails, seen }) => {
      const { shell } = nativeSaves({
        write_original_save: () => (step === 'write' ? refuse('Disk full.') : null),
        finish_original_save: () =>
          step === 'finish' ? refuse('Original save digest mismatch.') : '/saved/a.bin',
        abort_original_save: () => (abortFails ? refuse('Abort failed.') : null),
      });
      await expect(saveDesktopFile('a.bin', sampleBytes(10))).rejects.toThrow(seen);
      expect(shell.commands().at(-1)).toBe('abort_original_save');
      expect(shell.calls.at(-1)?.args).toEqual({ sessionId: 'session-7' });
    },
  );
});

describe('saveDesktopFile is one tracked client operation', () => {
  it('blocks a restart while it runs and releases it when it fails', async () => {
    const dialog = deferred<unknown>();
    const dialogOpened = deferred<undefined>();
    nativeSaves({
      begin_original_save: () => {
        dialogOpened.resolve(undefined);
        return dialog.promise;
      },
    });
    const saving = saveDesktopFile('a.bin', sampleBytes(10));
    await dialogOpened.promise;
    await expect(prepareDesktopRestart(document)).rejects.toThrow(
      'Wait for the current send, upload or save to finish, then try updating again.',
    );
    dialog.resolve(refuse('Dialog failed.'));
    await expect(saving).rejects.toThrow('Dialog failed.');
    await expect(prepareDesktopRestart(document)).resolves.toBe(true);
  });

  it('does not start while a restart is being prepared', async () => {
    const { shell } = nativeSaves();
    await prepareDesktopRestart(document);
    expect(isPreparingDesktopRestart()).toBe(true);
    await expect(saveDesktopFile('a.bin', sampleBytes(10))).rejects.toThrow(
      'Kilu Rezurod is updating. Try again after it reopens.',
    );
    expect(shell.calls).toEqual([]);
  });
});

describe('saveDesktopFile suggests a name the native save accepts', () => {
  const suggested = async (name: string): Promise<unknown> => {
    const { shell } = nativeSaves();
    await saveDesktopFile(name, sampleBytes(3));
    return shell.calls[0]?.args.name;
  };
  const utf8Bytes = (text: string) => new TextEncoder().encode(text).byteLength;

  it.each([
    ['plan.pdf', 'plan.pdf'],
    ['site/plan.pdf', 'site_plan.pdf'],
    ['C:\\plans\\plan.pdf', 'C:_plans_plan.pdf'],
    ['tab\there\u0000\u001f\u007f\u0085.pdf', 'tab_here____.pdf'],
    ['half \ud800 pair.pdf', 'half _ pair.pdf'],
    ['', 'original'],
    ['.', 'original'],
    ['..', 'original'],
    ['Grüße 計画.pdf', 'Grüße 計画.pdf'],
  ])('%j is offered as %j', async (name, offered) => {
    expect(await suggested(name)).toBe(offered);
  });

  it('cuts a name to 255 UTF-8 bytes on a character boundary, keeping its extension', async () => {
    const long = `${'計'.repeat(120)}.pdf`; // 364 bytes
    const offered = (await suggested(long)) as string;
    expect(utf8Bytes(offered)).toBeLessThanOrEqual(255);
    expect(offered).toBe(`${'計'.repeat(83)}.pdf`);
    const plain = (await suggested('a'.repeat(300))) as string;
    expect(plain).toBe('a'.repeat(255));
  });
});

describe('saveDesktopFile words the native refusal codes', () => {
  it.each(['begin_original_save', 'finish_original_save'])(
    'an existing destination refused by %s reads as a sentence',
    async (command) => {
      nativeSaves({ [command]: () => refuse('ORIGINAL_SAVE_DESTINATION_EXISTS') });
      await expect(saveDesktopFile('plan.pdf', sampleBytes(3))).rejects.toMatchObject({
        kind: 'native',
        message: 'A file with this name is already there. Choose another name or folder.',
      });
    },
  );
});
