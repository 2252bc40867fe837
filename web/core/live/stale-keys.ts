// Which cached keys a live event makes stale, by the key convention: "home:"
// keys concern every business, and a business's keys carry its tenant id as
// a ":"-delimited segment.

import type { LiveEvent } from './events';

export function isHomeKey(key: string): boolean {
  return key.startsWith('home:');
}

/** Whether the key concerns the business: it ends with ":" + tenant or contains ":" + tenant + ":". */
export function isTenantKey(key: string, tenantId: string): boolean {
  if (tenantId === '') return false;
  return key.endsWith(`:${tenantId}`) || key.includes(`:${tenantId}:`);
}

export function staleKeys(event: LiveEvent, known: readonly string[]): string[] {
  switch (event.type) {
    case 'denied':
      return [];
    case 'ready':
      return [...known];
    case 'changed': {
      const { tenantId } = event;
      return known.filter(
        (key) => isHomeKey(key) || (tenantId !== undefined && isTenantKey(key, tenantId)),
      );
    }
  }
}
