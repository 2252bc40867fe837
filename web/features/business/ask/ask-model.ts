// The words and rules of the ask screen that do not draw anything: the cache keys of its reads,
// the header's tags, the answered card's lines and the labels of offered times.

import {
  askStatus,
  formatDate,
  formatDateTime,
  formatDateTimeLong,
  instantTime,
  isOpenAskStatus,
  isOverdue,
  relativeTime,
  type Ask,
} from '../../../core/vocabulary';

export const FOLLOW_UP_TITLE = 'Follow-up';
export const FOLLOW_UP_NOT_OPEN = "This follow-up isn't open";
export const NOT_OPEN_BODY = 'Check an earlier request here, or return to the business page.';
export const OPENING_FOLLOW_UP = 'Opening the follow-up';
export const FOLLOW_UP_GONE = "This follow-up isn't available";
export const FOLLOW_UP_GONE_BODY =
  'The business may have withdrawn it. Current requests are under Follow-ups.';
export const SENT_BACK = 'Sent back to you';
export const SEND_AGAIN = 'The business asked you to send it again.';
export const FROM_THE_BUSINESS = 'From the business';
export const PLEASE_READ = 'Please read';
export const WITHDRAWN = 'Withdrawn by the business';
export const ACCEPTED = 'Done · the team accepted it';
export const WAITING_FOR_VIEW = 'Waiting for the team to view it';
export const ACCEPTED_BY_TEAM = 'Accepted by the team';
export const WHAT_YOU_SENT = 'What you sent';
export const FILES_YOU_SENT = 'Files you sent';
export const PREVIEW_FILE_NAMES = 'File names recorded for this preview.';
export const TIME_YOU_CHOSE = 'Time you chose';
export const YOUR_ANSWER = 'Your answer';
export const CHANGE_MY_ANSWER = 'Change my answer';
export const WITH_THE_BUSINESS = 'With the business';

/** The cache key of one ask's read. */
export const askKey = (token: string, tenantId: string, assignmentId: string): string =>
  `assignments:${token}:${tenantId}:${assignmentId}`;

/** The cache key of a form ask's form. */
export const askFormKey = (token: string, tenantId: string, assignmentId: string): string =>
  `${askKey(token, tenantId, assignmentId)}:form`;

export const sentTo = (business: string): string => `Sent to ${business} · they'll see it next`;
export const formSentence = (business: string): string => `Your form answers are with ${business}.`;

/** The header's line over the title: the business, the kind and the job it is about. */
export function headerLine(business: string, kindLabel: string, workTitle: string): string {
  const line = `${business} · ${kindLabel}`;
  return workTitle.trim() === '' ? line : `${line} · ${workTitle}`;
}

/**
 * The header's tags: where the ask stands ("With the business" right after an answer to this
 * version), its due date in the ask's zone, whether the team saw it and when it was sent. An
 * answer waiting in the outbox (`waiting`) means the ask no longer waits on the client.
 */
export function headerTags(
  ask: Ask,
  justAnswered: boolean,
  now: number,
  waiting = false,
): string[] {
  const tags: string[] = [];
  const open = isOpenAskStatus(ask.status) && !waiting;
  if (justAnswered) tags.push(WITH_THE_BUSINESS);
  else if (open) tags.push(`● ${askStatus(ask)}`);
  else tags.push(ask.status === 'accepted' ? `✓ ${askStatus(ask)}` : askStatus(ask));
  const due = formatDate(ask.dueDate);
  if (due !== '' && open && !justAnswered) {
    tags.push(isOverdue(ask, ask.timezone, now) ? `Was due ${due}` : `Due ${due}`);
  }
  if (ask.seenByTeamAt !== '') tags.push('✓ Seen by the team');
  const sent = ask.sentAt === '' ? '' : relativeTime(ask.sentAt, now);
  if (sent !== '') tags.push(`Sent ${sent}`);
  return tags;
}

/** The receipts of an answered ask that was not withdrawn. */
export function receipts(ask: Ask, now: number): string[] {
  if (ask.status === 'cancelled') return [];
  const lines: string[] = [];
  const sent = ask.submittedAt === '' ? '' : relativeTime(ask.submittedAt, now);
  if (sent !== '') lines.push(`Sent ${sent}`);
  const seen = ask.seenByTeamAt === '' ? '' : relativeTime(ask.seenByTeamAt, now);
  lines.push(seen === '' ? WAITING_FOR_VIEW : `Seen by the team ${seen}`);
  if (ask.status === 'accepted') lines.push(ACCEPTED_BY_TEAM);
  return lines;
}

/** The heading of the answered card. */
export function answeredHeading(ask: Ask, business: string): string {
  if (ask.status === 'cancelled') return WITHDRAWN;
  if (ask.status === 'accepted') return ACCEPTED;
  return sentTo(business);
}

export interface OfferedTime {
  /** The offered ISO time, as the service gave it (and as it is sent back). */
  readonly start: string;
  readonly label: string;
}

/**
 * The offered times still after `now`, in the order offered, labelled in the ask's zone. Two
 * times that read alike take the long form with the year, seconds and zone offset; two that
 * still read alike add their ISO time.
 */
export function offeredTimes(starts: readonly string[], zone: string, now: number): OfferedTime[] {
  const future = [...new Set(starts)].filter((start) => {
    const at = instantTime(start);
    return Number.isFinite(at) && at > now;
  });
  const short = future.map((start) => formatDateTime(start, zone));
  const collides = (labels: readonly string[], at: number) =>
    labels.some((label, other) => other !== at && label === labels[at]);
  const long = future.map((start, at) =>
    collides(short, at) ? formatDateTimeLong(start, zone) : (short[at] ?? ''),
  );
  return future.map((start, at) => ({
    start,
    label: collides(long, at) ? `${long[at] ?? ''} · ${start}` : (long[at] ?? ''),
  }));
}
