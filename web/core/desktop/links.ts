// Outside addresses and deep links, as the native side offers them.

import { BOOLEAN_ANSWER, invokeDesktop, STRING_OR_NULL_ANSWER } from './invoke';

/**
 * Asks the native side to open an outside address in the user's browser.
 * Answers true when the address was handed to the browser and false when the
 * user declined the confirmation; an address the native policy refuses
 * rejects with the native message.
 */
export function openDesktopBrowser(url: string): Promise<boolean> {
  return invokeDesktop('client_open_url', { url }, BOOLEAN_ANSWER);
}

/**
 * Takes the in-app route of the deep link that arrived last, or null when
 * none is pending. Taking it removes it from the native side, so each link is
 * followed once.
 */
export function takeDesktopLink(): Promise<string | null> {
  return invokeDesktop('client_pending_link', {}, STRING_OR_NULL_ANSWER);
}
