// Update benchmark: the real program of a release build as an update package (gzip-compressed,
// signed with a throwaway minisign key made for the run), installed by the updater's own code
// beside a bare write of the same unpacked bytes (flushed and renamed), in the same run and the
// same folder. Prints the medians and their ratio.
//
// usage: node bench/update.mjs [build folder with kilu-bench-update and the program] [runs] [program]

import { execFileSync, spawnSync } from 'node:child_process';
import { mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join, resolve } from 'node:path';
import { gzipSync } from 'node:zlib';

const build = resolve(process.argv[2] ?? 'build-bench');
const runs = String(Math.max(3, Number(process.argv[3] ?? 7)));
const VERSION = '0.1.7';
const PLATFORM = `linux-${process.arch === 'x64' ? 'x86_64' : process.arch === 'arm64' ? 'aarch64' : process.arch}`;

const work = mkdtempSync(join(tmpdir(), 'kilu-bench-update-'));
try {
  const pub = join(work, 'key.pub');
  const sec = join(work, 'key.sec');
  execFileSync('minisign', ['-G', '-W', '-p', pub, '-s', sec], { stdio: 'ignore' });
  const pkg = join(work, 'package.gz');
  const program = resolve(process.argv[4] ?? join(build, 'kilu-clients-desktop'));
  writeFileSync(pkg, gzipSync(readFileSync(program)));
  execFileSync('minisign', ['-S', '-s', sec, '-m', pkg, '-x', `${pkg}.minisig`, '-t', `kilu-clients-desktop ${VERSION} ${PLATFORM}`], {
    stdio: 'ignore',
  });
  const folder = join(work, 'bin');
  execFileSync('mkdir', [folder]);
  const key = readFileSync(pub).toString('base64');
  process.stdout.write(
    execFileSync(join(build, 'kilu-bench-update'), [key, pkg, `${pkg}.minisig`, VERSION, PLATFORM, folder, runs], {
      encoding: 'utf8',
    }),
  );
  // The unpacking step beside the system's own gzip on the same package.
  const times = [];
  for (let run = 0; run < Number(runs); run += 1) {
    const started = process.hrtime.bigint();
    spawnSync('gzip', ['-dc', pkg], { stdio: 'ignore' });
    times.push(Number(process.hrtime.bigint() - started) / 1e6);
  }
  times.sort((a, b) => a - b);
  console.log(`  gzip -dc of the same package: ${times[Math.floor(times.length / 2)].toFixed(1)} ms`);
} finally {
  rmSync(work, { recursive: true, force: true });
}
