// The preview's sample world: two people, a home-services company that
// shares every kind of record, a builder running a kitchen addition, a
// window cleaner that takes requests through its join link, a roofer whose
// join link is closed, and a garden-care company that has invited the new
// person. Every time is relative to the moment the world is made.

import {
  CLIENT_BLOCK_IDS,
  CLIENT_SCOPE_IDS,
  PREVIEW_CLOSED_JOIN_CODE,
  PREVIEW_CONNECTED_TOKEN,
  PREVIEW_CONTEXT_FORM_SLUG,
  PREVIEW_FORM_SLUG,
  PREVIEW_JOIN_CODE,
  PREVIEW_NEW_TOKEN,
} from './constants';
import type {
  Assignment,
  Connection,
  ConversationEntry,
  DocumentItem,
  Estimate,
  Form,
  FormQuestion,
  Invoice,
  Message,
  MessageAuthor,
  NoticeChoices,
  PreviewBusiness,
  PreviewPerson,
  PreviewWorld,
} from './model';
import { DAY, HOUR, MINUTE, iso } from './util';

/** The tenant ids of the sample businesses. */
export const PREVIEW_TENANTS = Object.freeze({
  /** Harbor & Pine Home Services: connected to the first person, shares every block. */
  homeServices: 'a3c1e7d2-5b84-4f6a-9d20-7e1f3b5c8a46',
  /** Northfield Builders: connected to the first person, runs a kitchen addition. */
  builder: 'b5d2f8e3-6c95-4a7b-8e31-8f2a4c6d9b57',
  /** Brightwater Window Cleaning: reachable by the open join code. */
  joinOpen: 'c7e3a9f4-7da6-4b8c-9f42-9a3b5d7eac68',
  /** Summit Roofing Co.: its join code is closed. */
  joinClosed: 'd9f4baf5-8eb7-4c9d-a053-ab4c6e8fbd79',
  /** Greenleaf Garden Care: has invited the second person. */
  inviting: 'e1a5cb06-9fc8-4dae-b164-bc5d7f9ace8a',
});

/** The invite code of the waiting sample invitation. */
export const PREVIEW_INVITE_CODE = 'GREEN-4821';

const USD = 'USD';

/** Times relative to the moment the world is made. */
interface Clock {
  /** The time `offset` ms from the making (negative for the past). */
  at(offset: number): string;
  /** The plain date (YYYY-MM-DD) `days` days from the making. */
  date(days: number): string;
  /** A time on the UTC day `days` days from the making, at the given UTC hour and minute. */
  slot(days: number, hour: number, minute?: number): string;
}

function clockAt(createdAt: number): Clock {
  const dayStart = Math.floor(createdAt / DAY) * DAY;
  return {
    at: (offset) => iso(createdAt + offset),
    date: (days) => iso(createdAt + days * DAY).slice(0, 10),
    slot: (days, hour, minute = 0) => iso(dayStart + days * DAY + hour * HOUR + minute * MINUTE),
  };
}

/** A small square icon with the business's initials in its brand colour. */
function brandIcon(initials: string, accent: string): string {
  const svg =
    `<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 64 64">` +
    `<rect width="64" height="64" rx="14" fill="${accent}"/>` +
    `<text x="32" y="41" font-family="Helvetica, Arial, sans-serif" font-size="24" ` +
    `font-weight="700" fill="#ffffff" text-anchor="middle">${initials}</text></svg>`;
  return `data:image/svg+xml,${encodeURIComponent(svg)}`;
}

const DEFAULT_NOTICES: NoticeChoices = {
  version: 1,
  push: true,
  email: true,
  text: false,
  textConsentAt: '',
  textConsentSource: '',
  hasEmail: true,
  hasPhone: true,
};

type EstimateLineInput = readonly [description: string, quantity: number, unitCents: number];

interface EstimateInput {
  readonly estimateId: string;
  readonly number: string;
  readonly title: string;
  readonly revision: number;
  readonly version: number;
  readonly terms: string;
  readonly taxBps: number;
  readonly issuedAt: string;
  readonly contentHash: string;
  readonly lines: readonly EstimateLineInput[];
  readonly decision?: 'accepted' | 'declined';
  readonly decidedAt?: string;
}

function estimate(tenantId: string, input: EstimateInput): Estimate {
  const lines = input.lines.map(([description, quantity, unitCents]) => ({
    description,
    quantity,
    unitCents,
    amountCents: Math.round(quantity * unitCents),
  }));
  const subtotalCents = lines.reduce((sum, line) => sum + line.amountCents, 0);
  const taxCents = Math.round((subtotalCents * input.taxBps) / 10_000);
  return {
    tenantId,
    estimateId: input.estimateId,
    version: input.version,
    revision: input.revision,
    number: input.number,
    title: input.title,
    terms: input.terms,
    subtotalCents,
    taxCents,
    taxBps: input.taxBps,
    totalCents: subtotalCents + taxCents,
    currency: USD,
    lines,
    status: input.decision ?? 'sent',
    issuedAt: input.issuedAt,
    decidedAt: input.decidedAt ?? '',
    decision: input.decision ?? '',
    contentHash: input.contentHash,
  };
}

type InvoiceInput = Pick<
  Invoice,
  'invoiceId' | 'number' | 'provider' | 'totalCents' | 'paidCents' | 'dueDate' | 'sharedAt'
> &
  Partial<Pick<Invoice, 'work' | 'basis' | 'version'>>;

function invoice(connection: Connection, input: InvoiceInput, observedAt: string): Invoice {
  const balanceCents = input.totalCents - input.paidCents;
  return {
    tenantId: connection.tenantId,
    businessName: connection.businessName,
    invoiceId: input.invoiceId,
    shareId: `share-${input.invoiceId}`,
    version: input.version ?? 1,
    number: input.number,
    provider: input.provider,
    currency: USD,
    totalCents: input.totalCents,
    paidCents: input.paidCents,
    refundedCents: 0,
    balanceCents,
    dueDate: input.dueDate,
    status: balanceCents > 0 ? 'open' : 'paid',
    sharedAt: input.sharedAt,
    observedAt,
    checkoutAvailable: balanceCents > 0,
    ...(input.work === undefined ? {} : { work: input.work }),
    ...(input.basis === undefined ? {} : { basis: input.basis }),
  };
}

type AskInput = Pick<Assignment, 'assignmentId' | 'kind' | 'title' | 'sentAt'> &
  Partial<Omit<Assignment, 'tenantId' | 'businessName' | 'timezone'>>;

function ask(business: { connection: Connection; timezone: string }, input: AskInput): Assignment {
  return {
    tenantId: business.connection.tenantId,
    businessName: business.connection.businessName,
    timezone: business.timezone,
    version: 1,
    instructions: '',
    status: 'sent',
    dueDate: '',
    returnReason: '',
    workTitle: '',
    workId: '',
    submittedAt: '',
    seenByTeamAt: '',
    slug: '',
    estimateId: '',
    uploadMin: 0,
    uploadMax: 0,
    uploadedNames: [],
    choices: [],
    answer: '',
    slotStarts: [],
    slotMinutes: 0,
    pickedStart: '',
    formPurpose: '',
    contextRequired: false,
    ...input,
  };
}

function question(
  id: string,
  label: string,
  kind: FormQuestion['kind'],
  required: boolean,
  options: string[] = [],
): FormQuestion {
  return { id, label, kind, required, options };
}

/** A conversation and its messages; each message is [id, author, body, sent at, extra fields]. */
function conversation(
  tenantId: string,
  head: {
    id: string;
    title: string;
    anchor: { type: string; id: string } | null;
    createdAt: string;
  },
  messages: readonly (readonly [string, MessageAuthor, string, string, Partial<Message>?])[],
): ConversationEntry {
  const built: Message[] = messages.map(([id, author, body, sentAt, extra]) => ({
    id,
    tenantId,
    version: 1,
    conversationId: head.id,
    author,
    body,
    attachments: [],
    sentAt,
    editedAt: '',
    deletedAt: '',
    draftStatus: 'sent',
    ...extra,
  }));
  const visible = built.filter(
    (message) => message.draftStatus === 'sent' && message.deletedAt === '',
  );
  return {
    conversation: {
      id: head.id,
      tenantId,
      version: 1,
      title: head.title,
      anchor: head.anchor,
      createdAt: head.createdAt,
      archivedAt: '',
      lastMessageAt: visible.at(-1)?.sentAt ?? head.createdAt,
    },
    messages: built,
  };
}

function emptyBusiness(connection: Connection, timezone: string): PreviewBusiness {
  return {
    connection,
    timezone,
    status: [],
    invoices: [],
    decisions: [],
    documents: [],
    documentContents: new Map(),
    appointments: [],
    conversations: [],
    forms: [],
    assignments: [],
    requests: [],
    invitePolicy: 'invite_only',
    joinCode: '',
  };
}

/**
 * A document's original: "served" when the business's file service holds it
 * (at the document's own original path, which the development service
 * answers), or the reason the business gives for having none.
 */
type SampleOriginal = 'served' | { readonly unavailableReason: string };

function document(
  tenantId: string,
  fields: Omit<DocumentItem, 'tenantId'>,
  content: string,
  into: PreviewBusiness,
  original?: SampleOriginal,
): void {
  into.documents.push({ tenantId, ...fields });
  into.documentContents.set(fields.documentId, {
    content,
    originalContentPath:
      original === 'served' ? `/client/t/${tenantId}/documents/${fields.documentId}/original` : '',
    originalUnavailableReason:
      original === undefined || original === 'served' ? '' : original.unavailableReason,
  });
}

/** A picture of a furnace's nameplate (48 by 32 pixels), shared inline with its document. */
const NAMEPLATE_PNG =
  'iVBORw0KGgoAAAANSUhEUgAAADAAAAAgCAIAAADbtmxLAAAAiUlEQVR4nGNw8woYVIhhwF2A3UFHjpw4derchQtXrl27NVBsFAcNuGuOHDmB4qABd82pU+dQHISsQklNh7qISJfhTENUdxAmGk1D1E1DA8UeOuUQTVMuOWmIdplrNA2N1mXDpS4jMg/Sry4bTUOjddlAl0M0zVwDWZeNpqHRumy0HBrUgw2DBwEAb6LpnZXtYm0AAAAASUVORK5CYII=';

// ---------------------------------------------------------------------------
// Harbor & Pine Home Services (every block)

function harborAndPine(c: Clock): PreviewBusiness {
  const t = PREVIEW_TENANTS.homeServices;
  const connection: Connection = {
    tenantId: t,
    businessName: 'Harbor & Pine Home Services',
    industry: 'Heating, cooling and plumbing',
    brandAccent: '#1f6f5c',
    brandIconDataUrl: brandIcon('HP', '#1f6f5c'),
    grantId: 'grant-hp-dana',
    contactId: 'contact-hp-dana',
    clientName: 'Dana Whitfield',
    scopes: [...CLIENT_SCOPE_IDS],
    blocks: [...CLIENT_BLOCK_IDS],
    capabilityVersion: 3,
    unread: 1,
    localDraftsAllowed: true,
    notices: { ...DEFAULT_NOTICES, version: 2 },
    acceptedAt: c.at(-95 * DAY),
  };
  const business = emptyBusiness(connection, 'America/Chicago');
  business.invitePolicy = 'open_with_approval';
  // Deciding EST-2041 or EST-2044 needs a one-time code where the service offers one; EST-2047 does not.
  business.stepUpThresholdCents = 100_000;
  const luis: MessageAuthor = { kind: 'member', id: 'member-hp-luis' };
  const ana: MessageAuthor = { kind: 'member', id: 'member-hp-ana' };
  const dana: MessageAuthor = { kind: 'contact', id: connection.contactId };
  const furnace = 'work-hp-furnace';
  const furnaceTitle = 'Furnace replacement, basement';
  const sizingReport = 'document-2041-furnace-sizing-report';

  business.status = [
    {
      tenantId: t,
      workId: furnace,
      title: furnaceTitle,
      stage: 'install_scheduled',
      stageLabel: 'Installation scheduled',
      stageRole: 'active',
      progress: { index: 2, count: 4 },
      nextStep:
        'The crew arrives between 8 and 10 AM on installation day to remove the old furnace.',
      blocker: 'Waiting on you: tell us where the new thermostat should go',
      dueDate: c.date(10),
      updatedAt: c.at(-2 * HOUR),
    },
    {
      tenantId: t,
      workId: 'work-hp-inspection',
      title: 'Annual electrical safety inspection',
      stage: 'requested',
      stageLabel: 'Requested',
      stageRole: 'open',
      progress: { index: 0, count: 3 },
      nextStep: 'Ana will call you to agree a visit window.',
      blocker: '',
      dueDate: '',
      updatedAt: c.at(-1 * DAY),
    },
    {
      tenantId: t,
      workId: 'work-hp-sink',
      title: 'Kitchen sink leak',
      stage: 'repaired',
      stageLabel: 'Repaired',
      stageRole: 'done',
      progress: { index: 4, count: 4 },
      nextStep: '',
      blocker: '',
      dueDate: '',
      updatedAt: c.at(-6 * DAY),
    },
  ];

  const furnaceEstimate = estimate(t, {
    estimateId: 'est-hp-2041',
    number: 'EST-2041',
    title: 'Furnace and thermostat replacement',
    revision: 2,
    version: 4,
    taxBps: 825,
    issuedAt: c.at(-3 * DAY),
    contentHash: '449953a9ce28e995613dbc8370612c043d57e18a0c4abd657a5be1dbf2692d87',
    terms:
      'Prices hold for 30 days. A 40% deposit is due on acceptance and the balance on completion. ' +
      'The furnace carries a ten-year parts warranty and Harbor & Pine warrants the installation for two years.',
    lines: [
      ['96% AFUE two-stage gas furnace, 60,000 BTU', 1, 385_000],
      ['Smart thermostat with one remote room sensor', 1, 24_900],
      ['Installation labor, two technicians (hours)', 8, 12_500],
      ['Venting and condensate line adaptation', 1, 32_000],
      ['Removal and disposal of the old furnace', 1, 9_500],
    ],
  });
  const gasValveEstimate = estimate(t, {
    estimateId: 'est-hp-2047',
    number: 'EST-2047',
    title: 'Replace corroded gas shutoff valve',
    revision: 1,
    version: 1,
    taxBps: 825,
    issuedAt: c.at(-6 * HOUR),
    contentHash: 'ccd5b0e4bf4c524366731f4c526068c14e7710d46302bd1739c3f95dde2079a7',
    terms: 'Done during the furnace installation while the gas is already off.',
    lines: [
      ['Full-port gas ball valve, 3/4 inch', 1, 4_800],
      ['Labor, fitting and leak test', 1, 13_500],
    ],
  });
  const waterHeater = estimate(t, {
    estimateId: 'est-hp-2036',
    number: 'EST-2036',
    title: 'Water heater flush and anode rod replacement',
    revision: 1,
    version: 2,
    taxBps: 825,
    issuedAt: c.at(-27 * DAY),
    decision: 'accepted',
    decidedAt: c.at(-24 * DAY),
    contentHash: 'a759f2364e7cb4dae5f57b45b057afb248bd59cf88f26d457b4944943ce51063',
    terms: 'Payment due on completion.',
    lines: [
      ['Tank flush and sediment removal', 1, 14_500],
      ['Magnesium anode rod', 1, 6_800],
      ['Labor', 1, 9_000],
    ],
  });
  business.decisions = [
    furnaceEstimate,
    estimate(t, {
      estimateId: 'est-hp-2044',
      number: 'EST-2044',
      title: 'Attic insulation top-up to R-49',
      revision: 1,
      version: 1,
      taxBps: 825,
      issuedAt: c.at(-1 * DAY),
      contentHash: '78c352389c4baac61542947b66e0bb622d67f0ccc2b228078c9adb6f2575134b',
      terms:
        'Work takes one day. We cover floors and the attic hatch area and clean up afterwards.',
      lines: [
        ['Blown-in cellulose over 1,100 sq ft to R-49', 1, 168_000],
        ['Air sealing at top plates and ceiling penetrations', 1, 42_000],
        ['Baffles at soffit vents', 14, 1_200],
      ],
    }),
    gasValveEstimate,
    waterHeater,
  ];

  business.invoices = [
    invoice(
      connection,
      {
        invoiceId: 'inv-hp-1187',
        number: 'INV-1187',
        provider: 'stripe',
        totalCents: 18_900,
        paidCents: 0,
        dueDate: c.date(7),
        sharedAt: c.at(-8 * DAY),
        work: { title: furnaceTitle, estimateNumber: 'EST-2041' },
      },
      c.at(-1 * HOUR),
    ),
    invoice(
      connection,
      {
        invoiceId: 'inv-hp-1162',
        number: 'INV-1162',
        provider: 'stripe',
        totalCents: waterHeater.totalCents,
        paidCents: waterHeater.totalCents,
        dueDate: c.date(-10),
        sharedAt: c.at(-23 * DAY),
        work: { title: 'Water heater service', estimateNumber: 'EST-2036' },
      },
      c.at(-1 * HOUR),
    ),
  ];
  business.staged_invoices = [
    invoice(
      connection,
      {
        invoiceId: 'sinv-hp-1190',
        number: 'INV-1190',
        provider: 'stripe',
        totalCents: Math.round(furnaceEstimate.totalCents * 0.4),
        paidCents: 0,
        dueDate: c.date(3),
        sharedAt: c.at(-2 * DAY),
        basis: 'deposit',
        work: { title: furnaceTitle, estimateNumber: 'EST-2041' },
      },
      c.at(-1 * HOUR),
    ),
  ];

  document(
    t,
    {
      documentId: sizingReport,
      name: 'Furnace sizing report.pdf',
      mime: 'application/pdf',
      category: 'Reports',
      sharedAt: c.at(-5 * DAY),
      size: 1_942,
    },
    `[SYNTHETIC] Furnace sizing report for the Whitfield residence

Prepared by Luis Ortega, HVAC lead, Harbor & Pine Home Services.

House: two-storey, 2,150 sq ft conditioned floor area, finished basement, double-pane windows replaced in 2019.

Heat loss at the design temperature of -4 °F: 52,400 BTU per hour, including a 10% allowance for duct losses in the unconditioned crawl space.

Existing equipment: 90,000 BTU 80% AFUE furnace installed in 2006. It is about 70% oversized, which explains the short cycling and the uneven temperatures between floors that you described.

Recommendation: a 60,000 BTU two-stage 96% AFUE furnace. The low stage covers most winter days quietly; the high stage covers the coldest nights. Expected gas savings: 18 to 24% a year compared with the current unit.`,
    business,
    'served',
  );
  document(
    t,
    {
      documentId: 'doc-hp-agreement',
      name: 'Home comfort service agreement.pdf',
      mime: 'application/pdf',
      category: 'Agreements',
      sharedAt: c.at(-60 * DAY),
      size: 96_256,
    },
    `[SYNTHETIC] Home comfort service agreement

Between Harbor & Pine Home Services and Dana Whitfield.

What is included: one heating tune-up in the fall and one cooling tune-up in the spring, priority scheduling for repairs, and 15% off parts and labor on repairs.

Term: twelve months from the date of acceptance, renewing each year unless either side cancels in writing.

Response times: emergency calls (no heat below 40 °F outside, gas smell, flooding) get a technician within four hours, day or night.`,
    business,
    {
      unavailableReason:
        'The signed original is kept on paper at the Harbor & Pine office. Ask Luis for a copy.',
    },
  );
  document(
    t,
    {
      documentId: 'doc-hp-checklist',
      name: 'Pre-installation checklist.txt',
      mime: 'text/plain',
      category: 'Guides',
      sharedAt: c.at(-1 * DAY),
      size: 2_210,
    },
    `[SYNTHETIC] Before your furnace installation

1. Clear a three-foot path from the basement stairs to the furnace.
2. Move anything stored within three feet of the furnace and the water heater.
3. Keep pets in a closed room for the day; doors will be open while we carry equipment.
4. The heat will be off for six to eight hours. We bring two electric space heaters you can use.
5. Tell us if anyone in the house relies on powered medical equipment.`,
    business,
  );
  document(
    t,
    {
      documentId: 'doc-hp-pressure',
      name: 'Gas line pressure test certificate.pdf',
      mime: 'application/pdf',
      category: 'Certificates',
      sharedAt: c.at(-12 * DAY),
      size: 61_440,
    },
    `[SYNTHETIC] Gas line pressure test certificate

Property: Whitfield residence. Tested section: meter to furnace and water heater branches.

Test pressure: 15 psi for 30 minutes. Start reading 15.0 psi, end reading 15.0 psi. No drop recorded.

Result: passed. Tested by Luis Ortega, licensed gas fitter.`,
    business,
  );
  document(
    t,
    {
      documentId: 'document-2042-thermostat-wiring-photo',
      name: 'Thermostat wiring photo.png',
      mime: 'image/png',
      category: 'Photos',
      sharedAt: c.at(-8 * DAY),
      size: 562,
    },
    '[SYNTHETIC] The thermostat in the hall, photographed at the diagnostic visit before its wiring was checked.',
    business,
    'served',
  );
  document(
    t,
    {
      documentId: 'document-2043-airflow-readings',
      name: 'Airflow readings.csv',
      mime: 'text/csv',
      category: 'Reports',
      sharedAt: c.at(-8 * DAY),
      size: 162,
    },
    `[SYNTHETIC] Airflow readings from the diagnostic visit

Supply and return airflow in cubic feet per minute, and the temperature in each room, measured with the old furnace on high.`,
    business,
    'served',
  );
  document(
    t,
    {
      documentId: 'doc-hp-nameplate',
      name: 'Furnace nameplate.png',
      mime: 'image/png',
      category: 'Photos',
      sharedAt: c.at(-8 * DAY),
      size: 194,
    },
    `data:image/png;base64,${NAMEPLATE_PNG}`,
    business,
  );

  business.appointments = [
    {
      tenantId: t,
      bookingId: 'appt-hp-diagnostic',
      version: 2,
      title: 'Furnace diagnostic visit',
      start: c.slot(-8, 15),
      end: c.slot(-8, 16),
      timezone: business.timezone,
      status: 'completed',
      preferredStarts: [],
      note: '',
      workId: furnace,
    },
    {
      tenantId: t,
      bookingId: 'appt-hp-install',
      version: 1,
      title: 'Furnace installation',
      start: c.slot(4, 13),
      end: c.slot(4, 21),
      timezone: business.timezone,
      status: 'scheduled',
      preferredStarts: [],
      note: 'Two technicians. Heat off for six to eight hours.',
      workId: furnace,
    },
  ];

  business.conversations = [
    conversation(
      t,
      {
        id: 'conv-hp-furnace',
        title: 'Furnace replacement',
        anchor: { type: 'work', id: furnace },
        createdAt: c.at(-5 * DAY),
      },
      [
        [
          'msg-hp-101',
          luis,
          "Hi Dana, it's Luis from Harbor & Pine. I've shared the sizing report for the new furnace. The 60,000 BTU two-stage unit is the right fit for your house; the old one is badly oversized.",
          c.at(-5 * DAY),
          { attachments: [{ documentId: sizingReport, name: 'Furnace sizing report.pdf' }] },
        ],
        [
          'msg-hp-102',
          dana,
          'Thanks Luis, that explains the cold upstairs bedrooms. Does the price include taking the old furnace away?',
          c.at(-5 * DAY + 2 * HOUR),
        ],
        [
          'msg-hp-103',
          luis,
          'It does. Removal and disposal are on the estimate as their own line.',
          c.at(-4 * DAY),
        ],
        [
          'msg-hp-104',
          { kind: 'ai_draft', id: '' },
          'Draft: remind Dana that the thermostat location is needed before installation day.',
          c.at(-3 * HOUR),
          { draftStatus: 'draft' },
        ],
        [
          'msg-hp-105',
          luis,
          'One more thing before installation day: where would you like the new thermostat? The hallway wall by the stairs is the usual spot, but the living room works too.',
          c.at(-2 * HOUR),
        ],
      ],
    ),
    conversation(
      t,
      {
        id: 'conv-hp-office',
        title: 'Scheduling and billing',
        anchor: null,
        createdAt: c.at(-30 * DAY),
      },
      [
        [
          'msg-hp-001',
          { kind: 'system', id: '' },
          'Harbor & Pine connected with you',
          c.at(-30 * DAY),
        ],
        [
          'msg-hp-002',
          ana,
          'Welcome to Harbor & Pine! This thread is for scheduling and billing questions. For anything about a job, use the job’s own conversation.',
          c.at(-30 * DAY + 5 * MINUTE),
        ],
        [
          'msg-hp-003',
          ana,
          'Sorry, that was meant for another client.',
          c.at(-12 * DAY),
          { deletedAt: c.at(-12 * DAY + MINUTE) },
        ],
        [
          'msg-hp-004',
          dana,
          'Could you send me the receipt for the water heater flush?',
          c.at(-9 * DAY),
        ],
        [
          'msg-hp-005',
          ana,
          'Of course. Invoice INV-1162 is under Payments and shows it as paid in full.',
          c.at(-9 * DAY + 40 * MINUTE),
          { editedAt: c.at(-9 * DAY + 45 * MINUTE), version: 2 },
        ],
        ['msg-hp-006', dana, 'Found it, thank you!', c.at(-8 * DAY)],
      ],
    ),
  ];

  business.forms = [
    {
      tenantId: t,
      formId: 'form-hp-service',
      formVersion: 3,
      slug: PREVIEW_FORM_SLUG,
      title: 'Request service',
      description:
        "Tell us what's going on at home. Someone from our office gets back to you within one business day.",
      questions: [
        question('q-problem', "What's going on?", 'long_text', true),
        question('q-system', 'Which system is it?', 'choice', true, [
          'Heating',
          'Cooling',
          'Plumbing',
          'Electrical',
          'Not sure',
        ]),
        question('q-started', 'When did it start?', 'date', false),
        question('q-access', 'Anything we should know about getting in?', 'short_text', false),
        question('q-photo', 'Photos of the problem', 'file', false),
      ],
      noticeVersion: '2025-03',
      purpose: 'client_input',
    },
    {
      tenantId: t,
      formId: 'form-hp-home-systems',
      formVersion: 1,
      slug: 'home-systems-questionnaire',
      title: 'Home systems questionnaire',
      description: 'A few questions that help the crew prepare for your installation.',
      questions: [
        question('q-age', 'How old is your current furnace, in years?', 'number', false),
        question('q-pets', 'Will there be pets at home during the visit?', 'choice', true, [
          'No pets',
          'Dogs',
          'Cats',
          'Other pets',
        ]),
        question('q-filter', 'Which filter size do you use?', 'short_text', false),
        question('q-summary', 'Where should we e-mail the visit summary?', 'email', true),
      ],
      noticeVersion: '2025-03',
      purpose: 'client_input',
    },
    equipmentServiceForm(t),
    {
      tenantId: t,
      formId: 'form-hp-warranty-terms',
      formVersion: 1,
      slug: 'furnace-warranty-terms',
      title: 'Furnace warranty terms',
      description: 'What the ten-year parts warranty and the two-year labour warranty cover.',
      questions: [],
      noticeVersion: '2025-03',
      purpose: 'display',
      displayDocument: {
        originalContentPath: `/client/t/${t}/assignments/ask-hp-warranty-terms/form/original`,
        name: 'Furnace warranty terms.pdf',
        mime: 'application/pdf',
        unavailableReason: '',
      },
    },
  ];

  business.assignments = [
    ask(business, {
      assignmentId: 'ask-hp-questionnaire',
      kind: 'form',
      title: 'Fill in the home systems questionnaire',
      instructions: 'It takes about two minutes and helps the crew bring the right parts.',
      sentAt: c.at(-2 * DAY),
      dueDate: c.date(3),
      slug: 'home-systems-questionnaire',
      formPurpose: 'client_input',
      workId: furnace,
      workTitle: furnaceTitle,
    }),
    ask(business, {
      assignmentId: 'ask-hp-thermostat-photos',
      kind: 'upload',
      title: 'Send photos of your thermostat wiring',
      instructions:
        'Take the cover off the current thermostat and photograph the wires and the letters next to each terminal.',
      sentAt: c.at(-3 * DAY),
      status: 'returned',
      version: 3,
      submittedAt: c.at(-2 * DAY),
      returnReason:
        'The photos were too dark to read the wire labels. Could you take them again with the flash on?',
      uploadMin: 1,
      uploadMax: 3,
      uploadedNames: ['thermostat-wiring.jpg'],
      workId: furnace,
      workTitle: furnaceTitle,
    }),
    ask(business, {
      assignmentId: 'ask-hp-warranty-terms',
      kind: 'form',
      title: 'Read the furnace warranty terms',
      instructions: 'Keep a copy with your home records; the warranty starts on installation day.',
      sentAt: c.at(-4 * DAY),
      slug: 'furnace-warranty-terms',
      formPurpose: 'display',
      workId: furnace,
      workTitle: furnaceTitle,
    }),
    ask(business, {
      assignmentId: 'ask-hp-entrance',
      kind: 'question',
      title: 'Which entrance should the crew use on installation day?',
      sentAt: c.at(-1 * DAY),
      status: 'seen',
      version: 2,
      choices: ['Front door', 'Side gate', 'Garage'],
      dueDate: c.date(3),
      workId: furnace,
      workTitle: furnaceTitle,
    }),
    ask(business, {
      assignmentId: 'ask-hp-attic-decision',
      kind: 'decision',
      title: 'Decide on the attic insulation estimate',
      instructions:
        'We can do the attic the day after the furnace if you would like both done together.',
      sentAt: c.at(-1 * DAY),
      estimateId: 'est-hp-2044',
    }),
    ask(business, {
      assignmentId: 'ask-hp-duct-inspection',
      kind: 'appointment',
      title: 'Pick a time for the duct inspection',
      instructions: 'A technician checks the ducts for leaks before the new furnace goes in.',
      sentAt: c.at(-20 * HOUR),
      slotStarts: [c.slot(2, 15), c.slot(3, 19), c.slot(6, 14)],
      slotMinutes: 60,
      workId: furnace,
      workTitle: furnaceTitle,
    }),
    ask(business, {
      assignmentId: 'ask-hp-checklist',
      kind: 'acknowledge',
      title: 'Read the pre-installation checklist',
      instructions:
        'Please clear a three-foot path to the furnace, keep pets in a closed room, and expect the heat to be off for six to eight hours. The full checklist is under Files.',
      sentAt: c.at(-1 * DAY),
      dueDate: c.date(3),
      workId: furnace,
      workTitle: furnaceTitle,
    }),
    ask(business, {
      assignmentId: 'ask-hp-pay-diagnostic',
      kind: 'payment',
      title: 'Pay the diagnostic visit invoice',
      sentAt: c.at(-8 * DAY),
      status: 'seen',
      dueDate: c.date(7),
    }),
    ask(business, {
      assignmentId: 'ask-hp-filter-size',
      kind: 'question',
      title: 'What size is printed on your current furnace filter?',
      sentAt: c.at(-1 * DAY),
      status: 'submitted',
      version: 2,
      submittedAt: c.at(-1 * HOUR),
      answer: '16 x 25 x 1',
    }),
  ];

  business.requests = [
    {
      submissionId: 'req-hp-faucet',
      title: 'Dripping outdoor faucet',
      state: 'received',
      workId: '',
      workTitle: '',
      submittedAt: c.at(-5 * HOUR),
      receiptCode: 'HP-2342',
    },
    {
      submissionId: 'req-hp-thermostat',
      title: 'Second thermostat for the upstairs',
      state: 'reviewing',
      workId: '',
      workTitle: '',
      submittedAt: c.at(-3 * DAY),
      receiptCode: 'HP-2330',
    },
    {
      submissionId: 'req-hp-inspection',
      title: 'Annual electrical safety inspection',
      state: 'became_job',
      workId: 'work-hp-inspection',
      workTitle: 'Annual electrical safety inspection',
      submittedAt: c.at(-2 * DAY),
      receiptCode: 'HP-2317',
    },
    {
      submissionId: 'req-hp-rattle',
      title: 'Furnace making a rattling noise',
      state: 'became_job',
      workId: furnace,
      workTitle: furnaceTitle,
      submittedAt: c.at(-21 * DAY),
      receiptCode: 'HP-2291',
    },
    {
      submissionId: 'req-hp-outlet',
      title: 'Outdoor outlet not working',
      state: 'closed',
      workId: '',
      workTitle: '',
      submittedAt: c.at(-40 * DAY),
      receiptCode: 'HP-2240',
    },
  ];

  business.equipment_status = [
    {
      tenantId: t,
      equipmentId: 'eq-hp-furnace',
      version: 3,
      label: 'Basement furnace',
      description: '80% AFUE gas furnace installed in 2006. Replacement is scheduled.',
      status: 'replacement_scheduled',
      installedIn: { label: 'Basement utility room' },
      identifiers: [
        { scheme: 'serial_number', value: '5806A41277' },
        { scheme: 'model_number', value: 'G60UHV-36B-090' },
      ],
      readings: [
        { meterTypeId: 'static_pressure', value: '0.82', unit: 'in. w.c.', readAt: c.at(-8 * DAY) },
        { meterTypeId: 'carbon_monoxide', value: '0', unit: 'ppm', readAt: c.at(-8 * DAY) },
      ],
      due: [{ id: 'due-hp-filter', label: 'Filter change', dueAt: c.date(20) }],
    },
    {
      tenantId: t,
      equipmentId: 'eq-hp-water-heater',
      version: 2,
      label: 'Water heater',
      description: '50-gallon gas water heater.',
      status: 'in_service',
      installedIn: { label: 'Garage' },
      identifiers: [{ scheme: 'serial_number', value: 'WH-1718-22093' }],
      readings: [
        { meterTypeId: 'outlet_temperature', value: '124', unit: '°F', readAt: c.at(-24 * DAY) },
      ],
      due: [{ id: 'due-hp-flush', label: 'Annual flush', dueAt: c.date(340) }],
    },
  ];

  business.finding_approval = [
    {
      tenantId: t,
      workId: furnace,
      findingId: 'finding-hp-gas-valve',
      findingRevision: 1,
      title: 'Corroded gas shutoff valve at the furnace',
      detail:
        'During the diagnostic visit we found corrosion on the gas shutoff valve that feeds the furnace. The handle turns stiffly, so it may not close fully in an emergency. We recommend replacing it while the gas is off for the installation.',
      severity: 'moderate',
      estimateId: gasValveEstimate.estimateId,
      estimateRevision: gasValveEstimate.revision,
      estimateVersion: gasValveEstimate.version,
      estimateNumber: gasValveEstimate.number,
      totalCents: gasValveEstimate.totalCents,
      currency: USD,
      lines: gasValveEstimate.lines.map(({ description, quantity, unitCents }) => ({
        description,
        quantity,
        unitCents,
      })),
      status: 'waiting',
      updatedAt: c.at(-6 * HOUR),
    },
  ];

  business.shared_records = [
    {
      tenantId: t,
      recordId: 'rec-hp-pressure-test',
      recordVersion: 1,
      documentId: 'doc-hp-pressure',
      documentVersion: 1,
      label: 'Gas line pressure test certificate',
      category: 'Certificates',
      sharedAt: c.at(-12 * DAY),
      contentHash: '9ab05055d8300b9a982290667b90f77fbc6b7aa4fe241be1942076d32e72a543',
      sealedAt: c.at(-12 * DAY),
      acknowledgedAt: '',
    },
    {
      tenantId: t,
      recordId: 'rec-hp-agreement',
      recordVersion: 2,
      documentId: 'doc-hp-agreement',
      documentVersion: 2,
      label: 'Home comfort service agreement',
      category: 'Agreements',
      sharedAt: c.at(-60 * DAY),
      contentHash: '8a8458f6d62f4ace2fd26ee05a02861c8d614e430c3600e52bc35f4bfbd546d4',
      sealedAt: c.at(-60 * DAY),
      acknowledgedAt: c.at(-58 * DAY),
    },
  ];
  return business;
}

/**
 * A request form the business prepared for Dana: one question of every kind, the service
 * address filled in by the business (read-only), her phone number pre-filled, and the
 * equipment to service chosen from her nine pieces of equipment on record.
 */
function equipmentServiceForm(t: string): Form {
  const equipment: [value: string, label: string][] = [
    ['eq-hp-furnace', 'Basement furnace'],
    ['eq-hp-ac', 'Central air conditioner'],
    ['eq-hp-water-heater', 'Water heater, 50 gallon'],
    ['eq-hp-softener', 'Water softener'],
    ['eq-hp-sump', 'Sump pump'],
    ['eq-hp-humidifier', 'Whole-house humidifier'],
    ['eq-hp-disposal', 'Kitchen disposal'],
    ['eq-hp-panel', 'Electrical panel, 200 A'],
    ['eq-hp-attic-fan', 'Attic exhaust fan'],
  ];
  return {
    tenantId: t,
    formId: 'form-hp-equipment-service',
    formVersion: 2,
    slug: PREVIEW_CONTEXT_FORM_SLUG,
    title: 'Equipment service request',
    description:
      'Ask for service on equipment we look after for you. We filled in what we already know.',
    questions: [
      question('q-address', 'Service address', 'short_text', true),
      question('q-equipment', 'Which equipment needs service?', 'choice', true),
      question('q-symptoms', 'What is it doing?', 'long_text', true),
      question('q-urgency', 'How urgent is it?', 'choice', true, [
        'It can wait for a regular visit',
        'This week, please',
        "It's an emergency",
      ]),
      question('q-phone', 'Best phone for the technician', 'phone', true),
      question('q-report', 'Where should we e-mail the service report?', 'email', false),
      question('q-times', 'How many times has it happened this month?', 'number', false),
      question('q-from', 'Earliest day that suits you', 'date', false),
      question('q-limit', 'Most we may spend before calling you', 'currency', false),
      question('q-photos', 'Photos or a short video', 'file', false),
    ],
    noticeVersion: '2025-03',
    purpose: 'client_input',
    context: {
      digest: '5d0c2b9f7e3a41c8a6f29d7b13e8c54f0a9b6d2e71c4f38a5b0e9d6c2f7a1b84',
      recipientName: 'Dana Whitfield',
      fields: [
        {
          questionId: 'q-address',
          readonly: true,
          suggestedValue: '2418 Alder Court, Evanston, IL 60201',
          options: [],
          provenance: { label: 'Service address on file' },
        },
        {
          questionId: 'q-equipment',
          readonly: false,
          suggestedValue: '',
          binding: 'equipment',
          options: equipment.map(([value, label]) => ({ value, label })),
          provenance: { label: 'Your equipment on record' },
        },
        {
          questionId: 'q-phone',
          readonly: false,
          suggestedValue: '+1 312 555 0142',
          options: [],
          provenance: { label: 'Your contact details' },
        },
      ],
    },
  };
}

// ---------------------------------------------------------------------------
// Northfield Builders (a kitchen addition under way)

function northfield(c: Clock): PreviewBusiness {
  const t = PREVIEW_TENANTS.builder;
  const connection: Connection = {
    tenantId: t,
    businessName: 'Northfield Builders',
    industry: 'Additions and renovations',
    brandAccent: '#8a4b2a',
    brandIconDataUrl: brandIcon('NB', '#8a4b2a'),
    grantId: 'grant-nb-dana',
    contactId: 'contact-nb-dana',
    clientName: 'Dana Whitfield',
    scopes: ['status', 'documents', 'decisions', 'appointments', 'messages', 'requests'],
    blocks: [
      'status',
      'decision',
      'followup',
      'request',
      'appointment',
      'message',
      'document',
      'payment',
    ],
    capabilityVersion: 2,
    unread: 0,
    localDraftsAllowed: false,
    notices: {
      ...DEFAULT_NOTICES,
      text: true,
      textConsentAt: c.at(-80 * DAY),
      textConsentSource: 'Client app › Profile',
    },
    acceptedAt: c.at(-82 * DAY),
  };
  const business = emptyBusiness(connection, 'America/Chicago');
  business.uploadsDisabledReason =
    "Northfield Builders doesn't take file uploads in the app yet. Send your photos in a message instead.";
  const priya: MessageAuthor = { kind: 'member', id: 'member-nb-priya' };
  const dana: MessageAuthor = { kind: 'contact', id: connection.contactId };
  const kitchen = 'work-nb-kitchen';

  business.status = [
    {
      tenantId: t,
      workId: kitchen,
      title: 'Kitchen addition',
      stage: 'rough_in',
      stageLabel: 'Framing and rough-in',
      stageRole: 'active',
      progress: { index: 2, count: 5 },
      nextStep: 'Electrical rough-in inspection next Tuesday.',
      blocker: 'Waiting on the city inspector to confirm a date',
      dueDate: c.date(75),
      updatedAt: c.at(-1 * DAY),
      projectOverview: {
        workId: kitchen,
        audience: 'homeowner',
        requestAllowed: false,
        requests: [],
        recentUpdates: [
          {
            id: 'upd-nb-framing',
            title: 'Framing complete',
            description:
              'Walls, roof trusses and sheathing are up, and the addition is weathertight ahead of next week’s rain.',
          },
          {
            id: 'upd-nb-foundation',
            title: 'Foundation passed inspection',
            description: 'The footing and foundation inspection passed on the first visit.',
          },
        ],
        upcoming: [
          {
            id: 'next-nb-rough-in',
            title: 'Electrical and plumbing rough-in',
            startOn: c.date(3),
            finishOn: c.date(9),
          },
          {
            id: 'next-nb-drywall',
            title: 'Insulation and drywall',
            startOn: c.date(12),
            finishOn: c.date(24),
          },
          {
            id: 'next-nb-cabinets',
            title: 'Cabinet installation',
            startOn: c.date(30),
            finishOn: c.date(34),
          },
        ],
        decisions: [
          {
            id: 'dec-nb-hardware',
            title: 'Cabinet hardware finish',
            dueDate: c.date(6),
            amountCents: 0,
            currency: USD,
          },
          { id: 'dec-nb-pendants', title: 'Pendant lights over the island', dueDate: c.date(14) },
        ],
        allowances: [
          {
            id: 'alw-nb-appliances',
            title: 'Appliance allowance',
            currency: USD,
            originalCents: 1_200_000,
            adjustmentCents: 0,
            usedCents: 985_000,
            remainingCents: 215_000,
          },
          {
            id: 'alw-nb-lighting',
            title: 'Lighting allowance',
            currency: USD,
            originalCents: 250_000,
            adjustmentCents: -25_000,
            usedCents: 0,
            remainingCents: 225_000,
          },
        ],
        drawingIssues: [
          {
            id: 'issue-nb-rev-c',
            title: 'Issued for construction, revision C',
            issuedAt: c.at(-20 * DAY),
            contentHash: '40eb0d9b2aa31399ddac1d42f61a29eed4f3402f52fc00f15af74ae8ee484745',
            acknowledged: true,
            sheets: [
              { reference: 'A-101', revision: 'C', documentIds: [] },
              { reference: 'A-201', revision: 'C', documentIds: [] },
            ],
          },
        ],
        markups: [
          {
            id: 'mark-nb-window',
            page: 2,
            note: 'Window over the sink moved 6 inches left to clear the range hood duct.',
          },
        ],
      },
    },
    {
      tenantId: t,
      workId: 'work-nb-deck',
      title: 'Back deck rebuild',
      stage: 'estimating',
      stageLabel: 'Preparing',
      stageRole: 'open',
      progress: { index: 1, count: 5 },
      nextStep: 'Review the deck estimate when you have a moment.',
      blocker: '',
      dueDate: '',
      updatedAt: c.at(-3 * DAY),
    },
  ];

  const baseContract = estimate(t, {
    estimateId: 'est-nb-301',
    number: 'NB-301',
    title: 'Kitchen addition, base contract',
    revision: 3,
    version: 5,
    taxBps: 0,
    issuedAt: c.at(-75 * DAY),
    decision: 'accepted',
    decidedAt: c.at(-70 * DAY),
    contentHash: '4730f00a560ac308c45c0f280b42bc17d612ebf16e675adbc609c9db144ccfec',
    terms:
      'Paid in four progress payments. Allowances are reconciled against receipts. Changes are priced as change orders before any work starts.',
    lines: [
      ['Foundation and slab', 1, 2_450_000],
      ['Framing, roofing and exterior finishes', 1, 3_980_000],
      ['Mechanical, electrical and plumbing', 1, 2_860_000],
      ['Interior finishes', 1, 3_310_000],
    ],
  });
  business.decisions = [
    estimate(t, {
      estimateId: 'est-nb-318',
      number: 'NB-318',
      title: 'Back deck rebuild with composite decking',
      revision: 1,
      version: 1,
      taxBps: 0,
      issuedAt: c.at(-3 * DAY),
      contentHash: '7f4326ac69e0ca5b31407a00d1a1ef881e6bb81d1cbb84d060e211ff1ec9707d',
      terms:
        'Starts after the kitchen addition is weathertight. 30% deposit on acceptance, balance on completion. Five-year workmanship warranty.',
      lines: [
        ['Demolition and disposal of the existing deck', 1, 180_000],
        ['Pressure-treated framing and footings (sq ft)', 320, 2_350],
        ['Composite decking and fascia (sq ft)', 320, 1_850],
        ['Aluminum railing with balusters (linear ft)', 48, 8_900],
        ['Stairs with four risers and a landing', 1, 145_000],
      ],
    }),
    baseContract,
  ];

  business.invoices = [
    invoice(
      connection,
      {
        invoiceId: 'inv-nb-5521',
        number: 'NB-5521',
        provider: 'quickbooks_online',
        totalCents: 3_150_000,
        paidCents: 0,
        dueDate: c.date(10),
        sharedAt: c.at(-2 * DAY),
        work: { title: 'Kitchen addition', estimateNumber: 'NB-301' },
      },
      c.at(-3 * HOUR),
    ),
    invoice(
      connection,
      {
        invoiceId: 'inv-nb-5478',
        number: 'NB-5478',
        provider: 'quickbooks_online',
        totalCents: 3_150_000,
        paidCents: 3_150_000,
        dueDate: c.date(-40),
        sharedAt: c.at(-50 * DAY),
        work: { title: 'Kitchen addition', estimateNumber: 'NB-301' },
      },
      c.at(-3 * HOUR),
    ),
  ];

  document(
    t,
    {
      documentId: 'document-3012-kitchen-plans-rev-c',
      name: 'Kitchen addition plans, revision C.pdf',
      mime: 'application/pdf',
      category: 'Drawings',
      sharedAt: c.at(-20 * DAY),
      size: 1_695,
    },
    `[SYNTHETIC] Kitchen addition, issued for construction, revision C

Sheet A-101, floor plan: 14 ft by 18 ft addition off the existing dining room, with a 9 ft island, a walk-in pantry and a new door to the back deck.

Sheet A-201, elevations: window over the sink moved 6 inches left to clear the range hood duct; two skylights over the island.

Changes since revision B: pantry door widened to 32 inches; added a dedicated 20 A circuit for the microwave drawer.`,
    business,
    'served',
  );
  document(
    t,
    {
      documentId: 'doc-nb-schedule',
      name: 'Construction schedule.txt',
      mime: 'text/plain',
      category: 'Schedules',
      sharedAt: c.at(-1 * DAY),
      size: 3_120,
    },
    `[SYNTHETIC] Kitchen addition schedule (updated weekly)

Weeks 1 to 3: excavation, footings and foundation. Done.
Weeks 4 to 6: framing, roof and sheathing. Done.
Weeks 7 and 8: electrical, plumbing and HVAC rough-in, then inspection.
Weeks 9 to 11: insulation, drywall and paint.
Weeks 12 and 13: cabinets, countertops template and install.
Week 14: appliances, fixtures, final inspection and walk-through.`,
    business,
  );

  business.appointments = [
    {
      tenantId: t,
      bookingId: 'appt-nb-design',
      version: 1,
      title: 'Cabinet design meeting',
      start: c.slot(-15, 22),
      end: c.slot(-15, 23, 30),
      timezone: business.timezone,
      status: 'completed',
      preferredStarts: [],
      note: '',
      workId: kitchen,
    },
    {
      tenantId: t,
      bookingId: 'appt-nb-walkthrough',
      version: 1,
      title: 'Rough-in walk-through',
      start: c.slot(3, 16),
      end: c.slot(3, 17),
      timezone: business.timezone,
      status: 'scheduled',
      preferredStarts: [],
      note: 'Priya walks you through outlet and switch locations before the walls close.',
      workId: kitchen,
    },
  ];

  business.conversations = [
    conversation(
      t,
      {
        id: 'conv-nb-kitchen',
        title: 'Kitchen addition',
        anchor: { type: 'work', id: kitchen },
        createdAt: c.at(-80 * DAY),
      },
      [
        [
          'msg-nb-201',
          priya,
          'Framing is done and the addition is weathertight. Photos are in the weekly update.',
          c.at(-6 * DAY),
        ],
        [
          'msg-nb-202',
          dana,
          'It looks great! Could the window over the sink move a little left, away from the hood?',
          c.at(-6 * DAY + 3 * HOUR),
        ],
        [
          'msg-nb-203',
          priya,
          'Yes, 6 inches is no problem at this stage. I’ve marked it on the drawings (page 2).',
          c.at(-5 * DAY),
        ],
      ],
    ),
  ];

  business.forms = [
    {
      tenantId: t,
      formId: 'form-nb-warranty',
      formVersion: 2,
      slug: 'warranty-request',
      title: 'Warranty request',
      description:
        'Report something that needs attention after we finish. We reply within two business days.',
      questions: [
        question('q-what', 'What needs attention?', 'long_text', true),
        question('q-where', 'Where in the house is it?', 'short_text', true),
        question('q-noticed', 'When did you first notice it?', 'date', false),
        question('q-photos', 'Photos', 'file', false),
      ],
      noticeVersion: '2024-11',
      purpose: 'client_input',
    },
  ];

  business.assignments = [
    ask(business, {
      assignmentId: 'ask-nb-pantry-wall',
      kind: 'upload',
      title: 'Send a photo of the pantry wall',
      instructions: 'One photo of the wall where the pantry shelves go, from the doorway.',
      sentAt: c.at(-3 * DAY),
      dueDate: c.date(5),
      uploadMin: 1,
      uploadMax: 2,
      workId: kitchen,
      workTitle: 'Kitchen addition',
    }),
    ask(business, {
      assignmentId: 'ask-nb-hardware',
      kind: 'question',
      title: 'Choose your cabinet hardware finish',
      instructions: 'All three finishes are included in the base contract at no extra cost.',
      sentAt: c.at(-2 * DAY),
      dueDate: c.date(6),
      choices: ['Matte black', 'Brushed brass', 'Satin nickel'],
      workId: kitchen,
      workTitle: 'Kitchen addition',
    }),
  ];

  business.requests = [
    {
      submissionId: 'req-nb-deck',
      title: 'Quote for rebuilding the back deck',
      state: 'became_job',
      workId: 'work-nb-deck',
      workTitle: 'Back deck rebuild',
      submittedAt: c.at(-25 * DAY),
      receiptCode: 'NB-R-0144',
    },
  ];
  return business;
}

// ---------------------------------------------------------------------------
// Brightwater Window Cleaning (open join link)

function brightwater(c: Clock): PreviewBusiness {
  const t = PREVIEW_TENANTS.joinOpen;
  const business = emptyBusiness(
    {
      tenantId: t,
      businessName: 'Brightwater Window Cleaning',
      industry: 'Window and gutter cleaning',
      brandAccent: '#2a6fb0',
      brandIconDataUrl: brandIcon('BW', '#2a6fb0'),
      grantId: 'grant-bw-client',
      contactId: 'contact-bw-client',
      clientName: '',
      scopes: ['requests', 'status', 'appointments', 'messages'],
      blocks: ['request', 'followup', 'status', 'appointment', 'message'],
      capabilityVersion: 1,
      unread: 0,
      localDraftsAllowed: true,
      notices: { ...DEFAULT_NOTICES },
      acceptedAt: '',
    },
    'America/Chicago',
  );
  business.invitePolicy = 'open_with_approval';
  business.joinCode = PREVIEW_JOIN_CODE;
  business.forms = [
    {
      tenantId: t,
      formId: 'form-bw-quote',
      formVersion: 1,
      slug: 'window-cleaning-quote',
      title: 'Get a cleaning quote',
      description: 'Inside and out, screens and tracks included.',
      questions: [
        question('q-windows', 'About how many windows?', 'number', true),
        question('q-storeys', 'How many storeys?', 'choice', true, ['One', 'Two', 'Three or more']),
        question('q-gutters', 'Gutter cleaning too?', 'choice', false, ['Yes', 'No']),
      ],
      noticeVersion: '2025-01',
      purpose: 'client_input',
    },
  ];
  business.appointments = [
    {
      tenantId: t,
      bookingId: 'appt-bw-route',
      version: 1,
      title: 'Spring route day',
      start: c.slot(12, 14),
      end: c.slot(12, 22),
      timezone: business.timezone,
      status: 'scheduled',
      preferredStarts: [],
      note: '',
      workId: '',
    },
  ];
  return business;
}

// ---------------------------------------------------------------------------
// Summit Roofing Co. (closed join link)

function summitRoofing(): PreviewBusiness {
  const t = PREVIEW_TENANTS.joinClosed;
  const business = emptyBusiness(
    {
      tenantId: t,
      businessName: 'Summit Roofing Co.',
      industry: 'Roofing',
      brandAccent: '#5b5f66',
      brandIconDataUrl: brandIcon('SR', '#5b5f66'),
      grantId: 'grant-sr-client',
      contactId: 'contact-sr-client',
      clientName: '',
      scopes: ['status', 'decisions', 'documents', 'messages'],
      blocks: ['status', 'decision', 'payment', 'document', 'message'],
      capabilityVersion: 1,
      unread: 0,
      localDraftsAllowed: false,
      notices: { ...DEFAULT_NOTICES },
      acceptedAt: '',
    },
    'America/Chicago',
  );
  business.invitePolicy = 'invite_only';
  business.joinCode = PREVIEW_CLOSED_JOIN_CODE;
  return business;
}

// ---------------------------------------------------------------------------
// Greenleaf Garden Care (has invited the second person)

function greenleaf(c: Clock): PreviewBusiness {
  const t = PREVIEW_TENANTS.inviting;
  const connection: Connection = {
    tenantId: t,
    businessName: 'Greenleaf Garden Care',
    industry: 'Landscaping and garden care',
    brandAccent: '#3f7d3a',
    brandIconDataUrl: brandIcon('GG', '#3f7d3a'),
    grantId: 'grant-gl-marcus',
    contactId: 'contact-gl-marcus',
    clientName: 'Marcus Reyes',
    // Staged invoices without the Payments block: the client pays deposits here, while the
    // business's billing is not shared.
    scopes: ['status', 'documents', 'appointments', 'messages', 'requests', 'invoices'],
    blocks: [
      'staged_invoices',
      'status',
      'followup',
      'request',
      'appointment',
      'message',
      'document',
    ],
    capabilityVersion: 1,
    unread: 1,
    localDraftsAllowed: true,
    notices: { ...DEFAULT_NOTICES, hasPhone: false },
    acceptedAt: '',
  };
  const business = emptyBusiness(connection, 'America/Chicago');
  const spring = 'work-gl-spring';
  business.staged_invoices = [
    invoice(
      connection,
      {
        invoiceId: 'sinv-gl-0412',
        number: 'GL-0412',
        provider: 'quickbooks_online',
        totalCents: 24_000,
        paidCents: 0,
        dueDate: c.date(7),
        sharedAt: c.at(-1 * DAY),
        basis: 'deposit',
        work: { title: 'Spring garden cleanup', estimateNumber: 'GL-E-118' },
      },
      c.at(-2 * HOUR),
    ),
  ];
  business.status = [
    {
      tenantId: t,
      workId: spring,
      title: 'Spring garden cleanup',
      stage: 'scheduled',
      stageLabel: 'Scheduled',
      stageRole: 'open',
      progress: { index: 1, count: 3 },
      nextStep: 'Cut back perennials, edge the beds and lay fresh mulch.',
      blocker: '',
      dueDate: c.date(9),
      updatedAt: c.at(-1 * DAY),
    },
  ];
  business.appointments = [
    {
      tenantId: t,
      bookingId: 'appt-gl-cleanup',
      version: 1,
      title: 'Spring cleanup visit',
      start: c.slot(9, 14),
      end: c.slot(9, 18),
      timezone: business.timezone,
      status: 'scheduled',
      preferredStarts: [],
      note: 'Three gardeners, about four hours.',
      workId: spring,
    },
  ];
  document(
    t,
    {
      documentId: 'doc-gl-plan',
      name: 'Seasonal care plan.txt',
      mime: 'text/plain',
      category: 'Plans',
      sharedAt: c.at(-1 * DAY),
      size: 1_860,
    },
    `[SYNTHETIC] Seasonal care plan for the Reyes garden

Spring: cleanup, bed edging, mulch, first lawn feed.
Summer: mowing every week, hedge trim in June, irrigation check.
Fall: leaf removal twice, aeration and overseeding, bulb planting.
Winter: pruning of fruit trees while dormant.`,
    business,
  );
  business.conversations = [
    conversation(
      t,
      {
        id: 'conv-gl-welcome',
        title: 'Welcome to Greenleaf',
        anchor: null,
        createdAt: c.at(-1 * DAY),
      },
      [
        [
          'msg-gl-301',
          { kind: 'member', id: 'member-gl-sofia' },
          'Hi Marcus, welcome! Your spring cleanup is booked. Reply here with anything you’d like us to look at while we’re there.',
          c.at(-1 * DAY),
        ],
      ],
    ),
  ];
  business.forms = [
    {
      tenantId: t,
      formId: 'form-gl-extra',
      formVersion: 1,
      slug: 'garden-work-request',
      title: 'Request extra garden work',
      description: 'Planting, pruning, a new bed: tell us what you have in mind.',
      questions: [
        question('q-work', 'What would you like done?', 'long_text', true),
        question('q-budget', 'Rough budget', 'currency', false),
      ],
      noticeVersion: '2025-02',
      purpose: 'client_input',
    },
  ];
  business.assignments = [
    ask(business, {
      assignmentId: 'ask-gl-gate',
      kind: 'question',
      title: 'What is the code for the side gate?',
      instructions: 'The crew needs it to bring the mowers into the back garden.',
      sentAt: c.at(-1 * DAY),
      dueDate: c.date(8),
      workId: spring,
      workTitle: 'Spring garden cleanup',
    }),
  ];
  return business;
}

// ---------------------------------------------------------------------------

function person(
  token: string,
  id: string,
  name: string,
  email: string,
  phone: string,
  detail: string,
): PreviewPerson {
  return {
    token,
    identity: { realm: 'client', id, name, email, phone },
    detail,
    sample: true,
    tenants: [],
    scopesByTenant: new Map(),
    noticesByTenant: new Map(),
    invites: [],
    joinRequests: [],
  };
}

/** A fresh sample world made at `createdAt`, running on `now`. */
export function sampleWorld(createdAt: number, now: () => number): PreviewWorld {
  const c = clockAt(createdAt);
  const dana = person(
    PREVIEW_CONNECTED_TOKEN,
    'preview-client-1',
    'Dana Whitfield',
    'dana.whitfield@example.com',
    '+1 312 555 0142',
    'Homeowner with two connected businesses',
  );
  dana.tenants.push(PREVIEW_TENANTS.homeServices, PREVIEW_TENANTS.builder);
  const marcus = person(
    PREVIEW_NEW_TOKEN,
    'preview-client-2',
    'Marcus Reyes',
    'marcus.reyes@example.com',
    '+1 312 555 0187',
    'New client with one invitation waiting',
  );
  marcus.invites.push({
    tenantId: PREVIEW_TENANTS.inviting,
    grantId: 'grant-gl-marcus',
    inviteCode: PREVIEW_INVITE_CODE,
    scopes: ['status', 'documents', 'appointments', 'messages', 'requests', 'invoices'],
    openedAt: '',
  });
  return {
    createdAt,
    now,
    people: [dana, marcus],
    businesses: new Map([
      [PREVIEW_TENANTS.homeServices, harborAndPine(c)],
      [PREVIEW_TENANTS.builder, northfield(c)],
    ]),
    invitable: new Map([[PREVIEW_TENANTS.inviting, greenleaf(c)]]),
    joinable: new Map([
      [PREVIEW_TENANTS.joinOpen, brightwater(c)],
      [PREVIEW_TENANTS.joinClosed, summitRoofing()],
    ]),
    receipts: new Map(),
    safety: new Map(),
    counters: {
      joinRequest: 0,
      request: 0,
      message: 0,
      conversation: 0,
      block: 0,
      report: 0,
      booking: 0,
      person: 2,
    },
  };
}
