// Rules for event names, event prefixes and logger source names, and the
// check that keeps values shaped like personal identifiers out of the codes
// that diagnostics carry.

const SEGMENT = /^[a-z][a-z0-9_-]*$/;
const SEGMENT_MAX = 32;
const EVENT_MAX = 96;
const PREFIX_MAX = 80;
const SOURCE = /^[a-z][a-z0-9_-]{0,47}$/;

const UUID_INSIDE = /[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}/i;
const HEX_RUN = /[0-9a-f]{16,}/gi;

/**
 * True when the text holds something shaped like an identifier of a record
 * or a person: a UUID, or a run of 16 or more hexadecimal digits mixing
 * letters and digits. Such values are fine inside the in-memory log but must
 * never become a code, an action or a breadcrumb that leaves the device.
 */
export function containsIdentifier(text: string): boolean {
  if (UUID_INSIDE.test(text)) return true;
  for (const run of text.match(HEX_RUN) ?? []) {
    if (/[0-9]/.test(run) && /[a-f]/i.test(run)) return true;
  }
  return false;
}

/**
 * One segment of an event name: a lower-case letter, then lower-case
 * letters, digits, "_" or "-", at most 32 characters. The hyphen is accepted
 * because the application's own events use it ("ui.window-control.failed").
 */
export function validEventSegment(segment: unknown): segment is string {
  return (
    typeof segment === 'string' &&
    segment.length <= SEGMENT_MAX &&
    SEGMENT.test(segment) &&
    !containsIdentifier(segment)
  );
}

function validSegments(value: unknown, min: number, max: number, maxLength: number): boolean {
  if (typeof value !== 'string' || value.length > maxLength) return false;
  const segments = value.split('.');
  return segments.length >= min && segments.length <= max && segments.every(validEventSegment);
}

/** An event name: 2 to 5 segments, at most 96 characters. */
export function validEventName(name: unknown): name is string {
  return validSegments(name, 2, 5, EVENT_MAX);
}

/** An event prefix: 1 to 4 segments, at most 80 characters. */
export function validEventPrefix(prefix: unknown): prefix is string {
  return validSegments(prefix, 1, 4, PREFIX_MAX);
}

/** The logger's source name, or "unknown" when the given one breaks the rule. */
export function sourceName(value: unknown): string {
  return typeof value === 'string' && SOURCE.test(value) ? value : 'unknown';
}
