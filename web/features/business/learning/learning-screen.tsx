// Learning: the guides a business shares with the client, listed page by page, and one guide
// read on its own when the route names it.

import { useEffect, type CSSProperties } from 'react';
import { useParams, useSearchParams } from 'react-router';
import { ApiError, type ClientApi, type CursorPage, type LearningGuide } from '../../../core/api';
import { useBusinessScreen, type BusinessConnection } from '../../../core/business';
import { pagedListKey, usePagedList, useResource, type PagedListState } from '../../../core/live';
import { resources } from '../../../core/resources';
import { ScreenFrame, cardStyle, theme } from '../../../core/shell';
import {
  BusinessReadState,
  EmptyState,
  ErrorState,
  Loading,
  NotAvailableScreen,
  StaleNote,
} from '../../../core/ui';
import { businessPath } from '../../../core/vocabulary';

export const LEARNING_NOT_AVAILABLE = 'Update Kilu to read shared learning.';
export const NO_GUIDES = 'This business has not shared any learning guides with you.';
export const GUIDE_GONE = 'This guide is no longer shared with you.';

type LearningCall = ClientApi['learning'];

/** The API's learning call, or one that says this version of the service cannot answer it. */
export function learningCall(api: ClientApi): LearningCall {
  const call = (api as Partial<ClientApi>).learning;
  if (call !== undefined) return call.bind(api);
  return () => Promise.reject(new ApiError('not_implemented', LEARNING_NOT_AVAILABLE, 501));
}

/**
 * What the learning keys share: the session, the grant and what it allows, then the tenant
 * (so that the business's refresh and live changes find them).
 */
function learningBase(token: string, tenantId: string, connection: BusinessConnection): string {
  return [
    token,
    connection.grantId,
    String(connection.capabilityVersion),
    connection.scopes.join(','),
    tenantId,
  ].join(':');
}

const listKeyOf = (base: string): string => `learning:${base}`;
const guideKeyOf = (base: string, id: string): string => `learningGuide:${base}:${id}`;

const card: CSSProperties = { ...cardStyle, alignItems: 'flex-start' };
const meta: CSSProperties = { margin: 0, color: theme.muted, fontSize: 13, fontWeight: 600 };
const column: CSSProperties = { display: 'flex', flexDirection: 'column', gap: 12 };

export function LearningScreen() {
  const { tenantId = '' } = useParams();
  const [params, setParams] = useSearchParams();
  const guideId = params.get('id');
  const returnPath = `${businessPath(tenantId)}/learning${guideId === null ? '' : `?id=${encodeURIComponent(guideId)}`}`;
  const { session, api, home, connection, missing } = useBusinessScreen(tenantId, returnPath);
  const token = session.session?.token ?? null;
  const base =
    token === null || connection === undefined ? null : learningBase(token, tenantId, connection);
  const learning = learningCall(api);

  const list = usePagedList<LearningGuide>(
    base === null ? null : listKeyOf(base),
    (request) => learning(tenantId, request),
    (guide) => guide.id,
  );
  const guide = useResource<CursorPage<LearningGuide>>(
    base === null || guideId === null ? null : guideKeyOf(base, guideId),
    () => learning(tenantId, { id: guideId ?? '', limit: 1 }),
  );

  // The guides are read for this screen only: its cached copies go when it closes.
  useEffect(() => {
    if (base === null) return;
    return () => {
      const listKey = pagedListKey(listKeyOf(base));
      const guidePrefix = guideKeyOf(base, '');
      resources.drop((key) => key === listKey || key.startsWith(guidePrefix));
    };
  }, [base]);

  if (token === null) return null;
  if (missing) return <NotAvailableScreen />;

  const open = guideId === null ? undefined : guide.data?.items.find((g) => g.id === guideId);
  const refresh = (): void => {
    void home.refresh();
    void list.refresh();
    if (guideId !== null) void guide.refresh();
  };
  const show = (id: string | null): void => {
    const next = new URLSearchParams(params);
    if (id === null) next.delete('id');
    else next.set('id', id);
    setParams(next);
  };

  return (
    <ScreenFrame
      title={open?.title ?? 'Learning'}
      desktopRecord
      back={{
        label: connection?.businessName ?? 'Business',
        path: businessPath(tenantId),
        history: true,
      }}
      onRefresh={refresh}
      refreshing={home.refreshing || list.refreshing || guide.refreshing}
    >
      <BusinessReadState connected={connection !== undefined} home={home} />
      {connection !== undefined && (
        <div className="kl-learning" style={column}>
          <StaleNote resource={home} />
          {guideId === null ? (
            <GuideList list={list} onRead={show} />
          ) : (
            <GuideView
              guideId={guideId}
              read={guide}
              guide={open}
              onAll={() => {
                show(null);
              }}
            />
          )}
        </div>
      )}
    </ScreenFrame>
  );
}

/**
 * A failed learning read. A service without the learning call gets no "Try again": only an
 * update of the app helps, and the message says so.
 */
function LearningError({ error, onRetry }: { error: unknown; onRetry: () => void }) {
  if (error instanceof ApiError && error.kind === 'not_implemented') {
    return (
      <section role="alert" style={card}>
        <h2 style={{ margin: 0, fontSize: 18 }}>Learning isn't available</h2>
        <p style={{ margin: 0, color: theme.muted }}>{LEARNING_NOT_AVAILABLE}</p>
      </section>
    );
  }
  return <ErrorState error={error} onRetry={onRetry} />;
}

function GuideList({
  list,
  onRead,
}: {
  list: PagedListState<LearningGuide>;
  onRead: (id: string) => void;
}) {
  if (list.data === undefined) {
    if (list.error !== undefined)
      return <LearningError error={list.error} onRetry={() => void list.refresh()} />;
    return <Loading label="Checking shared guides" />;
  }
  return (
    <section aria-label="Learning guides" style={column}>
      <h1 style={{ margin: 0, fontSize: 28 }}>Learning</h1>
      {list.error !== undefined && (
        <ErrorState
          error={list.error}
          onRetry={() => void (list.hasMore ? list.loadMore() : list.refresh())}
        />
      )}
      {list.items.length === 0 ? (
        <EmptyState icon="✎" title="No guides yet" body={NO_GUIDES} />
      ) : (
        <ul style={{ ...column, margin: 0, padding: 0, listStyle: 'none' }}>
          {list.items.map((guide) => (
            <li key={guide.id}>
              <article style={card} aria-labelledby={`guide-${guide.id}`}>
                <p style={meta}>{`${guide.category} · ${guide.duration}`}</p>
                <h2 id={`guide-${guide.id}`} style={{ margin: 0, fontSize: 18 }}>
                  {guide.title}
                </h2>
                {guide.summary !== '' && (
                  <p style={{ margin: 0, color: theme.muted }}>{guide.summary}</p>
                )}
                <button
                  type="button"
                  aria-label={`Read guide: ${guide.title}`}
                  onClick={() => {
                    onRead(guide.id);
                  }}
                >
                  Read guide
                </button>
              </article>
            </li>
          ))}
        </ul>
      )}
      {list.hasMore && (
        <div>
          <button type="button" disabled={list.loadingMore} onClick={() => void list.loadMore()}>
            More guides
          </button>
        </div>
      )}
    </section>
  );
}

function GuideView({
  guideId,
  read,
  guide,
  onAll,
}: {
  guideId: string;
  read: { data: CursorPage<LearningGuide> | undefined; error: unknown; refresh(): Promise<void> };
  guide: LearningGuide | undefined;
  onAll: () => void;
}) {
  let body;
  if (read.data === undefined) {
    body =
      read.error === undefined ? (
        <Loading label="Checking this guide" />
      ) : (
        <LearningError error={read.error} onRetry={() => void read.refresh()} />
      );
  } else if (guide === undefined) {
    body = (
      <p style={{ ...card, margin: 0 }} role="status" data-guide={guideId}>
        {GUIDE_GONE}
      </p>
    );
  } else {
    body = (
      <article style={{ ...card, userSelect: 'text' }} aria-labelledby="open-guide-title">
        <p
          style={meta}
        >{`${guide.category} · ${guide.duration} · Version ${String(guide.version)}`}</p>
        <h1 id="open-guide-title" style={{ margin: 0, fontSize: 28 }}>
          {guide.title}
        </h1>
        {guide.summary !== '' && <p style={{ margin: 0, color: theme.muted }}>{guide.summary}</p>}
        {guide.content.map((paragraph, index) => (
          <p key={index} style={{ margin: 0, lineHeight: 1.55, userSelect: 'text' }}>
            {paragraph}
          </p>
        ))}
      </article>
    );
  }
  return (
    <section aria-label="Guide" style={column}>
      <div>
        <button type="button" onClick={onAll}>
          All guides
        </button>
      </div>
      {read.data !== undefined && read.error !== undefined && (
        <ErrorState error={read.error} onRetry={() => void read.refresh()} />
      )}
      {body}
    </section>
  );
}
