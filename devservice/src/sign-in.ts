// One-time sign-in codes and the client tokens they are exchanged for.
//
// A code is six digits from the system's secure random source. It is shown
// once (the service prints it on its console, standing in for the e-mail or
// text message) and kept only as a keyed digest, so nothing else that the
// service holds or logs reveals it. A code expires, allows a few wrong tries,
// and an address can ask for only so many codes in a while.
//
// Tokens are `kilu_client_` followed by 43 URL-safe characters (32 random
// bytes). The service keeps only their SHA-256 digests, so a dump of its
// memory would not sign anyone in either.

import { createHash, createHmac, randomBytes, randomInt, timingSafeEqual } from 'node:crypto';
import { Refusal, invalid } from './http';

export type SignInChannel = 'email' | 'sms';

/** An address someone signs in with: its channel and its normal form. */
export interface SignInAddress {
  readonly channel: SignInChannel;
  /** The trimmed, lower-cased e-mail address, or the "+" and digits of a phone number. */
  readonly normal: string;
}

export const CODE_LIFETIME_MS = 10 * 60_000;
export const CODE_ATTEMPTS = 5;
export const CODES_PER_WINDOW = 5;
export const CODE_WINDOW_MS = 15 * 60_000;

const EMAIL = /^[^\s@]+@[^\s@]+\.[^\s@.]{2,}$/;
const PHONE_CHARACTERS = /^\+?[0-9 ().-]+$/;
const PHONE = /^\+?[0-9]{7,15}$/;
const CODE = /^[0-9]{6}$/;

/** An e-mail address or a mobile number in a form a person would type; anything else is refused. */
export function signInAddress(text: string): SignInAddress {
  const given = text.trim();
  if (given.includes('@')) {
    if (given.length <= 254 && EMAIL.test(given)) {
      return { channel: 'email', normal: given.toLowerCase() };
    }
  } else if (PHONE_CHARACTERS.test(given)) {
    const normal = given.replace(/[^+0-9]/g, '');
    if (PHONE.test(normal)) return { channel: 'sms', normal };
  }
  throw invalid('Enter an email address or mobile number.', 'ADDRESS_INVALID');
}

interface PendingCode {
  readonly digest: Buffer;
  readonly expiresAt: number;
  attempts: number;
}

const wrongCode = (): Refusal =>
  invalid('That code did not work. Check it and try again.', 'SIGN_IN_CODE_INVALID');

export class SignInCodes {
  readonly #now: () => number;
  readonly #key = randomBytes(32);
  readonly #pending = new Map<string, PendingCode>();
  readonly #issued = new Map<string, number[]>();

  constructor(now: () => number) {
    this.#now = now;
  }

  #digest(address: SignInAddress, code: string): Buffer {
    return createHmac('sha256', this.#key).update(`${address.normal}\n${code}`).digest();
  }

  /** A new code for the address, replacing any earlier one. */
  issue(address: SignInAddress): string {
    const now = this.#now();
    const recent = (this.#issued.get(address.normal) ?? []).filter(
      (at) => now - at < CODE_WINDOW_MS,
    );
    if (recent.length >= CODES_PER_WINDOW) {
      this.#issued.set(address.normal, recent);
      throw new Refusal(
        429,
        'RATE_LIMITED',
        'Too many codes were sent to this address. Wait a few minutes and try again.',
      );
    }
    this.#issued.set(address.normal, [...recent, now]);
    const code = String(randomInt(0, 1_000_000)).padStart(6, '0');
    this.#pending.set(address.normal, {
      digest: this.#digest(address, code),
      expiresAt: now + CODE_LIFETIME_MS,
      attempts: 0,
    });
    return code;
  }

  /** Uses up the address's code if `code` is it; otherwise refuses and counts the try. */
  redeem(address: SignInAddress, code: string): void {
    if (!CODE.test(code)) {
      throw invalid('The code is 6 digits. Check it and try again.', 'SIGN_IN_CODE_INVALID');
    }
    const pending = this.#pending.get(address.normal);
    if (pending === undefined) throw wrongCode();
    if (this.#now() >= pending.expiresAt) {
      this.#pending.delete(address.normal);
      throw invalid('This code has expired. Send a new code.', 'SIGN_IN_CODE_EXPIRED');
    }
    if (timingSafeEqual(pending.digest, this.#digest(address, code))) {
      this.#pending.delete(address.normal);
      return;
    }
    pending.attempts += 1;
    if (pending.attempts >= CODE_ATTEMPTS) {
      this.#pending.delete(address.normal);
      throw new Refusal(429, 'RATE_LIMITED', 'Too many wrong codes. Send a new code.');
    }
    throw wrongCode();
  }

  clear(): void {
    this.#pending.clear();
    this.#issued.clear();
  }
}

export const CLIENT_TOKEN_PREFIX = 'kilu_client_';
const CLIENT_TOKEN = /^kilu_client_[A-Za-z0-9_-]{43}$/;

export function newClientToken(): string {
  return `${CLIENT_TOKEN_PREFIX}${randomBytes(32).toString('base64url')}`;
}

export function isClientToken(value: unknown): value is string {
  return typeof value === 'string' && CLIENT_TOKEN.test(value);
}

/** How the service refers to a token without holding it. */
export function tokenDigest(token: string): string {
  return createHash('sha256').update(token).digest('hex');
}
