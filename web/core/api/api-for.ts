// The API object for a session: the preview API for a preview session, the
// multi-cell API for a live session that holds cell sessions, and the plain
// live API otherwise.

import type { FetchLike } from '../logging';
import { buildSettings } from '../build-settings';
import { apiBase, apiOrigin } from './base';
import { createCellClientApi } from './cell-api';
import { rezurodCellOrigins, type CellSession } from './cells';
import { createHttpApi } from './http-api';
import type { ClientApi } from './types';

export interface ApiSession {
  readonly token: string;
  readonly mode: 'live' | 'preview';
  readonly cells?: readonly CellSession[];
}

export interface ApiForOptions {
  /** Makes the on-device preview API for a preview token. */
  readonly previewApi: (token: string) => ClientApi;
  /** The allowed cell origins; by default the build's list (the standard origin alone when unset). */
  readonly allowedOrigins?: readonly string[];
  readonly base?: string;
  readonly fetch?: FetchLike;
}

export function apiFor(session: ApiSession | null | undefined, options: ApiForOptions): ClientApi {
  const base = options.base ?? apiBase;
  const transport = options.fetch === undefined ? {} : { fetch: options.fetch };
  if (session === null || session === undefined)
    return createHttpApi({ baseUrl: base, ...transport });
  if (session.mode === 'preview') return options.previewApi(session.token);
  if (session.cells !== undefined && session.cells.length > 0) {
    const allowed = options.allowedOrigins ?? buildCellOrigins(options.base);
    return createCellClientApi(session.cells, allowed, transport);
  }
  return createHttpApi({ baseUrl: base, token: session.token, ...transport });
}

function buildCellOrigins(base: string | undefined): readonly string[] {
  if (base !== undefined) return rezurodCellOrigins(new URL(base).origin);
  const configured = buildSettings.cellOrigins.trim();
  return configured === ''
    ? rezurodCellOrigins(apiOrigin)
    : rezurodCellOrigins(apiOrigin, configured);
}
