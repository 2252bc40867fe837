// Which service a join link's business lives on. A join link sent by a
// business in another cell must be signed in on that cell, so the sign-in
// screen reads the link's cell pointer first and trusts it only once the
// cell's own join page confirms the same business and code.

import {
  CellRouteError,
  readVerifiedCellJoin,
  type CellDestination,
  type ClientApi,
  type VerifiedJoinPage,
} from '../../core/api';

const JOIN_NEXT = /^\/j\/([a-z0-9-]{3,40})(?:\?|$)/;

/** The join code when the return path is a business's public join link. */
export function joinCodeOf(next: string): string | undefined {
  return JOIN_NEXT.exec(next)?.[1];
}

export const JOIN_CLOSED_MESSAGE =
  "We couldn't open sign-in for this business. Open the link the business sent you again.";
export const JOIN_UNVERIFIED_MESSAGE =
  "This version of Kilu Rezurod can't reach this business yet. Update the app, or ask the business for help.";

export type JoinProblem = 'closed' | 'unverified';

export class JoinTargetError extends Error {
  readonly problem: JoinProblem;

  constructor(problem: JoinProblem) {
    super(problem === 'closed' ? JOIN_CLOSED_MESSAGE : JOIN_UNVERIFIED_MESSAGE);
    this.name = 'JoinTargetError';
    this.problem = problem;
  }
}

export interface JoinTargetSources {
  /** The plain API at the standard base. */
  readonly standard: ClientApi;
  readonly standardOrigin: string;
  /** The allowed cell origins; may throw when the build has none usable. */
  readonly allowedOrigins: () => readonly string[];
  /** The plain API at a verified cell's base. */
  readonly at: (base: string) => ClientApi;
}

const closed = (): never => {
  throw new JoinTargetError('closed');
};

/**
 * The verified cell of the join code, or null when the business lives on the
 * standard base (its cell pointer is not found and its join page there is open).
 */
export async function readJoinTarget(
  code: string,
  sources: JoinTargetSources,
): Promise<CellDestination | null> {
  let page: VerifiedJoinPage;
  try {
    page = await readVerifiedCellJoin(code, { ...sources, verify: true });
  } catch (error) {
    if (error instanceof CellRouteError) throw new JoinTargetError('unverified');
    return closed();
  }
  if (!page.open) return closed();
  return page.cell ?? null;
}
