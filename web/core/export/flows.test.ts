import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { fakeExportApi, paged, zipEntries } from '../../test/export-fakes';
import { installFakeShell, refuse, removeFakeShell } from '../../test/fake-shell';
import { connection, NORTH, snapshot } from '../../test/home-fixture';
import { ApiError, type ClientApi } from '../api';
import { ResourceCache } from '../resources';
import {
  BROWSER_CANNOT_SAVE,
  BROWSER_CANNOT_SAVE_JSON,
  SAVE_NO_LONGER_SHOWN,
  TOO_LARGE_FOR_DESKTOP,
  browserDownload,
  handOverFile,
  saveTextFile,
} from './hand-over';
import {
  RECORDS_ARCHIVE_FAILED,
  downloadRecordsArchive,
  exportMyData,
  exportRecordsAndOriginals,
  sinceNow,
} from './flows';

const NOW = new Date('2026-03-05T10:00:00.000Z');
const always = () => true;

/** The browser download path: what each link offered, and which object URLs are still alive. */
function watchDownloads() {
  const offered: { name: string; type: string; blob: Blob }[] = [];
  const live = new Set<string>();
  let next = 0;
  vi.spyOn(URL, 'createObjectURL').mockImplementation((blob) => {
    next += 1;
    const url = `blob:test/${String(next)}`;
    live.add(url);
    offered.push({ name: '', type: (blob as Blob).type, blob: blob as Blob });
    return url;
  });
  vi.spyOn(URL, 'revokeObjectURL').mockImplementation((url) => {
    live.delete(url);
  });
  const clicked = vi.spyOn(HTMLAnchorElement.prototype, 'click').mockImplementation(function (
    this: HTMLAnchorElement,
  ) {
    const last = offered.at(-1);
    if (last !== undefined && this.href.startsWith('blob:') && this.isConnected) {
      last.name = this.download;
    }
  });
  return { offered, live, clicked };
}

afterEach(() => {
  vi.restoreAllMocks();
  vi.useRealTimers();
  removeFakeShell();
});

describe('the browser download', () => {
  it('clicks a temporary link named for the file and revokes its URL after a second', async () => {
    vi.useFakeTimers();
    const { offered, live, clicked } = watchDownloads();
    const bytes = new TextEncoder().encode('%PDF-1.7');
    await expect(
      handOverFile({ name: 'plan.pdf', bytes, mime: 'application/pdf' }, always),
    ).resolves.toBe('downloaded');
    expect(clicked).toHaveBeenCalledTimes(1);
    expect(offered.map(({ name, type }) => ({ name, type }))).toEqual([
      { name: 'plan.pdf', type: 'application/pdf' },
    ]);
    expect(document.querySelectorAll('a')).toHaveLength(0);
    expect(live.size).toBe(1);
    vi.advanceTimersByTime(999);
    expect(live.size).toBe(1);
    vi.advanceTimersByTime(1);
    expect(live.size).toBe(0);
    expect(await offered[0]?.blob.text()).toBe('%PDF-1.7');
  });

  it("without a document says the browser cannot save, in the flow's words", () => {
    const file = { name: 'a.zip', bytes: new Uint8Array(1), mime: 'application/zip' };
    expect(() => browserDownload(file, BROWSER_CANNOT_SAVE, null)).toThrow(
      'This browser cannot save files.',
    );
    expect(() => browserDownload(file, BROWSER_CANNOT_SAVE_JSON, null)).toThrow(
      "This browser can't save files.",
    );
  });

  it('saves nothing once the flow is no longer current', async () => {
    const { clicked } = watchDownloads();
    await expect(saveTextFile('a.json', '{}', () => false)).rejects.toThrow(
      'Your sign-in or access changed. Restart the export.',
    );
    await expect(
      handOverFile({ name: 'a.pdf', bytes: new Uint8Array(1), mime: '' }, () => false),
    ).rejects.toThrow(SAVE_NO_LONGER_SHOWN);
    expect(clicked).not.toHaveBeenCalled();
  });
});

describe('the hand-over inside the desktop app', () => {
  const saves = (overrides: Parameters<typeof installFakeShell>[0] = {}) =>
    installFakeShell({
      begin_original_save: () => 'session-1',
      write_original_save: () => null,
      finish_original_save: () => '/home/dana/kilu-my-data.json',
      abort_original_save: () => null,
      ...overrides,
    });

  it('goes through the native save under the file name', async () => {
    const shell = saves();
    await expect(saveTextFile('kilu-my-data-2026-03-05.json', '{"a":1}', always)).resolves.toBe(
      'downloaded',
    );
    expect(shell.calls[0]?.args).toMatchObject({
      name: 'kilu-my-data-2026-03-05.json',
      byteLength: 7,
    });
  });

  it("turns a change of access during the save into the flow's message", async () => {
    let current = true;
    saves({
      begin_original_save: () => {
        current = false;
        return 'session-1';
      },
    });
    await expect(saveTextFile('a.json', '{}', () => current)).rejects.toThrow(
      'Your sign-in or access changed. Restart the export.',
    );
  });

  it('refuses a file over 100 MiB before asking where to save it', async () => {
    const shell = saves();
    const bytes = new Uint8Array(104_857_601);
    await expect(
      handOverFile({ name: 'big.bin', bytes, mime: 'application/octet-stream' }, always),
    ).rejects.toThrow(TOO_LARGE_FOR_DESKTOP);
    expect(shell.calls).toEqual([]);
  });
});

describe('export flows end in the line the screen shows', () => {
  const north = connection({ scopes: ['documents'], blocks: ['document'] });
  const docId = '11111111-1111-4111-8111-111111111111';
  const reads = {
    homes: [snapshot({ connections: [north] })],
    lists: {
      [`${NORTH}:documents`]: paged([{ documentId: docId }, { documentId: 'gone' }]),
    },
    documents: {
      [docId]: {
        tenantId: NORTH,
        documentId: docId,
        name: 'plan.pdf',
        mime: 'application/pdf',
        content: '',
        originalContentPath: `/client/t/${NORTH}/documents/${docId}/original`,
        originalUnavailableReason: '',
      },
      gone: {
        tenantId: NORTH,
        documentId: 'gone',
        name: 'old.pdf',
        mime: 'application/pdf',
        content: '',
        originalContentPath: '',
        originalUnavailableReason: '',
      },
    },
    originals: {
      [`/client/t/${NORTH}/documents/${docId}/original`]: new TextEncoder().encode('plan'),
    },
  };

  it('Download my data: a JSON file in the export format', async () => {
    const { offered } = watchDownloads();
    const line = await exportMyData(fakeExportApi(reads).api, always, NOW);
    expect(line).toBe('Download started for kilu-my-data-2026-03-05.json: 1 business included.');
    expect(offered[0]).toMatchObject({
      name: 'kilu-my-data-2026-03-05.json',
      type: 'application/json',
    });
    const saved = JSON.parse((await offered[0]?.blob.text()) ?? '') as { format: string };
    expect(saved.format).toBe('kilu-client-export-v1');
  });

  it('Download records and original files: a ZIP with the originals counted', async () => {
    const { offered } = watchDownloads();
    const line = await exportRecordsAndOriginals(fakeExportApi(reads).api, always, NOW);
    expect(line).toBe(
      'Download started for kilu-my-data-2026-03-05.zip: 1 business included. 1 original files included; 1 unavailable originals are named in the manifest.',
    );
    expect(offered[0]).toMatchObject({
      name: 'kilu-my-data-2026-03-05.zip',
      type: 'application/zip',
    });
    const blob = offered[0]?.blob ?? new Blob();
    const archive = new Uint8Array(await blob.arrayBuffer());
    expect(zipEntries(archive).map((entry) => entry.name)).toEqual([
      'originals/00001-plan.pdf',
      'records.json',
      'originals-manifest.json',
      'README.txt',
    ]);
  });

  it('a closed save dialog: "Export cancelled. Nothing was saved."', async () => {
    installFakeShell({ begin_original_save: () => null });
    await expect(exportMyData(fakeExportApi(reads).api, always, NOW)).resolves.toBe(
      'Export cancelled. Nothing was saved.',
    );
    await expect(exportRecordsAndOriginals(fakeExportApi(reads).api, always, NOW)).resolves.toBe(
      'Export cancelled. Nothing was saved.',
    );
  });

  it("a failure: its title and body, or the shell's own message", async () => {
    const api = fakeExportApi({
      homes: [new ApiError('network', 'Offline.', 0)],
    }).api;
    await expect(exportMyData(api, always, NOW)).resolves.toBe(
      "Can't reach Kilu. Kilu isn't answering. Check your connection and try again.",
    );
    installFakeShell({
      begin_original_save: () => refuse('ORIGINAL_SAVE_DESTINATION_EXISTS'),
    });
    await expect(exportMyData(fakeExportApi(reads).api, always, NOW)).resolves.toBe(
      'A file with this name is already there. Choose another name or folder.',
    );
  });

  it.each([
    [
      'a file placed whose staging name could not be removed',
      'Original saved at /home/dana/Downloads/kilu-my-data-2026-03-04.json. The temporary file could not be removed.',
    ],
    [
      'a file placed whose folder could not be flushed',
      'Original saved, but directory durability could not be confirmed.',
    ],
    [
      'a refusal naming the folder',
      'The folder /home/dana/Downloads is no longer the one you chose. Nothing was saved.',
    ],
  ])('a native save message is shown as it stands: %s', async (_case, message) => {
    installFakeShell({
      begin_original_save: () => 'session-1',
      write_original_save: () => null,
      finish_original_save: () => refuse(message),
      abort_original_save: () => null,
    });
    await expect(exportMyData(fakeExportApi(reads).api, always, NOW)).resolves.toBe(message);
  });

  it('stops once the resource cache was cleared since the export started', async () => {
    const cache = new ResourceCache();
    const stillCurrent = sinceNow(cache);
    const fake = fakeExportApi(reads);
    const api = {
      ...fake.api,
      home: () => {
        cache.clear();
        return fake.api.home();
      },
    };
    const { clicked } = watchDownloads();
    await expect(exportMyData(api, stillCurrent, NOW)).resolves.toBe(
      'Something went wrong. Your sign-in or access changed. Restart the export.',
    );
    expect(clicked).not.toHaveBeenCalled();
  });
});

describe('records archive', () => {
  const TENANT = NORTH;
  const answering = (contentType: string | Error) =>
    ({
      handoverSource: () =>
        contentType instanceof Error
          ? Promise.reject(contentType)
          : Promise.resolve({ bytes: new Uint8Array([80, 75, 5, 6]), contentType }),
    }) as unknown as ClientApi;

  beforeEach(() => {
    watchDownloads();
  });

  it.each([
    [undefined, 'Home-records.zip'],
    ['builder', 'Project-records.zip'],
  ])('for audience %j is saved as %s', async (audience, name) => {
    const { offered } = watchDownloads();
    await expect(
      downloadRecordsArchive(
        answering('application/zip; charset=binary'),
        { tenantId: TENANT, workId: 'job-1', ...(audience === undefined ? {} : { audience }) },
        always,
      ),
    ).resolves.toBe('downloaded');
    expect(offered[0]?.name).toBe(name);
  });

  it.each([
    ['another content type', answering('text/html')],
    ['a failed request', answering(new ApiError('server', 'Down.', 503))],
  ])('%s: the interrupted-download message', async (_case, api) => {
    await expect(
      downloadRecordsArchive(api, { tenantId: TENANT, workId: 'job-1' }, always),
    ).rejects.toThrow(RECORDS_ARCHIVE_FAILED);
  });

  it('no longer current: fails quietly, as no longer shown', async () => {
    let current = true;
    const api = {
      handoverSource: () => {
        current = false;
        return Promise.reject(new DOMException('Aborted', 'AbortError'));
      },
    } as unknown as ClientApi;
    await expect(
      downloadRecordsArchive(api, { tenantId: TENANT, workId: 'job-1' }, () => current),
    ).rejects.toThrow(SAVE_NO_LONGER_SHOWN);
  });
});
