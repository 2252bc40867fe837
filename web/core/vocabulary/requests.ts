// The requests a client sent to a business: the words for their states, the order they are
// listed in, and the reader of the service's list.

export const REQUEST_STATES = ['received', 'reviewing', 'became_job', 'closed'] as const;
export type RequestState = (typeof REQUEST_STATES)[number];

export const REQUEST_STATE_WORDS: Readonly<Record<RequestState, string>> = Object.freeze({
  received: 'Received',
  reviewing: 'Being reviewed',
  became_job: 'Became a job',
  closed: 'Closed',
});

export interface ClientRequest {
  readonly submissionId: string;
  readonly title: string;
  readonly state: RequestState;
  /** The job the request became; empty while it has not become one. */
  readonly workId: string;
  readonly workTitle: string;
  readonly submittedAt: string;
  readonly receiptCode: string;
}

export const isRequestState = (value: unknown): value is RequestState =>
  typeof value === 'string' && (REQUEST_STATES as readonly string[]).includes(value);

const isRecord = (value: unknown): value is Record<string, unknown> =>
  typeof value === 'object' && value !== null && !Array.isArray(value);

/** A text field; an absent or null field is empty, any other type makes the entry unreadable. */
function textOf(entry: Record<string, unknown>, field: string): string | undefined {
  const value = entry[field];
  if (value === undefined || value === null) return '';
  return typeof value === 'string' ? value : undefined;
}

/** One entry of the requests list, or undefined when it cannot be shown for what it is. */
export function readRequest(entry: unknown): ClientRequest | undefined {
  if (!isRecord(entry)) return undefined;
  const { submissionId, state } = entry;
  if (typeof submissionId !== 'string' || submissionId.trim() === '') return undefined;
  // A state this build has no words for cannot be told truthfully, so the entry is left out.
  if (!isRequestState(state)) return undefined;
  const title = textOf(entry, 'title');
  const workId = textOf(entry, 'workId');
  const workTitle = textOf(entry, 'workTitle');
  const submittedAt = textOf(entry, 'submittedAt');
  const receiptCode = textOf(entry, 'receiptCode');
  if (
    title === undefined ||
    workId === undefined ||
    workTitle === undefined ||
    submittedAt === undefined ||
    receiptCode === undefined
  ) {
    return undefined;
  }
  return {
    submissionId,
    title: title.trim() === '' ? 'Request' : title,
    state,
    workId,
    workTitle,
    submittedAt,
    receiptCode,
  };
}

/**
 * The service's requests list: the readable entries, each submission once (the first one
 * listed). The list itself must be a list; one unreadable entry does not hide the others.
 */
export function readRequests(answer: unknown): ClientRequest[] {
  if (!Array.isArray(answer)) throw new TypeError('The requests answer is not a list.');
  const seen = new Set<string>();
  const requests: ClientRequest[] = [];
  for (const entry of answer as unknown[]) {
    const request = readRequest(entry);
    if (request === undefined || seen.has(request.submissionId)) continue;
    seen.add(request.submissionId);
    requests.push(request);
  }
  return requests;
}

/** Still with the business (received or being reviewed) rather than done with. */
const open = (state: RequestState): boolean => state === 'received' || state === 'reviewing';

/** The send time in ms; an unreadable time counts as the oldest. */
function sentAt(text: string): number {
  const at = Date.parse(text);
  return Number.isNaN(at) ? Number.NEGATIVE_INFINITY : at;
}

/**
 * Received and reviewing requests first, then newest sent first. Requests alike in both keep
 * the service's order.
 */
export function sortRequests<R extends Pick<ClientRequest, 'state' | 'submittedAt'>>(
  requests: readonly R[],
): R[] {
  return requests
    .map((request, index) => ({ request, index, at: sentAt(request.submittedAt) }))
    .sort((a, b) => {
      const byOpen = Number(open(b.request.state)) - Number(open(a.request.state));
      if (byOpen !== 0) return byOpen;
      if (a.at !== b.at) return a.at < b.at ? 1 : -1;
      return a.index - b.index;
    })
    .map(({ request }) => request);
}
