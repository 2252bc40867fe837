// Confirming a large decision with a one-time code (step-up).
//
// Starting a step-up for an estimate sends a six-digit code to the person's
// sign-in address (the service prints it on its console, as it does sign-in
// codes) and answers a verification id. Completing it with the right code
// answers a receipt, bound to the person, the business, the estimate and the
// exact revision the person was shown (its content hash and total). A
// decision at or above the business's step-up threshold is applied only with
// such a receipt.
//
// A receipt can be used again until it expires: the client holds it for the
// same estimate revision and may send it with a retried decision, and an
// estimate takes only one decision, so a second use cannot decide anything
// the first did not. Codes and receipts are kept only as keyed digests, like
// sign-in codes; verification ids and receipts come from the secure random
// source.

import { createHmac, randomBytes, randomInt, timingSafeEqual } from 'node:crypto';
import { Refusal, invalid } from './http';

export const STEP_UP_CODE_LIFETIME_MS = 10 * 60_000;
export const STEP_UP_CODE_ATTEMPTS = 5;
export const STEP_UP_RECEIPT_SECONDS = 300;

const CODE = /^[0-9]{6}$/;

/** What a code, and then its receipt, confirms: one person's decision on one estimate revision. */
export interface StepUpBinding {
  /** The person's preview token. */
  readonly person: string;
  readonly tenantId: string;
  readonly estimateId: string;
  readonly contentHash: string;
  readonly totalCents: number;
}

interface Verification {
  readonly binding: StepUpBinding;
  readonly digest: Buffer;
  readonly expiresAt: number;
  attempts: number;
}

interface Receipt {
  readonly binding: StepUpBinding;
  readonly expiresAt: number;
}

/** Why a decision's receipt does not let it through; undefined when it does. */
export type ReceiptProblem = 'missing' | 'expired' | 'other';

const verificationGone = (): Refusal =>
  new Refusal(
    404,
    'STEP_UP_NOT_FOUND',
    'This code can no longer be used. Send a new code and try again.',
  );

const sameDecision = (a: StepUpBinding, b: StepUpBinding): boolean =>
  a.person === b.person &&
  a.tenantId === b.tenantId &&
  a.estimateId === b.estimateId &&
  a.contentHash === b.contentHash &&
  a.totalCents === b.totalCents;

export class StepUps {
  readonly #now: () => number;
  readonly #key = randomBytes(32);
  readonly #verifications = new Map<string, Verification>();
  readonly #receipts = new Map<string, Receipt>();

  constructor(now: () => number) {
    this.#now = now;
  }

  #digest(kind: string, id: string, secret: string): Buffer {
    return createHmac('sha256', this.#key).update(`${kind}\n${id}\n${secret}`).digest();
  }

  /**
   * A new code for the decision, replacing any earlier code of the same person for the same
   * estimate, so that only the newest code sent works.
   */
  start(binding: StepUpBinding): { verificationId: string; code: string } {
    for (const [id, earlier] of this.#verifications) {
      if (
        earlier.binding.person === binding.person &&
        earlier.binding.tenantId === binding.tenantId &&
        earlier.binding.estimateId === binding.estimateId
      )
        this.#verifications.delete(id);
    }
    const verificationId = `stepup_${randomBytes(18).toString('base64url')}`;
    const code = String(randomInt(0, 1_000_000)).padStart(6, '0');
    this.#verifications.set(verificationId, {
      binding,
      digest: this.#digest('code', verificationId, code),
      expiresAt: this.#now() + STEP_UP_CODE_LIFETIME_MS,
      attempts: 0,
    });
    return { verificationId, code };
  }

  /**
   * Exchanges the code of a verification for a receipt. The verification must be the person's
   * own for this estimate; a wrong code counts as a try, and the last allowed wrong try spends
   * the verification.
   */
  complete(
    person: string,
    tenantId: string,
    estimateId: string,
    verificationId: string,
    code: string,
  ): { receipt: string; expiresInSeconds: number } {
    if (!CODE.test(code))
      throw invalid('The code is 6 digits. Check it and try again.', 'STEP_UP_CODE_INVALID');
    const verification = this.#verifications.get(verificationId);
    if (
      verification === undefined ||
      verification.binding.person !== person ||
      verification.binding.tenantId !== tenantId ||
      verification.binding.estimateId !== estimateId
    )
      throw verificationGone();
    const now = this.#now();
    if (now >= verification.expiresAt) {
      this.#verifications.delete(verificationId);
      throw invalid('This code has expired. Send a new code.', 'STEP_UP_CODE_EXPIRED');
    }
    if (!timingSafeEqual(verification.digest, this.#digest('code', verificationId, code))) {
      verification.attempts += 1;
      if (verification.attempts >= STEP_UP_CODE_ATTEMPTS) {
        this.#verifications.delete(verificationId);
        throw new Refusal(
          429,
          'STEP_UP_TOO_MANY_TRIES',
          'Too many wrong codes. Send a new code and try again.',
        );
      }
      throw invalid('That code did not work. Check it and try again.', 'STEP_UP_CODE_INVALID');
    }
    this.#verifications.delete(verificationId);
    const receipt = `kilu_stepup_${randomBytes(32).toString('base64url')}`;
    this.#receipts.set(this.#digest('receipt', '', receipt).toString('hex'), {
      binding: verification.binding,
      expiresAt: now + STEP_UP_RECEIPT_SECONDS * 1000,
    });
    return { receipt, expiresInSeconds: STEP_UP_RECEIPT_SECONDS };
  }

  /** Whether a decision's receipt confirms exactly this decision and has not expired. */
  check(binding: StepUpBinding, receipt: unknown): ReceiptProblem | undefined {
    if (typeof receipt !== 'string' || receipt === '') return 'missing';
    const digest = this.#digest('receipt', '', receipt).toString('hex');
    const kept = this.#receipts.get(digest);
    if (kept === undefined || !sameDecision(kept.binding, binding)) return 'other';
    if (this.#now() >= kept.expiresAt) {
      this.#receipts.delete(digest);
      return 'expired';
    }
    return undefined;
  }

  clear(): void {
    this.#verifications.clear();
    this.#receipts.clear();
  }
}

/** Where a code went, as the person is shown it: the address with most of it hidden. */
export function maskedDestination(address: string): string {
  const at = address.lastIndexOf('@');
  if (at > 0) return `${address.slice(0, 1)}•••${address.slice(at)}`;
  const digits = address.replace(/[^0-9]/g, '');
  return `•••• ${digits.slice(-4)}`;
}
