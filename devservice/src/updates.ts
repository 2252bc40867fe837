// The desktop program's update feed, answered by the development service so that the program's
// updater can be tried end to end on this machine:
//
//   GET /rezurod-updates?version=<the asker's version>&platform=<its platform tag>
//       204 when nothing is published for that platform; else 200 with
//       {"version", "platform", "url", "size", "signature"}. The feed answers whatever is
//       published, even a version that is not above the asker's: that decision is the client's.
//   GET /rezurod-updates/packages/<name>
//       The package's bytes (application/gzip). Every request here is counted, for tests that
//       check whether the program downloaded anything.
//
// A package is the program's executable, gzip-compressed, with a minisign signature whose
// trusted comment is "kilu-clients-desktop <version> <platform>". The service signs with the
// secret key file it was given (made without a password, `minisign -G -W`); it reads that file
// only through minisign and never copies or logs it. Packages live in memory; minisign works in
// a private temporary folder that goes when the service closes. Test controls can publish
// packages that are wrong in one way each (see `UpdateVariant`).

import { execFile } from 'node:child_process';
import { constants } from 'node:fs';
import { access, mkdtemp, readFile, rm, stat, writeFile } from 'node:fs/promises';
import type { IncomingMessage, ServerResponse } from 'node:http';
import { tmpdir } from 'node:os';
import { isAbsolute, join, resolve } from 'node:path';
import { promisify } from 'node:util';
import { gzip } from 'node:zlib';
import { BinaryAnswer, Refusal, invalid, notAllowed, sendBytes } from './http';

export const UPDATE_FEED_PATH = '/rezurod-updates';
const PACKAGES_PATH = `${UPDATE_FEED_PATH}/packages/`;

/** The program's name as its signatures' trusted comments give it. */
const PROGRAM_NAME = 'kilu-clients-desktop';

/** The largest executable the service packages: far above any real build, well below memory. */
export const MAX_EXECUTABLE_BYTES = 1024 * 1024 * 1024;

/** How long one minisign run may take before the service gives up on it. */
const MINISIGN_TIMEOUT_MS = 60_000;

/**
 * What the test controls can publish:
 * - "good": a package signed with the service's key for its version;
 * - "other-key": signed with a throwaway key pair the service made itself;
 * - "other-version": signed with the right key, but the trusted comment names the next patch
 *   version while the feed names the given one;
 * - "cut": a good signature, but the package route answers only the first half of the bytes
 *   (with a Content-Length to match) while the feed's size is the whole;
 * - "lower": as "good", for a version the test picks below the program's.
 */
export const UPDATE_VARIANTS = ['good', 'other-key', 'other-version', 'cut', 'lower'] as const;
export type UpdateVariant = (typeof UPDATE_VARIANTS)[number];

/** A problem with the update options; its message is one sentence for the person starting the service. */
export class UpdateSetupError extends Error {
  constructor(message: string) {
    super(message);
    this.name = 'UpdateSetupError';
  }
}

export interface UpdateOptions {
  /** The minisign secret key file (without a password) that signs packages; none offers nothing. */
  readonly secretKeyFile?: string;
  /** The platform tag packages are published for; the machine's own by default. */
  readonly platform?: string;
  /** An update to offer from the start: its version and the executable to package. */
  readonly offer?: { readonly version: string; readonly executable: string };
}

/** What the feed offers, as the feed answers it. */
export interface OfferedUpdate {
  readonly version: string;
  readonly platform: string;
  readonly url: string;
  readonly size: number;
  readonly signature: string;
}

interface Published {
  readonly version: string;
  readonly name: string;
  /** The whole package: its length is the size the feed names. */
  readonly bytes: Buffer;
  /** What the package route answers: the whole package, or its first half for "cut". */
  readonly served: Buffer;
  readonly signature: string;
}

const ARCH_TAGS: Readonly<Record<string, string>> = { x64: 'x86_64', arm64: 'aarch64' };

/** The platform tag of a Linux machine with this Node architecture, as the program names it. */
export function platformOfArch(arch: string): string {
  return `linux-${ARCH_TAGS[arch] ?? arch}`;
}

export const DEFAULT_PLATFORM = platformOfArch(process.arch);

/** A platform tag: lower-case letters and digits in words joined by "-" or "_", e.g. "linux-x86_64". */
export function isPlatformTag(text: string): boolean {
  return text.length <= 64 && /^[a-z0-9]+(?:[-_][a-z0-9]+)*$/.test(text);
}

const VERSION = /^(0|[1-9]\d{0,8})\.(0|[1-9]\d{0,8})\.(0|[1-9]\d{0,8})$/;

/** A release version x.y.z: three whole numbers without leading zeros. */
export function isReleaseVersion(text: string): boolean {
  return VERSION.test(text);
}

/** The same version with its patch number one higher. */
function nextPatch(version: string): string {
  const [major, minor, patch] = version.split('.');
  return `${major}.${minor}.${Number(patch) + 1}`;
}

/** The trusted comment every package signature carries; the program checks it word for word. */
export function trustedComment(version: string, platform: string): string {
  return `${PROGRAM_NAME} ${version} ${platform}`;
}

/** Runs minisign with these arguments (never through a shell) in a folder of the service's own. */
function minisign(args: readonly string[], cwd: string, doing: string): Promise<void> {
  return new Promise((done, fail) => {
    const child = execFile(
      'minisign',
      args,
      { cwd, timeout: MINISIGN_TIMEOUT_MS, maxBuffer: 1024 * 1024, encoding: 'utf8' },
      (error, _stdout, stderr) => {
        if (error === null) {
          done();
          return;
        }
        const reason =
          (error as NodeJS.ErrnoException).code === 'ENOENT'
            ? 'minisign is not installed'
            : stderr.trim().split('\n').join('; ') || error.message;
        fail(new UpdateSetupError(`minisign could not ${doing}: ${reason}`));
      },
    );
    // A key that wants a password would make minisign ask for one: the empty input ends the wait.
    // minisign may be gone before then, which is no failure of its own.
    child.stdin?.on('error', () => undefined);
    child.stdin?.end();
  });
}

/**
 * Checks that the file is a minisign secret key without a password, reading only its
 * algorithm bytes; the key itself is never kept or shown.
 */
async function checkSecretKey(path: string): Promise<void> {
  let text: string;
  try {
    if (!(await stat(path)).isFile()) throw new Error('not a file');
    text = await readFile(path, 'utf8');
  } catch {
    throw new UpdateSetupError(`--update-key: there is no readable key file at ${path}`);
  }
  const [comment = '', encoded = ''] = text.split('\n');
  const bytes = Buffer.from(encoded.trim(), 'base64');
  // Signature algorithm "Ed", then the key derivation: two zero bytes when there is no password.
  if (
    !comment.startsWith('untrusted comment:') ||
    bytes.length !== 158 ||
    bytes.toString('latin1', 0, 2) !== 'Ed'
  )
    throw new UpdateSetupError(`--update-key: ${path} is not a minisign secret key`);
  if (bytes[2] !== 0 || bytes[3] !== 0)
    throw new UpdateSetupError(
      `--update-key: the key in ${path} has a password; make one without (minisign -G -W)`,
    );
}

/** Reads an executable to package, refusing anything that is not a regular executable file. */
async function readExecutable(path: string, option: string): Promise<Buffer> {
  let size: number;
  try {
    const found = await stat(path);
    if (!found.isFile()) throw new Error('not a file');
    size = found.size;
  } catch {
    throw new UpdateSetupError(`${option}: there is no file at ${path}`);
  }
  try {
    await access(path, constants.X_OK);
  } catch {
    throw new UpdateSetupError(`${option}: ${path} is not executable`);
  }
  if (size > MAX_EXECUTABLE_BYTES)
    throw new UpdateSetupError(`${option}: ${path} is larger than the service packages`);
  return readFile(path);
}

/** Where a package ends: a name of the program, the version and the platform. */
const packageName = (version: string, platform: string): string =>
  `${PROGRAM_NAME}-${version}-${platform}.gz`;

export class UpdateFeed {
  readonly platform: string;
  readonly #secretKeyFile: string | undefined;
  /** The private temporary folder minisign works in, made when first needed. */
  #work: Promise<string> | undefined;
  /** The service's own address (scheme, host and port), known once it listens. */
  #origin = '';
  #published: Published | undefined;
  #packageRequests = 0;
  /** The throwaway key pair for "other-key", made on first use: its secret key file. */
  #otherKey: Promise<string> | undefined;
  /** Publications run one after another, so that the last one asked for is the one that stays. */
  #queue: Promise<unknown> = Promise.resolve();

  private constructor(platform: string, secretKeyFile: string | undefined) {
    this.platform = platform;
    this.#secretKeyFile = secretKeyFile;
  }

  /** A feed with these options; with an offer, the package is made and signed before it answers. */
  static async create(options: UpdateOptions = {}): Promise<UpdateFeed> {
    const platform = options.platform ?? DEFAULT_PLATFORM;
    if (!isPlatformTag(platform))
      throw new UpdateSetupError(
        `--update-platform: "${platform}" is not a platform tag such as linux-x86_64`,
      );
    const keyFile =
      options.secretKeyFile === undefined ? undefined : resolve(options.secretKeyFile);
    if (keyFile !== undefined) await checkSecretKey(keyFile);
    if (options.offer !== undefined && keyFile === undefined)
      throw new UpdateSetupError('--offer-update needs --update-key to sign the package');
    if (options.offer !== undefined && !isReleaseVersion(options.offer.version))
      throw new UpdateSetupError(
        `--offer-update: "${options.offer.version}" is not a version x.y.z`,
      );
    const feed = new UpdateFeed(platform, keyFile);
    if (options.offer !== undefined) {
      try {
        const executable = await readExecutable(
          resolve(options.offer.executable),
          '--offer-update',
        );
        await feed.#publish('good', options.offer.version, executable);
      } catch (error) {
        await feed.close();
        throw error;
      }
    }
    return feed;
  }

  /** Tells the feed the address the service listens at; package URLs are made from it. */
  listeningAt(origin: string): void {
    this.#origin = origin;
  }

  /** Whether a request path is the feed's. */
  static owns(pathname: string): boolean {
    return pathname === UPDATE_FEED_PATH || pathname.startsWith(`${UPDATE_FEED_PATH}/`);
  }

  /** What the feed offers now, if anything. */
  offered(): OfferedUpdate | undefined {
    const published = this.#published;
    if (published === undefined) return undefined;
    return {
      version: published.version,
      platform: this.platform,
      url: `${this.#origin}${PACKAGES_PATH}${published.name}`,
      size: published.bytes.byteLength,
      signature: published.signature,
    };
  }

  /** How many package requests the service has had since it started, whatever they asked for. */
  get packageRequests(): number {
    return this.#packageRequests;
  }

  /** Answers a request under the feed's path, or refuses it. */
  serve(
    request: IncomingMessage,
    response: ServerResponse,
    url: URL,
    headers: Record<string, string>,
  ): void {
    const method = request.method ?? 'GET';
    if (url.pathname.startsWith(PACKAGES_PATH)) {
      this.#packageRequests += 1;
      this.#servePackage(method, url.pathname.slice(PACKAGES_PATH.length), response, headers);
      return;
    }
    if (url.pathname !== UPDATE_FEED_PATH)
      throw new Refusal(404, 'NOT_FOUND', 'There is nothing at this address.');
    if (method !== 'GET') throw notAllowed('GET');
    const version = url.searchParams.get('version') ?? '';
    const platform = url.searchParams.get('platform') ?? '';
    if (version === '' || platform === '')
      throw invalid("Ask for updates with the program's version and platform.");
    const offered = this.offered();
    if (offered === undefined || offered.platform !== platform) {
      response.writeHead(204, { ...headers, 'Cache-Control': 'no-store' });
      response.end();
      return;
    }
    const text = JSON.stringify(offered);
    response.writeHead(200, {
      ...headers,
      'Content-Type': 'application/json',
      'Content-Length': Buffer.byteLength(text),
      'Cache-Control': 'no-store',
      'X-Content-Type-Options': 'nosniff',
    });
    response.end(text);
  }

  #servePackage(
    method: string,
    name: string,
    response: ServerResponse,
    headers: Record<string, string>,
  ): void {
    if (method !== 'GET') throw notAllowed('GET');
    const published = this.#published;
    // The name is only compared with the one published: it never reaches the file system.
    if (published === undefined || name !== published.name)
      throw new Refusal(404, 'NOT_FOUND', 'There is no such package.');
    sendBytes(response, 200, new BinaryAnswer(published.served, 'application/gzip'), headers);
  }

  /**
   * For tests: publishes the executable at this absolute path as the given version, in one of
   * the variants, replacing whatever was published.
   */
  async publishForTest(
    variant: UpdateVariant,
    version: string,
    executablePath: string,
  ): Promise<OfferedUpdate> {
    if (this.#secretKeyFile === undefined)
      throw new Refusal(
        409,
        'NO_UPDATE_KEY',
        'The service was started without an update key (--update-key); it cannot sign updates.',
      );
    if (!isReleaseVersion(version)) throw invalid('The version must be x.y.z.');
    if (!isAbsolute(executablePath)) throw invalid('The executable must be an absolute path.');
    let executable: Buffer;
    try {
      executable = await readExecutable(executablePath, 'executable');
    } catch (error) {
      if (error instanceof UpdateSetupError) throw invalid(`${error.message}.`);
      throw error;
    }
    await this.#publish(variant, version, executable);
    const offered = this.offered();
    if (offered === undefined) throw new Error('The update was not published.');
    return offered;
  }

  /** Offers nothing any more. */
  unpublish(): void {
    this.#published = undefined;
  }

  #publish(variant: UpdateVariant, version: string, executable: Buffer): Promise<void> {
    const run = this.#queue.then(async () => {
      const bytes = await promisify(gzip)(executable);
      const signedVersion = variant === 'other-version' ? nextPatch(version) : version;
      const key = variant === 'other-key' ? await this.#throwawayKey() : this.#secretKeyFile;
      if (key === undefined) throw new Error('There is no key to sign with.');
      const signature = await this.#sign(bytes, key, trustedComment(signedVersion, this.platform));
      this.#published = {
        version,
        name: packageName(version, this.platform),
        bytes,
        served: variant === 'cut' ? bytes.subarray(0, Math.floor(bytes.byteLength / 2)) : bytes,
        signature,
      };
    });
    // A failed publication leaves the queue usable for the next one.
    this.#queue = run.catch(() => undefined);
    return run;
  }

  /** Signs the package in a private folder of its own, and answers the signature file's text. */
  async #sign(bytes: Buffer, keyFile: string, comment: string): Promise<string> {
    const folder = await mkdtemp(join(await this.#workFolder(), 'sign-'));
    try {
      const packageFile = join(folder, 'package.gz');
      const signatureFile = join(folder, 'package.gz.minisig');
      await writeFile(packageFile, bytes, { mode: 0o600 });
      await minisign(
        ['-S', '-s', keyFile, '-m', packageFile, '-x', signatureFile, '-t', comment],
        folder,
        'sign the update package',
      );
      return await readFile(signatureFile, 'utf8');
    } finally {
      await rm(folder, { recursive: true, force: true });
    }
  }

  /** The secret key file of a key pair the service made for itself, which no program trusts. */
  #throwawayKey(): Promise<string> {
    this.#otherKey ??= (async () => {
      const folder = await mkdtemp(join(await this.#workFolder(), 'other-key-'));
      const secret = join(folder, 'other.key');
      await minisign(
        ['-G', '-W', '-p', join(folder, 'other.pub'), '-s', secret],
        folder,
        'make a throwaway key pair',
      );
      return secret;
    })();
    const made = this.#otherKey;
    // A failure is not remembered: the next "other-key" publication tries again.
    made.catch(() => {
      if (this.#otherKey === made) this.#otherKey = undefined;
    });
    return made;
  }

  #workFolder(): Promise<string> {
    // Made with mode 0700: only this user can see the packages being signed.
    this.#work ??= mkdtemp(join(tmpdir(), 'kilu-devservice-updates-'));
    return this.#work;
  }

  /** Removes the service's temporary folder, throwaway key included. */
  async close(): Promise<void> {
    this.#published = undefined;
    await this.#queue;
    const work = this.#work;
    this.#work = undefined;
    if (work !== undefined) await rm(await work, { recursive: true, force: true });
  }
}
