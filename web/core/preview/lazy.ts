// The preview API as the page holds it: the sample world and its rules are a
// sizeable script, fetched only when someone first uses the preview. The
// object answers like the engine's own (one engine object per token, so its
// idempotency record lasts as long as this object does).

import type { ClientApi, PublicUploads } from '../api/types';
import { PREVIEW_ORIGIN } from './constants';

type Engine = typeof import('./index');

let loading: Promise<Engine> | undefined;

function engine(): Promise<Engine> {
  loading ??= import('./index').catch((error: unknown) => {
    // A failed fetch (the app was updated meanwhile, say) may work next time.
    loading = undefined;
    throw error;
  });
  return loading;
}

/**
 * Starts fetching the engine for a page that is about to use it (a preview session being
 * restored). A failure here is left for the first call, which fetches again.
 */
export function warmPreviewEngine(): void {
  engine().catch(() => undefined);
}

/** Operations the preview does not offer; everything else is an operation. */
const ABSENT = new Set<PropertyKey>([
  'cell',
  'partition',
  'then',
  'toJSON',
  'toString',
  'valueOf',
  'constructor',
]);
const UPLOAD_STEPS = ['begin', 'status', 'chunk', 'finish'] as const;

/** A preview API for the token whose engine is loaded on the first call. */
export function lazyPreviewApi(token: string): ClientApi {
  let api: Promise<ClientApi> | undefined;
  const real = (): Promise<ClientApi> => {
    api ??= engine().then((loaded) => loaded.createPreviewApi(token));
    return api.catch((error: unknown) => {
      api = undefined;
      throw error;
    });
  };
  const call =
    (name: string) =>
    async (...args: unknown[]): Promise<unknown> => {
      const target = (await real()) as unknown as Record<string, (...a: unknown[]) => unknown>;
      const operation = target[name];
      if (typeof operation !== 'function') throw new Error(`The preview has no ${name}.`);
      return operation.call(target, ...args);
    };
  const publicUploads = Object.fromEntries(
    UPLOAD_STEPS.map((step) => [
      step,
      async (...args: unknown[]): Promise<unknown> => {
        const uploads = (await real()).publicUploads as unknown as Record<
          string,
          (...a: unknown[]) => unknown
        >;
        return uploads[step]?.call(uploads, ...args);
      },
    ]),
  ) as unknown as PublicUploads;
  const members = new Map<PropertyKey, unknown>([
    ['mode', 'preview'],
    ['origin', PREVIEW_ORIGIN],
    ['publicUploads', publicUploads],
  ]);
  return new Proxy({} as ClientApi, {
    get(_target, property) {
      if (members.has(property)) return members.get(property);
      if (ABSENT.has(property) || typeof property !== 'string') return undefined;
      const operation = call(property);
      members.set(property, operation);
      return operation;
    },
    has(_target, property) {
      return !ABSENT.has(property);
    },
  });
}
