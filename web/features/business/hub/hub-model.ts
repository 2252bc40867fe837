// What the business page works out from the home snapshot: its sections and how many items wait
// in each, which section is shown, what the compact chooser says about the others, the keys that
// start the page's local state afresh, the welcome's first suggestion and the cached reads a
// refresh makes stale.

import type { BusinessConnection, HomeItem } from '../../../core/business';
import { isHomeKey, isTenantKey } from '../../../core/live';
import {
  SEGMENT_LABEL,
  SEGMENT_ORDER,
  isClientBlock,
  needsYou,
  visibleBlocks,
  type ClientBlock,
  type WithBusiness,
} from '../../../core/vocabulary';

/** The business's sections: its visible blocks in the page's section order. */
export function sectionsOf(connection: BusinessConnection): ClientBlock[] {
  const visible = new Set<string>(visibleBlocks(connection));
  return SEGMENT_ORDER.filter((section) => visible.has(section));
}

export type WaitingCounts = Readonly<Partial<Record<ClientBlock, number>>>;

/** Per section, how many of this business's items of its kind need the client. */
export function waitingCounts(
  items: readonly HomeItem[],
  tenantId: string,
  sections: readonly ClientBlock[],
): WaitingCounts {
  const counts: Partial<Record<ClientBlock, number>> = {};
  for (const section of sections) counts[section] = 0;
  for (const item of items) {
    if (item.tenantId !== tenantId || !item.needsAction || !isClientBlock(item.kind)) continue;
    const count = counts[item.kind];
    if (count !== undefined) counts[item.kind] = count + 1;
  }
  return counts;
}

const countOf = (counts: WaitingCounts, section: ClientBlock): number => counts[section] ?? 0;

/**
 * The section shown: the route's section when it names one of the business's sections, else the
 * one the client chose while it still exists, else the first with something waiting, else the
 * first. Undefined only when the business has no sections.
 */
export function chooseSection(
  sections: readonly ClientBlock[],
  counts: WaitingCounts,
  routeSection: string | null,
  chosen: string | null,
): ClientBlock | undefined {
  const named = (value: string | null) => sections.find((section) => section === value);
  return (
    named(routeSection) ??
    named(chosen) ??
    sections.find((section) => countOf(counts, section) > 0) ??
    sections[0]
  );
}

/** The accessible words of a waiting count: "1 needs you", "<n> need you". */
export function needsYouWords(count: number): string {
  return count === 1 ? '1 needs you' : `${String(count)} need you`;
}

/** The other sections with something waiting, and how many wait in all of them. */
export function otherWaiting(
  sections: readonly ClientBlock[],
  counts: WaitingCounts,
  selected: ClientBlock | undefined,
): { sections: ClientBlock[]; total: number } {
  const others = sections.filter((section) => section !== selected && countOf(counts, section) > 0);
  return { sections: others, total: others.reduce((sum, s) => sum + countOf(counts, s), 0) };
}

/** Listed by name in the compact chooser's summary before the rest are only counted. */
export const SUMMARY_NAMED = 2;

/**
 * The compact chooser's summary line: the other sections with something waiting, or how many
 * sections there are to choose from when nothing else waits.
 */
export function chooserSummary(
  sections: readonly ClientBlock[],
  counts: WaitingCounts,
  selected: ClientBlock | undefined,
): string {
  const others = otherWaiting(sections, counts, selected).sections;
  if (others.length === 0) {
    return sections.length === 1
      ? '1 section · choose what to view'
      : `${String(sections.length)} sections · choose what to view`;
  }
  const named = others
    .slice(0, SUMMARY_NAMED)
    .map((section) => `${SEGMENT_LABEL[section]} (${String(countOf(counts, section))})`)
    .join(', ');
  const rest = others.length - SUMMARY_NAMED;
  if (rest <= 0) return `Also waiting: ${named}`;
  return `Also waiting: ${named} + ${String(rest)} more ${rest === 1 ? 'section' : 'sections'}`;
}

/**
 * The access witness: who the client is to the business and what the grant allows. Sections are
 * keyed by it, so any change of the grant starts them afresh.
 */
export function accessWitness(identityId: string, connection: BusinessConnection): string {
  return JSON.stringify([
    identityId,
    connection.grantId,
    connection.contactId,
    connection.capabilityVersion,
    connection.scopes,
    connection.blocks,
  ]);
}

/** The welcome key: one welcome per session, business and grant. */
export function welcomeKey(token: string, tenantId: string, grantId: string): string {
  return JSON.stringify([token, tenantId, grantId]);
}

/**
 * The welcome's first suggestion among what waits on the client at this business (newest
 * first): a follow-up, else an estimate to decide, else whatever is newest.
 */
export function firstThingToDo<C extends BusinessConnection>(
  items: readonly HomeItem[],
  connections: readonly C[],
  tenantId: string,
): WithBusiness<HomeItem, C> | undefined {
  const waiting = needsYou(items, connections).filter((item) => item.tenantId === tenantId);
  return (
    waiting.find((item) => item.kind === 'followup') ??
    waiting.find((item) => item.kind === 'decision') ??
    waiting[0]
  );
}

/**
 * The cached reads a refresh of the page makes stale: those of this session and this business
 * (the token as one ":"-delimited segment, the tenant as another), without the home snapshot,
 * which the page reads again itself.
 */
export function businessKeys(keys: readonly string[], token: string, tenantId: string): string[] {
  if (token === '') return [];
  return keys.filter(
    (key) => key.includes(`:${token}:`) && isTenantKey(key, tenantId) && !isHomeKey(key),
  );
}
