import { describe, expect, it } from 'vitest';
import { exportFileName, originalEntryName, recordsArchiveName, safeName } from './names';

describe('names of originals inside the archive', () => {
  it.each([
    ['plan.pdf', 'plan.pdf'],
    ['../x', '__x'],
    ['.hidden', '_hidden'],
    ['...', '_'],
    ['a/b\\c:d*e?.txt', 'a_b_c_d_e_.txt'],
    ['Grüße 計画 - v2_final.pdf', 'Grüße 計画 - v2_final.pdf'],
    ['line\nbreak\u0000.txt', 'line_break_.txt'],
    ['', 'original'],
  ])('%j is stored as %j', (name, stored) => {
    expect(safeName(name)).toBe(stored);
  });

  it('numbers each original, so two named plan.pdf stay apart', () => {
    expect([originalEntryName(1, 'plan.pdf'), originalEntryName(2, 'plan.pdf')]).toEqual([
      'originals/00001-plan.pdf',
      'originals/00002-plan.pdf',
    ]);
    expect(originalEntryName(1, '../x')).toBe('originals/00001-__x');
  });

  it('cuts long names at 160 characters counted as code points, never inside one', () => {
    const astral = '𝐀'.repeat(200); // U+1D400, a letter outside the basic plane
    const cut = safeName(astral);
    expect(Array.from(cut)).toHaveLength(160);
    expect(cut).toBe('𝐀'.repeat(160));
    expect(cut).not.toMatch(/[\uD800-\uDFFF]/u); // no half of a pair left at the cut
    expect(safeName('a'.repeat(200))).toBe('a'.repeat(160));
  });
});

describe('names of saved files', () => {
  it('dates the data export in UTC', () => {
    const lateEvening = new Date('2026-03-04T23:30:00-05:00');
    expect(exportFileName(lateEvening, 'json')).toBe('kilu-my-data-2026-03-05.json');
    expect(exportFileName(lateEvening, 'zip')).toBe('kilu-my-data-2026-03-05.zip');
  });

  it.each([
    [undefined, 'Home-records.zip'],
    ['homeowner', 'Home-records.zip'],
    ['owner_rep', 'Project-records.zip'],
  ])('a records archive for audience %j is %j', (audience, name) => {
    expect(recordsArchiveName(audience)).toBe(name);
  });
});
