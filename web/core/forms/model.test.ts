import { describe, expect, it } from 'vitest';
import {
  ANSWER_REQUIRED,
  CHOICE_MESSAGE,
  CURRENCY_MESSAGE,
  DATE_MESSAGE,
  EMAIL_MESSAGE,
  FILE_MESSAGE,
  FORM_UNREADABLE_MESSAGE,
  NUMBER_MESSAGE,
  PHONE_MESSAGE,
  RESPONDENT_CONTACT_REQUIRED,
  RESPONDENT_NAME_REQUIRED,
  answerHint,
  collectAnswers,
  normalizeAnswer,
  readForm,
  validateAnswer,
  validateRespondent,
  type ContextField,
  type Question,
  type QuestionKind,
} from './model';

const ask = (kind: QuestionKind, required = false, options: string[] = []): Question => ({
  id: `q-${kind}`,
  label: kind,
  kind,
  required,
  options,
});

const digits = (count: number) => '1234567890'.repeat(2).slice(0, count);

/** A long typed text reads as its length in a test's name. */
const shown = (typed: string) => (typed.length > 30 ? `${String(typed.length)} characters` : typed);

describe('validateAnswer and normalizeAnswer', () => {
  const cases: readonly (readonly [QuestionKind, string, string, string | undefined])[] = [
    // kind, typed, message ('' when accepted), sent
    ['short_text', '  Side gate  ', '', 'Side gate'],
    ['short_text', 'x'.repeat(200), '', 'x'.repeat(200)],
    ['short_text', 'x'.repeat(201), 'Keep this under 200 characters.', undefined],
    ['long_text', 'x'.repeat(4000), '', 'x'.repeat(4000)],
    ['long_text', 'x'.repeat(4001), 'Keep this under 4000 characters.', undefined],
    ['long_text', 'Leak\r\nunder the sink\r\n', '', 'Leak\nunder the sink'],
    ['email', ' Dana@Example.COM ', '', 'dana@example.com'],
    ['email', 'dana@example', EMAIL_MESSAGE, undefined],
    ['email', 'dana@example.c', EMAIL_MESSAGE, undefined],
    ['email', 'dana@@example.com', EMAIL_MESSAGE, undefined],
    ['email', 'dana x@example.com', EMAIL_MESSAGE, undefined],
    ['email', 'dana@example.com.', EMAIL_MESSAGE, undefined],
    ['phone', digits(6), PHONE_MESSAGE, undefined],
    ['phone', digits(7), '', digits(7)],
    ['phone', `+${digits(15)}`, '', `+${digits(15)}`],
    ['phone', digits(16), PHONE_MESSAGE, undefined],
    ['phone', '+1 (555) 010-0199', '', '+1 (555) 010-0199'],
    ['phone', '555 010 0199 ext', PHONE_MESSAGE, undefined],
    ['phone', '1+5550100199', PHONE_MESSAGE, undefined],
    ['number', '1,250', '', '1250'],
    ['number', '-3.5', '', '-3.5'],
    ['number', '3.', NUMBER_MESSAGE, undefined],
    ['number', 'twelve', NUMBER_MESSAGE, undefined],
    ['date', '2024-02-29', '', '2024-02-29'],
    ['date', '2025-02-29', DATE_MESSAGE, undefined],
    ['date', '2025-13-01', DATE_MESSAGE, undefined],
    ['date', '2025-1-05', DATE_MESSAGE, undefined],
    ['currency', '$1,250.5', '', '1250.50'],
    ['currency', '1,250.505', CURRENCY_MESSAGE, undefined],
    ['currency', '12,50', CURRENCY_MESSAGE, undefined],
    ['currency', '-5', CURRENCY_MESSAGE, undefined],
    ['currency', '0.5', '', '0.50'],
    ['currency', '007.5', '', '7.50'],
    ['currency', '0', '', '0.00'],
    ['currency', '1000000', '', '1000000.00'],
    ['choice', 'Heating', '', 'Heating'],
    ['choice', 'heating', CHOICE_MESSAGE, undefined],
  ];
  it.each(
    cases.map(([kind, typed, message, sent]) => ({
      kind,
      typed,
      message,
      sent,
      name: shown(typed),
    })),
  )('$kind $name → $message', ({ kind, typed, message, sent }) => {
    const question = ask(kind, false, ['Heating', 'Cooling']);
    expect(validateAnswer(question, typed)).toBe(message);
    if (sent !== undefined) expect(normalizeAnswer(question, typed)).toBe(sent);
  });

  it('keeps the decimals as typed when two decimals would pass the currency limit', () => {
    const currency = ask('currency');
    const wide = '9'.repeat(38);
    // 38 digits and ".50" would be 41 characters.
    expect(normalizeAnswer(currency, `$${wide}.5`)).toBe(`${wide}.5`);
    expect(normalizeAnswer(currency, wide)).toBe(wide);
    expect(normalizeAnswer(currency, `000${wide}`)).toBe(wide);
    // 37 digits with ".00" are exactly 40 and still get their two decimals.
    expect(normalizeAnswer(currency, '9'.repeat(37))).toBe(`${'9'.repeat(37)}.00`);
  });

  it('fails a blank answer only when required, and never for a file question', () => {
    for (const kind of ['short_text', 'email', 'date', 'currency', 'choice'] as const) {
      expect(validateAnswer(ask(kind, true), '   ')).toBe(ANSWER_REQUIRED);
      expect(validateAnswer(ask(kind, false), '')).toBe('');
    }
    expect(validateAnswer(ask('file', true), '')).toBe('');
    expect(validateAnswer(ask('file', false), 'photo.jpg')).toBe(FILE_MESSAGE);
    expect(normalizeAnswer(ask('file'), 'photo.jpg')).toBe('');
  });

  it('checks a choice against the business’s options when it gives any or binds the choice', () => {
    const question = ask('choice', true, ['Heating']);
    const field = (overrides: Partial<ContextField>): ContextField => ({
      questionId: question.id,
      readonly: false,
      suggestedValue: '',
      bound: false,
      options: [],
      provenance: '',
      ...overrides,
    });
    const offered = field({ options: [{ value: 'unit-7', label: 'Unit 7' }] });
    expect(validateAnswer(question, 'unit-7', offered)).toBe('');
    expect(validateAnswer(question, 'Heating', offered)).toBe(CHOICE_MESSAGE);
    expect(validateAnswer(question, 'Heating', field({ bound: true }))).toBe(CHOICE_MESSAGE);
    expect(validateAnswer(question, 'Heating', field({}))).toBe('');
  });

  it.each([
    ['email', 'Email address'],
    ['phone', 'Phone number, digits only is fine'],
    ['number', 'A number'],
    ['date', 'Date as YYYY-MM-DD'],
    ['currency', 'Amount, up to 2 decimal places'],
    ['choice', 'Choose one'],
  ] as const)('hints %s answers with %j', (kind, hint) => {
    expect(answerHint(ask(kind))).toBe(hint);
  });

  it('hints other answers with Required or Optional, a file question always Optional', () => {
    expect(answerHint(ask('short_text', true))).toBe('Required');
    expect(answerHint(ask('long_text', false))).toBe('Optional');
    expect(answerHint(ask('file', true))).toBe('Optional');
  });
});

describe('validateRespondent', () => {
  it.each([
    [{ name: 'Dana', email: 'dana@example.com', phone: '' }, {}],
    [{ name: 'Dana', email: '', phone: '555 010 0199' }, {}],
    [{ name: '  ', email: 'dana@example.com', phone: '' }, { name: RESPONDENT_NAME_REQUIRED }],
    [{ name: 'x'.repeat(120), email: 'a@b.co', phone: '' }, {}],
    [
      { name: 'x'.repeat(121), email: 'a@b.co', phone: '' },
      { name: 'Keep your name under 120 characters.' },
    ],
    [{ name: 'Dana', email: ' ', phone: '' }, { email: RESPONDENT_CONTACT_REQUIRED }],
    [{ name: 'Dana', email: 'dana@', phone: '' }, { email: EMAIL_MESSAGE }],
    [{ name: 'Dana', email: 'dana@example.com', phone: '12345' }, { phone: PHONE_MESSAGE }],
    [
      { name: '', email: '', phone: '' },
      { name: RESPONDENT_NAME_REQUIRED, email: RESPONDENT_CONTACT_REQUIRED },
    ],
  ])('%j → %j', (respondent, errors) => {
    expect(validateRespondent(respondent)).toEqual(errors);
  });
});

const FORM = {
  formId: 'form-1',
  formVersion: 3,
  slug: 'service',
  title: 'Request service',
  description: 'Tell us what is going on.',
  noticeVersion: '2025-03',
  questions: [
    { id: 'q-problem', label: 'What is going on?', kind: 'long_text', required: true, options: [] },
    { id: 'q-unit', label: 'Which unit?', kind: 'choice', required: true, options: [] },
    { id: 'q-site', label: 'Site', kind: 'short_text', required: true, options: [] },
    { id: 'q-budget', label: 'Budget', kind: 'currency', required: false, options: [] },
    { id: 'q-photo', label: 'Photo', kind: 'file', required: true, options: [] },
  ],
  context: {
    digest: 'd1',
    recipientName: 'Dana',
    fields: [
      {
        questionId: 'q-unit',
        readonly: false,
        suggestedValue: 'unit-7',
        binding: { kind: 'unit' },
        options: [{ value: 'unit-7', label: 'Unit 7' }],
      },
      {
        questionId: 'q-site',
        readonly: true,
        suggestedValue: '12 Harbor Lane',
        provenance: { label: 'From your file' },
      },
    ],
  },
};

describe('readForm', () => {
  it('reads a form with its context, purpose defaulting to client input', () => {
    const form = readForm(FORM);
    expect(form.purpose).toBe('client_input');
    expect(form.questions.map((question) => question.kind)).toEqual([
      'long_text',
      'choice',
      'short_text',
      'currency',
      'file',
    ]);
    expect(form.context?.fields[0]).toMatchObject({ bound: true, options: [{ label: 'Unit 7' }] });
    expect(form.context?.fields[1]).toMatchObject({ readonly: true, provenance: 'From your file' });
  });

  it.each([
    ['not an object', null],
    ['a version that is not an integer', { ...FORM, formVersion: '3' }],
    ['questions that are not a list', { ...FORM, questions: {} }],
    [
      'an unknown question kind',
      { ...FORM, questions: [{ ...FORM.questions[0], kind: 'slider' }] },
    ],
    [
      'a question without required',
      { ...FORM, questions: [{ id: 'q', label: 'Q', kind: 'date' }] },
    ],
    ['two questions with one id', { ...FORM, questions: [FORM.questions[0], FORM.questions[0]] }],
    ['an unknown purpose', { ...FORM, purpose: 'survey' }],
    ['a missing notice version', { ...FORM, noticeVersion: undefined }],
    [
      'context options that are texts',
      { ...FORM, context: { fields: [{ questionId: 'q-unit', options: ['a'] }] } },
    ],
  ])('refuses %s with the form message', (_name, value) => {
    expect(() => readForm(value)).toThrow(FORM_UNREADABLE_MESSAGE);
  });
});

describe('collectAnswers', () => {
  const form = readForm(FORM);

  it('sends the editable answers, normalised, without empty, read-only or file answers', () => {
    expect(
      collectAnswers(form, { 'q-problem': 'Leak\r\nagain ', 'q-budget': '', 'q-photo': 'x.jpg' }),
    ).toEqual({
      ok: true,
      answers: [
        { questionId: 'q-problem', value: 'Leak\nagain' },
        // The business's pre-filled choice is the answer until the client changes it.
        { questionId: 'q-unit', value: 'unit-7' },
      ],
    });
  });

  it('names the first question whose answer cannot be sent', () => {
    expect(collectAnswers(form, { 'q-problem': '', 'q-budget': '1.005' })).toEqual({
      ok: false,
      questionId: 'q-problem',
      message: ANSWER_REQUIRED,
    });
    expect(collectAnswers(form, { 'q-problem': 'Leak', 'q-budget': '1.005' })).toEqual({
      ok: false,
      questionId: 'q-budget',
      message: CURRENCY_MESSAGE,
    });
  });
});
