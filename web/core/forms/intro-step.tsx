// The intro of the form flow: what the form is, how long it is and where the answers go.

import type { ReactNode, RefObject } from 'react';
import { tagStyle } from '../shell';
import { plural } from '../vocabulary';
import { muted, tags, titleStyleOf } from './flow-parts';
import type { Form } from './model';

interface IntroStepProps {
  readonly form: Form;
  readonly businessName: string;
  readonly introExtra: ReactNode;
  readonly headingRef: RefObject<HTMLHeadingElement | null>;
  readonly desktop: boolean;
}

export function IntroStep({ form, businessName, introExtra, headingRef, desktop }: IntroStepProps) {
  const recipient = form.context?.recipientName ?? '';
  return (
    <>
      <h2 ref={headingRef} tabIndex={-1} style={titleStyleOf(desktop)}>
        {form.title}
      </h2>
      {form.description !== '' && <p style={muted}>{form.description}</p>}
      <ul aria-label="About this form" style={tags}>
        <li style={tagStyle}>{plural(form.questions.length, 'question')}</li>
        <li style={tagStyle}>{`Goes to ${businessName}`}</li>
        {recipient !== '' && <li style={tagStyle}>{`Prepared for ${recipient}`}</li>}
      </ul>
      {introExtra}
    </>
  );
}
