// The client-operation tracker and the restart guard. The update flow and the
// window controls ask the guard before they close or restart the app, so that
// the app never goes away in the middle of a send, an upload, a save, a store
// write that did not stick or an edit the user has not finished.
//
// The state below is plain page state: the page has one script thread and
// every change happens between awaits, so no lock is needed.

import { UpdateBlockedError } from './errors';
import { thisMachine } from './platform';

const UPDATING_MESSAGE = 'Kilu Rezurod is updating. Try again after it reopens.';
const ALREADY_PREPARING_MESSAGE = 'An update is already being installed.';
const OPERATION_IN_FLIGHT_MESSAGE =
  'Wait for the current send, upload or save to finish, then try updating again.';
// Decided when shown, so that the text names the machine the app runs on.
const failedStoreKeyMessage = () =>
  `Some work could not be saved on ${thisMachine()}. Resolve the storage message before updating.`;
const BUSY_FRAME_MESSAGE = 'Wait for the current action to finish, then try updating again.';
const OPEN_EDITS_MESSAGE =
  'Finish or clear your open edits before updating. Nothing has been discarded.';

/** One token per tracked send, upload, save or store write that has not settled. */
const operationsInFlight = new Set<symbol>();
/** Reasons registered by screens; a Map keeps them oldest first. */
const restartBlockers = new Map<symbol, string>();
/** Desktop store keys whose last write or removal failed. */
const failedStoreKeys = new Set<string>();
let preparingRestart = false;

type EditField = HTMLInputElement | HTMLTextAreaElement | HTMLSelectElement;

/**
 * The value each observed field had when the user first touched it. Weak, so
 * that a baseline goes away with its element.
 */
const editBaselines = new WeakMap<EditField, string>();

/**
 * Records a new operation in flight and answers the function that releases it.
 * Refused while a restart is being prepared, so that no new work starts in the
 * moment between the guard's check and the restart.
 */
export function beginClientOperation(): () => void {
  if (preparingRestart) throw new UpdateBlockedError(UPDATING_MESSAGE);
  const token = Symbol('client operation');
  operationsInFlight.add(token);
  return () => {
    operationsInFlight.delete(token);
  };
}

/**
 * Runs `work` as one tracked operation. The work is not started when the
 * operation is refused, and the operation is released whether the work
 * succeeds or fails; its result or failure is passed on unchanged.
 */
export async function trackClientOperation<T>(work: () => T | PromiseLike<T>): Promise<T> {
  const release = beginClientOperation();
  try {
    return await work();
  } finally {
    release();
  }
}

/**
 * Forbids restarts with a user-facing reason until the returned function is
 * called. When several are registered the oldest one's message is shown.
 */
export function blockDesktopRestart(message: string): () => void {
  const token = Symbol('restart blocker');
  restartBlockers.set(token, message);
  return () => {
    restartBlockers.delete(token);
  };
}

/**
 * Remembers whether the last desktop write or removal of `key` succeeded. A
 * key that failed keeps blocking restarts until the same key is written or
 * removed successfully, because only then is the user's work known to be safe.
 */
export function recordDesktopStorageResult(key: string, ok: boolean): void {
  if (ok) failedStoreKeys.delete(key);
  else failedStoreKeys.add(key);
}

function asEditField(target: EventTarget | null): EditField | null {
  if (
    target instanceof HTMLInputElement ||
    target instanceof HTMLTextAreaElement ||
    target instanceof HTMLSelectElement
  ) {
    return target;
  }
  return null;
}

function isToggle(field: EditField): field is HTMLInputElement {
  return field instanceof HTMLInputElement && (field.type === 'checkbox' || field.type === 'radio');
}

/** The field's value as the guard compares it; toggles answer "true" or "false". */
function currentValue(field: EditField): string {
  return isToggle(field) ? String(field.checked) : field.value;
}

/**
 * The value the field had before any edit. A select has no `defaultValue`, so
 * its default is the option the markup selected (the `selected` attribute,
 * which `defaultSelected` reflects), or else the option a browser shows first:
 * the first one that is not disabled.
 */
function defaultValue(field: EditField): string {
  if (isToggle(field)) return String(field.defaultChecked);
  if (!(field instanceof HTMLSelectElement)) return field.defaultValue;
  const options = Array.from(field.options);
  const chosen = options.find((option) => option.hasAttribute('selected'));
  if (chosen !== undefined) return chosen.value;
  if (field.multiple) return '';
  return options.find((option) => !option.disabled)?.value ?? '';
}

/**
 * Remembers, for every input, text area and select under `root`, the value it
 * had when the user first touched it: its current value when it gains focus,
 * or its default value when an edit reaches it without focus. Listening in the
 * capture phase sees the events even where a screen stops their propagation.
 */
export function observeDesktopEdits(root: EventTarget): () => void {
  const remember = (event: Event) => {
    const field = asEditField(event.target);
    if (field === null || editBaselines.has(field)) return;
    editBaselines.set(field, event.type === 'focusin' ? currentValue(field) : defaultValue(field));
  };
  const types = ['focusin', 'input', 'change'] as const;
  for (const type of types) root.addEventListener(type, remember, { capture: true });
  return () => {
    for (const type of types) root.removeEventListener(type, remember, { capture: true });
  };
}

/**
 * Whether the element has a layout box. `checkVisibility` answers exactly that
 * where the engine has it; older engines only offer the client rects.
 */
function hasLayoutBox(element: Element): boolean {
  const probe = element as Partial<Pick<Element, 'checkVisibility'>>;
  if (typeof probe.checkVisibility === 'function') return element.checkVisibility();
  return element.getClientRects().length > 0;
}

/**
 * An open edit is a field the user touched whose value now differs from its
 * baseline. Clearing a field, or setting it back, is not an open edit: nothing
 * would be lost. Disabled fields and fields in hidden subtrees cannot hold
 * the user's work; an invisible field still counts when a screen marks its
 * subtree as keeping edits (for example a collapsed section).
 */
function hasOpenEdit(doc: Document): boolean {
  for (const element of Array.from(doc.querySelectorAll('input, textarea, select'))) {
    const field = asEditField(element);
    if (field === null) continue;
    const baseline = editBaselines.get(field);
    if (baseline === undefined) continue;
    if (field.matches(':disabled')) continue;
    if (field.closest('[hidden], [aria-hidden="true"]') !== null) continue;
    if (!hasLayoutBox(field) && field.closest('[data-retained-edit-scope]') === null) continue;
    const value = currentValue(field);
    if (value !== '' && value !== baseline) return true;
  }
  return false;
}

/** The first reason, in the guard's order, that forbids a restart now. */
function restartRefusal(doc: Document): string | undefined {
  if (preparingRestart) return ALREADY_PREPARING_MESSAGE;
  if (operationsInFlight.size > 0) return OPERATION_IN_FLIGHT_MESSAGE;
  const oldestBlocker = restartBlockers.values().next();
  if (oldestBlocker.done !== true) return oldestBlocker.value;
  if (failedStoreKeys.size > 0) return failedStoreKeyMessage();
  if (doc.querySelector('.klc-desktop[aria-busy="true"], .klc-desktop [aria-busy="true"]')) {
    return BUSY_FRAME_MESSAGE;
  }
  if (hasOpenEdit(doc)) return OPEN_EDITS_MESSAGE;
  return undefined;
}

/**
 * Checks that nothing would be lost by restarting now and, if so, stops new
 * work from starting until `resumeDesktopWork`. Answers true, or fails with an
 * `UpdateBlockedError` whose message tells the user what to finish first.
 */
export async function prepareDesktopRestart(doc: Document = document): Promise<true> {
  // The checks and the flag are set in one synchronous step, so that no
  // operation can begin between the last check and the flag.
  const refusal = restartRefusal(doc);
  if (refusal !== undefined) throw new UpdateBlockedError(refusal);
  preparingRestart = true;
  // Let callbacks that were already queued run once, so that work about to
  // start sees the flag and stands down before the restart goes ahead.
  await Promise.resolve();
  return true;
}

/** Lets work start again after a close or update was abandoned or failed. */
export function resumeDesktopWork(): void {
  preparingRestart = false;
}

/** True while a restart is being prepared; the outbox waits rather than sends. */
export function isPreparingDesktopRestart(): boolean {
  return preparingRestart;
}
