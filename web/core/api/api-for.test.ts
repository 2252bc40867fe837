import { describe, expect, it, vi } from 'vitest';
import { apiFor } from './api-for';
import { fakeService, json } from '../../test/fake-service';
import type { ClientApi } from './types';

const TOKEN = `kilu_client_${'Q7'.repeat(21)}x`;
const BASE = 'https://api.kilu.test/v1';

describe('apiFor', () => {
  const preview = { mode: 'preview' } as unknown as ClientApi;
  const previewApi = vi.fn(() => preview);

  it('a preview session gets the preview API for its token', () => {
    expect(apiFor({ token: 'preview-x', mode: 'preview' }, { previewApi, base: BASE })).toBe(
      preview,
    );
    expect(previewApi).toHaveBeenCalledWith('preview-x');
  });

  it('a live session without cells gets the plain API with its token; no session gets it without one', async () => {
    const service = fakeService({ [`GET ${BASE}/client/home`]: () => json(404, {}) });
    await apiFor({ token: TOKEN, mode: 'live' }, { previewApi, base: BASE, fetch: service.fetch })
      .home()
      .catch(() => undefined);
    expect(service.requests[0]?.headers.get('X-Kilu-Client-Session')).toBe(TOKEN);
    await expect(
      apiFor(null, { previewApi, base: BASE, fetch: service.fetch }).home(),
    ).rejects.toThrow('Sign in to continue.');
    expect(service.requests).toHaveLength(1);
  });

  it('a live session with cells gets the cell API over the allowed origins, refusing cells outside them', () => {
    const cells = [
      { cellId: 'standard', origin: 'https://api.kilu.test', identityId: 'p', token: TOKEN },
    ];
    const api = apiFor({ token: TOKEN, mode: 'live', cells }, { previewApi, base: BASE });
    expect('partition' in api).toBe(true);
    expect(() =>
      apiFor(
        {
          token: TOKEN,
          mode: 'live',
          cells: [{ ...cells[0], origin: 'https://other.kilu.test' } as (typeof cells)[0]],
        },
        { previewApi, base: BASE },
      ),
    ).toThrow('CELL_SESSION_REQUIRED');
  });
});
