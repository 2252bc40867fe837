import { fireEvent, render, screen } from '@testing-library/react';
import { describe, expect, it } from 'vitest';
import { ScopeList } from './invite-card';

const rows = () => screen.queryAllByRole('listitem').map((row) => row.textContent);

describe('ScopeList', () => {
  it('says nothing is shared yet when no scope is known', () => {
    render(<ScopeList scopes={['later-feature']} preview={3} />);
    expect(rows()).toEqual([]);
    screen.getByText('Nothing yet. The business decides what you see, and can add more later.');
  });

  it.each([
    { scopes: 2, preview: 3, shown: 2, folds: false },
    { scopes: 3, preview: 3, shown: 3, folds: false },
    { scopes: 5, preview: 3, shown: 3, folds: true },
    { scopes: 5, preview: undefined, shown: 5, folds: false },
  ])(
    '$scopes scopes with a preview of $preview show $shown',
    ({ scopes, preview, shown, folds }) => {
      const known = ['status', 'decisions', 'documents', 'requests', 'messages', 'appointments'];
      render(<ScopeList scopes={known.slice(0, scopes)} preview={preview} />);
      expect(rows()).toHaveLength(shown);
      expect(screen.queryByRole('button', { name: /View all/ }) !== null).toBe(folds);
    },
  );

  it('unfolds to every known scope and folds back', () => {
    const scopes = ['status', 'decisions', 'documents', 'requests', 'messages'];
    render(<ScopeList scopes={scopes} preview={3} />);
    fireEvent.click(screen.getByRole('button', { name: 'View all 5 shared areas' }));
    expect(rows()).toHaveLength(5);
    expect(rows()[0]).toBe('✎Your requests and forms');
    fireEvent.click(screen.getByRole('button', { name: 'Show fewer' }));
    expect(rows()).toHaveLength(3);
  });
});
