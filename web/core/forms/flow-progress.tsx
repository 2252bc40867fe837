// The progress above every step but the intro: a bar, and which step this is.

import type { ReactNode } from 'react';
import { tagStyle, theme } from '../shell';
import { muted } from './flow-parts';
import type { FlowSteps } from './flow-state';
import { isRequired, type Question } from './model';

/**
 * How far along a step is: a question counts as its number, the respondent step as the
 * questions and a half, review as all of them and one more.
 */
function progressOf(steps: FlowSteps, at: number): number {
  if (at === steps.reviewStep) return 1;
  if (at === steps.respondentStep) return (steps.count + 0.5) / (steps.count + 1);
  return at / (steps.count + 1);
}

interface FlowProgressProps {
  readonly steps: FlowSteps;
  readonly step: number;
  /** The question of the step, when it is one. */
  readonly question: Question | undefined;
  /** The colour that marks progress. */
  readonly fill: string;
}

export function FlowProgress({ steps, step, question, fill }: FlowProgressProps) {
  let stepLine: ReactNode = null;
  if (question !== undefined) {
    stepLine = (
      <>
        <span>{`Question ${String(step)} of ${String(steps.count)}`}</span>
        <span style={tagStyle}>{isRequired(question) ? 'Required' : 'Optional'}</span>
      </>
    );
  } else if (step === steps.respondentStep) {
    stepLine = <span>Almost done</span>;
  } else if (step === steps.reviewStep) {
    stepLine = <span>Review and send</span>;
  }
  const percent = Math.round(progressOf(steps, step) * 100);
  return (
    <div style={{ display: 'flex', flexDirection: 'column', gap: 8 }}>
      <div
        role="progressbar"
        aria-label="Form progress"
        aria-valuemin={0}
        aria-valuemax={100}
        aria-valuenow={percent}
        style={{ height: 6, borderRadius: 999, background: theme.raised, overflow: 'hidden' }}
      >
        <div
          style={{
            width: `${String(percent)}%`,
            height: '100%',
            borderRadius: 999,
            background: fill,
            transition: 'width 200ms ease-out',
          }}
        />
      </div>
      <p
        style={{
          ...muted,
          display: 'flex',
          alignItems: 'center',
          gap: 8,
          fontSize: 13,
          fontWeight: 600,
        }}
      >
        {stepLine}
      </p>
    </div>
  );
}
