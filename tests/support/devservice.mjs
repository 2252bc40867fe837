// Runs the local development service as its own process for end-to-end tests, on the port the
// test builds' API base names, and reads the sign-in codes it prints.

import { spawn } from 'node:child_process';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';

const top = join(dirname(fileURLToPath(import.meta.url)), '../..');
const CODE_LINE = /^devservice: sign-in code for (\S+) \([^)]*\): (\d{6})$/;
const STEP_UP_LINE = /^devservice: step-up code for (\S+) \([^)]*\): (\d{6})$/;

// `bulkOriginalsMiB` adds that many mebibytes of large made-up originals to Harbor & Pine's files;
// `testControls` turns on the service's test controls (`control` below). `updateKey` is the path of
// a minisign secret key file made without a password (`minisign -G -W`) that signs the update
// packages `control.publishUpdate` publishes; `updatePlatform` the platform tag they are offered
// for (this machine's, e.g. "linux-x86_64", by default).
export async function startDevService({
  port = 3001,
  bulkOriginalsMiB = 0,
  testControls = false,
  updateKey = undefined,
  updatePlatform = undefined,
} = {}) {
  const options = ['--port', String(port), '--bulk-originals', String(bulkOriginalsMiB)];
  if (testControls) options.push('--test-controls');
  if (updateKey !== undefined) options.push('--update-key', updateKey);
  if (updatePlatform !== undefined) options.push('--update-platform', updatePlatform);
  const child = spawn(process.execPath, ['--import', 'tsx', 'src/main.ts', ...options], {
    cwd: join(top, 'devservice'),
    stdio: ['pipe', 'pipe', 'pipe'],
  });
  const codes = new Map();
  const stepUpCodes = new Map();
  const waiters = [];
  let output = '';
  let pending = '';
  const onLine = (line) => {
    const match = CODE_LINE.exec(line);
    if (match) codes.set(match[1], match[2]);
    const stepUp = STEP_UP_LINE.exec(line);
    if (stepUp) stepUpCodes.set(stepUp[1], stepUp[2]);
  };
  child.stdout.setEncoding('utf8');
  child.stdout.on('data', (text) => {
    output += text;
    pending += text;
    const lines = pending.split('\n');
    pending = lines.pop() ?? '';
    lines.forEach(onLine);
    for (const waiter of waiters.splice(0)) waiter();
  });
  child.stderr.setEncoding('utf8');
  child.stderr.on('data', (text) => {
    output += text;
  });
  const exited = new Promise((done) => child.once('exit', done));

  const deadline = Date.now() + 30_000;
  while (!output.includes('the client API is at')) {
    if (child.exitCode !== null) throw new Error(`the development service stopped:\n${output}`);
    if (Date.now() > deadline) throw new Error(`the development service did not start:\n${output}`);
    await new Promise((done) => {
      waiters.push(done);
      setTimeout(done, 100);
    });
  }

  const newest = async (printed, kind, address, timeout) => {
    const end = Date.now() + timeout;
    for (;;) {
      const code = printed.get(address);
      if (code !== undefined) return code;
      if (Date.now() > end) throw new Error(`no ${kind} code for ${address}:\n${output}`);
      await new Promise((done) => {
        waiters.push(done);
        setTimeout(done, 100);
      });
    }
  };

  // Writes a command line to the service and waits until it says it was carried out.
  const tell = async (command, done) => {
    const from = output.length;
    child.stdin.write(`${command}\n`);
    const deadline = Date.now() + 10_000;
    while (!done.test(output.slice(from))) {
      if (Date.now() > deadline) throw new Error(`the development service did not carry out ${command}:\n${output}`);
      await new Promise((wake) => {
        waiters.push(wake);
        setTimeout(wake, 100);
      });
    }
  };

  // One of the service's test controls (devservice/src/test-controls.ts); answers its JSON.
  const controlBase = `http://127.0.0.1:${port}/test-control/`;
  const control = async (action, body, method = body === undefined ? 'GET' : 'POST') => {
    if (!testControls) throw new Error('start the development service with testControls: true');
    const response = await fetch(`${controlBase}${action}`, {
      method,
      ...(body === undefined
        ? {}
        : { headers: { 'Content-Type': 'application/json' }, body: JSON.stringify(body) }),
    });
    const answer = await response.json();
    if (!response.ok) throw new Error(`test control ${action} refused: ${JSON.stringify(answer)}`);
    return answer;
  };

  return {
    url: `http://127.0.0.1:${port}/v1`,
    control: {
      // The business issues a new revision of the estimate (new total and content hash, no
      // decision); answers the estimate.
      reviseEstimate: (tenantId, estimateId) => control('estimates/revise', { tenantId, estimateId }),
      // The invoice is paid in full; answers the invoice.
      markInvoicePaid: (tenantId, invoiceId) => control('invoices/paid', { tenantId, invoiceId }),
      // The next request with this method and path (after /v1; ":name" segments fit any one) is
      // carried out and its connection closed without an answer.
      loseNextAnswer: (method, path) => control('lose-next-answer', { method, path }),
      // Every request with this method and path (the same patterns) waits, not yet carried out,
      // until `releaseAnswers`; `heldAnswers` tells how many are waiting now.
      holdAnswers: (method, path) => control('hold-answers', { method, path }),
      heldAnswers: async () => (await control('held')).held,
      // Waits until at least `count` requests are being held.
      untilHeld: async (count = 1, timeout = 10_000) => {
        const end = Date.now() + timeout;
        while ((await control('held')).held < count) {
          if (Date.now() > end) throw new Error(`fewer than ${count} requests were held:\n${output}`);
          await new Promise((wake) => setTimeout(wake, 25));
        }
      },
      releaseAnswers: async () => (await control('release-answers', {})).released,
      // The next request with this method and path (as above) is carried out and its answer held
      // back until `releaseAnswers`.
      holdNextAnswer: (method, path) => control('hold-next-answer', { method, path }),
      // How many times a command under the idempotency key was applied.
      applications: async (key) =>
        (await control(`applications?key=${encodeURIComponent(key)}`)).applications,
      // Publishes the executable (an absolute path) as the update to `version` (x.y.z), replacing
      // what was published; `variant` is "good", "other-key", "other-version", "cut" or "lower"
      // (see devservice/src/test-controls.ts). Needs `updateKey`. Answers {version, size, url}.
      publishUpdate: ({ variant, version, executable }) =>
        control('updates', { variant, version, executable }),
      // How many requests the update package addresses have had since the service started.
      packageRequests: async () => (await control('updates/package-requests')).packageRequests,
      // The feed offers nothing any more.
      unpublishUpdate: () => control('updates', undefined, 'DELETE'),
      // The uploads' safety scanner stops: complete uploads end "review_required" with
      // errorCode "scanner_unavailable" until a retry check after `scannerUp`.
      scannerDown: () => control('scanner-down', {}),
      scannerUp: () => control('scanner-up', {}),
      // The next upload to be completed (finish or whole content) ends "rejected".
      rejectNextUpload: () => control('reject-next-upload', {}),
      // The next upload part is stored, then its connection is dropped without an answer (after
      // the first bytes of its status line, so that a browser does not send it again itself).
      loseNextChunkAnswer: () => control('lose-next-chunk-answer', {}),
      // Every upload: { [uploadId]: { name, expectedBytes, receivedBytes, state } }, where
      // receivedBytes counts every byte its part and whole-content routes received, repeats too.
      uploadByteCounts: async () => (await control('upload-byte-counts')).uploads,
      // Every byte POST /test-control/upload-sink has received since the service started.
      sinkBytes: async () => (await control('upload-sink')).receivedBytes,
    },
    // Forgets the sign-in and step-up codes printed so far; call it before asking for a new one.
    clearCodes() {
      codes.clear();
      stepUpCodes.clear();
    },
    // The newest sign-in code printed for the address (lower-cased e-mail or "+" and digits),
    // waiting for one if none has been printed since the last `clearCodes`.
    codeFor: (address, timeout = 10_000) => newest(codes, 'sign-in', address, timeout),
    // The newest step-up code (for confirming a large decision) printed for the person's sign-in
    // address, waiting the same way.
    stepUpCode: (address, timeout = 10_000) => newest(stepUpCodes, 'step-up', address, timeout),
    // Stops the service answering, as a lost connection would, keeping its world; `reachable`
    // brings it back at the same address.
    unreachable: () => tell('unreachable', /unreachable until "reachable"/),
    reachable: () => tell('reachable', /listening again at/),
    async stop() {
      if (child.exitCode === null) child.kill('SIGTERM');
      await exited;
    },
  };
}
