import { act, fireEvent, render, screen, waitFor } from '@testing-library/react';
import { describe, expect, it, vi } from 'vitest';
import { createHttpApi, type ClientApi } from '../api';
import { fakeService, json } from '../../test/fake-service';
import { SEND_CODE, STEP_UP_INTRO, StepUpConfirm, codeSentTo } from './index';

const BASE = 'https://api.kilu.test/v1';
const VERIFY = `POST ${BASE}/client/t/t-1/decisions/est-1/verify`;
const COMPLETE = `POST ${BASE}/client/t/t-1/decisions/est-1/verify/complete`;

function setup() {
  let answerStart: (response: Response) => void = () => undefined;
  const service = fakeService({
    [VERIFY]: () =>
      new Promise<Response>((resolve) => {
        answerStart = resolve;
      }),
    [COMPLETE]: () => json(200, { receipt: 'receipt-1', expiresInSeconds: 120 }),
  });
  const api = createHttpApi({
    baseUrl: BASE,
    token: `kilu_client_${'A'.repeat(43)}`,
    fetch: service.fetch,
  });
  const onReceipt = vi.fn();
  const view = (props: { api?: ClientApi; actionLabel?: string; estimateId?: string } = {}) => (
    <StepUpConfirm
      api={props.api ?? api}
      tenantId="t-1"
      estimateId={props.estimateId ?? 'est-1'}
      actionLabel={props.actionLabel ?? 'Confirm and accept'}
      onReceipt={onReceipt}
    />
  );
  const rendered = render(view());
  const started = () => {
    act(() => {
      answerStart(json(200, { verificationId: 'ver-1', destination: 'd•••@example.com' }));
    });
  };
  return { service, api, onReceipt, view, rendered, started };
}

describe('StepUpConfirm', () => {
  it('asks for one code at a time, and hands over the receipt with the time of the check', async () => {
    vi.useFakeTimers({ toFake: ['Date'] });
    vi.setSystemTime(Date.UTC(2026, 2, 5, 9, 0, 0));
    try {
      const { service, onReceipt, started } = setup();
      expect(screen.getByText(STEP_UP_INTRO)).toBeTruthy();
      const send = screen.getByRole('button', { name: SEND_CODE });
      fireEvent.click(send);
      fireEvent.click(send);
      started();
      await screen.findByText(codeSentTo('d•••@example.com'));
      expect(service.requests.filter((request) => request.url.endsWith('/verify'))).toHaveLength(1);
      fireEvent.change(screen.getByLabelText('Code'), { target: { value: ' 12 34 56 ' } });
      expect(screen.getByLabelText<HTMLInputElement>('Code').value).toBe('123456');
      fireEvent.click(screen.getByRole('button', { name: 'Confirm and accept' }));
      await waitFor(() => {
        expect(onReceipt).toHaveBeenCalledWith(
          { receipt: 'receipt-1', expiresInSeconds: 120 },
          Date.UTC(2026, 2, 5, 9, 0, 0),
        );
      });
    } finally {
      vi.useRealTimers();
    }
  });

  it.each([
    ['action label', { actionLabel: 'Confirm and decline' }],
    ['estimate', { estimateId: 'est-2' }],
    [
      'API',
      { api: createHttpApi({ baseUrl: BASE, fetch: () => Promise.reject(new Error('unused')) }) },
    ],
  ])('starts afresh when the %s changes', async (_case, change) => {
    const { rendered, view, started } = setup();
    fireEvent.click(screen.getByRole('button', { name: SEND_CODE }));
    started();
    await screen.findByLabelText('Code');
    rendered.rerender(view(change));
    expect(screen.queryByLabelText('Code')).toBeNull();
    expect(screen.getByRole('button', { name: SEND_CODE })).toBeTruthy();
  });
});
