// Runs the local development service until interrupted:
//   npm start [-- --port N]
// It listens on 127.0.0.1 (3001 by default) and prints every sign-in code.

import { createInterface } from 'node:readline';
import { createPreviewWorld, previewPeople } from '../../web/core/preview';
import { DEFAULT_HOST, DEFAULT_PORT, startDevService, type DevService } from './service';

const say = (line: string): void => {
  console.log(`devservice: ${line}`);
};

function portFrom(args: readonly string[]): number {
  let port = DEFAULT_PORT;
  for (let index = 0; index < args.length; index += 1) {
    const arg = args[index] ?? '';
    const value = arg === '--port' ? args[++index] : arg.startsWith('--port=') ? arg.slice(7) : '';
    if (value === '' || value === undefined || !/^\d{1,5}$/.test(value) || Number(value) > 65535) {
      console.error(
        `devservice: unknown or incomplete option ${JSON.stringify(arg)}; use --port N`,
      );
      process.exit(2);
    }
    port = Number(value);
  }
  return port;
}

async function main(): Promise<void> {
  const port = portFrom(process.argv.slice(2));
  let service: DevService;
  try {
    service = await startDevService({ host: DEFAULT_HOST, port, log: say });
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
