import { act, renderHook, waitFor } from '@testing-library/react';
import { beforeEach, describe, expect, it } from 'vitest';
import { memoryStore, type Store } from '../desktop';
import { formReadControls, useEarlierFormRequest } from './earlier-form-request';
import { useResource } from '../live';
import { resources } from '../resources';
import { json } from '../../test/fake-service';
import {
  COMMANDS,
  FORM_TENANT,
  INTENT_STATUS,
  connectionDrops,
  setUpFormCommands,
} from '../../test/form-command-support';
import {
  FORM_CHANGED_WHILE_PINNED,
  KEEP_ORIGINAL_ANSWERS,
  REFRESH_TO_SEND,
  requestFormBinding,
  usePinnedSend,
  useRequestCommand,
  type PinnedSendOptions,
} from './pinned-send';

const FORM = { formId: 'form-1', formVersion: 3, noticeVersion: '2025-03' };
const GRANT = { grantId: 'grant-1', contactId: 'contact-1', capabilityVersion: 2 };
const answers = (value: string) => [{ questionId: 'q1', value }];
const received = () => json(200, { ok: true, message: 'Request received.' });

type Target = Omit<PinnedSendOptions, 'command' | 'formCurrent' | 'earlierResolutions'> & {
  readonly formCurrent: boolean;
};

/** The request screen's sending parts as it composes them: one command hook, panel and pin. */
function useRequestSending(target: Target) {
  const command = useRequestCommand(target);
  const read = useResource(FORM_KEY, () => Promise.resolve({ read: Date.now() }), { poll: false });
  const earlier = useEarlierFormRequest({
    tenantId: target.tenantId,
    command,
    formRead: formReadControls(read, FORM_KEY),
  });
  const pinned = usePinnedSend({
    ...target,
    command,
    formCurrent: target.formCurrent && read.data !== undefined && !earlier.refreshNeeded,
    earlierResolutions: earlier.resolutions,
  });
  return { command, earlier, pinned, read };
}

function setUp(store: Store = memoryStore()) {
  const commands = setUpFormCommands({ [COMMANDS]: connectionDrops }, store);
  const initialProps: Target = {
    tenantId: FORM_TENANT,
    slug: 'kitchen',
    form: FORM,
    grant: GRANT,
    formCurrent: true,
  };
  const rendered = renderHook((props: Target) => useRequestSending(props), {
    wrapper: commands.wrapper,
    initialProps,
  });
  // The hook's state as the tests read it: the pinned send's.
  const hook = {
    result: {
      get current() {
        return rendered.result.current.pinned;
      },
    },
    rerender: (props: Target) => {
      rendered.rerender(props);
    },
    all: rendered.result,
  };
  const send = async (value: string) => {
    await waitFor(() => {
      expect(rendered.result.current.read.data).not.toBeUndefined();
      expect(rendered.result.current.earlier.refreshNeeded).toBe(false);
    });
    return act(() => hook.result.current.send(answers(value)));
  };
  return { ...commands, hook, send, initialProps };
}

const FORM_KEY = 'forms:test-token:kitchen';

beforeEach(() => {
  window.sessionStorage.clear();
  resources.clear();
});

describe('usePinnedSend', () => {
  it('binds the send to the form version, notice version and grant', async () => {
    expect(requestFormBinding(FORM, GRANT)).toBe(
      '["form-1",3,"2025-03",["grant-1","contact-1",2]]',
    );
    expect(requestFormBinding(undefined, GRANT)).toBeUndefined();

    const { send, commands, keys, service } = setUp();
    service.route(COMMANDS, received);
    const answer = await send('Leaky tap');
    expect(answer).toEqual({ ok: true, message: 'Request received.' });
    expect(commands()).toEqual([
      {
        type: 'client.request.submit',
        tenantId: FORM_TENANT,
        slug: 'kitchen',
        answers: answers('Leaky tap'),
        noticeVersion: '2025-03',
      },
    ]);
    expect(keys()[0]).toMatch(/^request-[0-9a-f]{32}$/);
  });

  it('refuses other answers while a send is unconfirmed, and retries the same answers with the same key', async () => {
    const { hook, send, keys, service } = setUp();
    const first = await send('Leaky tap');
    expect(first).toMatchObject({ ok: false, code: 'UNAVAILABLE' });
    expect(hook.result.current.locked).toBe(true);
    expect(hook.result.current.error).toBe(first?.message);

    expect(await send('Dripping tap')).toBeUndefined();
    expect(hook.result.current.error).toBe(KEEP_ORIGINAL_ANSWERS);
    expect(keys()).toHaveLength(1);

    service.route(COMMANDS, received);
    const retried = await send('Leaky tap');
    expect(retried?.ok).toBe(true);
    expect(keys()).toHaveLength(2);
    expect(keys()[1]).toBe(keys()[0]);
    expect(hook.result.current).toMatchObject({
      complete: true,
      resultMessage: 'Request received.',
      locked: false,
      error: undefined,
    });
  });

  it('disables sending when the form changed while a prepared send is pinned', async () => {
    const { hook, send, keys, initialProps } = setUp();
    await send('Leaky tap');
    expect(hook.result.current.disabledReason).toBeUndefined();

    hook.rerender({ ...initialProps, form: { ...FORM, formVersion: 4 } });
    expect(hook.result.current.disabledReason).toBe(FORM_CHANGED_WHILE_PINNED);
    expect(hook.result.current.locked).toBe(true);
    expect(await send('Leaky tap')).toBeUndefined();
    expect(hook.result.current.error).toBe(FORM_CHANGED_WHILE_PINNED);
    expect(keys()).toHaveLength(1);

    // Another grant is another sending scope: nothing of the earlier send is pinned there.
    hook.rerender({
      ...initialProps,
      form: { ...FORM, formVersion: 4 },
      grant: { ...GRANT, capabilityVersion: 3 },
    });
    expect(hook.result.current.disabledReason).toBeUndefined();
    expect(hook.result.current.locked).toBe(false);
  });

  it('lets go of a pinned send once the earlier form request panel resolved it', async () => {
    const { hook, send, keys, service } = setUp();
    await send('Leaky tap');
    expect(hook.result.current.locked).toBe(true);
    expect(hook.result.current.error).not.toBeUndefined();
    service.route(INTENT_STATUS, () => json(200, { status: 'closed' }));
    const key = keys()[0] ?? '';
    act(() => {
      hook.all.current.earlier.check(key);
    });
    await waitFor(() => {
      expect(hook.result.current.locked).toBe(false);
    });
    expect(hook.result.current.error).toBeUndefined();

    // Other answers now go as a new action, once the form was read again.
    service.route(COMMANDS, received);
    expect((await send('Dripping tap'))?.ok).toBe(true);
    expect(keys()[1]).not.toBe(key);
  });

  it('refuses to send while the form read is not current', async () => {
    const { hook, send, keys, initialProps } = setUp();
    hook.rerender({ ...initialProps, formCurrent: false });
    expect(await send('Leaky tap')).toBeUndefined();
    expect(hook.result.current.error).toBe(REFRESH_TO_SEND);
    expect(keys()).toHaveLength(0);
  });

  it('releases the pin when the answer settles as a refusal, or when no key was ever recorded', async () => {
    let failWrites = true;
    const inner = memoryStore();
    const store: Store = {
      ...inner,
      setRequired: (key, value) =>
        failWrites && key.startsWith('kilu.client.intent.')
          ? Promise.reject(new Error('disk full'))
          : inner.setRequired(key, value),
    };
    const { hook, send, keys, service } = setUp(store);

    // The key could not be recorded, so nothing was sent and other answers may go.
    const unsaved = await send('Leaky tap');
    expect(unsaved).toMatchObject({ ok: false, code: 'UNAVAILABLE' });
    expect(keys()).toHaveLength(0);
    expect(hook.result.current.locked).toBe(false);

    // A refusal is a settled outcome: the next send, with other answers, is a new action.
    failWrites = false;
    service.route(COMMANDS, () =>
      json(422, { ok: false, code: 'FORM_CLOSED', message: 'This form closed.' }),
    );
    const refused = await send('Leaky tap');
    expect(refused).toMatchObject({ ok: false, code: 'FORM_CLOSED' });
    expect(hook.result.current).toMatchObject({ locked: false, error: 'This form closed.' });

    service.route(COMMANDS, received);
    expect((await send('Dripping tap'))?.ok).toBe(true);
    expect(keys()).toHaveLength(2);
    expect(keys()[1]).not.toBe(keys()[0]);
  });
});
