import { act, fireEvent, render, screen } from '@testing-library/react';
import { describe, expect, it, vi } from 'vitest';
import { ApiError, type ClientApi, type GuidanceReply } from '../../../core/api';
import { connection } from '../../../test/home-fixture';
import { deferred } from '../../../test/live-support';
import {
  EARLIER_RETAINED,
  GUIDANCE_TITLE,
  GuidanceBox,
  QUESTION_KEPT,
  QUESTION_TOO_LONG,
  promptPrefix,
  type GuidanceBoxProps,
} from './guidance-box';

type Assist = (tenantId: string, question: string, key: string) => Promise<GuidanceReply>;

const unavailable: GuidanceReply = {
  status: 'unavailable',
  reply: 'Guidance is not available for this business yet.',
  model: null,
  sources: [],
};
const answered: GuidanceReply = {
  status: 'answered',
  reply: 'Your furnace visit is on Tuesday.',
  model: 'm',
  sources: [
    { id: 's1', label: 'Visit schedule', version: 2 },
    { id: 's2', label: 'Sizing report', version: 1 },
  ],
  draftReply: 'Tuesday works for me.',
};

function setup(props: Partial<GuidanceBoxProps> = {}, assist = vi.fn<Assist>()) {
  let counter = 0;
  const api = { assist } as unknown as ClientApi;
  const base: GuidanceBoxProps = {
    api,
    token: 'token-1',
    connection: connection(),
    newKey: () => {
      counter += 1;
      return `key-${String(counter)}`;
    },
    ...props,
  };
  const view = render(<GuidanceBox {...base} />);
  return {
    assist,
    rerender: (next: Partial<GuidanceBoxProps>) => {
      view.rerender(<GuidanceBox {...base} {...next} />);
    },
  };
}

const toggle = () => screen.getByRole('button', { name: new RegExp(GUIDANCE_TITLE) });
const box = () => screen.getByRole<HTMLTextAreaElement>('textbox', { name: 'Your question' });

function type(text: string): void {
  fireEvent.change(box(), { target: { value: text } });
}

async function askKilu(): Promise<void> {
  await act(async () => {
    fireEvent.click(screen.getByRole('button', { name: 'Ask Kilu' }));
    await Promise.resolve();
  });
}

describe('GuidanceBox', () => {
  it('opens from its header into a labelled box with its placeholder', () => {
    setup();
    expect(toggle().getAttribute('aria-expanded')).toBe('false');
    expect(screen.queryByRole('textbox')).toBeNull();
    fireEvent.click(toggle());
    expect(box().placeholder).toBe('What needs my attention?');
    expect(screen.getByText(/a reply to North Build\.$/)).toBeTruthy();
    expect(screen.getByRole<HTMLButtonElement>('button', { name: 'Ask Kilu' }).disabled).toBe(true);
  });

  it.each([
    ['outside a conversation', undefined, 1000],
    ['inside a conversation', 'conv-1', 1000 - promptPrefix('conv-1').length],
  ])('%s accepts a question up to its limit and refuses a longer one', async (_n, id, limit) => {
    const { assist } = setup(
      id === undefined ? {} : { conversationId: id },
      vi.fn<Assist>(() => Promise.resolve(unavailable)),
    );
    fireEvent.click(toggle());
    expect(box().maxLength).toBe(limit);

    type(`  ${'q'.repeat(limit + 1)}  `);
    await askKilu();
    expect(screen.getByRole('alert').textContent).toBe(`${QUESTION_TOO_LONG}${QUESTION_KEPT}`);
    expect(assist).not.toHaveBeenCalled();

    type(`  ${'q'.repeat(limit)}  `);
    await askKilu();
    expect(assist).toHaveBeenCalledWith(
      '5f0c2b7e-8d1a-4c3e-9b2f-6a7d8e9f0a1b',
      `${promptPrefix(id)}${'q'.repeat(limit)}`,
      'key-1',
    );
    expect((await screen.findByRole('status')).textContent).toContain(unavailable.reply);
    if (id !== undefined) expect(box().placeholder).toBe('Help me prepare a reply…');
  });

  it('asks the same question again under its key until a reply completes it', async () => {
    const assist = vi
      .fn<Assist>()
      .mockRejectedValueOnce(new ApiError('network', 'Failed to fetch', 0))
      .mockRejectedValueOnce(new ApiError('network', 'Failed to fetch', 0))
      .mockResolvedValueOnce(unavailable)
      .mockResolvedValueOnce(answered)
      .mockResolvedValueOnce(answered);
    setup({}, assist);
    fireEvent.click(toggle());
    type('When is my visit?');
    await askKilu();
    expect((await screen.findByRole('alert')).textContent).toMatch(
      /Your question is kept above\.$/,
    );
    expect(box().value).toBe('When is my visit?');
    // Spaces around the same question leave it the same.
    type(' When is my visit? ');
    await askKilu();
    await askKilu();
    await screen.findByRole('status');
    // An unavailable reply completes the operation as well as an answer does.
    await askKilu();
    await screen.findByText(/^Sources:/);
    type('Something else?');
    await askKilu();
    expect(assist.mock.calls.map((call) => call[2])).toEqual([
      'key-1',
      'key-1',
      'key-1',
      'key-2',
      'key-3',
    ]);
  });

  it('shows sources and a prepared reply, which a conversation can take', async () => {
    const use = vi.fn();
    setup(
      { conversationId: 'conv-1', onUsePreparedReply: use },
      vi.fn<Assist>(() => Promise.resolve(answered)),
    );
    fireEvent.click(toggle());
    type('Help me reply');
    await askKilu();
    const status = await screen.findByRole('status');
    expect(status.textContent).toContain('Sources: Visit schedule · v2; Sizing report · v1');
    expect(screen.getByRole('heading', { name: 'Prepared reply' })).toBeTruthy();
    expect(screen.getByText('Review your message before sending.')).toBeTruthy();
    fireEvent.click(screen.getByRole('button', { name: 'Use prepared reply' }));
    expect(use).toHaveBeenCalledWith('Tuesday works for me.');
  });

  it('asks with current information after a changed request, retaining the earlier one', async () => {
    const assist = vi
      .fn<Assist>()
      .mockRejectedValueOnce(
        new ApiError(
          'conflict',
          'What Kilu knows changed. Ask again.',
          409,
          'ASSIST_REQUEST_CHANGED',
        ),
      )
      .mockResolvedValueOnce(answered);
    setup({}, assist);
    fireEvent.click(toggle());
    type('When is my visit?');
    await askKilu();
    await act(async () => {
      fireEvent.click(await screen.findByRole('button', { name: 'Ask with current information' }));
    });
    expect(screen.getByText(EARLIER_RETAINED)).toBeTruthy();
    await screen.findByText(/^Sources:/);
    expect(assist.mock.calls.map((call) => [call[1], call[2]])).toEqual([
      ['When is my visit?', 'key-1'],
      ['When is my visit?', 'key-2'],
    ]);
  });

  it('clears and closes when the fence changes, dropping a late answer', async () => {
    const answer = deferred<GuidanceReply>();
    const { rerender } = setup(
      {},
      vi.fn<Assist>(() => answer.promise),
    );
    fireEvent.click(toggle());
    type('When is my visit?');
    await askKilu();
    expect(screen.getByRole('button', { name: 'Finding an answer…' })).toBeTruthy();

    rerender({ connection: connection({ capabilityVersion: 3 }) });
    expect(toggle().getAttribute('aria-expanded')).toBe('false');
    await act(async () => {
      answer.resolve(answered);
      await answer.promise;
    });
    fireEvent.click(toggle());
    expect(box().value).toBe('');
    expect(screen.queryByRole('status')).toBeNull();
    expect(screen.getByRole('button', { name: 'Ask Kilu' })).toBeTruthy();
  });

  it('stays mounted but unseen while hidden', () => {
    setup({ hidden: true });
    expect(screen.queryByRole('region')).toBeNull();
    expect(document.querySelector('.kl-guidance')).not.toBeNull();
  });
});
