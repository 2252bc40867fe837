import { describe, expect, it } from 'vitest';
import { updatedLabel } from './updated-label';

const SECOND = 1_000;
const MINUTE = 60 * SECOND;
const HOUR = 60 * MINUTE;
const DAY = 24 * HOUR;
const NOW = 1_700_000_000_000;

describe('updatedLabel', () => {
  it.each<[number, string]>([
    [0, 'Updated just now'],
    [59 * SECOND, 'Updated just now'],
    [59 * SECOND + 499, 'Updated just now'],
    [59 * SECOND + 500, 'Updated 1 min ago'],
    [60 * SECOND, 'Updated 1 min ago'],
    [59 * MINUTE + 59 * SECOND, 'Updated 59 min ago'],
    [60 * MINUTE, 'Updated 1 h ago'],
    [23 * HOUR + 59 * MINUTE, 'Updated 23 h ago'],
    [24 * HOUR, 'Updated 1 d ago'],
    [3 * DAY + 23 * HOUR, 'Updated 3 d ago'],
    [-5 * SECOND, 'Updated just now'],
  ])('%i ms ago reads %s', (age, label) => {
    expect(updatedLabel(NOW - age, NOW)).toBe(label);
  });
});
