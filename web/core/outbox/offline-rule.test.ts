import { describe, expect, it } from 'vitest';
import { offlineRule } from './offline-rule';

const TENANT = '0b7c6f1e-3d4a-4c2b-9e8f-1a2b3c4d5e6f';
const FILES_NEED_CONNECTION =
  "Sending files needs a connection. The outcome is not confirmed; retry this same action when you're back online.";

describe('offlineRule for answers to asks', () => {
  const answer = { type: 'client.assignment.submit', tenantId: TENANT, assignmentId: 'asg_1' };

  it.each([
    ['upload ids', { uploadIds: ['0f3c2b1a-9e8d-4c7b-a6f5-e4d3c2b1a0f9'] }],
    ['an empty list of upload ids', { uploadIds: [] }],
    ['uploads', { uploads: ['0f3c2b1a-9e8d-4c7b-a6f5-e4d3c2b1a0f9'] }],
  ])('never queues an answer that names files (%s)', (_, fields) => {
    expect(offlineRule({ ...answer, expectedVersion: 2, ...fields })).toEqual({
      queue: false,
      reason: FILES_NEED_CONNECTION,
    });
  });

  it('queues a written answer and keeps time picks online', () => {
    expect(offlineRule({ ...answer, expectedVersion: 2, answer: 'Yes' })).toEqual({
      queue: true,
      label: 'Answer',
    });
    expect(
      offlineRule({ ...answer, expectedVersion: 2, pickedStart: '2027-01-05T10:00:00Z' }),
    ).toMatchObject({ queue: false });
  });
});
