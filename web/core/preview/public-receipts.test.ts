import { createHash } from 'node:crypto';
import { describe, expect, it } from 'vitest';
import type { PublicReceiptProof } from '../api/types';
import { createPreviewApi } from './api';
import { PREVIEW_FORM_SLUG } from './constants';
import { createPreviewWorld } from './world';

/** A second form served by a sample business. */
const OTHER_FORM = 'warranty-request';

/** A submission as the public form sends it, with its answers in canonical (sorted) key order. */
function submission(clientKey: string, note = 'The furnace clicks.') {
  return {
    answers: [{ questionId: 'q-1', value: note }],
    clientKey,
    noticeVersion: 1,
    respondentEmail: 'sam@example.com',
    slug: PREVIEW_FORM_SLUG,
  };
}

/** SHA-256 hex of the submission's sorted JSON, without the keys and proofs sent beside it. */
const digestOf = (sent: ReturnType<typeof submission>): string =>
  createHash('sha256').update(JSON.stringify(sent)).digest('hex');

const OPERATION = 'submit-0123456789abcdef0123456789abcdef';
const TOKEN = 'ab'.repeat(32);

function sent(clientKey: string, extra: Record<string, unknown> = {}, note?: string) {
  const content = submission(clientKey, note);
  return {
    ...content,
    operationKey: OPERATION,
    receiptRecovery: { token: TOKEN, digest: digestOf(content) },
    ...extra,
  };
}

function proofFor(clientKey: string, changes: Partial<PublicReceiptProof> = {}) {
  return {
    clientKey,
    operationKey: OPERATION,
    digest: digestOf(submission(clientKey)),
    token: TOKEN,
    ...changes,
  };
}

const NOT_RECEIVED = {
  kind: 'not_found',
  status: 404,
  code: 'NOT_FOUND',
  message: 'No request was received under this key.',
};

describe('public form receipts', () => {
  it('are kept per form, so one client key on two forms gives two receipts', async () => {
    const api = createPreviewApi('', createPreviewWorld());
    const first = await api.submitPublic(PREVIEW_FORM_SLUG, sent('fill-shared'));
    const second = await api.submitPublic(OTHER_FORM, {
      ...sent('fill-shared'),
      slug: OTHER_FORM,
    });
    expect(first.duplicate).toBe(false);
    expect(second.duplicate).toBe(false);
    expect(second.receiptCode).not.toBe(first.receiptCode);
    expect(second.businessName).not.toBe(first.businessName);
    expect(await api.submitPublic(PREVIEW_FORM_SLUG, sent('fill-shared'))).toEqual({
      ...first,
      duplicate: true,
    });
    expect(await api.recoverPublicReceipt(PREVIEW_FORM_SLUG, proofFor('fill-shared'))).toEqual({
      ...first,
      duplicate: true,
    });
  });

  it('answer a repeat of the same content and keys with the same receipt, even with a fresh bot check', async () => {
    const api = createPreviewApi('', createPreviewWorld());
    const first = await api.submitPublic(
      PREVIEW_FORM_SLUG,
      sent('fill-1', { turnstileToken: 'a' }),
    );
    const again = await api.submitPublic(
      PREVIEW_FORM_SLUG,
      sent('fill-1', { turnstileToken: 'b' }),
    );
    expect(again).toEqual({ ...first, duplicate: true });
  });

  it.each([
    { name: 'another operation key', repeat: sent('fill-1', { operationKey: 'submit-other-key' }) },
    { name: 'no operation key', repeat: { ...submission('fill-1') } },
    { name: 'other answers', repeat: sent('fill-1', {}, 'The furnace is silent now.') },
  ])('refuse a repeat of a client key with $name', async ({ repeat }) => {
    const api = createPreviewApi('', createPreviewWorld());
    const first = await api.submitPublic(PREVIEW_FORM_SLUG, sent('fill-1'));
    await expect(api.submitPublic(PREVIEW_FORM_SLUG, repeat)).rejects.toMatchObject({
      kind: 'conflict',
      status: 409,
      code: 'IDEMPOTENCY_CONFLICT',
    });
    // The first request keeps its receipt.
    expect(await api.recoverPublicReceipt(PREVIEW_FORM_SLUG, proofFor('fill-1'))).toEqual({
      ...first,
      duplicate: true,
    });
  });

  it.each([
    { name: 'another operation key', slug: PREVIEW_FORM_SLUG, proof: { operationKey: 'submit-x' } },
    { name: 'another digest', slug: PREVIEW_FORM_SLUG, proof: { digest: 'cd'.repeat(32) } },
    { name: 'an unknown client key', slug: PREVIEW_FORM_SLUG, proof: { clientKey: 'fill-2' } },
    { name: 'another form', slug: OTHER_FORM, proof: {} },
  ])('are not found for a lookup with $name', async ({ slug, proof }) => {
    const api = createPreviewApi('', createPreviewWorld());
    await api.submitPublic(PREVIEW_FORM_SLUG, sent('fill-1'));
    await expect(api.recoverPublicReceipt(slug, proofFor('fill-1', proof))).rejects.toMatchObject(
      NOT_RECEIVED,
    );
  });
});
