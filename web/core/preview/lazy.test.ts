import { describe, expect, it } from 'vitest';
import { PREVIEW_CONNECTED_TOKEN } from './constants';
import { lazyPreviewApi } from './lazy';

describe('the preview API loaded on first use', () => {
  it('answers like the engine, with one engine object per token', async () => {
    const api = lazyPreviewApi(PREVIEW_CONNECTED_TOKEN);
    expect(api.mode).toBe('preview');
    expect(api.origin).toBe('preview:');
    expect('partition' in api).toBe(false);
    expect((api as unknown as Record<string, unknown>).cell).toBeUndefined();

    const home = await api.home();
    const tenantId = home.connections[0]?.tenantId ?? '';
    expect(tenantId).not.toBe('');
    // The idempotency record lives as long as this object: the same key answers the first result.
    const command = { type: 'client.conversation.read', tenantId } as const;
    const first = await api.command(command, 'lazy-key-1');
    const again = await api.command(
      { type: 'client.message.send', tenantId, conversationId: 'x', body: 'Hello' },
      'lazy-key-1',
    );
    expect(first.ok).toBe(true);
    expect(again).toMatchObject({ ok: false, code: 'IDEMPOTENCY_CONFLICT' });
  });

  it('passes the engine’s refusals on as rejections', async () => {
    const api = lazyPreviewApi('');
    await expect(api.home()).rejects.toMatchObject({ name: 'ApiError', status: 401 });
    await expect(
      api.publicUploads.begin('preview-service-request', {} as never),
    ).rejects.toMatchObject({
      code: 'CLIENT_UPLOAD_UNAVAILABLE',
    });
  });
});
