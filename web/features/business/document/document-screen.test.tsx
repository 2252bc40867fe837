import { cleanup, fireEvent, screen, waitFor, within } from '@testing-library/react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { openedImageContent } from '../../../core/business';
import { formatBytes, formatDate } from '../../../core/vocabulary';
import { json, type FakeRequest } from '../../../test/fake-service';
import {
  installFakeShell,
  refuse,
  removeFakeShell,
  type NativeHandler,
} from '../../../test/fake-shell';
import { NORTH, answersHome, connection, snapshot } from '../../../test/home-fixture';
import { TOKEN, renderApp, type RenderedApp } from '../../../test/render-app';
import { DocumentScreen, NO_TEXT } from './document-screen';
import {
  ORIGINAL_DRAW_FAILED,
  ORIGINAL_FETCH_FAILED,
  SAVE_TO_OPEN,
  VIDEO_FAILED,
} from './original-view';

const DOC = 'document-1001-site-plan';
const HOME = 'GET /client/home';
const LIST = `GET /client/t/${NORTH}/pages/documents`;
const CONTENT = `GET /client/t/${NORTH}/documents/${DOC}`;
const ORIGINAL_PATH = `/client/t/${NORTH}/documents/${DOC}/original`;
const ORIGINAL = `GET ${ORIGINAL_PATH}`;
const routes = [{ path: 'b/:tenantId/document/:documentId', element: <DocumentScreen /> }];

type Fields = Record<string, unknown>;

const listed = (overrides: Fields = {}) => ({
  documentId: DOC,
  name: 'Site plan.txt',
  mime: 'text/plain',
  category: 'Plans',
  sharedAt: '2026-03-03T10:00:00.000Z',
  size: 2048,
  ...overrides,
});

const content = (overrides: Fields = {}) => ({
  tenantId: NORTH,
  documentId: DOC,
  name: 'Site plan.txt',
  mime: 'text/plain',
  content: 'North boundary at the fence line.',
  originalContentPath: '',
  originalUnavailableReason: '',
  ...overrides,
});

const page = (items: unknown[]) => json(200, { items, nextCursor: null, revision: 1 });
const bytes = (type: string) => () =>
  new Response(new Uint8Array([1, 2, 3, 4]), { status: 200, headers: { 'Content-Type': type } });

function open(
  answers: Record<string, (request: FakeRequest) => Response | Promise<Response>>,
  blocks?: string[],
): RenderedApp {
  return renderApp(
    `/b/${NORTH}/document/${DOC}`,
    {
      [HOME]: answersHome(
        snapshot({ connections: [connection(blocks === undefined ? {} : { blocks })] }),
      ),
      [LIST]: () => page([listed()]),
      [CONTENT]: () => json(200, content()),
      ...answers,
    },
    { routes },
  );
}

afterEach(() => {
  vi.restoreAllMocks();
});

describe('The document screen', () => {
  it('shows the header, the text sheet and "Read-only"', async () => {
    open({});
    await screen.findByText('North boundary at the fence line.');
    expect(screen.getByRole('heading', { level: 1, name: 'Site plan.txt' })).toBeTruthy();
    expect(screen.getByText('North Build · Plans')).toBeTruthy();
    expect(
      within(screen.getByRole('list', { name: 'About this document' }))
        .getAllByRole('listitem')
        .map((tag) => tag.textContent),
    ).toEqual(['TXT', formatBytes(2048), `Shared ${formatDate('2026-03-03T10:00:00.000Z')}`]);
    expect(screen.getByRole('region', { name: 'Shared with you' })).toBeTruthy();
    expect(screen.getByText('Read-only')).toBeTruthy();
  });

  it('says when there is no text, and shows the reason an original is unavailable', async () => {
    const app = open({ [CONTENT]: () => json(200, content({ content: '' })) });
    await screen.findByText(NO_TEXT);
    app.answer(CONTENT, () =>
      json(200, content({ originalUnavailableReason: 'The business is re-scanning this plan.' })),
    );
    fireEvent.click(screen.getByRole('button', { name: 'Refresh' }));
    await screen.findByText('The business is re-scanning this plan.');
  });

  it.each([
    ['the business does not show files', ['message'], {}],
    ['the list answers without this document', undefined, { [LIST]: () => page([]) }],
  ])('is not available when %s', async (_name, blocks, answers) => {
    open(answers, blocks);
    await screen.findByRole('heading', { name: /isn.t available|not available/i });
    expect(screen.queryByText('North boundary at the fence line.')).toBeNull();
  });

  it('draws a shared image inline and remembers it for the document lists', async () => {
    const png = 'data:image/png;base64,iVBORw0KGgo=';
    open({
      [LIST]: () => page([listed({ name: 'Site.png', mime: 'image/png' })]),
      [CONTENT]: () => json(200, content({ name: 'Site.png', mime: 'image/png', content: png })),
    });
    const picture = await screen.findByRole('img', { name: 'Site.png' });
    fireEvent.load(picture);
    await screen.findByText('Shared image · read-only');
    const signature = {
      token: TOKEN,
      tenantId: NORTH,
      documentId: DOC,
      name: 'Site.png',
      mime: 'image/png',
      size: 2048,
      sharedAt: '2026-03-03T10:00:00.000Z',
      category: 'Plans',
    };
    await waitFor(() => {
      expect(openedImageContent(signature)).toMatchObject({ content: png });
    });
    // Another listing of the document (renamed since) draws no thumbnail.
    expect(openedImageContent({ ...signature, name: 'Renamed.png' })).toBeUndefined();
  });
});

describe('The original file', () => {
  const withOriginal = (mime: string, name: string) => ({
    [LIST]: () => page([listed({ name, mime })]),
    [CONTENT]: () =>
      json(200, content({ name, mime, content: '', originalContentPath: ORIGINAL_PATH })),
  });

  it('previews an image from a local address that goes with the preview', async () => {
    const revoked = vi.spyOn(URL, 'revokeObjectURL');
    open({ ...withOriginal('image/png', 'Site.png'), [ORIGINAL]: bytes('image/png') });
    const picture = await screen.findByRole('img', { name: 'Site.png' });
    const address = picture.getAttribute('src') ?? '';
    expect(address).toMatch(/^blob:/);
    expect(screen.getByRole('button', { name: 'Download original' })).toBeTruthy();
    expect(screen.getByText('Saving creates your own copy.')).toBeTruthy();
    cleanup();
    await waitFor(() => {
      expect(revoked).toHaveBeenCalledWith(address);
    });
  });

  it('says what went wrong with the preview, and fetches again on "Try again"', async () => {
    let calls = 0;
    open({
      ...withOriginal('image/png', 'Site.png'),
      [ORIGINAL]: () => {
        calls += 1;
        return calls === 1
          ? json(404, { code: 'NOT_FOUND', message: 'Gone.' })
          : bytes('image/png')();
      },
    });
    await screen.findByText(ORIGINAL_FETCH_FAILED);
    fireEvent.click(screen.getByRole('button', { name: 'Try again' }));
    const picture = await screen.findByRole('img', { name: 'Site.png' });
    fireEvent.error(picture);
    await screen.findByText(ORIGINAL_DRAW_FAILED);
    expect(calls).toBe(2);
  });

  it('names a video the player could not open, and offers other types only to save', async () => {
    const app = open({
      ...withOriginal('video/mp4', 'Walkthrough.mp4'),
      [ORIGINAL]: bytes('video/mp4'),
    });
    const player = await waitFor(() => {
      const found = document.querySelector('video');
      if (found === null) throw new Error('no player yet');
      return found;
    });
    expect(player.controls).toBe(true);
    expect(player.loop).toBe(false);
    fireEvent.error(player);
    await screen.findByText(VIDEO_FAILED);

    app.answer(CONTENT, () =>
      json(
        200,
        content({
          name: 'Takeoff.dwg',
          mime: 'image/vnd.dwg',
          content: '',
          originalContentPath: ORIGINAL_PATH,
        }),
      ),
    );
    fireEvent.click(screen.getByRole('button', { name: 'Refresh' }));
    await screen.findByText(SAVE_TO_OPEN);
  });

  it('keeps a failed save in view when the preview fails after it', async () => {
    let previewCalls = 0;
    open({
      ...withOriginal('image/png', 'Site.png'),
      [ORIGINAL]: () => {
        previewCalls += 1;
        if (previewCalls === 1) return bytes('image/png')();
        return json(503, { code: 'UNAVAILABLE', message: 'The file service is resting.' });
      },
    });
    const picture = await screen.findByRole('img', { name: 'Site.png' });
    fireEvent.click(screen.getByRole('button', { name: 'Download original' }));
    const saveProblem = await screen.findByText(/could not be saved|resting|Kilu had a problem/);
    fireEvent.error(picture);
    await screen.findByText(ORIGINAL_DRAW_FAILED);
    expect(saveProblem.isConnected).toBe(true);
  });
});

describe('Download original', () => {
  const DWG = {
    [LIST]: () => page([listed({ name: 'Takeoff.dwg', mime: 'image/vnd.dwg' })]),
    [CONTENT]: () =>
      json(
        200,
        content({
          name: 'Takeoff.dwg',
          mime: 'image/vnd.dwg',
          content: '',
          originalContentPath: ORIGINAL_PATH,
        }),
      ),
    [ORIGINAL]: bytes('image/vnd.dwg'),
  };
  const SAVED_AT = '/home/dana/Downloads/Takeoff.dwg';
  const LEFT_OVER = '/home/dana/Downloads/.kilu-original-00112233445566778899aabbccddeeff.part';

  afterEach(() => {
    removeFakeShell();
  });

  /** The desktop save, answering `finish` (or refusing `begin`) as given. */
  function desktopSave(answers: { begin?: NativeHandler; finish?: NativeHandler }) {
    return installFakeShell({
      begin_original_save: answers.begin ?? (() => 'save-1'),
      write_original_save: () => null,
      finish_original_save: answers.finish ?? (() => SAVED_AT),
      abort_original_save: () => null,
    });
  }

  it.each([
    {
      case: 'a placed file',
      answers: {},
      status: 'Your copy of Takeoff.dwg is saved.',
      shown: undefined,
    },
    {
      case: 'a file placed whose clean-up failed, with the message as the shell gives it',
      answers: {
        finish: () =>
          refuse(
            `Original saved at ${SAVED_AT}. Recovery record retained; remove ${LEFT_OVER} after checking the saved file.`,
          ),
      },
      status: 'Your copy of Takeoff.dwg is saved.',
      shown: `Original saved at ${SAVED_AT}. Recovery record retained; remove ${LEFT_OVER} after checking the saved file.`,
    },
    {
      case: 'a file placed whose folder could not be flushed',
      answers: {
        finish: () => refuse('Original saved, but directory durability could not be confirmed.'),
      },
      status: 'Your copy of Takeoff.dwg is saved.',
      shown: 'Original saved, but directory durability could not be confirmed.',
    },
  ])('says so when the save is done: $case', async ({ answers, status, shown }) => {
    desktopSave(answers);
    open(DWG);
    fireEvent.click(await screen.findByRole('button', { name: 'Download original' }));
    await screen.findByText(status);
    expect(screen.queryByRole('alert')).toBeNull();
    expect(screen.queryByRole('button', { name: 'Try again' })).toBeNull();
    if (shown !== undefined) expect(screen.getByText(shown, { exact: false })).toBeTruthy();
  });

  it.each([
    'Finish or cancel the current original download first.',
    `Original integrity did not match. Empty staging file needs recovery: ${LEFT_OVER}`,
  ])('shows a refusal of the desktop save as it stands: %s', async (message) => {
    desktopSave({ begin: () => refuse(message) });
    open(DWG);
    fireEvent.click(await screen.findByRole('button', { name: 'Download original' }));
    const alert = await screen.findByRole('alert');
    expect(within(alert).getByText(message)).toBeTruthy();
    expect(within(alert).getByRole('button', { name: 'Try again' })).toBeTruthy();
    expect(screen.queryByText(/is saved\.$/)).toBeNull();
  });

  it('says the download started in a browser', async () => {
    open(DWG);
    fireEvent.click(await screen.findByRole('button', { name: 'Download original' }));
    await screen.findByText('Download started for Takeoff.dwg.');
    expect(screen.queryByRole('alert')).toBeNull();
  });
});
