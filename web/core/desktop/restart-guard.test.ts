import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { installFakeShell, refuse, removeFakeShell } from '../../test/fake-shell';

// The tracker is page-wide state, so every test starts from a fresh copy of
// the bridge modules.
let bridge: typeof import('./index');

beforeEach(async () => {
  vi.resetModules();
  bridge = await import('./index');
  document.body.innerHTML = '';
});

afterEach(() => {
  removeFakeShell();
  vi.restoreAllMocks();
});

const messages = {
  alreadyPreparing: 'An update is already being installed.',
  inFlight: 'Wait for the current send, upload or save to finish, then try updating again.',
  blocker: 'Finish uploading or remove your selected files before updating.',
  // The test document reports a Linux platform.
  failedKey:
    'Some work could not be saved on this computer. Resolve the storage message before updating.',
  busy: 'Wait for the current action to finish, then try updating again.',
  openEdits: 'Finish or clear your open edits before updating. Nothing has been discarded.',
  updating: 'Kilu Rezurod is updating. Try again after it reopens.',
};

/** The guard's answer: true, or the message of its refusal. */
async function guardAnswer(): Promise<true | string> {
  try {
    return await bridge.prepareDesktopRestart(document);
  } catch (error) {
    expect(error).toBeInstanceOf(bridge.UpdateBlockedError);
    return (error as Error).message;
  }
}

/** What a user does to a field: focus it, then type, pick or toggle. */
const user = {
  focus(field: Element) {
    field.dispatchEvent(new FocusEvent('focusin', { bubbles: true }));
  },
  type(field: HTMLInputElement | HTMLTextAreaElement | HTMLSelectElement, value: string) {
    field.value = value;
    field.dispatchEvent(new Event('input', { bubbles: true }));
  },
  toggle(field: HTMLInputElement) {
    field.checked = !field.checked;
    field.dispatchEvent(new Event('change', { bubbles: true }));
  },
};

/** The fixture's one field, `#field`. */
function field(): HTMLInputElement {
  const element = document.querySelector<HTMLInputElement>('#field');
  if (element === null) throw new Error('The fixture has no #field.');
  return element;
}

describe('prepareDesktopRestart runs its checks in order, and the first that applies decides', () => {
  // Each row sets up its own condition and every later one, so a row passes
  // only if its check comes before all the checks after it.
  const arrange: Record<number, () => Promise<void> | void> = {
    1: async () => {
      await bridge.prepareDesktopRestart(document);
    },
    2: () => {
      bridge.beginClientOperation();
    },
    3: () => {
      bridge.blockDesktopRestart(messages.blocker);
      bridge.blockDesktopRestart('A newer reason.');
    },
    4: () => {
      bridge.recordDesktopStorageResult('kilu.client.outbox', false);
    },
    5: () => {
      document.body.insertAdjacentHTML(
        'beforeend',
        '<div class="klc-desktop"><section aria-busy="true"></section></div>',
      );
    },
    6: () => {
      document.body.insertAdjacentHTML('beforeend', '<input id="field" value="">');
      bridge.observeDesktopEdits(document);
      user.focus(field());
      user.type(field(), 'half a message');
    },
  };

  it.each([
    [1, messages.alreadyPreparing],
    [2, messages.inFlight],
    [3, messages.blocker],
    [4, messages.failedKey],
    [5, messages.busy],
    [6, messages.openEdits],
  ])('check %i refuses with "%s"', async (first, message) => {
    for (let step = first; step <= 6; step += 1) {
      // An operation cannot begin once a restart is being prepared, so the
      // first row leaves it out.
      if (first === 1 && step === 2) continue;
      await arrange[step]?.();
    }
    expect(await guardAnswer()).toBe(message);
  });

  it('answers true when nothing applies, and then refuses new work until work resumes', async () => {
    expect(await guardAnswer()).toBe(true);
    expect(bridge.isPreparingDesktopRestart()).toBe(true);
    expect(() => bridge.beginClientOperation()).toThrow(messages.updating);
    await expect(bridge.trackClientOperation(() => 'never')).rejects.toThrow(messages.updating);

    bridge.resumeDesktopWork();
    expect(bridge.isPreparingDesktopRestart()).toBe(false);
    const release = bridge.beginClientOperation();
    expect(await guardAnswer()).toBe(messages.inFlight);
    release();
    expect(await guardAnswer()).toBe(true);
  });
});

describe('client operations', () => {
  it('refuses to start a tracked operation while a restart is being prepared, without running it', async () => {
    await bridge.prepareDesktopRestart(document);
    const work = vi.fn(() => 'done');
    const failure: unknown = await bridge
      .trackClientOperation(work)
      .catch((error: unknown) => error);
    expect(failure).toBeInstanceOf(bridge.UpdateBlockedError);
    expect(failure).toMatchObject({ message: messages.updating });
    expect(work).not.toHaveBeenCalled();
  });

  it('releases a tracked operation whether its work succeeds or fails, passing the outcome on', async () => {
    await expect(bridge.trackClientOperation(() => Promise.resolve(7))).resolves.toBe(7);
    await expect(
      bridge.trackClientOperation(() => Promise.reject(new Error('Upload failed.'))),
    ).rejects.toThrow('Upload failed.');
    expect(await guardAnswer()).toBe(true);
  });

  it('releasing one operation twice does not release another', async () => {
    const first = bridge.beginClientOperation();
    bridge.beginClientOperation();
    first();
    first();
    expect(await guardAnswer()).toBe(messages.inFlight);
  });

  it('counts a desktop store write as in flight until the native side answers', async () => {
    let answer: (value: unknown) => void = () => undefined;
    installFakeShell({
      client_store_write: () => new Promise((resolve) => (answer = resolve)),
    });
    const writing = bridge.desktopStore.set('kilu.client.outbox', '[]');
    expect(await guardAnswer()).toBe(messages.inFlight);
    answer(null);
    await writing;
    expect(await guardAnswer()).toBe(true);
  });
});

describe('restart blockers', () => {
  it('shows the oldest registered reason, and none once all are unregistered', async () => {
    const dropOldest = bridge.blockDesktopRestart('Oldest reason.');
    const dropNewer = bridge.blockDesktopRestart('Newer reason.');
    expect(await guardAnswer()).toBe('Oldest reason.');
    dropOldest();
    expect(await guardAnswer()).toBe('Newer reason.');
    dropNewer();
    expect(await guardAnswer()).toBe(true);
  });
});

describe('failed store keys', () => {
  it('keep blocking until a later write or removal of the same key succeeds', async () => {
    let full = true;
    installFakeShell({
      client_store_write: () =>
        full ? refuse('Client storage is full. Send or remove saved drafts first.') : null,
      client_store_remove: () => null,
    });
    const draftKey = `kilu.client.draft.${'a'.repeat(64)}`;
    await expect(bridge.desktopStore.set(draftKey, 'draft')).rejects.toThrow(
      'Client storage is full. Send or remove saved drafts first.',
    );
    expect(await guardAnswer()).toBe(messages.failedKey);

    full = false;
    await bridge.desktopStore.set('kilu.client.outbox', '[]');
    expect(await guardAnswer()).toBe(messages.failedKey);

    await bridge.desktopStore.set(draftKey, 'draft');
    expect(await guardAnswer()).toBe(true);
    bridge.resumeDesktopWork();

    full = true;
    await expect(bridge.desktopStore.set(draftKey, 'draft again')).rejects.toThrow();
    await bridge.desktopStore.remove(draftKey);
    expect(await guardAnswer()).toBe(true);
  });

  it.each([
    ['MacIntel', 'this Mac'],
    ['Linux x86_64', 'this computer'],
    ['Win32', 'this computer'],
    ['', 'this computer'],
  ])('on the platform %j names the machine as %j', async (platform, machine) => {
    vi.spyOn(navigator, 'platform', 'get').mockReturnValue(platform);
    installFakeShell({ client_store_write: () => refuse('Client storage is full.') });
    await expect(bridge.desktopStore.set('kilu.client.outbox', '[]')).rejects.toThrow();
    expect(await guardAnswer()).toBe(
      `Some work could not be saved on ${machine}. Resolve the storage message before updating.`,
    );
  });

  it('records a store write refused during a restart as failed, since nothing was stored', async () => {
    const shell = installFakeShell({ client_store_write: () => null });
    await bridge.prepareDesktopRestart(document);
    await expect(bridge.desktopStore.set('kilu.client.outbox', '[]')).rejects.toThrow(
      messages.updating,
    );
    expect(shell.calls).toEqual([]);
    bridge.resumeDesktopWork();
    expect(await guardAnswer()).toBe(messages.failedKey);
  });

  it('does not count reads, which change nothing', async () => {
    installFakeShell({ client_store_read: () => refuse('Client storage is busy. Try again.') });
    await expect(bridge.desktopStore.get('kilu.client.session')).rejects.toThrow();
    expect(await guardAnswer()).toBe(true);
  });
});

describe('a busy desktop frame', () => {
  it.each([
    [
      'an element inside the desktop frame',
      '<div class="klc-desktop"><p aria-busy="true"></p></div>',
      messages.busy,
    ],
    ['the desktop frame itself', '<div class="klc-desktop" aria-busy="true"></div>', messages.busy],
    [
      'an element outside the desktop frame',
      '<p aria-busy="true"></p><div class="klc-desktop"></div>',
      true,
    ],
    [
      'aria-busy other than "true"',
      '<div class="klc-desktop"><p aria-busy="false"></p></div>',
      true,
    ],
  ])('blocks only when it is marked busy: %s', async (_name, html, expected) => {
    document.body.innerHTML = html;
    expect(await guardAnswer()).toBe(expected);
  });
});

describe('open edits', () => {
  type Field = HTMLInputElement;
  const typed = (value: string) => (input: Field) => {
    user.focus(input);
    user.type(input, value);
  };

  it.each<[string, string, (input: Field) => void, true | string]>([
    [
      'a visible field changed by the user blocks',
      '<input id="field">',
      typed('note'),
      messages.openEdits,
    ],
    [
      'a field changed back to its first value does not block',
      '<input id="field" value="kept">',
      (input) => {
        user.focus(input);
        user.type(input, 'changed');
        user.type(input, 'kept');
      },
      true,
    ],
    [
      'a field changed to the empty string does not block',
      '<input id="field" value="kept">',
      typed(''),
      true,
    ],
    [
      'a field inside a hidden element does not block',
      '<div hidden><input id="field"></div>',
      typed('note'),
      true,
    ],
    [
      'a field inside aria-hidden="true" does not block',
      '<div aria-hidden="true"><input id="field"></div>',
      typed('note'),
      true,
    ],
    [
      'a field inside aria-hidden="false" still blocks',
      '<div aria-hidden="false"><input id="field"></div>',
      typed('note'),
      messages.openEdits,
    ],
    ['a disabled field does not block', '<input id="field" disabled>', typed('note'), true],
    [
      'a field without a layout box does not block',
      '<div style="display: none"><input id="field"></div>',
      typed('note'),
      true,
    ],
    [
      'a field without a layout box in a retained edit scope blocks',
      '<div data-retained-edit-scope><div style="display: none"><input id="field"></div></div>',
      typed('note'),
      messages.openEdits,
    ],
    [
      'a hidden field in a retained edit scope does not block',
      '<div data-retained-edit-scope><div hidden><input id="field"></div></div>',
      typed('note'),
      true,
    ],
    [
      'a field the user never touched does not block',
      '<input id="field">',
      (input) => {
        input.value = 'filled in by the screen';
      },
      true,
    ],
    [
      'a field filled by the screen before the user focused it keeps that value as its baseline',
      '<input id="field">',
      (input) => {
        input.value = 'loaded draft';
        user.focus(input);
      },
      true,
    ],
    [
      'a field edited without focus is measured from its default value',
      '<input id="field" value="draft">',
      (input) => {
        user.type(input, 'draft, longer');
      },
      messages.openEdits,
    ],
    [
      'focusing a field again does not move its baseline',
      '<input id="field">',
      (input) => {
        typed('note')(input);
        user.focus(input);
      },
      messages.openEdits,
    ],
    [
      'a toggled check box blocks',
      '<input id="field" type="checkbox">',
      (input) => {
        user.focus(input);
        user.toggle(input);
      },
      messages.openEdits,
    ],
    [
      'a check box toggled back does not block',
      '<input id="field" type="checkbox" checked>',
      (input) => {
        user.focus(input);
        user.toggle(input);
        user.toggle(input);
      },
      true,
    ],
  ])('%s', async (_name, html, act, expected) => {
    document.body.innerHTML = html;
    bridge.observeDesktopEdits(document);
    act(field());
    expect(await guardAnswer()).toBe(expected);
  });

  it.each([
    [
      'an edited text area blocks',
      '<textarea id="field">first</textarea>',
      'first and more',
      messages.openEdits,
    ],
    [
      'a select changed without focus is measured from the option the markup selected',
      '<select id="field"><option value="a">A</option><option value="b" selected>B</option></select>',
      'a',
      messages.openEdits,
    ],
    [
      'a select set back to the option the markup selected does not block',
      '<select id="field"><option value="a">A</option><option value="b" selected>B</option></select>',
      'b',
      true,
    ],
  ])('%s', async (_name, html, value, expected) => {
    document.body.innerHTML = html;
    bridge.observeDesktopEdits(document);
    const other = document.querySelector<HTMLTextAreaElement | HTMLSelectElement>('#field');
    if (other === null) throw new Error('The fixture has no #field.');
    user.type(other, value);
    expect(await guardAnswer()).toBe(expected);
  });

  it('sees edits even where a screen stops the events from bubbling', async () => {
    document.body.innerHTML = '<form id="form"><input id="field"></form>';
    const stop = (event: Event) => {
      event.stopPropagation();
    };
    for (const type of ['focusin', 'input', 'change']) {
      document.getElementById('form')?.addEventListener(type, stop);
    }
    bridge.observeDesktopEdits(document);
    typed('note')(field());
    expect(await guardAnswer()).toBe(messages.openEdits);
  });

  it('stops remembering fields once the observer is stopped', async () => {
    document.body.innerHTML = '<input id="field" value="first">';
    const stop = bridge.observeDesktopEdits(document);
    stop();
    typed('note')(field());
    expect(await guardAnswer()).toBe(true);
  });
});
