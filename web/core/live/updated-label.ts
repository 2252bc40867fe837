// The "Updated …" line under data read from the service.

const MINUTE_MS = 60_000;
const HOUR_MS = 60 * MINUTE_MS;
const DAY_MS = 24 * HOUR_MS;

/** How long ago `at` was, as the screens show it (both in ms). */
export function updatedLabel(at: number, now: number): string {
  const seconds = Math.round((now - at) / 1_000);
  if (seconds < 60) return 'Updated just now';
  const age = seconds * 1_000;
  if (age < HOUR_MS) return `Updated ${String(Math.floor(age / MINUTE_MS))} min ago`;
  if (age < DAY_MS) return `Updated ${String(Math.floor(age / HOUR_MS))} h ago`;
  return `Updated ${String(Math.floor(age / DAY_MS))} d ago`;
}
