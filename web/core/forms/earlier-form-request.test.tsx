import {
  act,
  fireEvent,
  render,
  renderHook,
  screen,
  waitFor,
  within,
} from '@testing-library/react';
import { beforeEach, describe, expect, it, vi } from 'vitest';
import type { ClientCommand } from '../api';
import { memoryStore, type Store } from '../desktop';
import { useResource } from '../live';
import { useCommand } from '../outbox';
import { resources } from '../resources';
import { json, type FakeHandler } from '../../test/fake-service';
import {
  COMMANDS,
  FORM_TENANT,
  INTENT_CANCEL,
  INTENT_STATUS,
  connectionDrops,
  setUpFormCommands,
  type FormCommandSetUp,
} from '../../test/form-command-support';
import {
  CHECKING_EARLIER,
  CHECK_FAILED,
  EARLIER_FINISHED,
  EARLIER_NOT_CONFIRMED,
  EARLIER_OPEN_FAILED,
  EARLIER_STOPPED,
  REFRESH_CURRENT_FORM,
  STILL_UNCONFIRMED,
  STOP_QUESTION,
  EarlierFormRequest,
  formReadControls,
  useEarlierFormRequest,
} from './earlier-form-request';

const CONTEXT = `form:${FORM_TENANT}:kitchen`;
const FORM_KEY = 'forms:test-token:kitchen';

const submit = (answer: string): ClientCommand => ({
  type: 'client.request.submit',
  tenantId: FORM_TENANT,
  slug: 'kitchen',
  answers: [{ questionId: 'q1', value: answer }],
  noticeVersion: 'n1',
});

function deferred<T>() {
  let resolve!: (value: T) => void;
  const promise = new Promise<T>((done) => {
    resolve = done;
  });
  return { promise, resolve };
}

/** The form read: counts its reads, and waits on a gate while one is set. */
function formReader() {
  const reader = {
    reads: 0,
    gate: undefined as Promise<unknown> | undefined,
    read: async () => {
      reader.reads += 1;
      if (reader.gate !== undefined) await reader.gate;
      return { formVersion: reader.reads };
    },
  };
  return reader;
}

interface PanelProps {
  readonly read: () => Promise<unknown>;
  readonly onResolved?: () => void;
}

/** A form screen in miniature: one command hook, its panel, and two sends with other answers. */
function FormScreen({ read, onResolved }: PanelProps) {
  const command = useCommand('request', { intentContext: CONTEXT, formBinding: 'binding-1' });
  const form = useResource(FORM_KEY, read, { poll: false });
  const earlier = useEarlierFormRequest({
    tenantId: FORM_TENANT,
    command,
    formRead: formReadControls(form, FORM_KEY),
    ...(onResolved === undefined ? {} : { onResolved }),
  });
  return (
    <>
      <EarlierFormRequest earlier={earlier} />
      {['A', 'B'].map((answer) => (
        <button key={answer} type="button" onClick={() => void command.run(submit(answer))}>
          {`Send ${answer}`}
        </button>
      ))}
      <p data-testid="blocked">{earlier.sendBlockedReason ?? 'ready'}</p>
      <p data-testid="result">
        {command.result === undefined ? 'none' : command.result.ok ? 'ok' : command.result.code}
      </p>
    </>
  );
}

const blocked = () => screen.getByTestId('blocked').textContent;
const panel = () => screen.getByRole('region', { name: /Earlier form request|Current form/ });

/** Leaves unconfirmed sends that were made without a form binding, as an older screen did. */
async function seedUnbound(setUp: FormCommandSetUp, answers: readonly string[]) {
  setUp.service.route(COMMANDS, connectionDrops);
  const seeding = renderHook(() => useCommand('request', { intentContext: CONTEXT }), {
    wrapper: setUp.wrapper,
  });
  for (const answer of answers) {
    const answered = await act(() => seeding.result.current.run(submit(answer)));
    expect(answered).toMatchObject({ ok: false, code: 'UNAVAILABLE' });
  }
  seeding.unmount();
}

beforeEach(() => {
  resources.clear();
});

describe('EarlierFormRequest', () => {
  it('lists an unconfirmed earlier send, checks it, and holds sending until the form is read again', async () => {
    const setUp = setUpFormCommands({});
    await seedUnbound(setUp, ['old']);
    const reader = formReader();
    const onResolved = vi.fn();
    let status = 'unconfirmed';
    setUp.service.route(INTENT_STATUS, () => json(200, { status }));
    render(<FormScreen read={reader.read} onResolved={onResolved} />, { wrapper: setUp.wrapper });

    const shown = await screen.findByRole('region', { name: 'Earlier form request' });
    expect(within(shown).getByText(EARLIER_NOT_CONFIRMED)).toBeTruthy();
    expect(within(shown).queryByText(/Earlier request 1/)).toBeNull();
    expect(blocked()).toBe('ready');

    fireEvent.click(within(shown).getByRole('button', { name: 'Check earlier action' }));
    expect(await within(shown).findByText(STILL_UNCONFIRMED, { exact: false })).toBeTruthy();
    expect(within(shown).getByRole('button', { name: 'Check earlier action' })).toBeTruthy();
    expect(onResolved).not.toHaveBeenCalled();

    // The service now knows it finished: the intent leaves, and the form must be read afresh.
    status = 'closed';
    await waitFor(() => {
      expect(reader.reads).toBe(1);
    });
    const gate = deferred<undefined>();
    reader.gate = gate.promise;
    fireEvent.click(within(shown).getByRole('button', { name: 'Check earlier action' }));
    expect(await screen.findByText(EARLIER_FINISHED, { exact: false })).toBeTruthy();
    expect(panel().querySelector('h2')?.textContent).toBe('Current form');
    expect(within(panel()).queryByRole('button', { name: 'Check earlier action' })).toBeNull();
    expect(within(panel()).getByText(REFRESH_CURRENT_FORM)).toBeTruthy();
    expect(blocked()).toBe(REFRESH_CURRENT_FORM);
    expect(onResolved).toHaveBeenCalledTimes(1);
    await waitFor(() => {
      expect(reader.reads).toBeGreaterThan(1);
    });

    await act(async () => {
      gate.resolve(undefined);
      await gate.promise;
    });
    await waitFor(() => {
      expect(blocked()).toBe('ready');
    });
    expect(within(panel()).queryByText(REFRESH_CURRENT_FORM)).toBeNull();
    expect(panel().querySelector('h2')?.textContent).toBe('Earlier form request');

    // The intent was settled: the screen opened again finds nothing to say.
    cleanupAndReopen(setUp, reader.read);
    await waitFor(() => {
      expect(screen.queryByRole('region', { name: 'Earlier form request' })).toBeNull();
    });
    expect(setUp.service.requests.filter((r) => r.url.endsWith('/status'))).toHaveLength(2);
  });

  it('shows earlier sends of a bound form only after a different send was refused for them, and stops one after confirmation', async () => {
    const setUp = setUpFormCommands({ [COMMANDS]: connectionDrops });
    const reader = formReader();
    setUp.service.route(INTENT_CANCEL, () => json(200, { status: 'cancelled' }));
    render(<FormScreen read={reader.read} />, { wrapper: setUp.wrapper });

    fireEvent.click(screen.getByRole('button', { name: 'Send A' }));
    await waitFor(() => {
      expect(screen.getByTestId('result').textContent).toBe('UNAVAILABLE');
    });
    // The earlier send is this form's own: retrying the same answers needs no panel.
    expect(screen.queryByRole('region')).toBeNull();

    fireEvent.click(screen.getByRole('button', { name: 'Send B' }));
    const shown = await screen.findByRole('region', { name: 'Earlier form request' });
    expect(screen.getByTestId('result').textContent).toBe('UNCONFIRMED_FORM');
    expect(setUp.keys()).toHaveLength(1);

    fireEvent.click(within(shown).getByRole('button', { name: 'Stop earlier request' }));
    expect(within(shown).getByText(STOP_QUESTION)).toBeTruthy();
    const keep = within(shown).getByRole('button', { name: 'Keep request' });
    expect(document.activeElement).toBe(keep);
    fireEvent.click(keep);
    expect(within(shown).queryByText(STOP_QUESTION)).toBeNull();
    expect(setUp.service.requests.filter((r) => r.url.endsWith('/cancel'))).toHaveLength(0);

    fireEvent.click(within(shown).getByRole('button', { name: 'Stop earlier request' }));
    fireEvent.click(within(shown).getByRole('button', { name: 'Confirm stop earlier request' }));
    expect(await screen.findByText(EARLIER_STOPPED, { exact: false })).toBeTruthy();
    const cancels = setUp.service.requests.filter((r) => r.url.endsWith('/cancel'));
    expect(cancels.map((r) => r.json)).toEqual([{ tenantId: FORM_TENANT, key: setUp.keys()[0] }]);
    // The refusal that opened the panel is cleared with the resolution.
    expect(screen.getByTestId('result').textContent).toBe('none');
    await waitFor(() => {
      expect(blocked()).toBe('ready');
    });

    // With the earlier send stopped and the form read again, the other answers go with a new key.
    setUp.service.route(COMMANDS, () => json(200, { ok: true, message: 'Request received.' }));
    fireEvent.click(screen.getByRole('button', { name: 'Send B' }));
    await waitFor(() => {
      expect(setUp.keys()).toHaveLength(2);
    });
    expect(setUp.keys()[1]).not.toBe(setUp.keys()[0]);
  });

  it('says when the earlier requests cannot be opened or checked, and blocks sending while a check runs', async () => {
    let failReads = false;
    const inner = memoryStore();
    const store: Store = {
      ...inner,
      getRequired: (key) =>
        failReads && key.startsWith('kilu.client.intent.')
          ? Promise.reject(new Error('disk'))
          : inner.getRequired(key),
    };
    const setUp = setUpFormCommands({}, store);
    await seedUnbound(setUp, ['first', 'second']);
    const reader = formReader();
    const answer = deferred<Response>();
    const status: FakeHandler = () => answer.promise;
    setUp.service.route(INTENT_STATUS, status);

    failReads = true;
    render(<FormScreen read={reader.read} />, { wrapper: setUp.wrapper });
    const shown = await screen.findByRole('region', { name: 'Earlier form request' });
    expect(await within(shown).findByText(EARLIER_OPEN_FAILED)).toBeTruthy();

    failReads = false;
    fireEvent.click(within(shown).getByRole('button', { name: 'Open earlier requests again' }));
    expect(await within(shown).findByText('Earlier request 2')).toBeTruthy();
    expect(within(shown).getByText('Earlier request 1')).toBeTruthy();
    expect(within(shown).queryByText(EARLIER_OPEN_FAILED)).toBeNull();

    const [first] = within(shown).getAllByRole('button', { name: 'Check earlier action' });
    if (first === undefined) throw new Error('No earlier request is listed.');
    fireEvent.click(first);
    await waitFor(() => {
      expect(blocked()).toBe(CHECKING_EARLIER);
    });
    for (const button of within(shown).getAllByRole('button', { name: /earlier/ })) {
      expect((button as HTMLButtonElement).disabled).toBe(true);
    }

    answer.resolve(json(500, { code: 'BROKEN', message: 'Down.' }));
    expect(await within(shown).findByText(CHECK_FAILED, { exact: false })).toBeTruthy();
    expect(blocked()).toBe('ready');
    expect(within(shown).getAllByRole('button', { name: 'Check earlier action' })).toHaveLength(2);
  });
});

/** Closes the screen and opens it again over the same store and service. */
function cleanupAndReopen(setUp: FormCommandSetUp, read: () => Promise<unknown>) {
  document.body.innerHTML = '';
  render(<FormScreen read={read} />, { wrapper: setUp.wrapper });
}
