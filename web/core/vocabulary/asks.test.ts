import { describe, expect, it } from 'vitest';
import { ASSIGNMENT_KIND_LABEL, askStatus, isOverdue, readAsk } from './asks';

describe('ask status words', () => {
  it.each([
    [{ kind: 'form', formPurpose: 'display', status: 'sent' }, 'For your information'],
    [{ kind: 'form', formPurpose: 'display', status: 'seen' }, 'Viewed'],
    [{ kind: 'form', formPurpose: 'display', status: 'submitted' }, 'With the business'],
    [{ kind: 'upload', status: 'sent' }, 'Needs you'],
    [{ kind: 'upload', status: 'seen' }, 'Needs you'],
    [{ kind: 'question', status: 'returned' }, 'Sent back to you'],
    [{ kind: 'question', status: 'submitted', seenByTeamAt: '' }, 'With the business'],
    [
      { kind: 'question', status: 'submitted', seenByTeamAt: '2027-01-01T10:00:00Z' },
      'Seen by the team',
    ],
    [{ kind: 'question', status: 'accepted' }, 'Done'],
    [{ kind: 'payment', status: 'cancelled' }, 'Withdrawn by the business'],
    [{ kind: 'payment', status: 'archived' }, 'Needs you'],
  ])('%j reads %s', (ask, words) => {
    expect(askStatus(ask)).toBe(words);
  });

  it('labels every kind', () => {
    expect(ASSIGNMENT_KIND_LABEL.upload).toBe('Send photos or files');
    expect(Object.keys(ASSIGNMENT_KIND_LABEL)).toHaveLength(7);
  });
});

describe('reading an ask', () => {
  const base = { assignmentId: 'ask-1', kind: 'upload', version: 3, status: 'returned' };

  it('keeps what the service gave and fills what it left out', () => {
    const ask = readAsk({ ...base, uploadMin: 1, uploadMax: 1.5, uploadedNames: ['a.jpg', 4] });
    expect(ask).toMatchObject({
      assignmentId: 'ask-1',
      version: 3,
      status: 'returned',
      uploadMin: 1,
      uploadMax: 1.5,
      uploadedNames: ['a.jpg'],
      choices: [],
      title: '',
      contextRequired: false,
    });
  });

  it.each([
    ['no id', { ...base, assignmentId: ' ' }],
    ['an unknown kind', { ...base, kind: 'survey' }],
    ['no version', { ...base, version: 0 }],
    ['a fractional version', { ...base, version: 1.5 }],
    ['not a record', ['ask-1']],
  ])('leaves out an ask with %s', (_name, entry) => {
    expect(readAsk(entry)).toBeUndefined();
  });

  it('reads an unknown status as sent', () => {
    expect(readAsk({ ...base, status: 'paused' })?.status).toBe('sent');
  });
});

describe('isOverdue', () => {
  // 03:00 UTC on Mar 10 is still Mar 9 in Chicago and already Mar 10 in Tokyo.
  const now = Date.parse('2031-03-10T03:00:00Z');
  it.each([
    ['2031-03-09', 'America/Chicago', false],
    ['2031-03-08', 'America/Chicago', true],
    ['2031-03-09', 'Asia/Tokyo', true],
    ['2031-03-10', 'Asia/Tokyo', false],
    ['', 'America/Chicago', false],
  ])('due %s in %s: %s', (dueDate, zone, overdue) => {
    expect(isOverdue({ status: 'seen', dueDate }, zone, now)).toBe(overdue);
  });

  it('is never overdue once answered', () => {
    expect(isOverdue({ status: 'submitted', dueDate: '2020-01-01' }, 'UTC', now)).toBe(false);
  });
});
