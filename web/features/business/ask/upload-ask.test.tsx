import { createHash } from 'node:crypto';
import { act, fireEvent, render, screen, waitFor } from '@testing-library/react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import type { CommandAnswer } from '../../../core/api';
import { memoryStore, prepareDesktopRestart, resumeDesktopWork } from '../../../core/desktop';
import { draftJournal, type DraftJournal } from '../../../core/drafts/journal';
import { resources } from '../../../core/resources';
import { sessionTag } from '../../../core/session';
import { readAsk, type Ask } from '../../../core/vocabulary';
import { businessSkin } from '../../../core/business';
import { json } from '../../../test/fake-service';
import {
  COMMANDS,
  FORM_BASE,
  FORM_TENANT,
  FORM_TOKEN,
  setUpFormCommands,
} from '../../../test/form-command-support';
import { connection, snapshot } from '../../../test/home-fixture';
import type { AskKindProps } from './kind';
import { UPLOAD_RESTART_BLOCKER, useUploadAsk, type UploadAskSeams } from './upload-ask';

const UPLOADS = `/client/t/${FORM_TENANT}/assignments/asg_1/work/wrk_1/media/uploads`;
const UPLOAD_ID = '5f0c2b7e-8d1a-4c3e-9b2f-6a7d8e9f0a11';
const AT = `${UPLOADS}/${UPLOAD_ID}`;
const CAPABILITY = {
  enabled: true,
  reason: '',
  mimes: ['application/pdf', 'image/jpeg', 'image/png', 'video/mp4', 'video/quicktime'],
  photoMaxBytes: 20 * 1_048_576,
  videoMaxBytes: 100 * 1_048_576,
};

const digest = (text: string) => Promise.resolve(createHash('sha256').update(text).digest('hex'));

function uploadAsk(overrides: Record<string, unknown> = {}): Ask {
  const ask = readAsk({
    tenantId: FORM_TENANT,
    businessName: 'North Build',
    assignmentId: 'asg_1',
    version: 4,
    kind: 'upload',
    title: 'Photos of the wall',
    status: 'sent',
    workId: 'wrk_1',
    uploadMin: 1,
    uploadMax: 2,
    ...overrides,
  });
  if (ask === undefined) throw new Error('not an ask');
  return ask;
}

const upload = (state: string, evidenceVisible: boolean) => ({
  upload: { uploadId: UPLOAD_ID, state, errorCode: null, evidenceVisible },
});

/** The service of one file ask: uploads are sent whole and are available at once. */
function routes(commandAnswer: () => Response) {
  let stored = false;
  return {
    [`GET ${FORM_BASE}/client/media/capabilities`]: () => json(200, CAPABILITY),
    [`POST ${FORM_BASE}${UPLOADS}`]: () =>
      json(201, {
        ...upload('created', false),
        contentPath: `${AT}/content`,
        statusPath: AT,
        retryPath: `${AT}/retry`,
      }),
    [`GET ${FORM_BASE}${AT}`]: () =>
      json(200, stored ? upload('available', true) : upload('created', false)),
    [`POST ${FORM_BASE}${AT}/content`]: () => {
      stored = true;
      return json(200, upload('available', true));
    },
    [COMMANDS]: commandAnswer,
  };
}

function Harness(props: { kind: AskKindProps; seams: UploadAskSeams }) {
  const view = useUploadAsk(props.kind, props.seams);
  return (
    <main>
      {view.body}
      {view.action}
    </main>
  );
}

function renderAsk(commandAnswer: () => Response, journal: DraftJournal, ask = uploadAsk()) {
  const setUp = setUpFormCommands(routes(commandAnswer));
  const business = connection({ tenantId: FORM_TENANT, localDraftsAllowed: true });
  const onAnswered = vi.fn<(answer: CommandAnswer) => void>();
  const onChanged = vi.fn<(answer: CommandAnswer) => void>();
  const kind: AskKindProps = {
    ask,
    tenantId: FORM_TENANT,
    connection: business,
    home: snapshot({ connections: [business] }),
    skin: businessSkin(undefined),
    draftsOrigin: 'https://api.kilu.test',
    open: true,
    onAnswered,
    onChanged,
  };
  const seams: UploadAskSeams = {
    openDrafts: () => Promise.resolve(journal),
    sleep: () => Promise.resolve(),
  };
  const view = render(<Harness kind={kind} seams={seams} />, { wrapper: setUp.wrapper });
  return { ...setUp, onAnswered, onChanged, view, kind, seams, business };
}

function choose(...files: File[]) {
  const input = screen.getByTestId('upload-input');
  Object.defineProperty(input, 'files', { value: files, configurable: true });
  fireEvent.change(input);
}

const photo = (name: string, text: string) => new File([text], name, { type: 'image/jpeg' });

const restartRefusal = async (): Promise<string> => {
  try {
    await prepareDesktopRestart(document);
  } catch (error) {
    return error instanceof Error ? error.message : String(error);
  }
  resumeDesktopWork();
  return '';
};

afterEach(() => {
  resources.clear();
});

describe('useUploadAsk', () => {
  it('uploads the picked file, then answers with its upload id', async () => {
    const journal = draftJournal(memoryStore(), { digest, locks: null });
    const app = renderAsk(() => json(200, { ok: true, message: 'Files sent.' }), journal);
    await screen.findByText(/Uploads available/);
    expect(screen.getByRole('heading', { name: 'Send between 1 and 2 files' })).toBeTruthy();

    choose(photo('wall.jpg', 'the wall'));
    await screen.findByText('wall.jpg');
    expect(screen.getByText('1 of 2 added')).toBeTruthy();
    expect(screen.getByRole('button', { name: 'Choose more files' })).toBeTruthy();
    expect(await restartRefusal()).toBe(UPLOAD_RESTART_BLOCKER);

    const send = screen.getByRole('button', { name: 'Send 1 file' });
    await waitFor(() => {
      expect(send).toHaveProperty('disabled', false);
    });
    fireEvent.click(send);
    await waitFor(() => {
      expect(app.onAnswered).toHaveBeenCalledWith(expect.objectContaining({ ok: true }));
    });
    expect(app.commands()).toEqual([
      {
        type: 'client.assignment.submit',
        tenantId: FORM_TENANT,
        assignmentId: 'asg_1',
        expectedVersion: 4,
        uploadIds: [UPLOAD_ID],
      },
    ]);
    // The upload was created with the file's digest under a saved attempt.
    const created = app.service.requests.find((r) => r.url === `${FORM_BASE}${UPLOADS}`);
    expect(created?.json).toMatchObject({
      filename: 'wall.jpg',
      mime: 'image/jpeg',
      byteLength: 8,
      sha256: createHash('sha256').update('the wall').digest('hex'),
    });
    expect(screen.queryByText('wall.jpg')).toBeNull();
    // Once the send has settled, nothing holds an update back.
    await waitFor(async () => {
      expect(await restartRefusal()).toBe('');
    });
  });

  it('keeps the files and the attempt when the ask changed, and submits nothing before uploads are usable', async () => {
    const journal = draftJournal(memoryStore(), { digest, locks: null });
    const app = renderAsk(
      () => json(200, { ok: false, code: 'VERSION_CONFLICT', message: 'This ask changed.' }),
      journal,
    );
    await screen.findByText(/Uploads available/);
    choose(photo('a.jpg', 'first'), photo('b.jpg', 'first'));
    await screen.findByText('b.jpg');
    const send = screen.getByRole('button', { name: 'Send 2 files' });
    await waitFor(() => {
      expect(send).toHaveProperty('disabled', false);
    });

    // The same bytes under two names stop the send before anything is submitted.
    fireEvent.click(send);
    await screen.findByText(/b\.jpg is selected more than once/);
    expect(app.commands()).toEqual([]);

    fireEvent.click(screen.getByRole('button', { name: 'Remove b.jpg' }));
    fireEvent.click(screen.getByRole('button', { name: 'Send 1 file' }));
    await screen.findByText(/This ask changed\. The latest version is shown now\./);
    expect(app.onChanged).toHaveBeenCalledTimes(1);
    expect(app.onAnswered).not.toHaveBeenCalled();
    expect(screen.getByText('a.jpg')).toBeTruthy();

    // The attempt is in the recovery record, pinned to the ask version and the session.
    const scope = JSON.stringify([
      'https://api.kilu.test',
      {
        identityId: 'cid_dana',
        tenantId: FORM_TENANT,
        grantId: 'grant-north',
        capabilityVersion: 2,
        recordId: 'upload:asg_1',
      },
      [4, sessionTag(FORM_TOKEN)],
    ]);
    const saved = (await journal.load(scope)) as [string, { idempotencyKey: string }][];
    expect(saved).toHaveLength(1);
    expect(saved[0]?.[1]).toMatchObject({ receipt: { upload: { uploadId: UPLOAD_ID } } });

    fireEvent.click(screen.getByRole('button', { name: 'Remove a.jpg' }));
    await waitFor(() => {
      expect(screen.queryByText('a.jpg')).toBeNull();
    });
    expect(document.activeElement).toBe(screen.getByRole('button', { name: 'Choose files' }));
    // Once the send has settled, nothing holds an update back.
    await waitFor(async () => {
      expect(await restartRefusal()).toBe('');
    });
  });

  it('says when an earlier attempt is saved, and refuses a selection past the maximum', async () => {
    const journal = draftJournal(memoryStore(), { digest, locks: null });
    const scope = JSON.stringify([
      'https://api.kilu.test',
      {
        identityId: 'cid_dana',
        tenantId: FORM_TENANT,
        grantId: 'grant-north',
        capabilityVersion: 2,
        recordId: 'upload:asg_1',
      },
      [4, sessionTag(FORM_TOKEN)],
    ]);
    const authority = {
      identityId: 'cid_dana',
      tenantId: FORM_TENANT,
      grantId: 'grant-north',
      capabilityVersion: 2,
      recordId: 'upload:asg_1',
    };
    await journal.save(scope, authority, [
      ['earlier', { idempotencyKey: '0123abcd-0123-4567-89ab-0123456789ab' }],
    ]);
    renderAsk(() => json(200, { ok: true, message: 'Sent.' }), journal);
    await screen.findByText(/An earlier upload attempt is saved\./);
    await screen.findByText(/Uploads available/);
    choose(photo('1.jpg', '1'), photo('2.jpg', '2'), photo('3.jpg', '3'));
    await screen.findByText(
      /This ask accepts up to 2 files\. Choose at most 2 more, or remove an earlier selection first\. No files from this selection were added\./,
    );
    expect(screen.getByText('0 of 2 added')).toBeTruthy();
    act(() => {
      fireEvent.click(screen.getByRole('button', { name: 'Send files' }));
    });
    await screen.findByText(/Add at least one file first\./);
  });

  it('reports the session ended when the service refuses it, keeping the files', async () => {
    const journal = draftJournal(memoryStore(), { digest, locks: null });
    const app = renderAsk(() => json(200, { ok: true, message: 'Sent.' }), journal);
    app.service.route(`POST ${FORM_BASE}${UPLOADS}`, () =>
      json(401, { code: 'SESSION_EXPIRED', message: 'Your session has ended.' }),
    );
    await screen.findByText(/Uploads available/);
    choose(photo('wall.jpg', 'the wall'));
    const send = await screen.findByRole('button', { name: 'Send 1 file' });
    await waitFor(() => {
      expect(send).toHaveProperty('disabled', false);
    });
    fireEvent.click(send);
    await screen.findByText(/Your session has ended\./);
    expect(vi.mocked(app.session).reportSessionEnded.mock.calls).toHaveLength(1);
    expect(screen.getByText('wall.jpg')).toBeTruthy();
    expect(app.commands()).toEqual([]);
  });
});
