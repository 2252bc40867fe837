import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { once } from 'node:events';
import { createServer, type Server } from 'node:net';
import { join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { describe, test } from 'node:test';
import { DANA } from './helpers';
import { keyPair, programFile, testFolder } from './minisign';

const devservice = fileURLToPath(new URL('..', import.meta.url));

function startCli(args: string[]) {
  const child = spawn(process.execPath, ['--import', 'tsx', 'src/main.ts', ...args], {
    cwd: devservice,
    stdio: ['pipe', 'pipe', 'pipe'],
  });
  let stdout = '';
  let stderr = '';
  child.stdout.setEncoding('utf8').on('data', (text: string) => (stdout += text));
  child.stderr.setEncoding('utf8').on('data', (text: string) => (stderr += text));
  const exited = once(child, 'exit') as Promise<[number | null, NodeJS.Signals | null]>;
  return {
    child,
    exited,
    output: () => ({ stdout, stderr }),
    /** Resolves once standard output holds a match (or fails when the program ends first). */
    async waitFor(pattern: RegExp): Promise<RegExpExecArray> {
      for (;;) {
        const found = pattern.exec(stdout);
        if (found !== null) return found;
        if (child.exitCode !== null) assert.fail(`the service ended: ${stdout}${stderr}`);
        await new Promise((resolve) => setTimeout(resolve, 20));
      }
    },
  };
}

async function listening(): Promise<Server> {
  const server = createServer();
  server.listen(0, '127.0.0.1');
  await once(server, 'listening');
  return server;
}

const portOf = (server: Server): number => (server.address() as { port: number }).port;

async function freePort(): Promise<number> {
  const server = await listening();
  const port = portOf(server);
  server.close();
  await once(server, 'close');
  return port;
}

describe('the command line', { timeout: 30_000 }, () => {
  for (const signal of ['SIGINT', 'SIGTERM'] as const) {
    test(`says where it listens, prints sign-in codes, and ends cleanly on ${signal}`, async () => {
      const port = await freePort();
      const cli = startCli(['--port', String(port)]);
      await cli.waitFor(new RegExp(`http://127\\.0\\.0\\.1:${port}/v1`));

      const started = await fetch(`http://127.0.0.1:${port}/v1/client/sign-in/start`, {
        method: 'POST',
        headers: { 'Content-Type': 'application/json' },
        body: JSON.stringify({ address: DANA }),
      });
      assert.equal(started.status, 200);
      const escaped = DANA.replace(/[.+]/g, '\\$&');
      await cli.waitFor(new RegExp(`sign-in code for ${escaped} \\(email\\): \\d{6}\n`));

      cli.child.kill(signal);
      assert.deepEqual(await cli.exited, [0, null]);
      assert.equal(cli.output().stderr, '');
    });
  }

  test('"unreachable" on its input stops it answering and "reachable" brings it back with the same world', async () => {
    const port = await freePort();
    const cli = startCli(['--port', String(port)]);
    try {
      await cli.waitFor(new RegExp(`http://127\\.0\\.0\\.1:${port}/v1`));
      const base = `http://127.0.0.1:${port}/v1`;
      const startSignIn = () =>
        fetch(`${base}/client/sign-in/start`, {
          method: 'POST',
          headers: { 'Content-Type': 'application/json' },
          body: JSON.stringify({ address: DANA }),
        });
      assert.equal((await startSignIn()).status, 200);
      const escaped = DANA.replace(/[.+]/g, '\\$&');
      const [, code] = await cli.waitFor(
        new RegExp(`sign-in code for ${escaped} \\(email\\): (\\d{6})\n`),
      );

      cli.child.stdin.write('unreachable\n');
      await cli.waitFor(/unreachable until "reachable"/);
      await assert.rejects(startSignIn());

      cli.child.stdin.write('reachable\n');
      await cli.waitFor(/listening again at/);
      // The code sent before the break still signs in: the world was kept.
      const completed = await fetch(`${base}/client/sign-in/complete`, {
        method: 'POST',
        headers: { 'Content-Type': 'application/json' },
        body: JSON.stringify({ address: DANA, code }),
      });
      assert.equal(completed.status, 200);
    } finally {
      cli.child.kill('SIGTERM');
      await cli.exited;
    }
  });

  test('a port already in use gives one clear line and a non-zero exit', async () => {
    const holder = await listening();
    try {
      const cli = startCli([`--port=${portOf(holder)}`]);
      const [code] = await cli.exited;
      assert.equal(code, 1);
      const lines = cli.output().stderr.trim().split('\n');
      assert.equal(lines.length, 1);
      assert.match(lines[0] ?? '', new RegExp(`port ${portOf(holder)} .* already in use`));
    } finally {
      holder.close();
    }
  });

  test('an unknown or incomplete option is refused', async () => {
    for (const args of [
      ['--host', '0.0.0.0'],
      ['--port'],
      ['--port', '70000'],
      ['--bulk-originals=-1'],
      ['--bulk-originals', '5000'],
      ['8080'],
    ]) {
      const cli = startCli(args);
      const [code] = await cli.exited;
      assert.equal(code, 2, args.join(' '));
      assert.match(
        cli.output().stderr,
        new RegExp(`unknown or incomplete option "${args[0]}"`),
        args.join(' '),
      );
    }
  });

  test('--bulk-originals says what it added', async () => {
    const port = await freePort();
    const cli = startCli([`--port=${port}`, '--bulk-originals', '30']);
    try {
      await cli.waitFor(/Harbor & Pine's files include 30 MiB of bulk originals/);
    } finally {
      cli.child.kill('SIGTERM');
      await cli.exited;
    }
  });
});

describe('the command line with --test-controls', { timeout: 30_000 }, () => {
  test('the test controls answer only with --test-controls', async () => {
    for (const on of [false, true]) {
      const port = await freePort();
      const cli = startCli([`--port=${port}`, ...(on ? ['--test-controls'] : [])]);
      try {
        await cli.waitFor(new RegExp(`http://127\\.0\\.0\\.1:${port}/v1`));
        await cli.waitFor(/sign-in codes are printed here/);
        assert.equal(cli.output().stdout.includes('test controls answer'), on);
        const answer = await fetch(`http://127.0.0.1:${port}/test-control/applications?key=k`);
        assert.equal(answer.status, on ? 200 : 404);
      } finally {
        cli.child.kill('SIGTERM');
        await cli.exited;
      }
    }
  });

  test('the flag takes no value', async () => {
    const cli = startCli(['--test-controls=yes']);
    const [code] = await cli.exited;
    assert.equal(code, 2);
    assert.match(cli.output().stderr, /unknown or incomplete option "--test-controls=yes"/);
  });
});

describe('the command line with update options', { timeout: 120_000 }, () => {
  test('offers an update it signed at start-up, saying so in one line', async (t) => {
    const keys = await keyPair(t);
    const program = await programFile(t);
    const port = await freePort();
    const cli = startCli([
      `--port=${port}`,
      '--update-key',
      keys.secretKey,
      '--offer-update',
      `2.3.4=${program.path}`,
      '--update-platform=linux-riscv64',
    ]);
    try {
      const [line, url] = await cli.waitFor(
        /^devservice: update 2\.3\.4 for linux-riscv64 is offered at (\S+) \(\d+ bytes\)$/m,
      );
      assert.equal(
        cli
          .output()
          .stdout.split('\n')
          .filter((entry) => entry.includes(' offered ')).length,
        1,
        line,
      );
      assert.ok(url?.startsWith(`http://127.0.0.1:${port}/rezurod-updates/packages/`));
      const feed = await fetch(
        `http://127.0.0.1:${port}/rezurod-updates?version=2.0.0&platform=linux-riscv64`,
      );
      assert.equal(feed.status, 200);
      assert.equal(((await feed.json()) as { url: string }).url, url);
      const elsewhere = await fetch(
        `http://127.0.0.1:${port}/rezurod-updates?version=2.0.0&platform=linux-x86_64`,
      );
      assert.equal(elsewhere.status, 204);
    } finally {
      cli.child.kill('SIGTERM');
      await cli.exited;
    }
  });

  test('with a key and no offer it offers nothing and prints no update line', async (t) => {
    const keys = await keyPair(t);
    const port = await freePort();
    const cli = startCli([`--port=${port}`, '--update-key', keys.secretKey]);
    try {
      await cli.waitFor(/sign-in codes are printed here/);
      assert.doesNotMatch(cli.output().stdout, /offered/);
      const feed = await fetch(
        `http://127.0.0.1:${port}/rezurod-updates?version=1.0.0&platform=linux-x86_64`,
      );
      assert.equal(feed.status, 204);
    } finally {
      cli.child.kill('SIGTERM');
      await cli.exited;
    }
  });

  // The checks of the files themselves are in updates.test.ts; here, that each kind of problem
  // stops the command line with one line and exit code 2 before it listens.
  test('bad update options are refused with one clear line before it listens', async (t) => {
    const keys = await keyPair(t);
    const program = await programFile(t);
    const folder = await testFolder(t);
    const key = ['--update-key', keys.secretKey];
    const port = await freePort();
    const cases: [string[], RegExp][] = [
      [[...key, '--offer-update', `1.2=${program.path}`], /"1\.2" is not a version x\.y\.z/],
      [[...key, '--offer-update', '1.2.3'], /names no executable/],
      [['--offer-update', `1.2.3=${program.path}`], /--offer-update needs --update-key/],
      [
        [...key, `--offer-update=1.2.3=${join(folder, 'missing')}`],
        /--offer-update: there is no file at .*missing$/m,
      ],
      [['--update-key', join(folder, 'missing.key')], /no readable key file at .*missing\.key/],
      [['--update-key'], /unknown or incomplete option "--update-key"/],
      [[...key, '--update-platform', 'Linux x86'], /"Linux x86" is not a platform tag/],
    ];
    for (const [args, message] of cases) {
      const cli = startCli([`--port=${port}`, ...args]);
      const [code] = await cli.exited;
      const { stdout, stderr } = cli.output();
      assert.equal(code, 2, args.join(' '));
      assert.equal(stderr.trim().split('\n').length, 1, stderr);
      assert.match(stderr, message, args.join(' '));
      assert.doesNotMatch(stdout, /the client API is at/);
    }
  });
});
