// The names of the files the client saves, and of the originals inside an
// export archive.

/** The longest safe name of an original inside the archive, in characters (code points). */
export const SAFE_NAME_MAX = 160;

const UNSAFE = /[^\p{L}\p{Nd}._ -]/gu;
const LEADING_DOTS = /^\.+/;

/**
 * An original's name as it may stand in the archive: every character other than a letter, a
 * digit, ".", "_", a space or "-" becomes "_", leading dots become one "_" (so nothing is hidden
 * and nothing climbs out of its folder), at most 160 characters, and "original" for nothing.
 * Characters are counted as code points, the way the name is written, so the name in the
 * manifest is exactly the entry's name.
 */
export function safeName(name: string): string {
  const replaced = name.replace(UNSAFE, '_').replace(LEADING_DOTS, '_');
  const cut = Array.from(replaced).slice(0, SAFE_NAME_MAX).join('');
  return cut === '' ? 'original' : cut;
}

/** The archive entry of the `index`-th original (from 1): "originals/00001-plan.pdf". */
export function originalEntryName(index: number, name: string): string {
  return `originals/${String(index).padStart(5, '0')}-${safeName(name)}`;
}

/** "kilu-my-data-<UTC date>.json" (or ".zip" for the archive with originals). */
export function exportFileName(now: Date, kind: 'json' | 'zip'): string {
  return `kilu-my-data-${now.toISOString().slice(0, 10)}.${kind}`;
}

/** A project's records archive: home records for a homeowner (or no audience), else project records. */
export function recordsArchiveName(audience: string | undefined): string {
  return audience === undefined || audience === '' || audience === 'homeowner'
    ? 'Home-records.zip'
    : 'Project-records.zip';
}
