import { useState } from 'react';
import type { RouteObject } from 'react-router';
import { appStore, checkedStore } from '../core/desktop';

export const THROW_KEY = 'kilu.test.throw';
export const STORE_PROBE_KEY = 'kilu.client.test-store-probe';

/** A screen that throws while the tab's flag is set. */
function ThrowsWhileFlagged() {
  if (window.sessionStorage.getItem(THROW_KEY) === '1') throw new Error('A screen failed to draw');
  return <p>The screen drew.</p>;
}

/**
 * Writes the value typed in through the application store (the native store
 * on the desktop), reads it back, and reports each step; "Remove" clears it.
 */
function StoreProbe() {
  const [value, setValue] = useState('');
  const [report, setReport] = useState('');
  const store = checkedStore(appStore);
  const run = (step: () => Promise<string>) => {
    step().then(setReport, (error: unknown) => {
      setReport(`failed: ${error instanceof Error ? error.message : String(error)}`);
    });
  };
  return (
    <main>
      <label>
        Value
        <input
          value={value}
          onChange={(event) => {
            setValue(event.target.value);
          }}
        />
      </label>
      <button
        type="button"
        onClick={() => {
          run(async () => {
            await store.set(STORE_PROBE_KEY, value);
            return `stored: ${JSON.stringify(await appStore.get(STORE_PROBE_KEY))}`;
          });
        }}
      >
        Store
      </button>
      <button
        type="button"
        onClick={() => {
          run(async () => `read: ${JSON.stringify(await appStore.get(STORE_PROBE_KEY))}`);
        }}
      >
        Read
      </button>
      <button
        type="button"
        onClick={() => {
          run(async () => {
            await store.remove(STORE_PROBE_KEY);
            return `removed: ${JSON.stringify(await appStore.get(STORE_PROBE_KEY))}`;
          });
        }}
      >
        Remove
      </button>
      <output aria-label="Store report">{report}</output>
    </main>
  );
}

/** Routes that exist only in builds made for the browser and desktop tests. */
export const testRoutes: RouteObject[] = [
  { path: '/__test/throws', element: <ThrowsWhileFlagged /> },
  { path: '/__test/store', element: <StoreProbe /> },
];
