import { describe, expect, it } from 'vitest';
import {
  REQUEST_STATE_WORDS,
  readRequests,
  sortRequests,
  type ClientRequest,
  type RequestState,
} from './index';

function request(
  submissionId: string,
  state: RequestState,
  submittedAt: string,
  overrides: Partial<ClientRequest> = {},
): ClientRequest {
  return {
    submissionId,
    title: `Request ${submissionId}`,
    state,
    workId: '',
    workTitle: '',
    submittedAt,
    receiptCode: `R-${submissionId}`,
    ...overrides,
  };
}

describe('request states', () => {
  it.each([
    ['received', 'Received'],
    ['reviewing', 'Being reviewed'],
    ['became_job', 'Became a job'],
    ['closed', 'Closed'],
  ] as const)('%s reads "%s"', (state, words) => {
    expect(REQUEST_STATE_WORDS[state]).toBe(words);
  });
});

describe('sortRequests', () => {
  const ids = (list: readonly ClientRequest[]) => sortRequests(list).map((r) => r.submissionId);

  it.each([
    {
      name: 'open requests come before finished ones, however old',
      list: [
        request('job', 'became_job', '2026-03-10T09:00:00Z'),
        request('old', 'received', '2026-01-01T09:00:00Z'),
        request('closed', 'closed', '2026-03-11T09:00:00Z'),
        request('review', 'reviewing', '2026-02-01T09:00:00Z'),
      ],
      order: ['review', 'old', 'closed', 'job'],
    },
    {
      name: 'newest first within a group, comparing instants rather than text',
      list: [
        request('a', 'received', '2026-03-03T10:00:00+02:00'),
        request('b', 'received', '2026-03-03T09:30:00Z'),
      ],
      order: ['b', 'a'],
    },
    {
      name: 'equal times keep the service order',
      list: [
        request('first', 'closed', '2026-03-03T09:00:00Z'),
        request('second', 'became_job', '2026-03-03T09:00:00.000Z'),
        request('third', 'closed', '2026-03-03T09:00:00Z'),
      ],
      order: ['first', 'second', 'third'],
    },
    {
      name: 'unreadable times go last in their group, in the service order',
      list: [
        request('blank', 'received', ''),
        request('junk', 'received', 'not a date'),
        request('dated', 'received', '2020-01-01T00:00:00Z'),
        request('closed', 'closed', '2026-03-03T09:00:00Z'),
      ],
      order: ['dated', 'blank', 'junk', 'closed'],
    },
  ])('$name', ({ list, order }) => {
    const given = list.map((r) => r.submissionId);
    expect(ids(list)).toEqual(order);
    // The list given is left as it was.
    expect(list.map((r) => r.submissionId)).toEqual(given);
  });
});

describe('readRequests', () => {
  const good = {
    submissionId: 's-1',
    title: 'Leaky tap',
    state: 'became_job',
    workId: 'w-1',
    workTitle: 'Tap repair',
    submittedAt: '2026-03-03T09:00:00Z',
    receiptCode: 'NB-1',
  };

  it('reads every field and fills what the service left out or nulled', () => {
    expect(
      readRequests([
        good,
        { submissionId: 's-2', state: 'received', title: ' ', workId: null, receiptCode: 'NB-2' },
      ]),
    ).toEqual([
      good,
      {
        submissionId: 's-2',
        title: 'Request',
        state: 'received',
        workId: '',
        workTitle: '',
        submittedAt: '',
        receiptCode: 'NB-2',
      },
    ]);
  });

  it('leaves out entries it cannot show truthfully and repeats of a submission', () => {
    const list = readRequests([
      null,
      'text',
      { ...good, submissionId: '' },
      { ...good, submissionId: 7 },
      { ...good, submissionId: 'unknown-state', state: 'archived' },
      { ...good, submissionId: 'bad-title', title: 4 },
      { ...good, submissionId: 'bad-receipt', receiptCode: { code: 'x' } },
      good,
      { ...good, title: 'Second copy' },
    ]);
    expect(list).toEqual([good]);
  });

  it('refuses an answer that is not a list', () => {
    expect(() => readRequests({ items: [good] })).toThrow(TypeError);
  });
});
