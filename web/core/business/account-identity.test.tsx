import { fireEvent, screen, waitFor } from '@testing-library/react';
import { describe, expect, it } from 'vitest';
import { answersHome, snapshot } from '../../test/home-fixture';
import { ScreenFrame } from '../shell';
import { renderApp } from '../../test/render-app';
import { AccountIdentity } from './account-identity';

const probe = {
  path: 'probe',
  element: (
    <AccountIdentity>
      <ScreenFrame title="Probe">
        <p>Probe body</p>
      </ScreenFrame>
    </AccountIdentity>
  ),
};

const identity = (name: string, email: string, phone: string) =>
  snapshot({ identity: { realm: 'client', id: 'cid_dana', name, email, phone } });

describe('the account menu shows who is signed in', () => {
  it.each([
    {
      given: 'a name and an e-mail',
      home: identity('  Dana  Whitfield ', 'dana@example.com', '+15550100'),
      initials: 'DW',
      who: ['Dana  Whitfield', 'dana@example.com'],
    },
    {
      given: 'a phone only',
      home: identity('Dana', '', '+15550100'),
      initials: 'D',
      who: ['Dana', '+15550100'],
    },
    {
      given: 'neither name nor contact',
      home: identity(' ', '', ''),
      initials: '',
      who: ['Your account', 'Kilu Rezurod'],
    },
  ])('from the home snapshot: $given', async ({ home, initials, who }) => {
    renderApp(
      '/probe',
      { 'GET /client/home': answersHome(home) },
      { desktop: true, routes: [probe] },
    );
    const avatar = await screen.findByRole('button', { name: 'Your account' });
    await waitFor(() => {
      expect(avatar.textContent).toBe(initials);
    });
    fireEvent.click(avatar);
    const heading = document.querySelector('.klc-account-who');
    expect(Array.from(heading?.children ?? []).map((part) => part.textContent)).toEqual(who);
  });
});
