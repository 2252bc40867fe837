import { describe, expect, it } from 'vitest';
import {
  checkSend,
  initialFlowState,
  reduceFlow,
  type FlowEvent,
  type FlowLayout,
  type FlowState,
} from './flow-state';
import {
  ANSWER_REQUIRED,
  PHONE_MESSAGE,
  RESPONDENT_CONTACT_REQUIRED,
  RESPONDENT_NAME_REQUIRED,
  readForm,
} from './model';

// Three questions: a required text, a phone the business pre-fills, and a business-filled site.
// Steps: 0 intro, 1 to 3 the questions, 4 the respondent (public form) or review, 5 review.
const FORM = readForm({
  formId: 'form-1',
  formVersion: 1,
  slug: 'visit',
  title: 'Visit',
  description: '',
  noticeVersion: 'n1',
  questions: [
    { id: 'q-what', label: 'What needs fixing?', kind: 'short_text', required: true },
    { id: 'q-phone', label: 'Best phone', kind: 'phone', required: false },
    { id: 'q-site', label: 'Site', kind: 'short_text', required: true },
  ],
  context: {
    digest: 'd',
    recipientName: '',
    fields: [
      { questionId: 'q-phone', readonly: false, suggestedValue: '12' },
      { questionId: 'q-site', readonly: true, suggestedValue: '' },
    ],
  },
});

const LAYOUTS = {
  request: { form: FORM, askRespondent: false, sending: false, locked: false },
  public: { form: FORM, askRespondent: true, sending: false, locked: false },
  sending: { form: FORM, askRespondent: false, sending: true, locked: false },
  locked: { form: FORM, askRespondent: false, sending: false, locked: true },
} satisfies Record<string, FlowLayout>;

const state = (changes: Partial<FlowState> = {}): FlowState => ({
  ...initialFlowState('scope-1'),
  ...changes,
});
/** A state the client has worked on. */
const worked = (changes: Partial<FlowState>): FlowState =>
  state({ touched: true, changed: true, ...changes });

const answered = { 'q-what': 'Dripping tap', 'q-phone': '+1 312 555 0142' };
const reach = { name: 'Dana', email: '', phone: '' };
const draft = { at: 2, values: { 'q-what': 'Leak' }, respondent: reach };

const cases: readonly (readonly [string, keyof typeof LAYOUTS, FlowState, FlowEvent, FlowState])[] =
  [
    // Moving on.
    [
      'Start opens the first question',
      'request',
      state(),
      { type: 'advanced' },
      worked({ step: 1 }),
    ],
    [
      'Start after going back from a question opened on review does not jump to review',
      'request',
      worked({ step: 0, fromReview: true }),
      { type: 'advanced' },
      worked({ step: 1, fromReview: false }),
    ],
    [
      'Next refuses an empty required answer and points at it',
      'request',
      state({ step: 1 }),
      { type: 'advanced' },
      state({
        step: 1,
        errors: { 'q-what': ANSWER_REQUIRED },
        attention: { field: { question: 'q-what' }, serial: 1 },
      }),
    ],
    [
      'a second refusal points at it again',
      'request',
      state({ step: 1, attention: { field: { question: 'q-what' }, serial: 1 } }),
      { type: 'advanced' },
      state({
        step: 1,
        errors: { 'q-what': ANSWER_REQUIRED },
        attention: { field: { question: 'q-what' }, serial: 2 },
      }),
    ],
    [
      'Next checks a pre-filled answer the client changed',
      'request',
      state({ step: 2, values: { 'q-phone': '12' } }),
      { type: 'advanced' },
      state({
        step: 2,
        values: { 'q-phone': '12' },
        errors: { 'q-phone': PHONE_MESSAGE },
        attention: { field: { question: 'q-phone' }, serial: 1 },
      }),
    ],
    [
      'Next moves on from an answered question',
      'request',
      state({ step: 1, values: answered }),
      { type: 'advanced' },
      worked({ step: 2, values: answered }),
    ],
    [
      'a business-filled question is not checked',
      'request',
      worked({ step: 3 }),
      { type: 'advanced' },
      worked({ step: 4 }),
    ],
    [
      'Back to review returns to review',
      'request',
      worked({ step: 1, values: answered, fromReview: true }),
      { type: 'advanced' },
      worked({ step: 4, values: answered, fromReview: false }),
    ],
    [
      'the respondent step refuses a missing name and points at it',
      'public',
      worked({ step: 4, respondent: { name: '', email: 'dana@example.com', phone: '' } }),
      { type: 'advanced' },
      worked({
        step: 4,
        respondent: { name: '', email: 'dana@example.com', phone: '' },
        respondentErrors: { name: RESPONDENT_NAME_REQUIRED },
        attention: { field: { respondent: 'name' }, serial: 1 },
      }),
    ],
    [
      'nothing moves on review',
      'request',
      worked({ step: 4 }),
      { type: 'advanced' },
      worked({ step: 4 }),
    ],
    [
      'nothing moves while sending',
      'sending',
      state({ step: 1, values: answered }),
      { type: 'advanced' },
      state({ step: 1, values: answered }),
    ],
    ['nothing moves while locked', 'locked', state(), { type: 'advanced' }, state()],

    // Going back and editing.
    [
      'Back keeps the way to review',
      'request',
      worked({ step: 2, fromReview: true }),
      { type: 'wentBack' },
      worked({ step: 1, fromReview: true }),
    ],
    ['Back on the intro stays', 'request', state(), { type: 'wentBack' }, state()],
    [
      'Back is held while locked',
      'locked',
      worked({ step: 4 }),
      { type: 'wentBack' },
      worked({ step: 4 }),
    ],
    [
      'Edit opens the question from review',
      'request',
      worked({ step: 4 }),
      { type: 'edited', step: 2 },
      worked({ step: 2, fromReview: true }),
    ],
    [
      'Edit of the respondent opens its step',
      'public',
      worked({ step: 5 }),
      { type: 'edited', step: 4 },
      worked({ step: 4, fromReview: true }),
    ],
    [
      'Edit is held while locked',
      'locked',
      worked({ step: 4 }),
      { type: 'edited', step: 1 },
      worked({ step: 4 }),
    ],
    [
      'Edit of a step that is not a question stays',
      'request',
      worked({ step: 4 }),
      { type: 'edited', step: 0 },
      worked({ step: 4 }),
    ],

    // Answers.
    [
      'an answer clears its own error only',
      'request',
      state({ step: 1, errors: { 'q-what': ANSWER_REQUIRED, 'q-phone': PHONE_MESSAGE } }),
      { type: 'answered', questionId: 'q-what', value: 'Leak' },
      worked({ step: 1, values: { 'q-what': 'Leak' }, errors: { 'q-phone': PHONE_MESSAGE } }),
    ],
    [
      'answers are frozen while sending',
      'sending',
      worked({ step: 4, values: answered }),
      { type: 'answered', questionId: 'q-what', value: 'Other' },
      worked({ step: 4, values: answered }),
    ],
    [
      'a phone answers the want of an email or a phone',
      'public',
      worked({
        step: 4,
        respondent: reach,
        respondentErrors: { email: RESPONDENT_CONTACT_REQUIRED },
      }),
      { type: 'respondentAnswered', field: 'phone', value: '+1 312 555 0142' },
      worked({ step: 4, respondent: { ...reach, phone: '+1 312 555 0142' } }),
    ],
    [
      'a blank phone leaves the want of a contact',
      'public',
      worked({
        step: 4,
        respondent: reach,
        respondentErrors: { email: RESPONDENT_CONTACT_REQUIRED },
      }),
      { type: 'respondentAnswered', field: 'phone', value: ' ' },
      worked({
        step: 4,
        respondent: { ...reach, phone: ' ' },
        respondentErrors: { email: RESPONDENT_CONTACT_REQUIRED },
      }),
    ],

    // Drafts and scope.
    [
      'a saved draft restores the step and answers and clears errors',
      'request',
      state({ errors: { 'q-what': ANSWER_REQUIRED } }),
      { type: 'restored', draft },
      state({ step: 2, values: draft.values, respondent: reach, changed: true }),
    ],
    [
      'a draft saved beyond this form opens review',
      'request',
      state(),
      { type: 'restored', draft: { ...draft, at: 9 } },
      state({ step: 4, values: draft.values, respondent: reach, changed: true }),
    ],
    ['no draft is restored while locked', 'locked', state(), { type: 'restored', draft }, state()],
    [
      'another scope starts over',
      'request',
      worked({ step: 3, values: answered, fromReview: true }),
      { type: 'reset', scope: 'scope-2' },
      initialFlowState('scope-2'),
    ],

    // Sending.
    [
      'send opens the first invalid answer with its error',
      'request',
      worked({ step: 4 }),
      { type: 'sent' },
      worked({
        step: 1,
        fromReview: true,
        errors: { 'q-what': ANSWER_REQUIRED },
        attention: { field: { question: 'q-what' }, serial: 1 },
      }),
    ],
    [
      'send opens the respondent step when who is sending is missing',
      'public',
      worked({ step: 5, values: answered, respondent: reach }),
      { type: 'sent' },
      worked({
        step: 4,
        fromReview: true,
        values: answered,
        respondent: reach,
        respondentErrors: { email: RESPONDENT_CONTACT_REQUIRED },
        attention: { field: { respondent: 'email' }, serial: 1 },
      }),
    ],
    [
      'a valid send leaves the state',
      'request',
      worked({ step: 4, values: answered }),
      { type: 'sent' },
      worked({ step: 4, values: answered }),
    ],
    [
      'a send while sending leaves the state',
      'sending',
      worked({ step: 4 }),
      { type: 'sent' },
      worked({ step: 4 }),
    ],
  ];

describe('reduceFlow', () => {
  it.each(cases)('%s', (_name, layout, before, event, expected) => {
    expect(reduceFlow(LAYOUTS[layout], before, event)).toEqual(expected);
  });
});

describe('checkSend', () => {
  it('hands the normalised answers without business-filled ones, and the respondent', () => {
    const values = { 'q-what': '  Dripping tap ', 'q-phone': '+1 312 555 0142' };
    expect(checkSend(LAYOUTS.request, worked({ step: 4, values }))).toEqual({
      ok: true,
      submission: {
        answers: [
          { questionId: 'q-what', value: 'Dripping tap' },
          { questionId: 'q-phone', value: '+1 312 555 0142' },
        ],
      },
    });
    const respondent = { name: ' Dana ', email: 'Dana@Example.com', phone: '' };
    const checked = checkSend(LAYOUTS.public, worked({ step: 5, values, respondent }));
    expect(checked.ok && checked.submission.respondent).toEqual({
      name: 'Dana',
      email: 'dana@example.com',
      phone: '',
    });
  });
});
