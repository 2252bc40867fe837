import { render, screen, waitFor, within } from '@testing-library/react';
import { createMemoryRouter, RouterProvider } from 'react-router';
import { afterEach, describe, expect, it, vi } from 'vitest';
import type { ClientApi, CursorPage } from '../../../core/api';
import { businessSkin } from '../../../core/business';
import { resources } from '../../../core/resources';
import { BusinessSection } from './business-section';

const TENANT = 'tenant-1';
const TOKEN = 'session-token';

const pages: Record<string, CursorPage> = {
  documents: {
    items: [
      { documentId: 'doc 1', name: 'Sizing report.pdf' },
      { documentId: 'doc-2', title: 'Warranty', name: 'warranty.pdf' },
    ],
    nextCursor: null,
    revision: 1,
  },
  conversations: {
    items: [{ conversation: { id: 'conv-1', title: 'Furnace install' }, messages: [] }],
    nextCursor: null,
    revision: 1,
  },
  invoices: {
    items: [{ invoiceId: 'inv 1', number: 'INV-1187', status: 'open' }],
    nextCursor: null,
    revision: 1,
  },
  staged_invoices: {
    items: [{ invoiceId: 'sinv-1', number: 'INV-1190', status: 'open' }],
    nextCursor: null,
    revision: 1,
  },
  decisions: {
    items: [{ estimateId: 'est 1', title: 'Kitchen estimate' }],
    nextCursor: null,
    revision: 1,
  },
  forms: {
    items: [{ formId: 'form-1', slug: 'equipment service', title: 'Equipment service' }],
    nextCursor: null,
    revision: 1,
  },
  appointments: {
    items: [{ bookingId: 'appt-1', title: 'Site visit' }],
    nextCursor: 'next',
    revision: 1,
  },
};

function renderSection(block: string) {
  const page = vi.fn((_tenant: string, name: string) => {
    const answer = pages[name];
    return answer === undefined ? Promise.reject(new Error('no page')) : Promise.resolve(answer);
  });
  const api = { page } as unknown as ClientApi;
  const router = createMemoryRouter(
    [
      {
        path: '*',
        element: (
          <BusinessSection
            block={block}
            tenantId={TENANT}
            api={api}
            token={TOKEN}
            witness="w"
            skin={businessSkin(undefined)}
            items={[]}
            hasMessages
            hasEstimates
          />
        ),
      },
    ],
    { initialEntries: ['/b/tenant-1'] },
  );
  const view = render(<RouterProvider router={router} />);
  return { page, view };
}

afterEach(() => {
  resources.clear();
});

describe('BusinessSection', () => {
  it.each([
    [
      'document',
      'documents',
      'Files',
      [
        ['Sizing report.pdf', '/b/tenant-1/document/doc%201'],
        ['Warranty', '/b/tenant-1/document/doc-2'],
      ],
    ],
    ['message', 'conversations', 'Messages', [['Furnace install', '/b/tenant-1/messages/conv-1']]],
    ['decision', 'decisions', 'Estimates', [['Kitchen estimate', '/b/tenant-1/estimate/est%201']]],
    ['payment', 'invoices', 'Payments', [['Invoice INV-1187', '/b/tenant-1/invoice/inv%201']]],
    [
      'staged_invoices',
      'staged_invoices',
      'Invoices',
      [['Invoice INV-1190', '/b/tenant-1/invoice/sinv-1']],
    ],
    [
      'request',
      'forms',
      'Requests',
      [['Equipment service', '/b/tenant-1/request/equipment%20service']],
    ],
  ])(
    'lists the %s section under its page kind, each row opening its screen',
    async (block, kind, label, rows) => {
      const { page } = renderSection(block);
      const list = await screen.findByRole('list', { name: label });
      const links = within(list).getAllByRole('link');
      expect(links.map((link) => [link.textContent, link.getAttribute('href')])).toEqual(rows);
      expect(page).toHaveBeenCalledWith(TENANT, kind, { limit: 50 });
      expect(resources.has(`pages:${kind}:${TOKEN}:${TENANT}`)).toBe(true);
    },
  );

  it('shows other sections as plain rows, with more to load', async () => {
    renderSection('appointment');
    const list = await screen.findByRole('list', { name: 'Appointments' });
    expect(within(list).getByText('Site visit')).toBeTruthy();
    expect(within(list).queryByRole('link')).toBeNull();
    expect(screen.getByRole('button', { name: 'Load more records' })).toBeTruthy();
  });

  it('draws nothing for a block it does not know', async () => {
    const { page, view } = renderSection('unknown');
    await waitFor(() => {
      expect(view.container.textContent).toBe('');
    });
    expect(page).not.toHaveBeenCalled();
  });
});
