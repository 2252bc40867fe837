// What the sample business Harbor & Pine shares beyond its records, so that the learning
// screen and the guidance box have something to show during development: three learning
// guides (paged like any list) and answered guidance with its sources. Every other business
// keeps the product preview's answers (no guides, guidance unavailable). The preview's own
// answer is read first in both cases, so its access checks and refusals still apply.

import type { ClientApi, CursorPage, GuidanceReply, LearningGuide } from '../../web/core/api/types';
import { PREVIEW_TENANTS } from '../../web/core/preview';
import { Refusal } from './http';

/** The business whose learning and guidance the service answers itself. */
export const SHARING_TENANT = PREVIEW_TENANTS.homeServices;

export const HARBOR_GUIDES: readonly LearningGuide[] = Object.freeze([
  {
    id: 'guide-furnace-care',
    version: 3,
    title: 'Caring for your new furnace',
    category: 'Heating',
    summary: 'What the two-stage furnace needs from you in its first year.',
    duration: '4 min',
    content: [
      'Your new furnace runs on its low stage most of the time. Longer, quieter cycles are normal and mean it is sized for your house.',
      'Keep the area around the unit clear for at least three feet, and leave the supply registers in every room open.',
      'Book the first tune-up before next winter; it keeps the ten-year parts warranty in force.',
    ],
  },
  {
    id: 'guide-filter',
    version: 1,
    title: 'Changing the furnace filter',
    category: 'Maintenance',
    summary: 'A five-minute job every three months.',
    duration: '3 min',
    content: [
      'Switch the thermostat off, slide the old filter out of the slot beside the blower and note the arrow on its frame.',
      'Slide in the new 16 × 25 × 1 filter with the arrow pointing towards the furnace, then switch the thermostat back on.',
    ],
  },
  {
    id: 'guide-install-day',
    version: 2,
    title: 'What to expect on install day',
    category: 'Visits',
    summary: 'How the crew works and how long the heat is off.',
    duration: '2 min',
    content: [
      'The crew arrives between 8 and 9 in the morning and lays floor protection from the door to the furnace room.',
      'The heat is off for about five hours; Luis walks you through the new thermostat before the crew leaves.',
    ],
  },
]);

const CURSOR_PREFIX = 'harbor-learning-';
const DEFAULT_LIMIT = 50;

/** A page of the sample guides, or the single guide asked for by id. */
export function harborLearning(options: {
  readonly limit?: number;
  readonly cursor?: string;
  readonly id?: string;
}): CursorPage<LearningGuide> {
  const guides =
    options.id === undefined ? HARBOR_GUIDES : HARBOR_GUIDES.filter((g) => g.id === options.id);
  let start = 0;
  if (options.cursor !== undefined) {
    const offset = options.cursor.startsWith(CURSOR_PREFIX)
      ? Number(options.cursor.slice(CURSOR_PREFIX.length))
      : Number.NaN;
    if (!Number.isSafeInteger(offset) || offset <= 0 || offset >= guides.length) {
      throw new Refusal(409, 'CURSOR_STALE', 'These guides changed. Refresh to read them again.');
    }
    start = offset;
  }
  const limit = Math.min(DEFAULT_LIMIT, Math.max(1, options.limit ?? DEFAULT_LIMIT));
  const end = start + limit;
  return {
    items: guides.slice(start, end).map((guide) => ({ ...guide, content: [...guide.content] })),
    nextCursor: end < guides.length ? `${CURSOR_PREFIX}${String(end)}` : null,
    revision: 1,
  };
}

const CONVERSATION_PROMPT = 'For shared conversation ';

/** Answered guidance citing the guides; a question about a conversation gets a prepared reply. */
export function harborGuidance(prompt: string): GuidanceReply {
  const reply: GuidanceReply = {
    status: 'answered',
    reply:
      'Harbor & Pine shares care guides for your new furnace. Change the filter every three months and book the first tune-up before next winter to keep the parts warranty.',
    model: 'development-sample',
    sources: HARBOR_GUIDES.slice(0, 2).map((guide) => ({
      id: guide.id,
      label: guide.title,
      version: guide.version,
    })),
  };
  if (!prompt.startsWith(CONVERSATION_PROMPT)) return reply;
  return {
    ...reply,
    draftReply:
      'Thanks, Luis. I have read the care guide and will book the first tune-up before winter.',
  };
}

/** The learning call: Harbor & Pine's guides, the preview's answer for everyone else. */
export async function learningOf(
  api: ClientApi,
  tenantId: string,
  options: { readonly limit?: number; readonly cursor?: string; readonly id?: string },
): Promise<CursorPage<LearningGuide>> {
  if (tenantId !== SHARING_TENANT) return api.learning(tenantId, options);
  // The preview's answer checks the person's access; its empty page is replaced.
  await api.learning(tenantId);
  return harborLearning(options);
}

/** The assist call: an answer for Harbor & Pine, the preview's answer for everyone else. */
export async function assistOf(
  api: ClientApi,
  tenantId: string,
  question: string,
  key: string,
): Promise<GuidanceReply> {
  const checked = await api.assist(tenantId, question, key);
  if (tenantId !== SHARING_TENANT) return checked;
  return harborGuidance(question.trim());
}
