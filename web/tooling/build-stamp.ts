// Build metadata carried in diagnostics: the platform the bundle was built
// for and the source revision it was built from. Both are chosen by whoever
// runs the build (the desktop build passes its platform); neither is a
// setting a person edits.

import { execFileSync } from 'node:child_process';

export interface BuildStamp {
  readonly platformTag: string;
  /** 40 hexadecimal digits, or null when the build does not know it. */
  readonly sourceRevision: string | null;
}

const PLATFORM_TAG = /^[a-z0-9][a-z0-9._-]{0,39}$/;
const REVISION = /^[0-9a-f]{40}$/;

function gitRevision(cwd: string): string | null {
  try {
    return execFileSync('git', ['rev-parse', 'HEAD'], {
      cwd,
      encoding: 'utf8',
      stdio: ['ignore', 'pipe', 'ignore'],
    }).trim();
  } catch {
    return null;
  }
}

/**
 * `KILU_PLATFORM_TAG` (default "web") and `KILU_SOURCE_REVISION` (default:
 * the checkout's HEAD, when there is one). A value that is set but malformed
 * stops the build.
 */
export function buildStamp(
  webDir: string,
  env: NodeJS.ProcessEnv = process.env,
  revisionOf: (cwd: string) => string | null = gitRevision,
): BuildStamp {
  const platformTag = env.KILU_PLATFORM_TAG ?? 'web';
  if (!PLATFORM_TAG.test(platformTag)) {
    throw new Error(
      `KILU_PLATFORM_TAG ${JSON.stringify(platformTag)} must be a short lower-case tag`,
    );
  }
  const given = env.KILU_SOURCE_REVISION;
  if (given !== undefined && given !== '') {
    const revision = given.toLowerCase();
    if (!REVISION.test(revision)) {
      throw new Error('KILU_SOURCE_REVISION must be 40 hexadecimal digits');
    }
    return { platformTag, sourceRevision: revision };
  }
  const found = revisionOf(webDir)?.toLowerCase() ?? null;
  return { platformTag, sourceRevision: found !== null && REVISION.test(found) ? found : null };
}
