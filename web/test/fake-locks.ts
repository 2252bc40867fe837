// Web Locks for tests, where the page's own lock manager is missing or shared between files.

/** A lock manager that grants each name once, as the browser does for held exclusive locks. */
export function fakeLocks(): LockManager {
  const held = new Set<string>();
  return {
    request: (name: string, _options: LockOptions, callback: LockGrantedCallback<unknown>) => {
      const granted = !held.has(name);
      if (granted) held.add(name);
      return Promise.resolve(callback(granted ? { name, mode: 'exclusive' } : null));
    },
    query: () => Promise.resolve({ held: [], pending: [] }),
  } as unknown as LockManager;
}
