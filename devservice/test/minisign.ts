// Real minisign key pairs, program files and signature checks for the update feed's tests,
// each in a temporary folder of the test's own that goes when the test ends.

import { execFile } from 'node:child_process';
import { mkdtemp, rm, writeFile } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import type { TestContext } from 'node:test';

/** A folder that is removed after the test. */
export async function testFolder(t: TestContext): Promise<string> {
  const folder = await mkdtemp(join(tmpdir(), 'kilu-devservice-test-'));
  t.after(() => rm(folder, { recursive: true, force: true }));
  return folder;
}

export interface Run {
  readonly code: number;
  readonly stdout: string;
  readonly stderr: string;
}

/** Runs minisign with these arguments; answers its exit code and output whatever the code. */
export function minisign(args: readonly string[], input = ''): Promise<Run> {
  return new Promise((done) => {
    const child = execFile('minisign', args, { encoding: 'utf8' }, (error, stdout, stderr) => {
      const code = error === null ? 0 : typeof error.code === 'number' ? error.code : -1;
      done({ code, stdout, stderr });
    });
    // minisign may end before it reads its input (it needs none to verify); that is no failure.
    child.stdin?.on('error', () => undefined);
    child.stdin?.end(input);
  });
}

export interface KeyPair {
  readonly publicKey: string;
  readonly secretKey: string;
}

/** A new key pair without a password, or with this one. */
export async function keyPair(t: TestContext, password?: string): Promise<KeyPair> {
  const folder = await testFolder(t);
  const publicKey = join(folder, 'update.pub');
  const secretKey = join(folder, 'update.key');
  const made =
    password === undefined
      ? await minisign(['-G', '-W', '-p', publicKey, '-s', secretKey])
      : await minisign(['-G', '-p', publicKey, '-s', secretKey], `${password}\n${password}\n`);
  if (made.code !== 0) throw new Error(`minisign could not make a key pair: ${made.stderr}`);
  return { publicKey, secretKey };
}

/** A made-up program: an executable file whose bytes do not repeat, so that gzip keeps most of them. */
export async function programFile(
  t: TestContext,
  size = 64 * 1024,
): Promise<{ path: string; bytes: Buffer }> {
  const bytes = Buffer.alloc(size);
  // A fixed linear congruential sequence: the same program on every run.
  let state = 12345;
  for (let index = 0; index < size; index += 1) {
    state = (Math.imul(state, 1103515245) + 12345) >>> 0;
    bytes[index] = state >>> 24;
  }
  bytes.write('#!/bin/sh\nexit 0\n', 0, 'latin1');
  const path = join(await testFolder(t), 'kilu-clients-desktop');
  await writeFile(path, bytes, { mode: 0o755 });
  return { path, bytes };
}

/** Checks a package against its signature text with minisign's own verification. */
export async function verify(
  t: TestContext,
  publicKey: string,
  packageBytes: Uint8Array,
  signature: string,
): Promise<Run> {
  const folder = await testFolder(t);
  const packageFile = join(folder, 'update.gz');
  await writeFile(packageFile, packageBytes);
  // minisign looks for the signature beside the file, under the file's name with ".minisig".
  await writeFile(`${packageFile}.minisig`, signature);
  return minisign(['-V', '-p', publicKey, '-m', packageFile]);
}

/** The trusted comment of a signature text. */
export function trustedCommentOf(signature: string): string | undefined {
  return /^trusted comment: (.*)$/m.exec(signature)?.[1];
}
