// The process chunk: the shell's restart command behind `ProcessInterface`.

import { invokeShell, NULL_ANSWER } from './shell-bridge';

/** Restarts the application. When it succeeds the page goes away before this settles. */
export async function relaunch(): Promise<void> {
  await invokeShell('process.restart', {}, NULL_ANSWER);
}
