// Making the sample world, the page's own world, and finding things in it.

import type { PreviewBusiness, PreviewPerson, PreviewWorld } from './model';
import { sampleWorld } from './sample-world';

export interface PreviewWorldOptions {
  /** The clock (ms since the epoch); `Date.now` by default. */
  readonly now?: () => number;
}

/** A fresh sample world; every time in it is relative to the moment it is made. */
export function createPreviewWorld(options: PreviewWorldOptions = {}): PreviewWorld {
  const now = options.now ?? (() => Date.now());
  return sampleWorld(now(), now);
}

let pageWorld: PreviewWorld | undefined;

/** The page's sample world, made on first use and kept for the life of the page. */
export function previewWorld(): PreviewWorld {
  pageWorld ??= createPreviewWorld();
  return pageWorld;
}

export function personByToken(world: PreviewWorld, token: string): PreviewPerson | undefined {
  if (token === '') return undefined;
  return world.people.find((person) => person.token === token);
}

/** A business anywhere in the world: connected, inviting or reachable by a join code. */
export function anyBusiness(world: PreviewWorld, tenantId: unknown): PreviewBusiness | undefined {
  if (typeof tenantId !== 'string') return undefined;
  return (
    world.businesses.get(tenantId) ?? world.invitable.get(tenantId) ?? world.joinable.get(tenantId)
  );
}

/** A connected or inviting business (the ones whose forms and receipts the preview serves). */
export function servingBusiness(
  world: PreviewWorld,
  tenantId: unknown,
): PreviewBusiness | undefined {
  if (typeof tenantId !== 'string') return undefined;
  return world.businesses.get(tenantId) ?? world.invitable.get(tenantId);
}

/** Every business of the world, connected ones first. */
export function allBusinesses(world: PreviewWorld): PreviewBusiness[] {
  return [...world.businesses.values(), ...world.invitable.values(), ...world.joinable.values()];
}

/**
 * Connects a person to a business. A business that was only inviting or
 * reachable by a join code becomes a connected one.
 */
export function connect(
  world: PreviewWorld,
  person: PreviewPerson,
  tenantId: string,
  restrictedScopes?: readonly string[],
): void {
  const business = anyBusiness(world, tenantId);
  if (business === undefined) return;
  if (!world.businesses.has(tenantId)) {
    world.businesses.set(tenantId, business);
    world.invitable.delete(tenantId);
    world.joinable.delete(tenantId);
  }
  if (business.connection.acceptedAt === '')
    business.connection.acceptedAt = new Date(world.now()).toISOString();
  if (!person.tenants.includes(tenantId)) person.tenants.push(tenantId);
  if (restrictedScopes === undefined) person.scopesByTenant.delete(tenantId);
  else person.scopesByTenant.set(tenantId, [...restrictedScopes]);
}

export function disconnect(person: PreviewPerson, tenantId: string): void {
  person.tenants = person.tenants.filter((tenant) => tenant !== tenantId);
  person.scopesByTenant.delete(tenantId);
}

/** The next value of one of the world's running numbers. */
export function nextNumber(world: PreviewWorld, counter: keyof PreviewWorld['counters']): number {
  world.counters[counter] += 1;
  return world.counters[counter];
}
