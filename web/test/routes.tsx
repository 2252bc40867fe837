import { useEffect, useRef, useState, type ReactNode } from 'react';
import { useParams, useSearchParams } from 'react-router';
import { useBusinessScreen, type ClientHome } from '../core/business';
import { useSignedIn } from '../core/session';
import { appStore, checkedStore } from '../core/desktop';
import { RezurodUpdateControls } from '../core/updates';
import {
  formDraftRecovery,
  openProtectedDrafts,
  useFormDraft,
  type DraftDescriptor,
  type DraftJournal,
  type FormDraft,
} from '../core/drafts';

export const THROW_KEY = 'kilu.test.throw';
export const STORE_PROBE_KEY = 'kilu.client.test-store-probe';

/** A screen that throws while the tab's flag is set. */
function ThrowsWhileFlagged() {
  if (window.sessionStorage.getItem(THROW_KEY) === '1') throw new Error('A screen failed to draw');
  return <p>The screen drew.</p>;
}

/**
 * Writes the value typed in through the application store (the native store
 * on the desktop), reads it back, and reports each step; "Remove" clears it.
 */
function StoreProbe() {
  const [value, setValue] = useState('');
  const [report, setReport] = useState('');
  const store = checkedStore(appStore);
  const run = (step: () => Promise<string>) => {
    step().then(setReport, (error: unknown) => {
      setReport(`failed: ${error instanceof Error ? error.message : String(error)}`);
    });
  };
  return (
    <main>
      <label>
        Value
        <input
          value={value}
          onChange={(event) => {
            setValue(event.target.value);
          }}
        />
      </label>
      <button
        type="button"
        onClick={() => {
          run(async () => {
            await store.set(STORE_PROBE_KEY, value);
            return `stored: ${JSON.stringify(await appStore.get(STORE_PROBE_KEY))}`;
          });
        }}
      >
        Store
      </button>
      <button
        type="button"
        onClick={() => {
          run(async () => `read: ${JSON.stringify(await appStore.get(STORE_PROBE_KEY))}`);
        }}
      >
        Read
      </button>
      <button
        type="button"
        onClick={() => {
          run(async () => {
            await store.remove(STORE_PROBE_KEY);
            return `removed: ${JSON.stringify(await appStore.get(STORE_PROBE_KEY))}`;
          });
        }}
      >
        Remove
      </button>
      <output aria-label="Store report">{report}</output>
    </main>
  );
}

export const BENCH_BARE_KEY = 'kilu.client.test-drafts-bench';
const BURST_CHANGES = 20;
const BURST_SPACING_MS = 50;

const failure = (error: unknown) =>
  `failed: ${error instanceof Error ? error.message : String(error)}`;

const formDraft = (text: string): FormDraft => ({
  at: Date.now(),
  values: { text },
  respondent: { name: '', email: '', phone: '' },
});

/** Text of the given number of KiB, different for each seed. */
const filler = (kib: number, seed: string) =>
  `${seed}:`.padEnd(kib * 1024, '0123456789abcdef').slice(0, kib * 1024);

/** The key the journal keeps a draft of this scope under. */
async function draftKey(scope: string): Promise<string> {
  const digest = await crypto.subtle.digest('SHA-256', new TextEncoder().encode(scope));
  const hex = Array.from(new Uint8Array(digest), (byte) => byte.toString(16).padStart(2, '0'));
  return `kilu.client.draft.${hex.join('')}`;
}

/**
 * Keeps one draft the way a form screen does, through the screen's drafts
 * hook and the real journal, and says what the journal was asked to do.
 */
function HookedSave({
  descriptor,
  text,
  report,
}: {
  descriptor: DraftDescriptor;
  text: string;
  report: (words: string) => void;
}) {
  const [draft] = useState(() => formDraft(text));
  const [open] = useState(() => async (): Promise<DraftJournal> => {
    const journal = await openProtectedDrafts();
    return {
      ...journal,
      async save(scope, authority, value) {
        await journal.save(scope, authority, value);
        report(`saved: ${await draftKey(scope)}`);
      },
      async remove(scope) {
        await journal.remove(scope);
        report(`not kept: ${await draftKey(scope)}`);
      },
    };
  });
  const { message } = useFormDraft(descriptor, {
    draft,
    restore: () => undefined,
    touched: true,
    open,
  });
  useEffect(() => {
    if (message !== '') report(`failed: ${message}`);
  }, [message, report]);
  return null;
}

/**
 * Saves and loads a protected draft of the business named by `?tenant=`
 * under the signed-in session's checked home; the timing buttons drive the
 * journal for the drafts benchmarks and report milliseconds.
 */
function DraftsProbe() {
  const [params] = useSearchParams();
  const tenant = params.get('tenant') ?? '';
  const { home, connection, draftsOrigin } = useBusinessScreen(
    tenant,
    `/__test/drafts?tenant=${encodeURIComponent(tenant)}`,
  );
  const [record, setRecord] = useState('probe');
  const [text, setText] = useState('');
  const [kib, setKib] = useState('4');
  const [count, setCount] = useState('31');
  const [report, setReport] = useState('');
  const [saving, setSaving] = useState<{ descriptor: DraftDescriptor; text: string; n: number }>();

  const describe = (recordId: string, data: ClientHome | undefined = home.data) => {
    const descriptor = formDraftRecovery(data, connection, draftsOrigin, recordId, null, false);
    if (descriptor === undefined) throw new Error('no draft can be kept for this business yet');
    return descriptor;
  };
  const run = (step: () => Promise<string>) => {
    setReport('');
    step().then(setReport, (error: unknown) => {
      setReport(failure(error));
    });
  };
  const timed = async (work: () => Promise<unknown>) => {
    const start = performance.now();
    await work();
    return (performance.now() - start).toFixed(2);
  };
  const field = (id: string, label: string, value: string, set: (value: string) => void) => (
    <>
      <label htmlFor={`drafts-${id}`}>{label}</label>
      <input
        id={`drafts-${id}`}
        value={value}
        onChange={(event) => {
          set(event.target.value);
        }}
      />
    </>
  );
  const button = (name: string, onClick: () => void) => (
    <button type="button" disabled={home.data === undefined} onClick={onClick}>
      {name}
    </button>
  );

  return (
    <main>
      <p>
        {connection === undefined ? 'Loading the business.' : `Business ${connection.tenantId}`}
      </p>
      {field('record', 'Record', record, setRecord)}
      {field('text', 'Draft text', text, setText)}
      {field('kib', 'KiB', kib, setKib)}
      {field('count', 'Count', count, setCount)}
      {button('Save draft', () => {
        setReport('');
        try {
          const descriptor = describe(record);
          setSaving((last) => ({ descriptor, text, n: (last?.n ?? 0) + 1 }));
        } catch (error) {
          setReport(failure(error));
        }
      })}
      {button('Load draft', () => {
        run(async () => {
          const { scope } = describe(record);
          const value = (await (await openProtectedDrafts()).load(scope)) as FormDraft | null;
          return `loaded: ${JSON.stringify(value === null ? null : value.values.text)}`;
        });
      })}
      {button('Fill drafts', () => {
        run(async () => {
          const journal = await openProtectedDrafts();
          const total = Number(count);
          for (let index = 0; index < total; index += 1) {
            const { scope, authority } = describe(`fill-${String(index)}`);
            await journal.save(scope, authority, formDraft(filler(Number(kib), String(index))));
          }
          return `filled: ${String(total)}`;
        });
      })}
      {button('Time save', () => {
        run(async () => {
          const journal = await openProtectedDrafts();
          const { scope, authority } = describe(record);
          const value = formDraft(filler(Number(kib), String(Date.now())));
          return `save ms: ${await timed(() => journal.save(scope, authority, value))}`;
        });
      })}
      {button('Time burst', () => {
        run(async () => {
          const journal = await openProtectedDrafts();
          const { scope, authority } = describe(record);
          const saves: Promise<void>[] = [];
          for (let change = 1; change < BURST_CHANGES; change += 1) {
            saves.push(
              journal.save(scope, authority, formDraft(filler(Number(kib), `c${String(change)}`))),
            );
            await new Promise((wake) => setTimeout(wake, BURST_SPACING_MS));
          }
          const last = formDraft(filler(Number(kib), `c${String(BURST_CHANGES)}`));
          const ms = await timed(() => journal.save(scope, authority, last));
          await Promise.all(saves);
          const kept = (await journal.load(scope)) as FormDraft | null;
          if (kept?.values.text !== last.values.text)
            throw new Error('the last change was not kept');
          return `burst ms: ${ms}`;
        });
      })}
      {button('Time bare write', () => {
        run(async () => {
          const value = filler(Number(kib), String(Date.now()));
          return `bare ms: ${await timed(() => appStore.set(BENCH_BARE_KEY, value))}`;
        });
      })}
      {saving !== undefined && (
        <HookedSave
          key={saving.n}
          descriptor={saving.descriptor}
          text={saving.text}
          report={setReport}
        />
      )}
      <output aria-label="Drafts report">{report}</output>
    </main>
  );
}

/**
 * Runs the three exports of the signed-in client ("Download my data", the archive of records and
 * originals, and the records archive of `?tenant=` and `?work=`) and shows each result line. The
 * export module is fetched when a button is first used, as the screens that offer them do.
 */
function ExportProbe() {
  const [params] = useSearchParams();
  const { api } = useSignedIn('/__test/export');
  const [busy, setBusy] = useState(false);
  const [result, setResult] = useState('');
  const run = (flow: (exports: typeof import('../core/export')) => Promise<string>) => {
    setBusy(true);
    setResult('');
    import('../core/export')
      .then(flow)
      .then(setResult, (error: unknown) => {
        setResult(failure(error));
      })
      .finally(() => {
        setBusy(false);
      });
  };
  const button = (name: string, flow: Parameters<typeof run>[0]) => (
    <button
      type="button"
      disabled={busy}
      onClick={() => {
        run(flow);
      }}
    >
      {name}
    </button>
  );
  return (
    <main>
      {button('Download my data', (exports) => exports.exportMyData(api, exports.sinceNow()))}
      {button('Download records and original files', (exports) =>
        exports.exportRecordsAndOriginals(api, exports.sinceNow()),
      )}
      {button('Download records archive', async (exports) => {
        const archive = {
          tenantId: params.get('tenant') ?? '',
          workId: params.get('work') ?? '',
          audience: params.get('audience') ?? '',
        };
        const outcome = await exports.downloadRecordsArchive(api, archive, () => true);
        return outcome === 'dismissed' ? exports.EXPORT_CANCELLED : 'Records archive saved.';
      })}
      <output aria-label="Export result">{result}</output>
    </main>
  );
}

/** Routes that exist only in builds made for the browser and desktop tests. */
/** A nonce for one hand-over; the page may lack `crypto.randomUUID` outside a secure context. */
function readerNonce(): string {
  const bytes = crypto.getRandomValues(new Uint8Array(16));
  return Array.from(bytes, (byte) => byte.toString(16).padStart(2, '0')).join('');
}

/**
 * Frames the PDF reader page, sandboxed with an opaque origin as the document screen frames it,
 * and hands it the PDF pasted as base64 into the field, then reports the reader's answer
 * ("kilu-pdf-ready", or "kilu-pdf-error" with its phase).
 */
function PdfReaderProbe() {
  const frame = useRef<HTMLIFrameElement>(null);
  const field = useRef<HTMLTextAreaElement>(null);
  const [loaded, setLoaded] = useState(false);
  const [answer, setAnswer] = useState('');
  const nonce = useRef('');

  useEffect(() => {
    const listen = (event: MessageEvent) => {
      if (event.source !== frame.current?.contentWindow) return;
      if (event.origin !== 'null') return;
      const data: unknown = event.data;
      if (typeof data !== 'object' || data === null) return;
      const { type, phase } = data as { type?: unknown; phase?: unknown };
      if (!('nonce' in data) || data.nonce !== nonce.current || typeof type !== 'string') return;
      setAnswer(typeof phase === 'string' ? `${type} ${phase}` : type);
    };
    window.addEventListener('message', listen);
    return () => {
      window.removeEventListener('message', listen);
    };
  }, []);

  const send = () => {
    const target = frame.current?.contentWindow;
    const text = field.current?.value ?? '';
    if (!target) return;
    const binary = atob(text.trim());
    const bytes = new Uint8Array(binary.length);
    for (let index = 0; index < binary.length; index += 1) bytes[index] = binary.charCodeAt(index);
    nonce.current = readerNonce();
    setAnswer('');
    target.postMessage(
      { type: 'kilu-private-pdf', nonce: nonce.current, name: 'Probe.pdf', bytes: bytes.buffer },
      '*',
      [bytes.buffer],
    );
  };

  return (
    <main>
      <label>
        PDF as base64
        <textarea ref={field} />
      </label>
      <button type="button" disabled={!loaded} onClick={send}>
        Send PDF
      </button>
      <output aria-label="Reader answer">{answer}</output>
      <iframe
        ref={frame}
        src="/pdf-reader/index.html"
        title="PDF: Probe.pdf"
        sandbox="allow-scripts"
        referrerPolicy="no-referrer"
        style={{ width: '100%', height: 640, border: 0 }}
        onLoad={() => {
          setLoaded(true);
        }}
      />
    </main>
  );
}

const probes: Record<string, () => ReactNode> = {
  throws: () => <ThrowsWhileFlagged />,
  store: () => <StoreProbe />,
  drafts: () => <DraftsProbe />,
  export: () => <ExportProbe />,
  'pdf-reader': () => <PdfReaderProbe />,
  // The update controls, until the profile screen that holds them exists.
  'update-controls': () => (
    <main style={{ padding: '32px 40px', maxWidth: 760 }}>
      <h1>App &amp; updates</h1>
      <RezurodUpdateControls />
    </main>
  ),
};

/** The screen of `/__test/<probe>`. */
export function TestProbe() {
  const { probe = '' } = useParams();
  const draw = Object.hasOwn(probes, probe) ? probes[probe] : undefined;
  return draw ? draw() : <p>No test probe is called “{probe}”.</p>;
}
