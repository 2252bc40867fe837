// The update banner's, dialog's and controls' style sheet, written into the
// page once the first of them draws. It uses the application's colours and
// the shared button styles (`button`, `.kl-button`) of the base style sheet.

import { theme } from '../theme';

export const UPDATE_STYLE_ID = 'kilu-client-updates';

const updateStyleSheet = [
  `.klc-update-banner { position: fixed; right: 24px; bottom: 24px; z-index: 40; box-sizing: border-box; width: 320px; max-width: calc(100vw - 48px); display: flex; flex-direction: column; gap: 4px; padding: 16px 18px; background: ${theme.surface}; color: ${theme.text}; border: 1px solid ${theme.line}; border-radius: 16px; box-shadow: 0 16px 40px rgba(0, 0, 0, 0.35); font-size: 14px; line-height: 21px; }`,
  `.klc-update-kicker { margin: 0; font-size: 12px; line-height: 17px; letter-spacing: 0.8px; font-weight: 700; color: ${theme.muted}; }`,
  '.klc-update-title { margin: 0; font-size: 16px; line-height: 22px; letter-spacing: -0.1px; font-weight: 700; }',
  `.klc-update-detail { margin: 0; color: ${theme.muted}; }`,
  `.klc-update-progress { height: 4px; margin-top: 6px; border-radius: 2px; background: ${theme.raised}; overflow: hidden; }`,
  `.klc-update-progress > span { display: block; height: 100%; background: ${theme.accent}; transition: width 0.2s; }`,
  '.klc-update-actions { display: flex; align-items: center; gap: 8px; margin-top: 8px; }',
  `.klc-update-dismiss { margin-left: auto; width: 36px; height: 36px; padding: 0; display: grid; place-items: center; font-size: 20px; line-height: 1; font-weight: 500; color: ${theme.muted}; background: none; border-color: transparent; }`,
  `.klc-update-dismiss:hover:not(:disabled) { color: ${theme.text}; background: ${theme.raised}; }`,
  // The shield sits under the banner, so the banner still says what is happening.
  '.klc-update-shield { position: fixed; inset: 0; z-index: 30; cursor: progress; background: rgba(8, 12, 14, 0.32); }',
  '.klc-update-backdrop { position: fixed; inset: 0; z-index: 50; display: grid; place-items: center; padding: 16px; box-sizing: border-box; background: rgba(8, 12, 14, 0.72); }',
  `.klc-update-dialog { width: min(440px, 100%); box-sizing: border-box; display: flex; flex-direction: column; gap: 12px; padding: 24px; border-radius: 20px; background: ${theme.surface}; color: ${theme.text}; border: 1px solid ${theme.line}; box-shadow: 0 24px 60px rgba(0, 0, 0, 0.45); }`,
  '.klc-update-dialog h2 { margin: 0; font-size: 20px; line-height: 26px; letter-spacing: -0.3px; }',
  `.klc-update-dialog p { margin: 0; color: ${theme.muted}; font-size: 14px; line-height: 21px; }`,
  '.klc-update-dialog-actions { display: flex; flex-wrap: wrap; justify-content: flex-end; gap: 8px; margin-top: 8px; }',
  `.klc-update-controls { display: flex; flex-direction: column; align-items: flex-start; gap: 12px; padding: 20px; border-radius: 16px; background: ${theme.surface}; border: 1px solid ${theme.line}; }`,
  '.klc-update-controls h2 { margin: 0; font-size: 16px; line-height: 22px; letter-spacing: -0.1px; }',
  '.klc-update-controls-row { display: flex; flex-wrap: wrap; align-items: center; gap: 16px; }',
  `.klc-update-controls p { margin: 0; color: ${theme.muted}; font-size: 14px; line-height: 21px; }`,
].join('\n');

/** Writes the style sheet into `doc` unless it is there already. */
export function ensureUpdateStyles(doc: Document = document): void {
  if (doc.getElementById(UPDATE_STYLE_ID) !== null) return;
  const style = doc.createElement('style');
  style.id = UPDATE_STYLE_ID;
  style.textContent = updateStyleSheet;
  doc.head.appendChild(style);
}
