// Runs the local development service until interrupted:
//   npm start [-- --port N] [--bulk-originals MIB] [--test-controls]
// It listens on 127.0.0.1 (3001 by default) and prints every sign-in and step-up code.
// --bulk-originals adds that many mebibytes of large made-up originals to Harbor & Pine's files,
// for measuring exports. --test-controls turns on the routes under /test-control/ that end-to-end
// tests use (see src/test-controls.ts); `make run` leaves them off.

import { createInterface } from 'node:readline';
import { createPreviewWorld, previewPeople } from '../../web/core/preview';
import { DEFAULT_HOST, DEFAULT_PORT, startDevService, type DevService } from './service';

const say = (line: string): void => {
  console.log(`devservice: ${line}`);
};

interface Options {
  readonly port: number;
  readonly bulkOriginalsMiB: number;
  readonly testControls: boolean;
}

function optionsFrom(args: readonly string[]): Options {
  let port = DEFAULT_PORT;
  let bulkOriginalsMiB = 0;
  let testControls = false;
  for (let index = 0; index < args.length; index += 1) {
    const arg = args[index] ?? '';
    const [name = '', inline] = arg.startsWith('--') ? arg.split(/=(.*)/s, 2) : [arg];
    const value = inline ?? (name === '--port' || name === '--bulk-originals' ? args[++index] : '');
    const number = value !== undefined && /^\d{1,5}$/.test(value) ? Number(value) : NaN;
    if (name === '--test-controls' && inline === undefined) testControls = true;
    else if (name === '--port' && number <= 65535) port = number;
    else if (name === '--bulk-originals' && number <= 4096) bulkOriginalsMiB = number;
    else {
      console.error(
        `devservice: unknown or incomplete option ${JSON.stringify(arg)}; use --port N, --bulk-originals MIB (at most 4096) or --test-controls`,
      );
      process.exit(2);
    }
  }
  return { port, bulkOriginalsMiB, testControls };
}

async function main(): Promise<void> {
  const { port, bulkOriginalsMiB, testControls } = optionsFrom(process.argv.slice(2));
  let service: DevService;
  try {
    service = await startDevService({
      host: DEFAULT_HOST,
      port,
      log: say,
      bulkOriginalsMiB,
      testControls,
    });
  } catch (error) {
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
