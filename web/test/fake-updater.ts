// Stand-ins for the shell's updater and process chunks, passed to the update
// banner through its chunk loaders. They record what was asked of them, can be
// told to fail with a native message, and can hold a step until the test lets
// it go, so that a test sees the banner mid-way.

import type {
  DownloadEvent,
  ProcessInterface,
  ProcessLoader,
  UpdateHandle,
  UpdaterInterface,
  UpdaterLoader,
} from '../core/updates';

/** A promise the test settles. */
export interface Gate {
  readonly promise: Promise<void>;
  open(): void;
}

export function gate(): Gate {
  let open: () => void = () => undefined;
  const promise = new Promise<void>((resolve) => {
    open = resolve;
  });
  return { promise, open };
}

/** A download of 200 bytes in two chunks. */
export const TWO_CHUNKS: readonly DownloadEvent[] = [
  { event: 'Started', contentLength: 200 },
  { event: 'Progress', chunkLength: 100 },
  { event: 'Progress', chunkLength: 100 },
  { event: 'Finished' },
];

export class FakeUpdate implements UpdateHandle {
  downloads = 0;
  installs = 0;
  closes = 0;
  events: readonly DownloadEvent[] = TWO_CHUNKS;
  /** Native messages the next download or install fails with. */
  downloadFailure: string | null = null;
  installFailure: string | null = null;
  /** Holds the download after its events until opened. */
  downloadGate: Gate | null = null;

  constructor(readonly version: string) {}

  async download(onEvent: (event: DownloadEvent) => void): Promise<void> {
    this.downloads += 1;
    for (const event of this.events) onEvent(event);
    if (this.downloadGate !== null) await this.downloadGate.promise;
    if (this.downloadFailure !== null) throw new Error(this.downloadFailure);
  }

  install(): Promise<void> {
    this.installs += 1;
    return this.installFailure === null
      ? Promise.resolve()
      : Promise.reject(new Error(this.installFailure));
  }

  close(): Promise<void> {
    this.closes += 1;
    return Promise.resolve();
  }
}

/** What the next checks answer: a version (a new handle each time), nothing, or a failure. */
type Offer = { readonly version: string } | null | { readonly failure: string };

export class FakeUpdater implements UpdaterInterface {
  readonly timeouts: number[] = [];
  readonly handles: FakeUpdate[] = [];
  offer: Offer = null;
  /** Holds the next check until opened. */
  checkGate: Gate | null = null;

  async check(options: { readonly timeout: number }): Promise<UpdateHandle | null> {
    this.timeouts.push(options.timeout);
    const offer = this.offer;
    if (this.checkGate !== null) await this.checkGate.promise;
    if (offer === null) return null;
    if ('failure' in offer) throw new Error(offer.failure);
    const handle = new FakeUpdate(offer.version);
    this.handles.push(handle);
    return handle;
  }

  get checks(): number {
    return this.timeouts.length;
  }

  /** The handle the last check answered. */
  last(): FakeUpdate {
    const handle = this.handles[this.handles.length - 1];
    if (handle === undefined) throw new Error('No check has found an update yet.');
    return handle;
  }
}

export class FakeProcess implements ProcessInterface {
  relaunches = 0;
  failure: string | null = null;

  relaunch(): Promise<void> {
    this.relaunches += 1;
    return this.failure === null ? Promise.resolve() : Promise.reject(new Error(this.failure));
  }
}

/** The loaders that hand the fakes to the banner, as the chunks' dynamic imports would. */
export function fakeChunks(updater: FakeUpdater, process: FakeProcess) {
  const loadUpdater: UpdaterLoader = () => Promise.resolve(updater);
  const loadProcess: ProcessLoader = () => Promise.resolve(process);
  return { loadUpdater, loadProcess };
}
