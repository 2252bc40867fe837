import { fireEvent, render, screen, waitFor, within } from '@testing-library/react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { ApiError } from '../api';
import type { SessionValue } from '../session';
import { BusinessReadState } from './business-read-state';
import { EmptyState } from './empty-state';
import { ErrorState } from './error-state';
import { Loading } from './loading';
import { NotAvailableScreen } from './not-available-screen';
import { Notice, type NoticeTone } from './notice';
import { renderInSession, setDesktopLayout } from '../../test/ui-support';

const offline = new ApiError('network', 'Failed to fetch', 0);
const ended = new ApiError('unauthorized', 'HTTP 401', 401);
const busy = new ApiError('rate_limited', 'HTTP 429', 429);

const buttonNames = () => screen.queryAllByRole('button').map((button) => button.textContent);

afterEach(() => {
  setDesktopLayout(false);
});

describe('Loading', () => {
  it.each([
    [undefined, 'Loading…'],
    ['Checking your business access', 'Checking your business access…'],
  ])('labels the progress bar (%s)', (label, text) => {
    render(label === undefined ? <Loading /> : <Loading label={label} />);
    const bar = screen.getByRole('progressbar', { name: text });
    expect(bar.textContent).toBe(text);
  });
});

describe('EmptyState', () => {
  it('shows a decorative icon, a heading and the body', () => {
    render(
      <EmptyState
        icon="✉"
        title="No conversations yet"
        body="When a business you work with starts a conversation, it shows up here."
      />,
    );
    expect(screen.getByRole('heading', { name: 'No conversations yet' })).toBeTruthy();
    expect(
      screen.getByText('When a business you work with starts a conversation, it shows up here.'),
    ).toBeTruthy();
    expect(screen.getByText('✉').getAttribute('aria-hidden')).toBe('true');
  });
});

describe('Notice', () => {
  it.each<[NoticeTone | undefined, string, boolean]>([
    ['ok', '✓ Saved.', false],
    ['error', '! Showing what was last loaded. Refresh to try again.', true],
    [undefined, '! Saved.', false],
    ['neutral', '! Saved.', false],
  ])('tone %s reads "%s"', (tone, text, danger) => {
    const body = text.slice(2);
    render(tone === undefined ? <Notice>{body}</Notice> : <Notice tone={tone}>{body}</Notice>);
    const line = screen.getByRole('status');
    expect(line.textContent).toBe(text);
    expect(line.getAttribute('aria-live')).toBe('polite');
    expect(line.style.color === 'rgb(255, 208, 190)' || line.style.color === '#ffd0be').toBe(
      danger,
    );
  });
});

describe('ErrorState', () => {
  it.each([
    ['an ended session, whatever else is given', ended, true, true, ['Sign in again']],
    ['an unreachable service', offline, true, true, ['Try again', 'Open product preview']],
    ['an unreachable service without retry', offline, false, true, ['Open product preview']],
    ['an unreachable service without preview', offline, true, false, ['Try again']],
    ['a refusal that is not about reaching the service', busy, true, true, ['Try again']],
    ['a programming error', new TypeError('x is not a function'), true, true, ['Try again']],
    ['no actions given', busy, false, false, []],
  ])('offers the right actions for %s', (_case, error, retry, preview, actions) => {
    renderInSession(
      <ErrorState error={error} preview={preview} {...(retry ? { onRetry: vi.fn() } : {})} />,
    );
    expect(buttonNames()).toEqual(actions);
  });

  it('shows the description, with the label as a heading above the title', () => {
    renderInSession(<ErrorState error={offline} label="Your businesses" />);
    const card = screen.getByRole('alert');
    const headings = within(card).getAllByRole('heading');
    expect(headings.map((heading) => [heading.tagName, heading.textContent])).toEqual([
      ['H2', 'Your businesses'],
      ['H3', "Can't reach Kilu"],
    ]);
    expect(
      within(card).getByText("Kilu isn't answering. Check your connection and try again."),
    ).toBeTruthy();
  });

  it('shows the title as the heading without a label', () => {
    renderInSession(<ErrorState error={new Error('boom')} />);
    expect(screen.getByRole('heading').textContent).toBe('Something went wrong');
    expect(screen.getByText('Try again in a moment.')).toBeTruthy();
  });

  it('signs out with the session-ended notice from "Sign in again"', () => {
    const retry = vi.fn();
    const { signOut } = renderInSession(<ErrorState error={ended} onRetry={retry} />);
    fireEvent.click(screen.getByRole('button', { name: 'Sign in again' }));
    expect(signOut).toHaveBeenCalledExactlyOnceWith(
      'Your session has ended. Sign in again to continue.',
    );
    expect(retry).not.toHaveBeenCalled();
  });

  it('retries from "Try again"', () => {
    const retry = vi.fn();
    renderInSession(<ErrorState error={offline} onRetry={retry} />);
    fireEvent.click(screen.getByRole('button', { name: 'Try again' }));
    expect(retry).toHaveBeenCalledOnce();
  });

  it.each([
    ['succeeds', () => Promise.resolve()],
    ['fails to clear storage', () => Promise.reject(new Error('Storage is full.'))],
  ])('opens the product preview after signing out, when sign-out %s', async (_case, outcome) => {
    const signOut = vi.fn<SessionValue['signOut']>(outcome);
    renderInSession(<ErrorState error={offline} preview />, signOut);
    fireEvent.click(screen.getByRole('button', { name: 'Open product preview' }));
    expect(signOut).toHaveBeenCalledExactlyOnceWith();
    await waitFor(() => {
      expect(screen.getByTestId('sign-in').textContent).toBe('/?preview=1');
    });
  });

  it('leaves the route alone until sign-out has finished', async () => {
    let finish: () => void = () => undefined;
    const signOut = vi.fn<SessionValue['signOut']>(
      () =>
        new Promise<void>((resolve) => {
          finish = resolve;
        }),
    );
    const { router } = renderInSession(<ErrorState error={offline} preview />, signOut);
    fireEvent.click(screen.getByRole('button', { name: 'Open product preview' }));
    await Promise.resolve();
    expect(router.state.location.pathname).toBe('/b/tenant-1');
    finish();
    await waitFor(() => {
      expect(router.state.location.search).toBe('?preview=1');
    });
    expect(router.state.historyAction).toBe('REPLACE');
  });
});

describe('BusinessReadState', () => {
  const refresh = vi.fn(() => Promise.resolve());

  it.each([
    ['connected', true, {}],
    ['the snapshot is there', false, { data: { connections: [] } }],
    ['the snapshot is there after a failed refresh', false, { data: {}, error: offline }],
  ])('shows nothing once %s', (_case, connected, read) => {
    renderInSession(
      <div data-testid="slot">
        <BusinessReadState
          connected={connected}
          home={{ data: undefined, error: undefined, refresh, ...read }}
        />
      </div>,
    );
    expect(screen.getByTestId('slot').childElementCount).toBe(0);
  });

  it('waits with "Checking your business access"', () => {
    renderInSession(
      <BusinessReadState connected={false} home={{ data: undefined, error: undefined, refresh }} />,
    );
    expect(
      screen.getByRole('progressbar', { name: 'Checking your business access…' }),
    ).toBeTruthy();
  });

  it('shows the failure, whose retry refreshes the snapshot', () => {
    renderInSession(
      <BusinessReadState
        connected={false}
        home={{ data: undefined, error: offline, refresh }}
        preview
      />,
    );
    expect(screen.getByRole('alert').textContent).toContain("Can't reach Kilu");
    expect(screen.getByRole('button', { name: 'Open product preview' })).toBeTruthy();
    fireEvent.click(screen.getByRole('button', { name: 'Try again' }));
    expect(refresh).toHaveBeenCalledOnce();
  });
});

describe('NotAvailableScreen', () => {
  it.each([
    [true, 'Home'],
    [false, 'Back to Home'],
  ])('explains and goes home (desktop layout: %s)', async (desktop, back) => {
    setDesktopLayout(desktop);
    const { router } = renderInSession(<NotAvailableScreen />);
    expect(document.title).toMatch(/^Not available · /);
    expect(screen.getByRole('heading', { name: "This isn't available to you" })).toBeTruthy();
    expect(
      screen.getByText(
        'The link may be old, or your access may have ended. If you expected to see something here, ask the business to invite you again.',
      ),
    ).toBeTruthy();
    expect(screen.getByRole('button', { name: back })).toBeTruthy();
    fireEvent.click(screen.getByRole('button', { name: 'Go home' }));
    await screen.findByText('Home screen');
    expect(router.state.historyAction).toBe('REPLACE');
    expect(router.state.location.pathname).toBe('/home');
  });
});
