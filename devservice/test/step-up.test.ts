import assert from 'node:assert/strict';
import { describe, test } from 'node:test';
import type { CommandAnswer } from '../../web/core/api/types';
import { StepUps, type StepUpBinding } from '../src/step-up';
import { createHttpApi } from './client';
import {
  DANA,
  HARBOR,
  assertRefused,
  call,
  signIn,
  startTestService,
  type TestService,
} from './helpers';

/** The last step-up code the service printed for an address, and the masked destination. */
function stepUpCodeFor(lines: readonly string[], address: string): { code: string; to: string } {
  const prefix = `step-up code for ${address} (`;
  const line = [...lines].reverse().find((entry) => entry.startsWith(prefix));
  assert.ok(line, `no step-up code was printed for ${address}`);
  const match = /\(([^)]*)\): (\d{6})$/.exec(line);
  assert.ok(match, `no destination and six-digit code in "${line}"`);
  return { to: match[1] ?? '', code: match[2] ?? '' };
}

const otherCode = (code: string): string => String((Number(code) + 1) % 1_000_000).padStart(6, '0');

const verifyPath = (estimateId: string) => `/client/t/${HARBOR}/decisions/${estimateId}/verify`;

async function startStepUp(
  service: TestService,
  token: string,
  estimateId: string,
): Promise<{ verificationId: string; code: string }> {
  const started = await call(service.url, verifyPath(estimateId), { token, json: {} });
  assert.equal(started.status, 200, JSON.stringify(started.body));
  const { verificationId } = started.body as { verificationId: string };
  return { verificationId, code: stepUpCodeFor(service.lines, DANA).code };
}

async function receiptFor(service: TestService, token: string, estimateId: string) {
  const { verificationId, code } = await startStepUp(service, token, estimateId);
  const done = await call(service.url, `${verifyPath(estimateId)}/complete`, {
    token,
    json: { verificationId, code },
  });
  assert.equal(done.status, 200, JSON.stringify(done.body));
  return (done.body as { receipt: string }).receipt;
}

interface EstimateItem {
  readonly estimateId: string;
  readonly version: number;
  readonly contentHash: string;
  readonly totalCents: number;
}

/** Accepts an estimate as the estimate screen would, with a receipt when one is given. */
async function accept(
  service: TestService,
  token: string,
  estimateId: string,
  key: string,
  stepUpReceipt?: string,
): Promise<CommandAnswer> {
  const api = createHttpApi({ baseUrl: service.url, token });
  const page = await api.page(HARBOR, 'decisions', { id: estimateId, limit: 1 });
  const estimate = page.items[0] as unknown as EstimateItem;
  return api.command(
    {
      type: 'client.estimate.decide',
      tenantId: HARBOR,
      estimateId,
      expectedVersion: estimate.version,
      decision: 'accept',
      reason: '',
      consent: true,
      signer: 'Dana Whitfield',
      contentHash: estimate.contentHash,
      totalCents: estimate.totalCents,
      ...(stepUpReceipt === undefined ? {} : { stepUpReceipt }),
    },
    key,
  );
}

const refusedCode = (answer: CommandAnswer): string => (answer.ok ? 'ok' : answer.code);

describe('confirming a decision with a one-time code', () => {
  test('the code goes to the sign-in address, masked in the answer, and is exchanged once for a receipt', async (t) => {
    const service = await startTestService(t);
    const token = await signIn(service, DANA);
    const api = createHttpApi({ baseUrl: service.url, token });

    const started = await api.startDecisionStepUp(HARBOR, 'est-hp-2041');
    assert.equal(started.destination, 'd•••@example.com');
    assert.match(started.verificationId, /^stepup_[A-Za-z0-9_-]{24}$/);
    const { code, to } = stepUpCodeFor(service.lines, DANA);
    assert.equal(to, started.destination);

    const wrong = await call(service.url, `${verifyPath('est-hp-2041')}/complete`, {
      token,
      json: { verificationId: started.verificationId, code: otherCode(code) },
    });
    assertRefused(wrong, 400, 'STEP_UP_CODE_INVALID');
    // The same verification at another estimate's path is not found.
    const elsewhere = await call(service.url, `${verifyPath('est-hp-2044')}/complete`, {
      token,
      json: { verificationId: started.verificationId, code },
    });
    assertRefused(elsewhere, 404, 'STEP_UP_NOT_FOUND');

    const receipt = await api.completeDecisionStepUp(
      HARBOR,
      'est-hp-2041',
      started.verificationId,
      code,
    );
    assert.equal(receipt.expiresInSeconds, 300);
    assert.match(receipt.receipt, /^kilu_stepup_[A-Za-z0-9_-]{43}$/);
    const again = await call(service.url, `${verifyPath('est-hp-2041')}/complete`, {
      token,
      json: { verificationId: started.verificationId, code },
    });
    assertRefused(again, 404, 'STEP_UP_NOT_FOUND');
  });

  test('a code expires after ten minutes, a new code replaces the old, five wrong tries spend it', async (t) => {
    let now = Date.now();
    const service = await startTestService(t, { now: () => now });
    const token = await signIn(service, DANA);
    const complete = (verificationId: string, code: string) =>
      call(service.url, `${verifyPath('est-hp-2041')}/complete`, {
        token,
        json: { verificationId, code },
      });

    const late = await startStepUp(service, token, 'est-hp-2041');
    now += 10 * 60_000;
    assertRefused(await complete(late.verificationId, late.code), 400, 'STEP_UP_CODE_EXPIRED');

    const first = await startStepUp(service, token, 'est-hp-2041');
    const second = await startStepUp(service, token, 'est-hp-2041');
    assertRefused(await complete(first.verificationId, first.code), 404, 'STEP_UP_NOT_FOUND');

    assertRefused(await complete(second.verificationId, '12 34'), 400, 'STEP_UP_CODE_INVALID');
    for (let attempt = 1; attempt < 5; attempt += 1) {
      const wrong = await complete(second.verificationId, otherCode(second.code));
      assertRefused(wrong, 400, 'STEP_UP_CODE_INVALID');
    }
    const spent = await complete(second.verificationId, otherCode(second.code));
    assertRefused(spent, 429, 'STEP_UP_TOO_MANY_TRIES');
    assertRefused(await complete(second.verificationId, second.code), 404, 'STEP_UP_NOT_FOUND');
  });

  test('a step-up is refused for an estimate that is decided or not there', async (t) => {
    const service = await startTestService(t);
    const token = await signIn(service, DANA);
    const decided = await call(service.url, verifyPath('est-hp-2036'), { token, json: {} });
    assertRefused(decided, 409, 'INVALID_TRANSITION');
    const missing = await call(service.url, verifyPath('est-missing'), { token, json: {} });
    assertRefused(missing, 404, 'NOT_FOUND');
    const signedOut = await call(service.url, verifyPath('est-hp-2041'), { json: {} });
    assertRefused(signedOut, 401, 'SESSION_REQUIRED');
  });
});

describe('decisions at or above the step-up threshold', () => {
  test('are refused without a receipt and applied with one; below it none is needed', async (t) => {
    const service = await startTestService(t);
    const token = await signIn(service, DANA);

    const bare = await accept(service, token, 'est-hp-2041', 'decide-1');
    assert.equal(refusedCode(bare), 'STEP_UP_REQUIRED');
    assert.ok(!bare.ok && bare.message.includes('one-time code'));
    assert.equal(service.service.applications('decide-1'), 0);

    const receipt = await receiptFor(service, token, 'est-hp-2041');
    const confirmed = await accept(service, token, 'est-hp-2041', 'decide-2', receipt);
    assert.equal(confirmed.ok, true, JSON.stringify(confirmed));
    // A retry under the same key answers the first result again.
    assert.deepEqual(await accept(service, token, 'est-hp-2041', 'decide-2', receipt), confirmed);

    const small = await accept(service, token, 'est-hp-2047', 'decide-3');
    assert.equal(small.ok, true, JSON.stringify(small));
    const decisions = await createHttpApi({ baseUrl: service.url, token }).decisions(HARBOR);
    const decided = (id: string) => decisions.find((item) => item.estimateId === id)?.decision;
    assert.equal(decided('est-hp-2041'), 'accepted');
    assert.equal(decided('est-hp-2047'), 'accepted');
  });

  test('a receipt for another estimate, a made-up one, or an expired one is refused', async (t) => {
    let now = Date.now();
    const service = await startTestService(t, { now: () => now });
    const token = await signIn(service, DANA);
    const api = createHttpApi({ baseUrl: service.url, token });

    const forAttic = await receiptFor(service, token, 'est-hp-2044');
    const misused = await accept(service, token, 'est-hp-2041', 'misuse', forAttic);
    assert.equal(refusedCode(misused), 'STEP_UP_REQUIRED');
    const made = await accept(service, token, 'est-hp-2041', 'made-up', 'kilu_stepup_made-up');
    assert.equal(refusedCode(made), 'STEP_UP_REQUIRED');
    now += 300_000;
    const expired = await accept(service, token, 'est-hp-2044', 'late', forAttic);
    assert.equal(refusedCode(expired), 'STEP_UP_REQUIRED');
    assert.ok(!expired.ok && expired.message.includes('expired'));

    // A decision refused for another reason (a stale version) leaves a fresh receipt usable
    // until just before it expires.
    const fresh = await receiptFor(service, token, 'est-hp-2044');
    const stale = await api.command(
      {
        type: 'client.estimate.decide',
        tenantId: HARBOR,
        estimateId: 'est-hp-2044',
        expectedVersion: 99,
        decision: 'accept',
        reason: '',
        consent: true,
        signer: 'Dana Whitfield',
        stepUpReceipt: fresh,
      },
      'stale',
    );
    assert.equal(refusedCode(stale), 'VERSION_CONFLICT');
    now += 299_000;
    const inTime = await accept(service, token, 'est-hp-2044', 'in-time', fresh);
    assert.equal(inTime.ok, true, JSON.stringify(inTime));
  });
});

describe('a step-up receipt', () => {
  const binding: StepUpBinding = {
    person: 'preview-dana',
    tenantId: 't-1',
    estimateId: 'est-1',
    contentHash: 'hash-1',
    totalCents: 250_000,
  };

  test('confirms only the decision it was given for', () => {
    const stepUps = new StepUps(() => 0);
    const { verificationId, code } = stepUps.start(binding);
    const { receipt } = stepUps.complete('preview-dana', 't-1', 'est-1', verificationId, code);
    assert.equal(stepUps.check(binding, receipt), undefined);
    const others: Partial<StepUpBinding>[] = [
      { person: 'preview-marcus' },
      { tenantId: 't-2' },
      { estimateId: 'est-2' },
      { contentHash: 'hash-2' },
      { totalCents: 250_001 },
    ];
    for (const other of others)
      assert.equal(
        stepUps.check({ ...binding, ...other }, receipt),
        'other',
        JSON.stringify(other),
      );
    assert.equal(stepUps.check(binding, undefined), 'missing');
    assert.equal(stepUps.check(binding, ''), 'missing');
  });

  test("cannot be had with another person's verification", () => {
    const stepUps = new StepUps(() => 0);
    const { verificationId, code } = stepUps.start(binding);
    assert.throws(
      () => stepUps.complete('preview-marcus', 't-1', 'est-1', verificationId, code),
      (error: { code?: string }) => error.code === 'STEP_UP_NOT_FOUND',
    );
  });
});
