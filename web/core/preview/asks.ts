// Answering an ask (`client.assignment.submit`): the version and state
// checks, the rules of each ask kind, and what a successful answer records.

import type { CommandAnswer } from '../api/types';
import { refused, succeeded, withSuffix } from './answers';
import type {
  Appointment,
  Assignment,
  PreviewBusiness,
  PreviewWorld,
  UploadResolver,
} from './model';
import { type Json, MINUTE, integer, isRecord, timeOf } from './util';
import { nextNumber } from './world';

const OPEN = new Set(['sent', 'seen', 'returned']);
const QUESTION_MAX = 2000;
const ACK_COMMENT_MAX = 500;
const FILE_NAME_MAX = 255;
const PICKED_START_MAX = 40;

export const isOpenAsk = (ask: Assignment): boolean => OPEN.has(ask.status);

const validation = (message: string): CommandAnswer => refused('VALIDATION', message);

function uploadCountMessage(min: number, max: number): string {
  if (min === max) return `Send ${min} ${min === 1 ? 'file.' : 'files.'}`;
  return `Send between ${min} and ${max} files.`;
}

const isCancelled = (appointment: Appointment): boolean =>
  appointment.status.toLowerCase().includes('cancel');

/** Whether a slot overlaps a booked business appointment that is still on. */
function slotTaken(business: PreviewBusiness, start: number, end: number): boolean {
  return business.appointments.some((appointment) => {
    if (isCancelled(appointment) || appointment.status === 'Requested') return false;
    const from = timeOf(appointment.start);
    const to = appointment.end === '' ? from : timeOf(appointment.end);
    if (Number.isNaN(from) || Number.isNaN(to)) return false;
    return start < Math.max(to, from + 1) && from < end;
  });
}

/** What an answer of each kind records on the ask, or the refusal. */
type KindOutcome =
  | { readonly ok: true; readonly record: (ask: Assignment) => void }
  | { readonly ok: false; readonly answer: CommandAnswer };

const accept = (record: (ask: Assignment) => void): KindOutcome => ({ ok: true, record });
const refuse = (answer: CommandAnswer): KindOutcome => ({ ok: false, answer });

/** An answer naming uploads, where the world has them: each must be usable and unsent. */
function uploadIdsRule(
  uploads: UploadResolver,
  token: string,
  ask: Assignment,
  command: Json,
): KindOutcome {
  const ids = command.uploadIds;
  if (!Array.isArray(ids) || !ids.every((id) => typeof id === 'string' && id !== ''))
    return refuse(validation('Send the files again: this answer names no uploaded files.'));
  const uploadIds = ids as string[];
  if (uploadIds.length < ask.uploadMin || uploadIds.length > ask.uploadMax)
    return refuse(validation(uploadCountMessage(ask.uploadMin, ask.uploadMax)));
  if (new Set(uploadIds).size !== uploadIds.length)
    return refuse(validation('The same uploaded file is named twice. Send each file once.'));
  const resolved = uploads.resolve(token, ask, uploadIds);
  if (!resolved.ok) return refuse(refused(resolved.code, resolved.message));
  const names = resolved.names.map((name) => name.slice(0, FILE_NAME_MAX));
  return accept((answered) => {
    resolved.claim();
    answered.uploadedNames = names;
  });
}

function uploadRule(
  world: PreviewWorld,
  token: string,
  ask: Assignment,
  command: Json,
): KindOutcome {
  if (world.uploads !== undefined) return uploadIdsRule(world.uploads, token, ask, command);
  const files: unknown[] = Array.isArray(command.files) ? (command.files as unknown[]) : [];
  if (files.length < ask.uploadMin || files.length > ask.uploadMax)
    return refuse(validation(uploadCountMessage(ask.uploadMin, ask.uploadMax)));
  const names: string[] = [];
  for (const file of files) {
    const name = isRecord(file) && typeof file.name === 'string' ? file.name.trim() : '';
    const content = isRecord(file) ? file.content : undefined;
    const hasContent =
      (typeof content === 'string' && content !== '') ||
      (content instanceof Uint8Array && content.byteLength > 0);
    if (name === '' || !hasContent) return refuse(validation('Each file needs a name.'));
    names.push(name.slice(0, FILE_NAME_MAX));
  }
  return accept((answered) => {
    answered.uploadedNames = names;
  });
}

function questionRule(ask: Assignment, command: Json): KindOutcome {
  const answer =
    typeof command.answer === 'string' ? command.answer.trim().slice(0, QUESTION_MAX) : '';
  if (answer === '') return refuse(validation('Answer is required.'));
  if (ask.choices.length > 0 && !ask.choices.includes(answer))
    return refuse(validation('Choose one of the offered answers.'));
  return accept((answered) => {
    answered.answer = answer;
  });
}

function acknowledgeRule(command: Json): KindOutcome {
  const comment =
    typeof command.answer === 'string' ? command.answer.trim().slice(0, ACK_COMMENT_MAX) : '';
  return accept((answered) => {
    answered.answer = comment === '' ? 'Confirmed.' : `Confirmed. ${comment}`;
  });
}

function appointmentRule(
  world: PreviewWorld,
  business: PreviewBusiness,
  ask: Assignment,
  command: Json,
): KindOutcome {
  const picked =
    typeof command.pickedStart === 'string' ? command.pickedStart.slice(0, PICKED_START_MAX) : '';
  if (picked === '' || !ask.slotStarts.includes(picked))
    return refuse(validation('Pick one of the offered times.'));
  const start = timeOf(picked);
  if (Number.isNaN(start) || start <= world.now()) {
    return refuse(
      refused('INVALID_TRANSITION', 'That time has passed. Ask the business for new times.'),
    );
  }
  const end = start + ask.slotMinutes * MINUTE;
  if (slotTaken(business, start, end)) {
    return refuse(
      refused('BOOKING_CONFLICT', 'That time was just taken. Pick another of the offered times.'),
    );
  }
  return accept((answered) => {
    answered.pickedStart = picked;
    business.appointments.push({
      tenantId: answered.tenantId,
      bookingId: `appt-preview-${nextNumber(world, 'booking')}`,
      version: 1,
      title: `${answered.workTitle === '' ? 'Appointment' : answered.workTitle} · ${answered.title}`,
      start: new Date(start).toISOString(),
      end: new Date(end).toISOString(),
      timezone: answered.timezone,
      status: 'scheduled',
      preferredStarts: [],
      note: '',
      workId: answered.workId,
    });
  });
}

function formRule(business: PreviewBusiness, ask: Assignment, command: Json): KindOutcome {
  if (!Array.isArray(command.answers))
    return refuse(validation('The form answers were not recorded.'));
  if (!business.forms.some((form) => form.slug === ask.slug))
    return refuse(refused('NOT_FOUND', "That form isn't open."));
  return accept(() => undefined);
}

function kindRule(
  world: PreviewWorld,
  business: PreviewBusiness,
  ask: Assignment,
  command: Json,
  token: string,
): KindOutcome {
  switch (ask.kind) {
    case 'upload':
      return uploadRule(world, token, ask, command);
    case 'question':
      return questionRule(ask, command);
    case 'acknowledge':
      return acknowledgeRule(command);
    case 'appointment':
      return appointmentRule(world, business, ask, command);
    case 'form':
      return formRule(business, ask, command);
    case 'decision':
      return refuse(refused('INVALID_TRANSITION', 'Decide on the estimate itself.'));
    case 'payment':
      return refuse(refused('MODULE_UNAVAILABLE', 'Preview mode does not process payments.'));
  }
}

/** Applies the ask rules to an answer of `ask` at `business` by the person with `token`. */
export function submitAsk(
  world: PreviewWorld,
  business: PreviewBusiness,
  ask: Assignment,
  command: Json,
  token: string,
): CommandAnswer {
  if (integer(command, 'expectedVersion') !== ask.version) {
    return refused(
      'VERSION_CONFLICT',
      'This ask changed since you opened it. Reload to see the latest version.',
    );
  }
  if (!isOpenAsk(ask)) {
    return refused(
      'INVALID_TRANSITION',
      ask.status === 'submitted'
        ? 'You already sent this. The team is reviewing it.'
        : 'This ask is closed.',
    );
  }
  const outcome = kindRule(world, business, ask, command, token);
  if (!outcome.ok) return outcome.answer;
  outcome.record(ask);
  ask.status = 'submitted';
  ask.submittedAt = new Date(world.now()).toISOString();
  ask.seenByTeamAt = '';
  ask.returnReason = '';
  ask.version += 1;
  return succeeded(
    withSuffix(
      ask.kind === 'appointment'
        ? 'Booked. The business sees it on their schedule.'
        : 'Sent to the business. You will see when they have looked at it.',
    ),
    ask.assignmentId,
  );
}
