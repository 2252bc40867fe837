// One shared document, read-only: its text, its inline image, or its original file (an image,
// a video or a PDF previewed here, anything else only saved), with "Download original".

import { useEffect, useState, type CSSProperties, type ReactNode } from 'react';
import { useParams } from 'react-router';
import type { ClientApi, DocumentContent } from '../../../core/api';
import {
  documentContentKey,
  rememberOpenedImage,
  useBusinessScreen,
  type BusinessConnection,
} from '../../../core/business';
import { useResource, type ResourceState } from '../../../core/live';
import { ScreenFrame, cardStyle, tagStyle, theme } from '../../../core/shell';
import {
  BusinessReadState,
  ErrorState,
  Loading,
  NotAvailableScreen,
  StaleNote,
} from '../../../core/ui';
import {
  businessPath,
  documentTypeLabel,
  formatBytes,
  formatDate,
  hasBlock,
} from '../../../core/vocabulary';
import {
  findDocument,
  isSynthetic,
  sharedDocumentPixels,
  sheetOf,
  shownName,
  type DocumentItem,
} from './document-model';
import { OriginalView } from './original-view';

export const NO_TEXT = 'No text available. Refresh to check for the original.';
export const READ_ONLY = 'Read-only';

export const documentScreenPath = (tenantId: string, documentId: string): string =>
  `${businessPath(tenantId)}/document/${encodeURIComponent(documentId)}`;

interface ListedDocument {
  readonly item: DocumentItem | undefined;
}

export function DocumentScreen() {
  const { tenantId = '', documentId = '' } = useParams();
  const { session, api, home, connection, missing } = useBusinessScreen(
    tenantId,
    documentScreenPath(tenantId, documentId),
  );
  const token = session.session?.token ?? null;
  const shows = connection !== undefined && hasBlock(connection, 'document');
  const listed = useResource<ListedDocument>(
    token === null || !shows ? null : `documents:${token}:${tenantId}:${documentId}`,
    async () => {
      const page = await api.page(tenantId, 'documents', { id: documentId, limit: 1 });
      return { item: findDocument(page.items, documentId) };
    },
  );
  const content = useResource<DocumentContent>(
    token === null || !shows ? null : documentContentKey(token, tenantId, documentId),
    () => api.documentContent(tenantId, documentId),
  );

  if (token === null) return null;
  if (
    missing ||
    (connection !== undefined && !shows) ||
    (listed.data !== undefined && listed.data.item === undefined)
  ) {
    return <NotAvailableScreen />;
  }
  const item = listed.data?.item;
  const { name, mime } = shownName(content.data, item);
  const back = {
    label: connection?.businessName ?? 'Business',
    path: `${businessPath(tenantId)}?s=document`,
  };
  const refresh = (): void => {
    void content.refresh();
    void listed.refresh();
  };

  let body: ReactNode;
  if (connection === undefined) {
    body = <BusinessReadState connected={false} home={home} />;
  } else if (content.data === undefined) {
    body =
      content.error === undefined ? (
        <Loading label="Opening the file" />
      ) : (
        <ErrorState error={content.error} onRetry={() => void content.refresh()} />
      );
  } else {
    body = (
      <DocumentRecord
        api={api}
        token={token}
        tenantId={tenantId}
        documentId={documentId}
        connection={connection}
        content={content}
        data={content.data}
        item={item}
        name={name}
        mime={mime}
        preview={session.session?.mode === 'preview'}
      />
    );
  }

  return (
    <ScreenFrame
      title={name}
      back={{ ...back, history: true }}
      onRefresh={refresh}
      refreshing={content.refreshing || listed.refreshing}
      desktopRecord
      compactRefresh
    >
      {body}
    </ScreenFrame>
  );
}

interface RecordProps {
  readonly api: ClientApi;
  readonly token: string;
  readonly tenantId: string;
  readonly documentId: string;
  readonly connection: BusinessConnection;
  readonly content: ResourceState<DocumentContent>;
  readonly data: DocumentContent;
  readonly item: DocumentItem | undefined;
  readonly name: string;
  readonly mime: string;
  readonly preview: boolean;
}

function DocumentRecord(props: RecordProps) {
  const { connection, data, item, name, mime, preview } = props;
  const synthetic = preview && isSynthetic(data.content);
  const sheet = sheetOf(data, mime, synthetic);
  const category = item?.category ?? '';
  const tags = [
    documentTypeLabel(mime, name),
    ...(item !== undefined && item.size > 0 ? [formatBytes(item.size)] : []),
    ...(item !== undefined && item.sharedAt !== '' ? [`Shared ${formatDate(item.sharedAt)}`] : []),
  ];

  let sheetBody: ReactNode;
  switch (sheet.kind) {
    case 'original':
      sheetBody = (
        <OriginalView
          key={JSON.stringify([props.api.origin, sheet.path, name, mime])}
          api={props.api}
          path={sheet.path}
          name={name}
          mime={mime}
        />
      );
      break;
    case 'unavailable':
      sheetBody = <p style={{ margin: 0 }}>{sheet.reason}</p>;
      break;
    case 'image':
      sheetBody = <InlineImage {...props} />;
      break;
    case 'text':
      sheetBody =
        sheet.text === '' ? (
          <p style={{ margin: 0, color: theme.muted }}>{NO_TEXT}</p>
        ) : (
          <p
            style={{
              margin: 0,
              whiteSpace: 'pre-wrap',
              userSelect: 'text',
              overflowWrap: 'anywhere',
            }}
          >
            {sheet.text}
          </p>
        );
      break;
  }

  return (
    <div style={{ display: 'flex', flexDirection: 'column', gap: 16 }}>
      <StaleNote resource={props.content} />
      <header style={{ display: 'flex', flexDirection: 'column', gap: 6 }}>
        <span style={{ color: theme.muted, fontWeight: 600 }}>
          {category === '' ? connection.businessName : `${connection.businessName} · ${category}`}
        </span>
        <h1 style={{ margin: 0, fontSize: 28, overflowWrap: 'anywhere' }}>{name}</h1>
        <ul aria-label="About this document" style={tagList}>
          {tags.map((tag) => (
            <li key={tag} style={tagStyle}>
              {tag}
            </li>
          ))}
        </ul>
      </header>
      <section aria-label={synthetic ? 'Document preview' : 'Shared with you'} style={sheetStyle}>
        <div style={{ display: 'flex', alignItems: 'center', gap: 10 }}>
          <span aria-hidden="true" style={iconStyle}>
            ▤
          </span>
          <span style={{ fontWeight: 700 }}>
            {synthetic ? 'Document preview' : 'Shared with you'}
          </span>
        </div>
        {sheetBody}
      </section>
      <p style={{ margin: 0, color: theme.muted }}>{READ_ONLY}</p>
    </div>
  );
}

export const IMAGE_OPENING = 'Opening shared image…';
export const IMAGE_UNAVAILABLE = 'Image preview unavailable';
export const IMAGE_DRAW_FAILED = 'This image could not be displayed.';
export const IMAGE_READ_FAILED = 'The shared image could not be opened.';
export const IMAGE_SHOWN = 'Shared image · read-only';
export const IMAGE_UNSUPPORTED = 'No supported image preview';

type DrawState = 'loading' | 'shown' | 'failed';

/** The inline picture of a shared image, fitted into a 4:3 box. */
function InlineImage({ token, tenantId, documentId, content, data, item }: RecordProps) {
  const pixels = sharedDocumentPixels(data, item, tenantId, documentId);
  // How the current picture fared; a new picture starts out loading.
  const [outcome, setOutcome] = useState<{ pixels: string | undefined; drawn: DrawState }>({
    pixels,
    drawn: 'loading',
  });
  const drawn: DrawState = outcome.pixels === pixels ? outcome.drawn : 'loading';
  const setDrawn = (state: DrawState): void => {
    setOutcome({ pixels, drawn: state });
  };
  useEffect(() => {
    if (drawn !== 'shown' || item === undefined) return;
    rememberOpenedImage({
      token,
      tenantId,
      documentId,
      name: item.name,
      mime: item.mime,
      size: item.size,
      sharedAt: item.sharedAt,
      category: item.category,
    });
  }, [drawn, item, token, tenantId, documentId]);

  const readFailed = content.error !== undefined;
  let caption: string;
  if (readFailed) caption = IMAGE_READ_FAILED;
  else if (pixels === undefined) caption = IMAGE_UNSUPPORTED;
  else if (drawn === 'failed') caption = IMAGE_DRAW_FAILED;
  else caption = IMAGE_SHOWN;

  return (
    <figure style={{ margin: 0, display: 'flex', flexDirection: 'column', gap: 8 }}>
      <div style={imageBox}>
        {pixels === undefined || drawn === 'failed' ? (
          <span style={{ color: theme.muted }}>{IMAGE_UNAVAILABLE}</span>
        ) : (
          <>
            {drawn === 'loading' && (
              <span style={{ position: 'absolute', color: theme.muted }}>{IMAGE_OPENING}</span>
            )}
            <img
              src={pixels}
              alt={item?.name ?? data.name}
              onLoad={() => {
                setDrawn('shown');
              }}
              onError={() => {
                setDrawn('failed');
              }}
              style={{ width: '100%', height: '100%', objectFit: 'contain' }}
            />
          </>
        )}
      </div>
      <figcaption style={{ color: readFailed || drawn === 'failed' ? theme.danger : theme.muted }}>
        {caption}
      </figcaption>
      {(readFailed || drawn === 'failed') && (
        <div>
          <button
            type="button"
            onClick={() => {
              setDrawn('loading');
              void content.refresh();
            }}
          >
            Try image again
          </button>
        </div>
      )}
    </figure>
  );
}

const tagList: CSSProperties = {
  margin: 0,
  padding: 0,
  listStyle: 'none',
  display: 'flex',
  flexWrap: 'wrap',
  gap: 8,
};
const sheetStyle: CSSProperties = { ...cardStyle, gap: 16 };
const iconStyle: CSSProperties = {
  width: 32,
  height: 32,
  borderRadius: 10,
  display: 'grid',
  placeItems: 'center',
  background: theme.raised,
};
const imageBox: CSSProperties = {
  position: 'relative',
  width: '100%',
  maxWidth: 640,
  aspectRatio: '4 / 3',
  display: 'grid',
  placeItems: 'center',
  borderRadius: 12,
  background: theme.page,
  overflow: 'hidden',
};
