// Runs the local development service until interrupted:
//   npm start [-- --port N] [--bulk-originals MIB] [--test-controls]
//             [--update-key KEYFILE [--offer-update X.Y.Z=EXECUTABLE] [--update-platform TAG]]
// It listens on 127.0.0.1 (3001 by default) and prints every sign-in and step-up code.
// --bulk-originals adds that many mebibytes of large made-up originals to Harbor & Pine's files,
// for measuring exports. --test-controls turns on the routes under /test-control/ that end-to-end
// tests use (see src/test-controls.ts); `make run` leaves them off.
// Uploaded files are kept in a temporary folder of the run, removed when the service stops.
// The desktop program's update feed answers at /rezurod-updates (see src/updates.ts).
// --update-key names a minisign secret key file made without a password (minisign -G -W) that
// signs update packages; without it nothing is offered. --offer-update packages and signs that
// executable as version X.Y.Z at start-up and offers it. --update-platform is the platform tag
// updates are offered for, linux-x86_64 or linux-aarch64 after this machine by default.

import { createInterface } from 'node:readline';
import { createPreviewWorld, previewPeople } from '../../web/core/preview';
import { DEFAULT_HOST, DEFAULT_PORT, startDevService, type DevService } from './service';
import {
  DEFAULT_PLATFORM,
  UpdateSetupError,
  isReleaseVersion,
  type UpdateOptions,
} from './updates';

const say = (line: string): void => {
  console.log(`devservice: ${line}`);
};

interface Options {
  readonly port: number;
  readonly bulkOriginalsMiB: number;
  readonly testControls: boolean;
  readonly updates: UpdateOptions;
}

/** Options that take a value, as the next argument or after "=". */
const WITH_VALUE = new Set([
  '--port',
  '--bulk-originals',
  '--update-key',
  '--offer-update',
  '--update-platform',
]);

function refuse(line: string): never {
  console.error(`devservice: ${line}`);
  process.exit(2);
}

/** "X.Y.Z=EXECUTABLE" of --offer-update. */
function offerOf(value: string): { version: string; executable: string } {
  const [version = '', executable = ''] = value.split(/=(.*)/s, 2);
  if (!isReleaseVersion(version))
    refuse(
      `--offer-update takes a version x.y.z and an executable, as 1.4.0=/path/to/program; "${version}" is not a version x.y.z`,
    );
  if (executable === '') refuse(`--offer-update ${value} names no executable after "="`);
  return { version, executable };
}

function optionsFrom(args: readonly string[]): Options {
  let port = DEFAULT_PORT;
  let bulkOriginalsMiB = 0;
  let testControls = false;
  let secretKeyFile: string | undefined;
  let offer: UpdateOptions['offer'];
  let platform = DEFAULT_PLATFORM;
  for (let index = 0; index < args.length; index += 1) {
    const arg = args[index] ?? '';
    const [name = '', inline] = arg.startsWith('--') ? arg.split(/=(.*)/s, 2) : [arg];
    const value = inline ?? (WITH_VALUE.has(name) ? args[++index] : '');
    const number = value !== undefined && /^\d{1,5}$/.test(value) ? Number(value) : NaN;
    if (name === '--test-controls' && inline === undefined) testControls = true;
    else if (name === '--port' && number <= 65535) port = number;
    else if (name === '--bulk-originals' && number <= 4096) bulkOriginalsMiB = number;
    else if (name === '--update-key' && value !== undefined && value !== '') secretKeyFile = value;
    else if (name === '--offer-update' && value !== undefined && value !== '')
      offer = offerOf(value);
    // The feed checks the platform tag, and that an offer has a key, when the service starts.
    else if (name === '--update-platform' && value !== undefined && value !== '') platform = value;
    else {
      refuse(
        `unknown or incomplete option ${JSON.stringify(arg)}; use --port N, --bulk-originals MIB (at most 4096), --test-controls, --update-key KEYFILE, --offer-update X.Y.Z=EXECUTABLE or --update-platform TAG`,
      );
    }
  }
  return {
    port,
    bulkOriginalsMiB,
    testControls,
    updates: {
      platform,
      ...(secretKeyFile === undefined ? {} : { secretKeyFile }),
      ...(offer === undefined ? {} : { offer }),
    },
  };
}

async function main(): Promise<void> {
  const { port, bulkOriginalsMiB, testControls, updates } = optionsFrom(process.argv.slice(2));
  let service: DevService;
  try {
    service = await startDevService({
      host: DEFAULT_HOST,
      port,
      log: say,
      bulkOriginalsMiB,
      testControls,
      updates,
    });
  } catch (error) {
    // An update option that names a missing file or a key minisign cannot use.
    if (error instanceof UpdateSetupError) refuse(error.message);
    const code = (error as NodeJS.ErrnoException).code;
    console.error(
      code === 'EADDRINUSE'
        ? `devservice: port ${port} on ${DEFAULT_HOST} is already in use; stop what uses it or pass --port N`
        : `devservice: could not listen on ${DEFAULT_HOST}:${port}: ${(error as Error).message}`,
    );
    process.exit(1);
  }

  say(`the client API is at ${service.url}`);
  if (testControls) say('test controls answer under /test-control/ on this machine');
  const offered = service.offeredUpdate();
  if (offered !== undefined)
    say(
      `update ${offered.version} for ${offered.platform} is offered at ${offered.url} (${offered.size} bytes)`,
    );
  if (bulkOriginalsMiB > 0)
    say(`Harbor & Pine's files include ${bulkOriginalsMiB} MiB of bulk originals`);
  const addresses = previewPeople(createPreviewWorld()).map(
    ({ identity }) => `${identity.name} <${identity.email}>`,
  );
  say(`sample people sign in with their own addresses: ${addresses.join(', ')}`);
  say('sign-in codes are printed here; any other address gets a new person');

  let stopping = false;
  const stop = (): void => {
    if (stopping) return;
    stopping = true;
    service.close().then(
      () => process.exit(0),
      () => process.exit(1),
    );
  };
  process.on('SIGINT', stop);
  process.on('SIGTERM', stop);
  // A lost connection, for tests: the line "unreachable" on standard input stops the service
  // answering, "reachable" brings it back, with the sample world and its sessions as they were.
  // A terminal's input is left alone, so that the service can run in a shell's background.
  if (!process.stdin.isTTY)
    createInterface({ input: process.stdin }).on('line', (line) => {
      const command = line.trim();
      if (command === 'unreachable') {
        service.unreachable().then(
          () => {
            say('unreachable until "reachable"; the sample world is kept');
          },
          (error: unknown) => {
            say(`could not stop listening: ${(error as Error).message}`);
          },
        );
      } else if (command === 'reachable') {
        service.reachable().then(
          () => {
            say(`listening again at ${service.url}`);
          },
          (error: unknown) => {
            say(`could not listen again: ${(error as Error).message}`);
          },
        );
      } else if (command !== '') {
        say(`unknown command ${JSON.stringify(command)}; use "unreachable" or "reachable"`);
      }
    });
}

await main();
