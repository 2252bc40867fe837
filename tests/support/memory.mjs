// The peak memory of the processes a test started (a browser, or the program and its web
// processes), read from the kernel's own accounting: each process's peak resident set, which can
// be reset, so a check bounds how much memory a step ever took, however quickly it ran.

import { readFileSync, readdirSync, writeFileSync } from 'node:fs';

/** Every process descended from this one. */
export function descendantPids(root = process.pid) {
  const parentOf = new Map();
  for (const entry of readdirSync('/proc')) {
    if (!/^\d+$/.test(entry)) continue;
    try {
      const stat = readFileSync(`/proc/${entry}/stat`, 'utf8');
      parentOf.set(Number(entry), Number(stat.slice(stat.lastIndexOf(')') + 2).split(' ')[1]));
    } catch {
      // Gone while we looked.
    }
  }
  const found = new Set([root]);
  for (let grew = true; grew; ) {
    grew = false;
    for (const [pid, parent] of parentOf) {
      if (found.has(parent) && !found.has(pid)) {
        found.add(pid);
        grew = true;
      }
    }
  }
  found.delete(root);
  return [...found];
}

/** Starts each descendant's peak resident set afresh from what it holds now. */
export function resetPeakMemory() {
  for (const pid of descendantPids()) {
    try {
      writeFileSync(`/proc/${pid}/clear_refs`, '5');
    } catch {
      // Gone, or not ours.
    }
  }
}

/**
 * The largest peak resident set of any descendant since the last reset, in MiB; with `command`,
 * only of the descendants whose command name (as the kernel keeps it, at most 15 characters)
 * begins with it.
 */
export function peakMemoryMiB(command = '') {
  let peak = 0;
  for (const pid of descendantPids()) {
    try {
      if (!readFileSync(`/proc/${pid}/comm`, 'utf8').startsWith(command)) continue;
      const kib = Number(/^VmHWM:\s+(\d+) kB$/m.exec(readFileSync(`/proc/${pid}/status`, 'utf8'))?.[1] ?? 0);
      peak = Math.max(peak, kib / 1024);
    } catch {
      // Gone while we looked.
    }
  }
  return peak;
}
