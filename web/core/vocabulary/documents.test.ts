import { describe, expect, it } from 'vitest';
import { documentTypeLabel } from './documents';

describe('documentTypeLabel', () => {
  it.each([
    ['application/pdf', 'report.bin', 'PDF'],
    ['Application/PDF; charset=binary', 'x', 'PDF'],
    ['application/vnd.openxmlformats-officedocument.spreadsheetml.sheet', 'a', 'XLSX'],
    ['image/svg+xml', 'logo', 'SVG'],
    // Unknown types fall back to a short extension.
    ['application/octet-stream', 'plan.dwg', 'DWG'],
    ['application/octet-stream', 'photo.jpeg', 'JPEG'],
    ['application/octet-stream', 'archive.tar.gz', 'GZ'],
    ['', 'notes.markdown', 'FILE'],
    ['', 'no-extension', 'FILE'],
    ['', 'trailing.', 'FILE'],
    ['', 'odd.p_f', 'FILE'],
  ])('%s named %s reads %s', (mime, name, label) => {
    expect(documentTypeLabel(mime, name)).toBe(label);
  });
});
