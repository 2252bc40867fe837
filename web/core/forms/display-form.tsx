// A form shared for reading: its title, description and answers, with no steps and no footer.

import type { ReactNode } from 'react';
import { theme } from '../shell';
import {
  muted,
  answerTextOf,
  column,
  reviewRow,
  titleStyleOf,
  type FileQuestionContent,
} from './flow-parts';
import { DISPLAY_NOTE } from './flow-texts';
import type { Form, Question } from './model';

interface DisplayFormProps {
  readonly form: Form;
  readonly values: Readonly<Record<string, string>>;
  readonly introExtra: ReactNode;
  readonly fileQuestion: ((question: Question) => FileQuestionContent | undefined) | undefined;
  readonly desktop: boolean;
}

export function DisplayForm({ form, values, introExtra, fileQuestion, desktop }: DisplayFormProps) {
  return (
    <section aria-label={form.title === '' ? 'Form' : form.title} style={column}>
      <h2 style={titleStyleOf(desktop)}>{form.title}</h2>
      {form.description !== '' && <p style={muted}>{form.description}</p>}
      {introExtra}
      <dl style={{ margin: 0, display: 'flex', flexDirection: 'column', gap: 12 }}>
        {form.questions.map((question) => (
          <div key={question.id} style={reviewRow}>
            <dt style={{ fontWeight: 700 }}>{question.label}</dt>
            <dd style={{ margin: 0, color: theme.muted }}>
              {answerTextOf(form, question, values, fileQuestion)}
            </dd>
          </div>
        ))}
      </dl>
      <p style={muted}>{DISPLAY_NOTE}</p>
    </section>
  );
}
