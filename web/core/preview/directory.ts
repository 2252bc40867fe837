// The preview's people as a sign-in service sees them: who can sign in,
// finding a person by the address they type, and adding a new person for an
// address no one has yet.

import { ApiError } from '../api/api-error';
import type { ClientIdentity } from '../api/types';
import type { PreviewPerson, PreviewWorld } from './model';
import { clone } from './util';
import { nextNumber } from './world';

export interface PreviewPersonEntry {
  /** The preview token that acts as this person. */
  readonly token: string;
  readonly identity: ClientIdentity;
}

const entryOf = (person: PreviewPerson): PreviewPersonEntry => ({
  token: person.token,
  identity: clone(person.identity),
});

/** Every person of the world with their preview token and identity. */
export function previewPeople(world: PreviewWorld): PreviewPersonEntry[] {
  return world.people.map(entryOf);
}

export const normalizeEmail = (address: string): string => address.trim().toLowerCase();

/** A phone number with everything but "+" and digits dropped. */
export const normalizePhone = (address: string): string => address.replace(/[^+\d]/g, '');

const EMAIL = /^[^\s@]+@[^\s@]+\.[^\s@.]{2,}$/;
const PHONE_DIGITS = /^\+?\d{7,15}$/;

/** The person whose e-mail address or phone number this is, if any. */
export function findPreviewPerson(
  world: PreviewWorld,
  address: string,
): PreviewPersonEntry | undefined {
  if (typeof address !== 'string') return undefined;
  const email = normalizeEmail(address);
  const phone = normalizePhone(address);
  const byEmail = email.includes('@')
    ? world.people.find((person) => normalizeEmail(person.identity.email) === email)
    : undefined;
  if (byEmail !== undefined) return entryOf(byEmail);
  if (email.includes('@') || phone.replace('+', '') === '') return undefined;
  const byPhone = world.people.find(
    (person) => person.identity.phone !== '' && normalizePhone(person.identity.phone) === phone,
  );
  return byPhone === undefined ? undefined : entryOf(byPhone);
}

/** A name from the local part of an e-mail address ("maria.lopez" → "Maria Lopez"). */
function nameFromEmail(email: string): string {
  const local = email.slice(0, email.indexOf('@')).split('+')[0] ?? '';
  return local
    .split(/[._-]+/)
    .map((word) => word.replace(/\d+/g, ''))
    .filter((word) => word !== '')
    .map((word) => word.charAt(0).toUpperCase() + word.slice(1))
    .join(' ');
}

/** A random token part (32 hexadecimal digits), so preview tokens of new people cannot be guessed. */
function randomTokenPart(): string {
  const bytes = new Uint8Array(16);
  globalThis.crypto.getRandomValues(bytes);
  return [...bytes].map((byte) => byte.toString(16).padStart(2, '0')).join('');
}

/**
 * Adds a person for an e-mail address or a phone number, connected to
 * nothing. An address that already belongs to someone answers that person.
 * A name is derived from an e-mail address; a person added by phone starts
 * without one, and Home asks for it.
 */
export function addPreviewPerson(
  world: PreviewWorld,
  address: { readonly email: string } | { readonly phone: string },
): PreviewPersonEntry {
  const email = 'email' in address ? normalizeEmail(address.email) : '';
  const phone = 'phone' in address ? normalizePhone(address.phone) : '';
  if ('email' in address ? !EMAIL.test(email) : !PHONE_DIGITS.test(phone)) {
    throw new ApiError('invalid', 'Enter an email address or a mobile number.', 400, 'VALIDATION');
  }
  const existing = findPreviewPerson(world, email === '' ? phone : email);
  if (existing !== undefined) return existing;
  const number = nextNumber(world, 'person');
  const person: PreviewPerson = {
    token: `preview-${randomTokenPart()}`,
    identity: {
      realm: 'client',
      id: `preview-client-${number}`,
      name: email === '' ? '' : nameFromEmail(email),
      email,
      phone,
    },
    detail: email === '' ? phone : email,
    sample: false,
    tenants: [],
    scopesByTenant: new Map(),
    noticesByTenant: new Map(),
    invites: [],
    joinRequests: [],
  };
  world.people.push(person);
  return entryOf(person);
}
