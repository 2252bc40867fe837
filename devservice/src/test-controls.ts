// Test controls: what end-to-end tests need to make happen that no client
// can, served outside the client API and only when the service was started
// with --test-controls, to callers on this machine. A page's request (one
// with an Origin header) is refused too: the controls are for test code.
//
//   POST /test-control/estimates/revise   {"tenantId", "estimateId"}
//        The business issues a new revision of the estimate: version and revision go up by one,
//        the first line costs 10.00 more (so the totals change), the content hash is new and
//        any decision is cleared. Answers the estimate.
//   POST /test-control/invoices/paid      {"tenantId", "invoiceId"}
//        The invoice (shared or staged) is paid in full: paid = total, balance 0, status "paid",
//        checkout no longer available, version up by one. Answers the invoice.
//   POST /test-control/lose-next-answer   {"method", "path"}
//        The next request with this method whose path (after /v1) fits the pattern is carried
//        out, then its connection is closed without an answer: after the answer's head for a
//        plain request (so that a browser does not quietly send it again), before anything for
//        an event stream. ":name" segments of the pattern fit any one segment, e.g.
//        "/client/t/:tenant/invoices/:invoice/checkout". Answers {"armed": true}; each call
//        arms one loss.
//   POST /test-control/hold-answers       {"method", "path"}
//        From now on every request with this method whose path fits the pattern (as for
//        lose-next-answer) waits before it is carried out, until release-answers: an answer as
//        slow as the test needs, without a timer. Answers {"holding": true}.
//   GET  /test-control/held
//        Answers {"held"}: how many requests are waiting now.
//   POST /test-control/release-answers
//        Holds nothing any more (holds of both kinds are dropped), carries out the waiting
//        requests and sends the answers held back.
//        Answers {"released"}: how many there were.
//   POST /test-control/hold-next-answer   {"method", "path"}
//        The next request with this method whose path fits the pattern (as for
//        lose-next-answer) is carried out, and its answer is then held back until
//        release-answers. Answers {"armed": true}; each call arms one hold.
//   GET  /test-control/applications?key=K
//        Answers {"key", "applications"}: how many times a command under the idempotency key
//        was applied (a repeat answered from the first result does not count).
//   POST /test-control/updates            {"variant", "version", "executable"}
//        Publishes the executable (an absolute path on this machine) as the desktop program's
//        update to that version x.y.z, replacing what was published, in one variant: "good"
//        (signed with the service's --update-key), "other-key" (signed with a throwaway key pair
//        of the service's own), "other-version" (the signature's trusted comment names the next
//        patch version while the feed names this one), "cut" (the package address answers only
//        the first half of the bytes, with a Content-Length to match, while the feed's size is
//        the whole) or "lower" (as "good", for a version the test picks below the program's).
//        Answers {"version", "size", "url"}. Needs the service started with --update-key.
//   GET  /test-control/updates/package-requests
//        Answers {"packageRequests"}: how many requests the package addresses have had since
//        the service started.
//   DELETE /test-control/updates
//        Publishes nothing any more; the feed answers 204. Answers {"published": false}.
//   POST /test-control/scanner-down, POST /test-control/scanner-up
//        The uploads' safety scanner stops or starts again. While it is down, a complete upload
//        ends "review_required" with errorCode "scanner_unavailable", until a retry check after
//        it is back up. Answers {"scanner": "down" | "up"}.
//   POST /test-control/reject-next-upload
//        The next upload to be completed (finish or whole content, with the right length and
//        SHA-256) is found unsafe by the safety check and ends "rejected". Answers {"armed": true}.
//   POST /test-control/lose-next-chunk-answer
//        The next upload part is stored and acknowledged, then its connection is dropped
//        without an answer: in the middle of the answer's first line, so that a browser does
//        not send the part again by itself. Answers {"armed": true}.
//   GET  /test-control/upload-byte-counts
//        Answers {"uploads": {<uploadId>: {"name", "expectedBytes", "receivedBytes", "state"}}}:
//        every upload of this world, with every byte its part and whole-content routes have
//        received, repeats included.
//   POST /test-control/upload-sink
//        Reads the raw body, counts and discards it: the upload part route's transport without
//        its checks, for measuring. Takes the same headers and cross-origin requests from the
//        app's own pages as that route. Answers {"receivedBytes"} for this body.
//   GET  /test-control/upload-sink
//        Answers {"receivedBytes"}: every byte the sink received since the service started.
//
// A revision and a payment are told on the event stream of everyone connected to the business,
// so open screens refresh. Refusals are JSON `{ code, message }` like the API's.

import { createHash } from 'node:crypto';
import type { IncomingMessage } from 'node:http';
import type { ServiceCore } from './core';
import { Refusal, invalid, objectBody, readJsonBody, textMember, type JsonObject } from './http';
import { UPDATE_VARIANTS, type UpdateFeed, type UpdateVariant } from './updates';

export const TEST_CONTROL_PREFIX = '/test-control/';

const LOOPBACK = /^(?:127\.\d{1,3}\.\d{1,3}\.\d{1,3}|::1|::ffff:127\.\d{1,3}\.\d{1,3}\.\d{1,3})$/;

/** Requests whose answer is to be lost or held: their method and path pattern's segments. */
interface Loss {
  readonly method: string;
  readonly segments: readonly string[];
}

function segmentsOf(path: string): string[] {
  const relative = path.startsWith('/v1/') ? path.slice('/v1'.length) : path;
  return relative.split('/').slice(1);
}

const fits = (pattern: readonly string[], segments: readonly string[]): boolean =>
  pattern.length === segments.length &&
  pattern.every((part, index) =>
    part.startsWith(':') ? (segments[index] ?? '') !== '' : part === segments[index],
  );

/** The method and path pattern of a loss or hold, from a control's body. */
function patternOf(body: JsonObject): Loss {
  const method = textMember(body, 'method', 'a method').toUpperCase();
  const path = textMember(body, 'path', 'a path');
  if (method !== 'GET' && method !== 'POST') throw invalid('The method is GET or POST.');
  if (!path.startsWith('/') || path.includes('?'))
    throw invalid('The path begins with "/" and has no query.');
  return { method, segments: segmentsOf(path) };
}

/** The first of the patterns an API request fits (its path including /v1), or -1. */
function indexOf(patterns: readonly Loss[], method: string, path: string): number {
  if (!path.startsWith('/v1/')) return -1;
  let segments: string[];
  try {
    segments = segmentsOf(path).map(decodeURIComponent);
  } catch {
    return -1;
  }
  return patterns.findIndex(
    (pattern) => pattern.method === method && fits(pattern.segments, segments),
  );
}

/** Uses up the first of the patterns this API request fits; answers whether one did. */
function take(patterns: Loss[], method: string, path: string): boolean {
  const index = indexOf(patterns, method, path);
  if (index < 0) return false;
  patterns.splice(index, 1);
  return true;
}

export class TestControls {
  readonly #core: ServiceCore;
  readonly #updates: UpdateFeed;
  #losses: Loss[] = [];
  #holds: Loss[] = [];
  #nextHolds: Loss[] = [];
  /** The releases of the requests and answers being held, in arrival order. */
  #held: (() => void)[] = [];

  constructor(core: ServiceCore, updates: UpdateFeed) {
    this.#core = core;
    this.#updates = updates;
  }

  /**
   * Whether the answer to this API request is to be lost; a loss that fits is used up. `path`
   * is the request's path including /v1.
   */
  takeLoss(method: string, path: string): boolean {
    return take(this.#losses, method, path);
  }

  /**
   * When the answer to this API request is to be held back after it was carried out, what its
   * sending waits for; a hold-next that fits is used up. `path` includes /v1.
   */
  takeHold(method: string, path: string): Promise<void> | undefined {
    return take(this.#nextHolds, method, path) ? this.#hold() : undefined;
  }

  /**
   * Undefined when this API request may be carried out now; while a hold fits it, a promise
   * that settles once the held requests are released. `path` includes /v1.
   */
  holdFor(method: string, path: string): Promise<void> | undefined {
    return indexOf(this.#holds, method, path) < 0 ? undefined : this.#hold();
  }

  /** A wait that ends at the next release. */
  #hold(): Promise<void> {
    return new Promise((resolve) => {
      this.#held.push(resolve);
    });
  }

  #release(): number {
    this.#holds = [];
    this.#nextHolds = [];
    const released = this.#held.splice(0);
    for (const resume of released) resume();
    return released.length;
  }

  /** Answers a test-control request, or refuses it. */
  async serve(request: IncomingMessage, url: URL): Promise<unknown> {
    const remote = request.socket.remoteAddress ?? '';
    if (!LOOPBACK.test(remote))
      throw new Refusal(403, 'FORBIDDEN', 'Test controls answer only on this machine.');
    const action = url.pathname.slice(TEST_CONTROL_PREFIX.length);
    const method = request.method ?? 'GET';
    // The sink measures what a page can send; the service has already refused other origins.
    if (action === 'upload-sink' && method === 'POST')
      return { receivedBytes: await this.#core.uploads.sink(request) };
    if (request.headers.origin !== undefined)
      throw new Refusal(403, 'FORBIDDEN', 'Test controls are not for pages.');
    const uploads = this.#core.uploads;
    if (action === 'upload-sink' && method === 'GET') return { receivedBytes: uploads.sinkBytes };
    if (action === 'upload-byte-counts' && method === 'GET')
      return { uploads: uploads.byteCounts() };
    if (action === 'applications' && method === 'GET') {
      const key = url.searchParams.get('key');
      if (key === null || key === '') throw invalid('Name the idempotency key.');
      return { key, applications: this.#core.applications(key) };
    }
    const post = method === 'POST';
    if (post && action === 'estimates/revise') {
      const body = objectBody(await readJsonBody(request));
      return this.#reviseEstimate(
        textMember(body, 'tenantId', 'a business'),
        textMember(body, 'estimateId', 'an estimate'),
      );
    }
    if (post && action === 'invoices/paid') {
      const body = objectBody(await readJsonBody(request));
      return this.#markPaid(
        textMember(body, 'tenantId', 'a business'),
        textMember(body, 'invoiceId', 'an invoice'),
      );
    }
    if (post && action === 'lose-next-answer') {
      this.#losses.push(patternOf(objectBody(await readJsonBody(request))));
      return { armed: true };
    }
    if (post && action === 'hold-answers') {
      this.#holds.push(patternOf(objectBody(await readJsonBody(request))));
      return { holding: true };
    }
    if (post && action === 'hold-next-answer') {
      this.#nextHolds.push(patternOf(objectBody(await readJsonBody(request))));
      return { armed: true };
    }
    if (post && (action === 'scanner-down' || action === 'scanner-up')) {
      const up = action === 'scanner-up';
      uploads.setScanner(up);
      return { scanner: up ? 'up' : 'down' };
    }
    if (post && action === 'reject-next-upload') {
      uploads.rejectNextUpload();
      return { armed: true };
    }
    if (post && action === 'lose-next-chunk-answer') {
      uploads.loseNextPartAnswer();
      return { armed: true };
    }
    if (action === 'held' && method === 'GET') return { held: this.#held.length };
    if (post && action === 'release-answers') return { released: this.#release() };
    if (action === 'updates/package-requests' && method === 'GET')
      return { packageRequests: this.#updates.packageRequests };
    if (action === 'updates' && method === 'DELETE') {
      this.#updates.unpublish();
      return { published: false };
    }
    if (post && action === 'updates') {
      const body = objectBody(await readJsonBody(request));
      const variant = textMember(body, 'variant', 'a variant');
      if (!(UPDATE_VARIANTS as readonly string[]).includes(variant))
        throw invalid(`The variant is one of ${UPDATE_VARIANTS.join(', ')}.`);
      const { version, size, url } = await this.#updates.publishForTest(
        variant as UpdateVariant,
        textMember(body, 'version', 'a version'),
        textMember(body, 'executable', 'the path of an executable'),
      );
      this.#core.log(`update ${version} published for tests (${variant}) at ${url}`);
      return { version, size, url };
    }
    throw new Refusal(404, 'NOT_FOUND', 'There is no such test control.');
  }

  #business(tenantId: string) {
    const business = this.#core.world.current.businesses.get(tenantId);
    if (business === undefined) throw new Refusal(404, 'NOT_FOUND', 'There is no such business.');
    return business;
  }

  /** Tells everyone connected to the business that it changed. */
  #tell(tenantId: string): void {
    for (const person of this.#core.world.current.people) {
      if (person.tenants.includes(tenantId)) this.#core.changed(person.token, { tenantId }, false);
    }
  }

  #reviseEstimate(tenantId: string, estimateId: string): unknown {
    const estimate = this.#business(tenantId).decisions.find(
      (entry) => entry.estimateId === estimateId,
    );
    if (estimate === undefined) throw new Refusal(404, 'NOT_FOUND', 'There is no such estimate.');
    const [first, ...rest] = estimate.lines;
    if (first !== undefined) {
      const unitCents = first.unitCents + 1_000;
      estimate.lines = [
        { ...first, unitCents, amountCents: Math.round(first.quantity * unitCents) },
        ...rest,
      ];
    }
    estimate.subtotalCents = estimate.lines.reduce((sum, line) => sum + line.amountCents, 0);
    estimate.taxCents = Math.round((estimate.subtotalCents * estimate.taxBps) / 10_000);
    estimate.totalCents = estimate.subtotalCents + estimate.taxCents;
    estimate.version += 1;
    estimate.revision += 1;
    estimate.issuedAt = new Date(this.#core.world.current.now()).toISOString();
    estimate.decision = '';
    estimate.decidedAt = '';
    estimate.status = 'sent';
    estimate.contentHash = createHash('sha256')
      .update(
        JSON.stringify([
          estimate.estimateId,
          estimate.revision,
          estimate.title,
          estimate.terms,
          estimate.lines,
          estimate.totalCents,
        ]),
      )
      .digest('hex');
    this.#tell(tenantId);
    return estimate;
  }

  #markPaid(tenantId: string, invoiceId: string): unknown {
    const business = this.#business(tenantId);
    const invoice = [...business.invoices, ...(business.staged_invoices ?? [])].find(
      (entry) => entry.invoiceId === invoiceId,
    );
    if (invoice === undefined) throw new Refusal(404, 'NOT_FOUND', 'There is no such invoice.');
    invoice.paidCents = invoice.totalCents;
    invoice.balanceCents = 0;
    invoice.status = 'paid';
    invoice.checkoutAvailable = false;
    invoice.version += 1;
    invoice.observedAt = new Date(this.#core.world.current.now()).toISOString();
    this.#tell(tenantId);
    return invoice;
  }

  clear(): void {
    this.#losses = [];
    this.#release();
  }
}
