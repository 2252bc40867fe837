// One read the screen shows while it loads: its state belongs to the request
// that started it, so a newer request shows "loading" until its own answer
// arrives and an older answer is never shown in its place.

import { useEffect, useState } from 'react';

export type ReadState<T> =
  | { readonly status: 'idle' }
  | { readonly status: 'loading' }
  | { readonly status: 'ready'; readonly value: T }
  | { readonly status: 'failed'; readonly error: unknown };

/** A read to run; make a new one (useMemo) whenever it should run again. */
export interface ReadRequest<T> {
  readonly run: () => Promise<T>;
}

export function useRead<T>(request: ReadRequest<T> | null): ReadState<T> {
  const [result, setResult] = useState<{
    readonly request: ReadRequest<T>;
    readonly state: ReadState<T>;
  } | null>(null);
  useEffect(() => {
    if (request === null) return;
    let live = true;
    request.run().then(
      (value) => {
        if (live) setResult({ request, state: { status: 'ready', value } });
      },
      (error: unknown) => {
        if (live) setResult({ request, state: { status: 'failed', error } });
      },
    );
    return () => {
      live = false;
    };
  }, [request]);
  if (request === null) return { status: 'idle' };
  return result?.request === request ? result.state : { status: 'loading' };
}
