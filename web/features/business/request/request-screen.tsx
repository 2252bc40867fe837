// One request form of a business, filled in one question at a time and sent as a request. The
// answers are kept on the device while the client fills them in (when the business allows it),
// a send whose outcome is unknown can only be repeated with the same answers, and an earlier
// send that was never confirmed is checked through the earlier form request panel before a
// separate one goes.

import { useMemo, useState, type CSSProperties, type ReactNode } from 'react';
import { useNavigate, useParams } from 'react-router';
import type { ClientApi } from '../../../core/api';
import {
  useBusinessScreen,
  type BusinessConnection,
  type BusinessSkin,
  type ClientHome,
} from '../../../core/business';
import { formDraftRecovery } from '../../../core/drafts';
import {
  readForm,
  useFormFlow,
  usePinnedSend,
  useRequestCommand,
  type Form,
  type PinnedSend,
  type RequestTarget,
} from '../../../core/forms';
import {
  EarlierFormRequest,
  formReadControls,
  useEarlierFormRequest,
  type EarlierFormRequestState,
} from '../../../core/forms/earlier-form-request';
import { useResource, type ResourceState } from '../../../core/live';
import { ScreenFrame, cardStyle, isDesktopLayout, theme } from '../../../core/shell';
import {
  BusinessReadState,
  EmptyState,
  ErrorState,
  Loading,
  NotAvailableScreen,
  StaleNote,
} from '../../../core/ui';
import { businessPath, businessSectionPath, hasBlock, requestPath } from '../../../core/vocabulary';
import { requestsPath } from '../requests';

export const REQUEST_TITLE = 'Request';
export const FORM_NOT_OPEN = "This form isn't open";
export const NOT_OPEN_BODY = 'Check an earlier request here, or return to the business page.';
export const FORM_GONE_BODY =
  'The business may have closed or replaced it. Their open forms are on their page.';
export const OPENING_FORM = 'Opening the form';
export const SENT_DEFAULT = 'Your request was sent.';
export const FOLLOW_UP = "They'll follow up here and in the way they usually reach you.";

/** The cache key of one form read by its slug, for this session. */
export const formKey = (token: string, tenantId: string, slug: string): string =>
  `forms:${token}:${tenantId}:${slug}`;

/** Whether this service offers the requests list at all. */
const offersRequests = (api: ClientApi): boolean =>
  typeof (api as Partial<ClientApi>).requests === 'function';

interface FormRead {
  /** The open form with the slug; undefined when the business has none. */
  readonly form: Form | undefined;
}

export function RequestScreen() {
  const { tenantId = '', slug = '' } = useParams();
  const { session, api, home, connection, skin, missing, draftsOrigin } = useBusinessScreen(
    tenantId,
    requestPath(tenantId, slug),
  );
  const token = session.session?.token ?? null;
  const open = connection !== undefined && hasBlock(connection, 'request');
  const key = token === null || !open ? null : formKey(token, tenantId, slug);
  const read = useResource<FormRead>(
    key,
    async () => {
      const page = await api.page(tenantId, 'forms', { slug, limit: 1 });
      const item = page.items.find((entry) => entry.slug === slug);
      return { form: item === undefined ? undefined : readForm(item) };
    },
    { poll: false },
  );

  if (token === null) return null;
  if (missing) return <NotAvailableScreen />;
  if (connection === undefined) {
    return (
      <ScreenFrame
        title={REQUEST_TITLE}
        back={{ label: 'Business', path: businessPath(tenantId) }}
        desktopRecord
        desktopForm
      >
        <BusinessReadState connected={false} home={home} />
      </ScreenFrame>
    );
  }
  return (
    <RequestView
      tenantId={tenantId}
      slug={slug}
      api={api}
      home={home}
      connection={connection}
      skin={skin}
      draftsOrigin={draftsOrigin}
      open={open}
      read={read}
      formReadKey={key}
    />
  );
}

interface ViewProps {
  readonly tenantId: string;
  readonly slug: string;
  readonly api: ClientApi;
  readonly home: ResourceState<ClientHome>;
  readonly connection: BusinessConnection;
  readonly skin: BusinessSkin;
  readonly draftsOrigin: string;
  /** The business shows request forms. */
  readonly open: boolean;
  readonly read: ResourceState<FormRead>;
  readonly formReadKey: string | null;
}

/** The sending parts: one command hook shared by the pinned send and the earlier request panel. */
function RequestView(props: ViewProps) {
  const { tenantId, slug, connection, read, formReadKey } = props;
  const form = read.data?.form;
  const target: RequestTarget = {
    tenantId,
    slug,
    form:
      form === undefined
        ? undefined
        : {
            formId: form.formId,
            formVersion: form.formVersion,
            noticeVersion: form.noticeVersion,
          },
    grant: {
      grantId: connection.grantId,
      contactId: connection.contactId,
      capabilityVersion: connection.capabilityVersion,
    },
  };
  const command = useRequestCommand(target);
  // The pinned send is made after the panel it depends on; whether it can still be repeated is
  // carried over from its last answer, in the same render.
  const [retryBlocked, setRetryBlocked] = useState(false);
  const earlier = useEarlierFormRequest({
    tenantId,
    command,
    formRead: formReadControls(read, formReadKey),
    // A closed form cannot be sent again, so every earlier send of it is listed for checking.
    listAll: retryBlocked || !props.open || (read.data !== undefined && form === undefined),
  });
  const pinned = usePinnedSend({
    ...target,
    command,
    formCurrent: read.data !== undefined && !earlier.refreshNeeded,
    earlierResolutions: earlier.resolutions,
  });
  if (pinned.retryBlocked !== retryBlocked) setRetryBlocked(pinned.retryBlocked);

  if (!props.open) {
    return (
      <RequestFrame {...props} title={REQUEST_TITLE}>
        <EarlierFormRequest earlier={earlier} />
        <EmptyState icon="▤" title={FORM_NOT_OPEN} body={NOT_OPEN_BODY} />
      </RequestFrame>
    );
  }
  if (form === undefined) {
    let body: ReactNode;
    if (read.data !== undefined) {
      body = <EmptyState icon="▤" title={FORM_NOT_OPEN} body={FORM_GONE_BODY} />;
    } else if (read.error !== undefined) {
      body = <ErrorState error={read.error} onRetry={() => void read.refresh()} />;
    } else {
      body = <Loading label={OPENING_FORM} />;
    }
    return (
      <RequestFrame {...props} title={REQUEST_TITLE}>
        <EarlierFormRequest earlier={earlier} />
        {body}
      </RequestFrame>
    );
  }
  return <OpenForm {...props} form={form} earlier={earlier} pinned={pinned} />;
}

interface OpenFormProps extends ViewProps {
  readonly form: Form;
  readonly earlier: EarlierFormRequestState;
  readonly pinned: PinnedSend;
}

/** The open form: the question-by-question flow, and once sent, where the request went. */
function OpenForm(props: OpenFormProps) {
  const { tenantId, slug, api, home, connection, skin, draftsOrigin, read, form } = props;
  const { earlier, pinned } = props;
  const navigate = useNavigate();
  const business = connection.businessName;
  const recovery = useMemo(
    () =>
      formDraftRecovery(
        home.data,
        connection,
        draftsOrigin,
        `request:${slug}`,
        form,
        pinned.complete,
      ),
    [home.data, connection, draftsOrigin, slug, form, pinned.complete],
  );
  const flow = useFormFlow({
    form,
    businessName: business,
    skin,
    sending: pinned.sending,
    ...(pinned.error === undefined ? {} : { submitError: pinned.error }),
    disabledReason: pinned.disabledReason ?? earlier.sendBlockedReason ?? '',
    reviewLocked: pinned.locked,
    // The answers belong to the person, the business's grant and the form's name; a new
    // version of the same form keeps them, so a send held for checking stays on its review.
    draftScope: JSON.stringify([
      home.data?.identity.id ?? '',
      tenantId,
      slug,
      connection.grantId,
      connection.contactId,
      connection.capabilityVersion,
    ]),
    ...(recovery === undefined ? {} : { recovery }),
    onSubmit: ({ answers }) => pinned.send(answers),
  });

  const leave = (path: string): void => {
    void navigate(path, { replace: true });
  };
  const body = pinned.complete ? (
    <section aria-labelledby="request-sent" style={sentCard}>
      <h2 id="request-sent" style={{ margin: 0, fontSize: 22 }}>
        {`Sent to ${business}.`}
      </h2>
      <p role="status" style={{ margin: 0 }}>
        {`${pinned.resultMessage ?? SENT_DEFAULT} ${FOLLOW_UP}`}
      </p>
      <div style={buttons}>
        <button
          type="button"
          onClick={() => {
            leave(businessSectionPath(tenantId, 'request'));
          }}
        >
          {`Back to ${business}`}
        </button>
        {offersRequests(api) && (
          <button
            type="button"
            onClick={() => {
              leave(requestsPath(tenantId));
            }}
          >
            See your requests
          </button>
        )}
      </div>
    </section>
  ) : (
    <>
      <StaleNote resource={read} />
      <EarlierFormRequest earlier={earlier} />
      {flow.body}
    </>
  );
  return (
    <RequestFrame
      {...props}
      title={form.title.trim() === '' ? REQUEST_TITLE : form.title}
      footer={pinned.complete ? undefined : flow.footer}
    >
      {body}
    </RequestFrame>
  );
}

interface FrameProps extends ViewProps {
  readonly title: string;
  readonly footer?: ReactNode;
  readonly children: ReactNode;
}

function RequestFrame({ tenantId, connection, home, read, title, footer, children }: FrameProps) {
  const desktop = isDesktopLayout();
  const refreshing = home.refreshing || read.refreshing;
  const refresh = (): void => {
    void home.refresh();
    void read.refresh();
  };
  return (
    <ScreenFrame
      title={title}
      back={{ label: connection.businessName, path: businessSectionPath(tenantId, 'request') }}
      desktopRecord
      desktopForm
      onRefresh={refresh}
      refreshing={refreshing}
      {...(footer === undefined ? {} : { footer })}
      compactRefresh
    >
      <div className="kl-request" style={column}>
        <header style={heading}>
          <h1 style={{ margin: 0, fontSize: desktop ? 28 : 24 }}>{title}</h1>
          <p style={muted}>{connection.businessName}</p>
        </header>
        {children}
      </div>
    </ScreenFrame>
  );
}

const muted: CSSProperties = { margin: 0, color: theme.muted };
const column: CSSProperties = { display: 'flex', flexDirection: 'column', gap: 16 };
const heading: CSSProperties = { display: 'flex', flexDirection: 'column', gap: 4 };
const buttons: CSSProperties = { display: 'flex', flexWrap: 'wrap', gap: 8 };
const sentCard: CSSProperties = { ...cardStyle, gap: 12, alignItems: 'stretch' };
