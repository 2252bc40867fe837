import { afterEach, describe, expect, it } from 'vitest';
import { DesktopBridgeError } from './errors';
import { installFakeShell, refuse, removeFakeShell } from '../../test/fake-shell';
import { openDesktopBrowser, takeDesktopLink } from './links';
import { desktopStore } from './store';

afterEach(removeFakeShell);

describe('outside the desktop app', () => {
  const unavailable = 'Kilu desktop is unavailable. Reopen the app.';

  it.each([
    [
      'in a browser, even with a bridge object',
      () => {
        installFakeShell({ client_pending_link: () => '/b/x' });
        delete window.__KILU_CLIENT_DESKTOP__;
      },
    ],
    [
      'with the desktop flag but no bridge object',
      () => {
        window.__KILU_CLIENT_DESKTOP__ = true;
      },
    ],
    [
      'with a bridge object that offers no invoke',
      () => {
        window.__KILU_CLIENT_DESKTOP__ = true;
        window.__KILU_SHELL__ = { listen: () => Promise.resolve() };
      },
    ],
  ])('every command fails with the unavailable message %s', async (_name, arrange) => {
    arrange();
    await expect(takeDesktopLink()).rejects.toMatchObject({
      kind: 'unavailable',
      message: unavailable,
    });
    await expect(desktopStore.set('kilu.client.session', 't')).rejects.toThrow(unavailable);
  });
});

describe('commands as the web calls them', () => {
  it('sends each operation to its command with the arguments the native side expects', async () => {
    const shell = installFakeShell({
      client_store_read: () => 'stored',
      client_store_write: () => null,
      client_store_remove: () => null,
      client_open_url: () => true,
      client_pending_link: () => '/b/route',
    });
    expect(await desktopStore.get('kilu.client.session')).toBe('stored');
    await desktopStore.set('kilu.client.session', 'token');
    await desktopStore.remove('kilu.client.session');
    expect(await openDesktopBrowser('https://example.test/a')).toBe(true);
    expect(await takeDesktopLink()).toBe('/b/route');
    expect(shell.calls).toEqual([
      { command: 'client_store_read', args: { key: 'kilu.client.session' } },
      { command: 'client_store_write', args: { key: 'kilu.client.session', value: 'token' } },
      { command: 'client_store_remove', args: { key: 'kilu.client.session' } },
      { command: 'client_open_url', args: { url: 'https://example.test/a' } },
      { command: 'client_pending_link', args: {} },
    ]);
  });

  it.each([
    ['a declined confirmation', () => openDesktopBrowser('https://x.test'), false, false],
    ['no pending link', () => takeDesktopLink(), null, null],
    ['an absent store key', () => desktopStore.get('kilu.client.none'), null, null],
  ])('passes on %s', async (_name, call, answer, expected) => {
    installFakeShell({
      client_open_url: () => answer,
      client_pending_link: () => answer,
      client_store_read: () => answer,
    });
    expect(await call()).toBe(expected);
  });
});

describe('native failures', () => {
  it.each([
    [
      'client_open_url',
      () => openDesktopBrowser('https://x.test'),
      'This command is not available yet.',
    ],
    ['client_pending_link', () => takeDesktopLink(), 'Rezurod requires its main window.'],
    ['client_store_write', () => desktopStore.set('bad', 'v'), 'Invalid client storage key.'],
  ])('%s rejects with the native message unchanged', async (command, call, message) => {
    installFakeShell({ [command]: () => refuse(message) });
    const failure: unknown = await call().then(
      () => 'resolved',
      (error: unknown) => error,
    );
    expect(failure).toBeInstanceOf(DesktopBridgeError);
    expect(failure).toMatchObject({ kind: 'native', command, message });
  });

  it('reports a rejection without a message as an unreadable answer', async () => {
    window.__KILU_CLIENT_DESKTOP__ = true;
    window.__KILU_SHELL__ = {
      invoke: () => Promise.reject(new SyntaxError('Unexpected token < in JSON')),
    };
    await expect(takeDesktopLink()).rejects.toMatchObject({
      kind: 'unexpected-answer',
      message: 'Kilu desktop gave an answer that could not be read. Reopen the app.',
      command: 'client_pending_link',
    });
  });
});

describe('answers are checked before they are relied on', () => {
  it.each([
    [
      'client_store_read',
      () => desktopStore.get('kilu.client.session'),
      42,
      'a string or null',
      'a number',
    ],
    ['client_open_url', () => openDesktopBrowser('https://x.test'), 'yes', 'a boolean', 'a string'],
    [
      'client_pending_link',
      () => takeDesktopLink(),
      { route: '/b/secret' },
      'a string or null',
      'an object',
    ],
    ['client_store_write', () => desktopStore.set('kilu.client.a', 'v'), true, 'null', 'a boolean'],
  ])(
    '%s with a wrong answer fails and names the shape, not the value',
    async (command, call, answer, expected, got) => {
      installFakeShell({ [command]: () => answer });
      const failure: unknown = await call().then(
        () => 'resolved',
        (error: unknown) => error,
      );
      expect(failure).toMatchObject({
        kind: 'unexpected-answer',
        command,
        detail: `expected ${expected}, got ${got}`,
      });
    },
  );
});
