// Reading a business's public join page. A business may live on another
// service cell than the standard one; its join link then names that cell,
// and the page is read there only after the cell checks out against the
// cells this build may talk to and the cell's own page confirms the same
// business and code.

import { ApiError } from './api-error';
import { verifiedCellDestination, type CellDestination } from './cells';
import type { ClientApi, JoinPage } from './types';

export const JOIN_NO_LONGER_OPEN = 'This join link is no longer open.';

/** A join page; `cell` is set when it was read through a verified cell. */
export type VerifiedJoinPage = JoinPage & { readonly cell?: CellDestination };

export interface JoinPageSources {
  /** The API the page is read from when the business lives on the standard cell. */
  readonly standard: ClientApi;
  readonly standardOrigin: string;
  /** The allowed cell origins; may throw when the build has none usable. */
  readonly allowedOrigins: () => readonly string[];
  /** A plain API (no session) at a verified cell's base, ending in /v1. */
  readonly at: (base: string) => ClientApi;
  /**
   * False reads the plain page of the standard API without asking for a cell: the preview and
   * builds other than production have no cells to verify.
   */
  readonly verify: boolean;
}

/**
 * The join page of a code. A missing cell pointer (404) means the standard cell. A pointer
 * whose cell is not among the allowed ones fails with a CellRouteError; a verified cell whose
 * page is closed, or names another business or code, fails as not found.
 */
export async function readVerifiedCellJoin(
  code: string,
  sources: JoinPageSources,
): Promise<VerifiedJoinPage> {
  if (!sources.verify) return sources.standard.joinPage(code);
  let entry: unknown;
  try {
    entry = await sources.standard.publicJoinCell(code);
  } catch (error) {
    if (error instanceof ApiError && error.status === 404) return sources.standard.joinPage(code);
    throw error;
  }
  const tenantId =
    typeof entry === 'object' && entry !== null && 'tenantId' in entry ? entry.tenantId : undefined;
  const cell = verifiedCellDestination(
    typeof tenantId === 'string' ? tenantId : '',
    entry,
    sources.standardOrigin,
    sources.allowedOrigins(),
  );
  const page = await sources.at(`${cell.origin}/v1`).joinPage(code);
  if (!page.open || page.tenantId !== cell.tenantId || page.joinCode !== code) {
    throw new ApiError('not_found', JOIN_NO_LONGER_OPEN, 404, 'NOT_FOUND');
  }
  return { ...page, cell };
}
