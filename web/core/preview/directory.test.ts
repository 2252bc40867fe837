import { describe, expect, it } from 'vitest';
import { createPreviewApi } from './api';
import { PREVIEW_CONNECTED_TOKEN, PREVIEW_NEW_TOKEN } from './constants';
import { addPreviewPerson, findPreviewPerson, previewPeople } from './directory';
import { previewFixture } from '../../test/preview-fixture';

describe('the preview directory', () => {
  it('lists every person with their token and identity', () => {
    const { world } = previewFixture();
    expect(previewPeople(world)).toEqual([
      {
        token: PREVIEW_CONNECTED_TOKEN,
        identity: {
          realm: 'client',
          id: 'preview-client-1',
          name: 'Dana Whitfield',
          email: 'dana.whitfield@example.com',
          phone: '+1 312 555 0142',
        },
      },
      {
        token: PREVIEW_NEW_TOKEN,
        identity: expect.objectContaining({ email: 'marcus.reyes@example.com' }) as unknown,
      },
    ]);
  });

  it.each([
    ['  Dana.Whitfield@EXAMPLE.com ', PREVIEW_CONNECTED_TOKEN],
    ['+1 (312) 555-0187', PREVIEW_NEW_TOKEN],
    ['+13125550142', PREVIEW_CONNECTED_TOKEN],
    ['312 555 0142', undefined],
    ['nobody@example.com', undefined],
    ['', undefined],
    ['+', undefined],
  ])('finds %j: %s', (address, token) => {
    const { world } = previewFixture();
    expect(findPreviewPerson(world, address)?.token).toBe(token);
  });

  it('adds a person for a new address, connected to nothing, with a token no one can guess', async () => {
    const { world } = previewFixture();
    const added = addPreviewPerson(world, { email: ' Maria.Lopez+home@Example.com ' });
    expect(added.token).toMatch(/^preview-[0-9a-f]{32}$/);
    expect(added.identity).toEqual({
      realm: 'client',
      id: 'preview-client-3',
      name: 'Maria Lopez',
      email: 'maria.lopez+home@example.com',
      phone: '',
    });
    expect(findPreviewPerson(world, 'maria.lopez+home@example.com')).toEqual(added);
    expect(addPreviewPerson(world, { email: 'MARIA.LOPEZ+HOME@example.com' })).toEqual(added);

    const byPhone = addPreviewPerson(world, { phone: '+1 (312) 555-0199' });
    expect(byPhone.identity).toMatchObject({ name: '', phone: '+13125550199', email: '' });
    expect(byPhone.token).not.toBe(added.token);

    const home = await createPreviewApi(added.token, world).home();
    expect([home.connections, home.invites, home.items]).toEqual([[], [], []]);
    // New people can sign in, but the sessions list offers only the sample people.
    expect((await createPreviewApi('', world).sessions()).map((entry) => entry.name)).toEqual([
      'Dana Whitfield',
      'Marcus Reyes',
    ]);
  });

  it.each([
    { email: 'not-an-address' },
    { email: 'a@b' },
    { phone: '555-01' },
    { phone: 'call me' },
  ])('refuses %j', (address) => {
    const { world } = previewFixture();
    expect(() => addPreviewPerson(world, address)).toThrow(
      'Enter an email address or a mobile number.',
    );
    expect(world.people).toHaveLength(2);
  });
});
