import { createHash } from 'node:crypto';
import { act, fireEvent, render, screen, waitFor, within } from '@testing-library/react';
import { describe, expect, it, vi } from 'vitest';
import { memoryStore } from '../desktop';
import { draftJournal, type DraftAuthority, type DraftJournal } from '../drafts/journal';
import type { DraftDescriptor, FormDraft } from '../drafts';
import {
  ANSWER_REQUIRED,
  NO_FILE_CONTROL,
  readForm,
  useFormFlow,
  type Form,
  type FormFlowOptions,
} from '.';

const digest = (text: string) => Promise.resolve(createHash('sha256').update(text).digest('hex'));
const newJournal = (): DraftJournal => draftJournal(memoryStore(), { digest, locks: null });

const authority: DraftAuthority = {
  identityId: 'client-1',
  tenantId: 'tenant-1',
  grantId: 'grant-1',
  capabilityVersion: 1,
  recordId: 'request:service',
};

function recovery(overrides: Partial<DraftDescriptor> = {}): DraftDescriptor {
  return {
    scope: JSON.stringify(['https://api.example', authority, 'form-1:3']),
    authority,
    allowed: true,
    completed: false,
    ...overrides,
  };
}

const question = (id: string, label: string, kind: string, required: boolean) => ({
  id,
  label,
  kind,
  required,
  options: kind === 'choice' ? ['Heating', 'Cooling'] : [],
});

const SERVICE = readForm({
  formId: 'form-1',
  formVersion: 3,
  slug: 'service',
  title: 'Request service',
  description: 'Tell us what is going on.',
  noticeVersion: '2025-03',
  questions: [
    question('q-problem', 'What is going on?', 'long_text', true),
    question('q-system', 'Which system is it?', 'choice', true),
    question('q-budget', 'Budget', 'currency', false),
    question('q-photo', 'Photos', 'file', true),
  ],
});

/** A form whose one choice is bound to the business's records, with this many options. */
function boundChoice(options: number): Form {
  return readForm({
    formId: 'form-2',
    formVersion: 1,
    slug: 'unit',
    title: 'Pick your unit',
    description: '',
    noticeVersion: 'n1',
    questions: [question('q-unit', 'Which unit?', 'choice', true)],
    context: {
      digest: 'd',
      recipientName: 'Dana',
      fields: [
        {
          questionId: 'q-unit',
          readonly: false,
          suggestedValue: '',
          binding: 'units',
          options: Array.from({ length: options }, (_, index) => ({
            value: `unit-${String(index + 1)}`,
            label: `Unit ${String(index + 1)}`,
          })),
        },
      ],
    },
  });
}

type HarnessProps = Omit<FormFlowOptions, 'businessName' | 'draftScope' | 'onSubmit'> &
  Partial<Pick<FormFlowOptions, 'draftScope' | 'onSubmit'>>;

function Harness(props: HarnessProps) {
  const { body, footer } = useFormFlow({
    businessName: 'Harbor & Pine',
    draftScope: 'scope-1',
    onSubmit: () => undefined,
    ...props,
  });
  return (
    <>
      <main>{body}</main>
      {footer !== undefined && <footer aria-label="Form actions">{footer}</footer>}
    </>
  );
}

const press = (name: string | RegExp) => {
  fireEvent.click(screen.getByRole('button', { name }));
};
const answer = (label: string | RegExp, value: string) => {
  fireEvent.change(screen.getByLabelText(label), { target: { value } });
};

/** Answers every question of the service form and reaches review. */
function fillService() {
  press('Start');
  answer('Your answer (required)', 'Leak under the sink');
  press('Next');
  fireEvent.click(screen.getByRole('radio', { name: 'Cooling' }));
  press('Next');
  answer('Your answer (optional)', '$1,250.5');
  press('Next');
  press('Next');
  expect(screen.getByRole('heading', { name: 'Check your answers.' })).toBeTruthy();
}

describe('the form flow', () => {
  it('walks the steps with progress, checks each answer and hands the normalised answers once', () => {
    const onSubmit = vi.fn(() => new Promise(() => undefined));
    render(<Harness form={SERVICE} onSubmit={onSubmit} />);
    expect(screen.getByText('4 questions')).toBeTruthy();
    expect(screen.getByText('Goes to Harbor & Pine')).toBeTruthy();
    expect(screen.queryByRole('progressbar')).toBeNull();

    press('Start');
    expect(screen.getByText('Question 1 of 4')).toBeTruthy();
    expect(
      screen.getByRole('progressbar', { name: 'Form progress' }).getAttribute('aria-valuenow'),
    ).toBe('20');
    press('Next');
    const field = screen.getByLabelText('Your answer (required)');
    expect(field.getAttribute('aria-invalid')).toBe('true');
    expect(screen.getByText(ANSWER_REQUIRED).id).toBe(
      field.getAttribute('aria-describedby')?.split(' ')[1],
    );
    expect(screen.getByText('Question 1 of 4')).toBeTruthy();
    press('Back');
    expect(screen.getByRole('button', { name: 'Start' })).toBeTruthy();

    fillService();
    expect(screen.getByRole('progressbar').getAttribute('aria-valuenow')).toBe('100');
    // A file question is always optional; without an attachment control it says so.
    press('Back');
    expect(screen.getByText(NO_FILE_CONTROL)).toBeTruthy();
    expect(screen.getByText('Optional')).toBeTruthy();
    press('Next');
    const review = within(screen.getByRole('main'));
    expect(review.getByText('Leak under the sink')).toBeTruthy();
    expect(review.getByText('$1,250.5')).toBeTruthy();
    expect(review.getByText('No answer')).toBeTruthy();
    expect(
      review.getByText(
        'Your answers go only to Harbor & Pine, who uses them to reply to this request. Privacy notice version 2025-03.',
      ),
    ).toBeTruthy();

    press('Send request');
    press('Send request');
    expect(onSubmit).toHaveBeenCalledTimes(1);
    expect(onSubmit).toHaveBeenCalledWith({
      answers: [
        { questionId: 'q-problem', value: 'Leak under the sink' },
        { questionId: 'q-system', value: 'Cooling' },
        { questionId: 'q-budget', value: '1250.50' },
      ],
    });
  });

  it('edits from review and returns there with Back to review', () => {
    render(<Harness form={SERVICE} />);
    fillService();
    const edits = screen.getAllByRole('button', { name: 'Edit' });
    fireEvent.click(edits[2] ?? document.body);
    expect(screen.getByText('Question 3 of 4')).toBeTruthy();
    answer('Your answer (optional)', '1,250.505');
    press('Back to review');
    expect(
      screen.getByText('Enter an amount with up to 2 decimal places, for example 1,250.50.'),
    ).toBeTruthy();
    answer('Your answer (optional)', '0.5');
    press('Back to review');
    expect(screen.getByRole('heading', { name: 'Check your answers.' })).toBeTruthy();
    expect(screen.getByText('0.5')).toBeTruthy();
  });

  it('shows the send states: retry after an error, the caller’s reason, sending', () => {
    const { rerender } = render(<Harness form={SERVICE} />);
    fillService();
    rerender(<Harness form={SERVICE} submitError="Kilu could not reach the business." />);
    const retry = screen.getByRole('button', { name: 'Try again' });
    expect(screen.getByText(/Kilu could not reach the business\./)).toBeTruthy();
    expect(document.getElementById(retry.getAttribute('aria-describedby') ?? '')?.textContent).toBe(
      'Retries the same submission; it won’t be duplicated',
    );
    rerender(
      <Harness
        form={SERVICE}
        disabledReason="Refresh this form before sending a separate request."
      />,
    );
    const disabled = screen.getByRole<HTMLButtonElement>('button', { name: 'Send request' });
    expect(disabled.disabled).toBe(true);
    expect(
      document.getElementById(disabled.getAttribute('aria-describedby') ?? '')?.textContent,
    ).toBe('Refresh this form before sending a separate request.');
    rerender(<Harness form={SERVICE} sending />);
    expect(screen.getByRole<HTMLButtonElement>('button', { name: 'Send request' }).disabled).toBe(
      true,
    );
    expect(screen.getByRole<HTMLButtonElement>('button', { name: 'Back' }).disabled).toBe(true);
  });

  it('locks review while an earlier send is pinned: nothing moves and the button checks it', () => {
    const onSubmit = vi.fn();
    const { rerender } = render(<Harness form={SERVICE} onSubmit={onSubmit} />);
    fillService();
    rerender(
      <Harness form={SERVICE} onSubmit={onSubmit} reviewLocked submitError="Not confirmed." />,
    );
    expect(screen.getByRole<HTMLButtonElement>('button', { name: 'Back' }).disabled).toBe(true);
    const edits = screen.getAllByRole('button', { name: 'Checking request' });
    expect(edits).toHaveLength(4);
    expect(edits.every((button) => (button as HTMLButtonElement).disabled)).toBe(true);
    expect(screen.queryByRole('button', { name: 'Try again' })).toBeNull();
    press('Check request');
    expect(onSubmit).toHaveBeenCalledTimes(1);
  });

  it('asks a public form’s respondent and hands it with the answers', () => {
    const onSubmit = vi.fn();
    render(<Harness form={SERVICE} askRespondent onSubmit={onSubmit} />);
    press('Start');
    answer('Your answer (required)', 'Leak');
    press('Next');
    fireEvent.click(screen.getByRole('radio', { name: 'Heating' }));
    press('Next');
    press('Next');
    press('Next');
    expect(screen.getByRole('heading', { name: 'How can Harbor & Pine reach you?' })).toBeTruthy();
    expect(screen.getByText('Almost done')).toBeTruthy();
    expect(screen.getByRole('progressbar').getAttribute('aria-valuenow')).toBe('90');
    answer('Your name', 'Dana Ruiz');
    press('Next');
    expect(screen.getByText('Add an email or a phone number so they can reply.')).toBeTruthy();
    answer('Email', ' Dana@Example.com ');
    press('Next');
    expect(screen.getByText('Reach you at')).toBeTruthy();
    press('Send request');
    expect(onSubmit).toHaveBeenCalledWith({
      answers: [
        { questionId: 'q-problem', value: 'Leak' },
        { questionId: 'q-system', value: 'Heating' },
      ],
      respondent: { name: 'Dana Ruiz', email: 'dana@example.com', phone: '' },
    });
  });

  it('shows business-filled answers read-only and never sends them', () => {
    const onSubmit = vi.fn();
    const form = readForm({
      formId: 'form-3',
      formVersion: 1,
      slug: 'visit',
      title: 'Visit details',
      description: '',
      noticeVersion: 'n1',
      questions: [
        question('q-site', 'Site address', 'short_text', true),
        question('q-when', 'Preferred day', 'date', false),
      ],
      context: {
        digest: 'd',
        recipientName: 'Dana',
        fields: [
          {
            questionId: 'q-site',
            readonly: true,
            suggestedValue: '12 Harbor Lane',
            provenance: { label: 'From your file' },
          },
          { questionId: 'q-when', readonly: false, suggestedValue: '2026-01-05' },
        ],
      },
    });
    render(<Harness form={form} onSubmit={onSubmit} />);
    expect(screen.getByText('Prepared for Dana')).toBeTruthy();
    press('Start');
    expect(screen.getByText('12 Harbor Lane')).toBeTruthy();
    expect(screen.getByText('Filled by the business · From your file')).toBeTruthy();
    press('Next');
    // The business's value is the answer until the client types.
    expect(screen.getByLabelText<HTMLInputElement>('Your answer (optional)').value).toBe(
      '2026-01-05',
    );
    press('Next');
    expect(screen.getByText('Business filled')).toBeTruthy();
    press('Send request');
    expect(onSubmit).toHaveBeenCalledWith({
      answers: [{ questionId: 'q-when', value: '2026-01-05' }],
    });
  });

  it('starts over when the draft scope changes', async () => {
    const { rerender } = render(<Harness form={SERVICE} />);
    press('Start');
    answer('Your answer (required)', 'Leak');
    press('Next');
    press('Next');
    expect(screen.getByText(ANSWER_REQUIRED)).toBeTruthy();
    // The refused group takes focus, and its error describes it.
    const group = screen.getByRole('radiogroup', { name: 'Which system is it?' });
    await waitFor(() => {
      expect(document.activeElement).toBe(group);
    });
    expect(group.getAttribute('aria-describedby')).toContain(screen.getByText(ANSWER_REQUIRED).id);
    rerender(<Harness form={SERVICE} draftScope="scope-2" />);
    expect(screen.getByRole('button', { name: 'Start' })).toBeTruthy();
    press('Start');
    expect(screen.getByLabelText<HTMLTextAreaElement>('Your answer (required)').value).toBe('');
    answer('Your answer (required)', 'Leak');
    press('Next');
    expect(screen.getByText('Question 2 of 4')).toBeTruthy();
    expect(screen.queryByText(ANSWER_REQUIRED)).toBeNull();
  });

  it.each([
    [
      'display',
      'For your information. Opening this document records that it was viewed; it does not approve a quote or request an answer.',
    ],
    ['internal', 'This form is for the business only.'],
  ] as const)('shows a %s form without steps or footer', (purpose, note) => {
    const form: Form = { ...SERVICE, purpose };
    render(<Harness form={form} introExtra={<p>Shared with you</p>} />);
    expect(screen.getByText(note)).toBeTruthy();
    expect(screen.queryByRole('button')).toBeNull();
    expect(screen.queryByRole('contentinfo')).toBeNull();
    expect(screen.queryByText('What is going on?') !== null).toBe(purpose === 'display');
    expect(screen.queryByText('Shared with you') !== null).toBe(purpose === 'display');
  });
});

describe('a bound choice', () => {
  it('offers search and pages beyond eight options, and keeps the chosen one in sight', () => {
    render(<Harness form={boundChoice(9)} />);
    press('Start');
    expect(screen.getAllByRole('radio')).toHaveLength(6);
    expect(screen.getByText('1–6 of 9 options')).toBeTruthy();
    expect(
      screen.getByRole<HTMLButtonElement>('button', { name: 'Previous options' }).disabled,
    ).toBe(true);
    fireEvent.click(screen.getByRole('radio', { name: 'Unit 2' }));
    press('Next options');
    expect(
      screen.getByText('7–9 of 9 options. Your selected option is kept above the results.'),
    ).toBeTruthy();
    expect(screen.getAllByRole('radio').map((radio) => radio.getAttribute('value'))).toEqual([
      'unit-2',
      'unit-7',
      'unit-8',
      'unit-9',
    ]);
    expect(screen.getByRole<HTMLButtonElement>('button', { name: 'Next options' }).disabled).toBe(
      true,
    );

    answer('Find an option for Which unit?', 'UNIT 9');
    expect(
      screen.getByText('1–1 of 1 options. Your selected option is kept above the results.'),
    ).toBeTruthy();
    answer('Find an option for Which unit?', 'garage');
    expect(
      screen.getByText('No matching options. Your selected option is kept above the results.'),
    ).toBeTruthy();
    press('Clear option search');
    expect(screen.getByText('1–6 of 9 options')).toBeTruthy();
    press('Next');
    expect(screen.getByText('Unit 2')).toBeTruthy();
  });

  it('lists eight options without search', () => {
    render(<Harness form={boundChoice(8)} />);
    press('Start');
    expect(screen.queryByLabelText('Find an option for Which unit?')).toBeNull();
    expect(screen.getAllByRole('radio')).toHaveLength(8);
  });

  it('says when no records are eligible', () => {
    render(<Harness form={boundChoice(0)} />);
    press('Start');
    expect(
      screen.getByText(
        'No eligible records are available. Contact the business if this is required.',
      ),
    ).toBeTruthy();
  });
});

describe('form draft recovery', () => {
  const saved = (draft: FormDraft) => {
    const journal = newJournal();
    return { journal, ready: journal.save(recovery().scope, authority, draft) };
  };

  it('reopens an empty required question from review with its error', async () => {
    const { journal, ready } = saved({
      at: 5,
      values: { 'q-system': 'Heating' },
      respondent: { name: '', email: '', phone: '' },
    });
    await ready;
    render(
      <Harness form={SERVICE} recovery={recovery()} openDrafts={() => Promise.resolve(journal)} />,
    );
    await screen.findByRole('heading', { name: 'Check your answers.' });
    press('Send request');
    expect(screen.getByText('Question 1 of 4')).toBeTruthy();
    expect(screen.getByText(ANSWER_REQUIRED)).toBeTruthy();
    expect(screen.getByRole('button', { name: 'Back to review' })).toBeTruthy();
  });

  it('restores the step and answers, saves every change and goes once the send completed', async () => {
    const { journal, ready } = saved({
      at: 3,
      values: { 'q-problem': 'Leak', 'q-system': 'Cooling', 'q-budget': '40' },
      respondent: { name: '', email: '', phone: '' },
    });
    await ready;
    const open = () => Promise.resolve(journal);
    const { rerender } = render(<Harness form={SERVICE} recovery={recovery()} openDrafts={open} />);
    expect(screen.getByText('Restoring your saved answers…')).toBeTruthy();
    expect(screen.queryByRole('button')).toBeNull();
    await screen.findByText('Question 3 of 4');
    expect(screen.getByLabelText<HTMLInputElement>('Your answer (optional)').value).toBe('40');

    answer('Your answer (optional)', '45');
    await waitFor(async () => {
      expect(await journal.load(recovery().scope)).toMatchObject({
        at: 3,
        values: { 'q-budget': '45' },
      });
    });
    rerender(<Harness form={SERVICE} recovery={recovery({ completed: true })} openDrafts={open} />);
    await waitFor(async () => {
      expect(await journal.load(recovery().scope)).toBeNull();
    });
  });

  it('does not restore while review is locked', async () => {
    const { journal, ready } = saved({
      at: 2,
      values: { 'q-problem': 'Leak' },
      respondent: { name: '', email: '', phone: '' },
    });
    await ready;
    render(
      <Harness
        form={SERVICE}
        reviewLocked
        recovery={recovery()}
        openDrafts={() => Promise.resolve(journal)}
      />,
    );
    await waitFor(() => {
      expect(screen.getByRole('button', { name: 'Start' })).toBeTruthy();
    });
    expect(screen.queryByText('Question 2 of 4')).toBeNull();
  });

  it('says when a saved draft has the wrong shape, and rechecks on request', async () => {
    const journal = newJournal();
    await journal.save(recovery().scope, authority, { at: -1, values: {}, respondent: {} });
    render(
      <Harness form={SERVICE} recovery={recovery()} openDrafts={() => Promise.resolve(journal)} />,
    );
    await screen.findByText(
      /The saved draft could not be restored\. Keep this screen open and enter your answers again\./,
    );
    await journal.save(recovery().scope, authority, {
      at: 1,
      values: { 'q-problem': 'Leak' },
      respondent: { name: '', email: '', phone: '' },
    });
    act(() => {
      press('Recheck saved draft');
    });
    await screen.findByText('Question 1 of 4');
    expect(screen.queryByText(/could not be restored/)).toBeNull();
  });

  it('still sends when the drafts journal cannot be opened', async () => {
    const onSubmit = vi.fn();
    render(
      <Harness
        form={SERVICE}
        recovery={recovery()}
        onSubmit={onSubmit}
        openDrafts={() => Promise.reject(new Error(''))}
      />,
    );
    await screen.findByText(/This draft could not be saved on this device/);
    fillService();
    press('Send request');
    expect(onSubmit).toHaveBeenCalledTimes(1);
    expect(screen.getByRole('button', { name: 'Recheck saved draft' })).toBeTruthy();
  });
});
