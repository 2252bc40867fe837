// The process chunk: the shell's restart command behind `ProcessInterface`.

import { invokeDesktop, NULL_ANSWER } from '../desktop';

/** Restarts the application. When it succeeds the page goes away before this settles. */
export async function relaunch(): Promise<void> {
  await invokeDesktop('process.restart', {}, NULL_ANSWER);
}
