import assert from 'node:assert/strict';
import { createHash } from 'node:crypto';
import { describe, test } from 'node:test';
import { PREVIEW_FORM_SLUG } from '../../web/core/preview';
import { createHttpApi } from './client';
import { assertRefused, call, startTestService } from './helpers';

/** A second form served by a sample business. */
const OTHER_FORM = 'warranty-request';
const OPERATION = 'submit-0123456789abcdef0123456789abcdef';
const TOKEN = 'ab'.repeat(32);

/** What a form sends, its keys already in sorted order, and the digest of that content. */
function request(slug: string, clientKey: string, note = 'The gutter leaks.') {
  const content = { answers: [{ questionId: 'q-1', value: note }], clientKey, slug };
  const digest = createHash('sha256').update(JSON.stringify(content)).digest('hex');
  return {
    digest,
    submission: { ...content, operationKey: OPERATION, receiptRecovery: { token: TOKEN, digest } },
    proof: { clientKey, operationKey: OPERATION, digest, token: TOKEN },
  };
}

describe('public form receipts over HTTP', () => {
  test('are kept per form: one client key on two forms gives two receipts', async (t) => {
    const service = await startTestService(t);
    const api = createHttpApi({ baseUrl: service.url });
    const here = request(PREVIEW_FORM_SLUG, 'fill-shared');
    const there = request(OTHER_FORM, 'fill-shared');

    const first = await api.submitPublic(PREVIEW_FORM_SLUG, here.submission);
    const second = await api.submitPublic(OTHER_FORM, there.submission);
    assert.equal(first.duplicate, false);
    assert.equal(second.duplicate, false);
    assert.notEqual(second.receiptCode, first.receiptCode);

    assert.deepEqual(await api.submitPublic(OTHER_FORM, there.submission), {
      ...second,
      duplicate: true,
    });
    assert.deepEqual(await api.recoverPublicReceipt(PREVIEW_FORM_SLUG, here.proof), {
      ...first,
      duplicate: true,
    });
    assert.deepEqual(await api.recoverPublicReceipt(OTHER_FORM, there.proof), {
      ...second,
      duplicate: true,
    });
  });

  test('a repeat with another operation key or other content is refused', async (t) => {
    const service = await startTestService(t);
    const path = `/public/forms/${PREVIEW_FORM_SLUG}/submissions`;
    const sent = request(PREVIEW_FORM_SLUG, 'fill-1');
    assert.equal((await call(service.url, path, { json: sent.submission })).status, 200);

    const changed = request(PREVIEW_FORM_SLUG, 'fill-1', 'The gutter is fine now.').submission;
    for (const repeat of [{ ...sent.submission, operationKey: 'submit-another-key' }, changed]) {
      assertRefused(await call(service.url, path, { json: repeat }), 409, 'IDEMPOTENCY_CONFLICT');
    }
  });

  test('a receipt lookup with a wrong operation key, digest or form is not found', async (t) => {
    const service = await startTestService(t);
    const api = createHttpApi({ baseUrl: service.url });
    const sent = request(PREVIEW_FORM_SLUG, 'fill-1');
    await api.submitPublic(PREVIEW_FORM_SLUG, sent.submission);

    const lookups: [string, typeof sent.proof][] = [
      [PREVIEW_FORM_SLUG, { ...sent.proof, operationKey: 'submit-another-key' }],
      [PREVIEW_FORM_SLUG, { ...sent.proof, digest: 'cd'.repeat(32) }],
      [OTHER_FORM, sent.proof],
    ];
    for (const [slug, proof] of lookups) {
      const answer = await call(service.url, `/public/forms/${slug}/submissions/receipt`, {
        json: proof,
      });
      assertRefused(answer, 404, 'NOT_FOUND');
    }
  });
});
