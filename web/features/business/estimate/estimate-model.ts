// What the estimate screen works from: one estimate revision as the decisions
// list gives it, the words its total, lines and decision are shown with, the
// review witness a choice is bound to, and the decision command.

import { isRecord, type ClientCommand } from '../../../core/api';
import { formatMoney, formatTaxRate, humanize, plural } from '../../../core/vocabulary';

export interface EstimateLine {
  readonly description: string;
  readonly quantity: number;
  readonly unitCents: number;
  readonly amountCents?: number;
  readonly taxBps?: number;
}

export interface ProjectScope {
  readonly contentHash: string;
  readonly recordRevision: number;
  readonly title: string;
  readonly location: string;
  readonly reference: string;
  readonly description: string;
}

export interface Estimate {
  readonly tenantId: string;
  readonly estimateId: string;
  readonly version: number;
  readonly revision: number;
  readonly number: string;
  readonly title: string;
  readonly terms: string;
  readonly totalCents: number;
  readonly currency: string;
  readonly subtotalCents?: number;
  readonly taxCents?: number;
  readonly taxBps?: number;
  readonly lines: readonly EstimateLine[];
  readonly status: string;
  readonly issuedAt: string;
  readonly decidedAt: string;
  /** Empty while the estimate waits for a decision. */
  readonly decision: string;
  readonly contentHash?: string;
  readonly projectScope?: ProjectScope;
}

export type Choice = 'accept' | 'decline';

export const ESTIMATE_GONE = "This estimate isn't available";
export const ESTIMATE_GONE_BODY = 'It may have been withdrawn or replaced by a newer revision.';
export const VIEW_CURRENT_ESTIMATES = 'View current estimates';
export const CHOOSE_FIRST = 'Choose Accept or Decline. Nothing is sent until you confirm.';
export const NAME_LABEL = 'Type your full name';
export const NOT_A_SIGNATURE =
  'Your decision applies to this estimate revision. It is not an e-signature.';
export const ACCEPT_BUTTON = 'Accept estimate';
export const WAITING_FOR_CONNECTION = 'Waiting for a connection';
export const SLIDE_TO_ACCEPT = 'Slide to accept';
export const NAME_AND_BOX = 'Type your name, tick the box';
export const NAME_AND_BOX_REASON = 'Type your full name and tick the box to accept.';
export const DECLINE_HEADING = 'Decline this revision';
export const REASON_LABEL = 'What should change?';
export const REASON_HINT = 'The business sees this and can send a new revision.';
export const SEND_DECLINE = 'Send decline';
export const NAME_NEEDED = 'Type your full name to accept.';
export const CONSENT_NEEDED = 'Tick the box to confirm.';
export const REASON_NEEDED = 'Tell the business why, so they can revise it.';
export const STEP_UP_REQUIRED = 'STEP_UP_REQUIRED';

/** Refusals after which the estimate and the home snapshot are read again. */
export const REREAD_CODES: ReadonlySet<string> = new Set([
  'VERSION_CONFLICT',
  'CONTENT_CHANGED',
  'INVALID_TRANSITION',
  'NOT_FOUND',
]);

const text = (value: unknown): string => (typeof value === 'string' ? value : '');
const isCents = (value: unknown): value is number =>
  typeof value === 'number' && Number.isSafeInteger(value);
const isFiniteNumber = (value: unknown): value is number =>
  typeof value === 'number' && Number.isFinite(value);
const isCount = (value: unknown): value is number =>
  typeof value === 'number' && Number.isSafeInteger(value) && value >= 0;

function readLine(value: unknown): EstimateLine | undefined {
  if (!isRecord(value) || !isFiniteNumber(value.quantity) || !isCents(value.unitCents))
    return undefined;
  return {
    description: text(value.description),
    quantity: value.quantity,
    unitCents: value.unitCents,
    ...(isCents(value.amountCents) ? { amountCents: value.amountCents } : {}),
    ...(isFiniteNumber(value.taxBps) ? { taxBps: value.taxBps } : {}),
  };
}

function readProjectScope(value: unknown): ProjectScope | undefined {
  if (!isRecord(value)) return undefined;
  return {
    contentHash: text(value.contentHash),
    recordRevision: isCount(value.recordRevision) ? value.recordRevision : 0,
    title: text(value.title),
    location: text(value.location),
    reference: text(value.reference),
    description: text(value.description),
  };
}

/**
 * An estimate as the decisions list gives it; undefined when the item cannot be one (no id, or
 * no whole version, revision or total to decide on).
 */
export function readEstimate(value: unknown): Estimate | undefined {
  if (
    !isRecord(value) ||
    typeof value.estimateId !== 'string' ||
    value.estimateId === '' ||
    !isCount(value.version) ||
    !isCount(value.revision) ||
    !isCents(value.totalCents)
  ) {
    return undefined;
  }
  const lines = Array.isArray(value.lines) ? value.lines : [];
  const projectScope = readProjectScope(value.projectScope);
  return {
    tenantId: text(value.tenantId),
    estimateId: value.estimateId,
    version: value.version,
    revision: value.revision,
    number: text(value.number),
    title: text(value.title),
    terms: text(value.terms),
    totalCents: value.totalCents,
    currency: text(value.currency) === '' ? 'USD' : text(value.currency),
    ...(isCents(value.subtotalCents) ? { subtotalCents: value.subtotalCents } : {}),
    ...(isCents(value.taxCents) ? { taxCents: value.taxCents } : {}),
    ...(isFiniteNumber(value.taxBps) ? { taxBps: value.taxBps } : {}),
    lines: lines.map(readLine).filter((line): line is EstimateLine => line !== undefined),
    status: text(value.status),
    issuedAt: text(value.issuedAt),
    decidedAt: text(value.decidedAt),
    decision: text(value.decision),
    ...(text(value.contentHash) === '' ? {} : { contentHash: text(value.contentHash) }),
    ...(projectScope === undefined ? {} : { projectScope }),
  };
}

/** The estimate with this id among a page's items. */
export function findEstimate(items: readonly unknown[], estimateId: string): Estimate | undefined {
  for (const value of items) {
    const estimate = readEstimate(value);
    if (estimate?.estimateId === estimateId) return estimate;
  }
  return undefined;
}

/**
 * What a choice and its consent are bound to: the screen scope and everything of the estimate the
 * client reviewed. When any of it changes, the choice and the consent fall away.
 */
export function reviewWitness(scope: readonly unknown[], estimate: Estimate): string {
  return JSON.stringify([
    scope,
    estimate.version,
    estimate.revision,
    estimate.title,
    estimate.terms,
    estimate.totalCents,
    estimate.lines,
    estimate.contentHash ?? '',
  ]);
}

/** A line's amount: its own, else quantity × unit price. */
export const lineAmount = (line: EstimateLine): number =>
  line.amountCents ?? Math.round(line.quantity * line.unitCents);

/** "Accepted" from "accepted". */
export const decisionWord = (decision: string): string => humanize(decision);

/** The line under the total: tax, the count of lines, the revision and where the decision is. */
export function totalSummary(estimate: Estimate): string {
  let tax = '';
  if (estimate.taxCents !== undefined)
    tax = estimate.taxCents > 0 ? 'Includes tax · ' : 'No tax · ';
  const decision =
    estimate.decision === ''
      ? ' · waiting for your decision'
      : ` · ${decisionWord(estimate.decision)}`;
  return `${tax}${plural(estimate.lines.length, 'line')} · revision ${String(estimate.revision)}${decision}`;
}

/** "$48.00 each", with " · Tax 8.25%" when the line has its own rate. */
export function unitText(line: EstimateLine, currency: string): string {
  const each = `${formatMoney(line.unitCents, currency)} each`;
  return line.taxBps === undefined ? each : `${each} · Tax ${formatTaxRate(line.taxBps)}`;
}

/** The label of the tax sum: "Tax (8.25%)" with a known rate and some tax, else "Tax". */
export function taxLabel(estimate: Estimate): string {
  return estimate.taxBps !== undefined && (estimate.taxCents ?? 0) > 0
    ? `Tax (${formatTaxRate(estimate.taxBps)})`
    : 'Tax';
}

/** The consent the client ticks; without terms there are none to accept. */
export function consentText(estimate: Estimate): string {
  const terms = estimate.terms.trim() === '' ? '' : ' and its terms';
  return `I accept revision ${String(estimate.revision)} of estimate ${estimate.number}${terms}, and agree to do this electronically.`;
}

/** "You accepted this estimate on Mar 3, 2026. Your decision is recorded with Harbor & Pine." */
export function decidedSentence(decision: string, date: string, business: string): string {
  const on = date === '' ? '' : ` on ${date}`;
  return `You ${decisionWord(decision).toLowerCase()} this estimate${on}. Your decision is recorded with ${business}.`;
}

/** What happens next, after the decision. */
export function afterDecision(decision: string, business: string): string {
  return decision === 'accepted'
    ? `${business} will be in touch about the work. Updates and messages appear on their page.`
    : `${business} can send a new revision. It will appear on their page for you to review.`;
}

/** Why the decision cannot be sent as it stands, or undefined when it can. */
export function decisionProblem(choice: Choice, name: string, consent: boolean, reason: string) {
  if (choice === 'decline') return reason.trim() === '' ? REASON_NEEDED : undefined;
  if (name.trim() === '') return NAME_NEEDED;
  if (!consent) return CONSENT_NEEDED;
  return undefined;
}

export interface DecisionInput {
  readonly tenantId: string;
  readonly estimate: Estimate;
  readonly choice: Choice;
  readonly name: string;
  readonly reason: string;
  /** The signed-in person's name, which signs a decline. */
  readonly identityName: string;
  readonly stepUpReceipt?: string;
}

/** The `client.estimate.decide` command for exactly this revision. */
export function decideCommand(input: DecisionInput): ClientCommand {
  const { estimate, choice } = input;
  const scopeHash = estimate.projectScope?.contentHash ?? '';
  return {
    type: 'client.estimate.decide',
    tenantId: input.tenantId,
    estimateId: estimate.estimateId,
    expectedVersion: estimate.version,
    decision: choice,
    reason: choice === 'decline' ? input.reason.trim() : '',
    consent: true,
    signer: choice === 'accept' ? input.name.trim() : input.identityName,
    ...(estimate.contentHash === undefined
      ? {}
      : { contentHash: estimate.contentHash, totalCents: estimate.totalCents }),
    ...(scopeHash === '' ? {} : { projectScopeHash: scopeHash }),
    ...(input.stepUpReceipt === undefined ? {} : { stepUpReceipt: input.stepUpReceipt }),
  };
}
