import { theme } from '../theme';

const latinRange =
  'U+0000-00FF, U+0131, U+0152-0153, U+02BB-02BC, U+02C6, U+02DA, U+02DC, U+0304, U+0308, U+0329, ' +
  'U+2000-206F, U+20AC, U+2122, U+2191, U+2193, U+2212, U+2215, U+FEFF, U+FFFD';
const latinExtRange =
  'U+0100-02BA, U+02BD-02C5, U+02C7-02CC, U+02CE-02D7, U+02DD-02FF, U+0304, U+0308, U+0329, ' +
  'U+1D00-1DBF, U+1E00-1E9F, U+1EF2-1EFF, U+2020, U+20A0-20AB, U+20AD-20C0, U+2113, U+2C60-2C7F, U+A720-A7FF';

function fontFace(file: string, range: string): string {
  return `@font-face { font-family: "Urbanist"; font-style: normal; font-weight: 100 900; font-display: swap; src: url("/fonts/${file}") format("woff2"); unicode-range: ${range}; }`;
}

/** The style sheet every page gets once, before anything is drawn. */
export const baseStyleSheet = [
  fontFace('UrbanistLatin.woff2', latinRange),
  fontFace('UrbanistLatinExt.woff2', latinExtRange),
  `html, body { background: ${theme.page}; color-scheme: dark; color: ${theme.text}; font-family: "Urbanist", system-ui, sans-serif; }`,
  'body { -webkit-font-smoothing: antialiased; -moz-osx-font-smoothing: grayscale; }',
  `:root { --focus: ${theme.accent}; }`,
  ':focus { outline: none; }',
  ':focus-visible:not(input):not(textarea) { outline: 3px solid var(--focus); outline-offset: 3px; }',
  'input:focus, textarea:focus { outline: none; }',
  'input:focus-visible:not([data-one-time-code]), textarea:focus-visible:not([data-message-composer]) { outline: 1px solid #f6eadb; outline-offset: -1px; }',
  'input[aria-invalid="true"]:focus-visible:not([data-one-time-code]), textarea[aria-invalid="true"]:focus-visible:not([data-message-composer]) { outline-color: #ffd0be; }',
  '::selection { background: rgba(116, 134, 163, 0.24); }',
  `button { font: inherit; font-weight: 600; color: ${theme.text}; background: ${theme.raised}; border: 1px solid ${theme.line}; border-radius: 999px; padding: 8px 16px; cursor: pointer; }`,
  // A busy button that keeps the focus it was pressed with is marked aria-disabled instead.
  'button:disabled, button[aria-disabled="true"] { opacity: 0.55; cursor: default; }',
  `button:hover:not(:disabled):not([aria-disabled="true"]) { background: #41525b; }`,
  // Links read as part of the text; links that start an action look like the primary button.
  `a { color: ${theme.text}; text-decoration-color: rgba(246, 234, 219, 0.45); text-underline-offset: 3px; }`,
  'a:hover { text-decoration-color: currentColor; }',
  `.kl-button { display: inline-flex; align-items: center; gap: 8px; font-weight: 600; color: ${theme.page}; background: ${theme.accent}; border: 1px solid ${theme.accent}; border-radius: 999px; padding: 8px 18px; text-decoration: none; }`,
  // Above the plain button's hover, so a primary button keeps its fill under the pointer.
  '.kl-button:hover:not(:disabled):not([aria-disabled="true"]) { background: #f5b59d; }',
  `button[type="submit"]:not(:disabled) { color: ${theme.page}; background: ${theme.accent}; border-color: ${theme.accent}; }`,
  'button[type="submit"]:hover:not(:disabled) { background: #f5b59d; }',
  '.kl-stack { display: flex; flex-direction: column; gap: 12px; align-items: flex-start; }',
  '.kl-stack > .kl-field { align-self: stretch; }',
  // Fields: the label above, the field across the full width of its column.
  '.kl-field { display: flex; flex-direction: column; gap: 6px; }',
  `.kl-field label { font-size: 13px; font-weight: 600; color: ${theme.muted}; }`,
  `input:not([type="checkbox"]):not([type="radio"]):not([type="range"]):not([type="file"]), textarea, select { font: inherit; color: ${theme.text}; background: ${theme.page}; border: 1px solid rgba(246, 234, 219, 0.28); border-radius: 12px; padding: 10px 14px; min-height: 44px; box-sizing: border-box; }`,
  '.kl-field input, .kl-field textarea, .kl-field select { width: 100%; }',
  `input::placeholder, textarea::placeholder { color: ${theme.muted}; }`,
  // Check boxes and radio buttons are drawn here: the desktop program's web view draws its own
  // toolkit's light controls otherwise, whatever accent colour is asked for.
  `input[type="checkbox"], input[type="radio"] { appearance: none; -webkit-appearance: none; flex: none; display: inline-grid; place-content: center; width: 20px; height: 20px; margin: 0; border: 2px solid rgba(246, 234, 219, 0.55); border-radius: 6px; background: ${theme.page}; vertical-align: middle; }`,
  'input[type="radio"], input[type="radio"]::before { border-radius: 50%; }',
  `input[type="checkbox"]:checked, input[type="radio"]:checked { background: ${theme.accent}; border-color: ${theme.accent}; }`,
  `input[type="checkbox"]:checked::before { content: ""; width: 9px; height: 5px; border: solid ${theme.page}; border-width: 0 0 2px 2px; transform: translateY(-1px) rotate(-45deg); }`,
  `input[type="radio"]:checked::before { content: ""; width: 8px; height: 8px; background: ${theme.page}; }`,
  'input[type="checkbox"]:disabled, input[type="radio"]:disabled { opacity: 0.5; }',
  'input[type="checkbox"]:focus-visible, input[type="radio"]:focus-visible { outline: 3px solid var(--focus); outline-offset: 2px; }',
  `.kl-error { color: ${theme.danger}; margin: 0; }`,
  // A modal dialog dims the screen it stands over.
  '.kl-dialog::backdrop { background: rgba(8, 12, 14, 0.72); }',
  '.kl-status:empty { display: none; }',
  // A row: a card-like button with a title over a line of text.
  `.kl-row { display: flex; flex-direction: column; align-items: flex-start; gap: 2px; width: 100%; text-align: left; border-radius: 16px; padding: 14px 16px; background: ${theme.surface}; font-weight: 500; }`,
  '.kl-row-title { font-weight: 700; }',
  `.kl-row > :not(.kl-row-title) { color: ${theme.muted}; }`,
  '.kl-preview { display: flex; flex-direction: column; align-items: flex-start; gap: 8px; margin-top: 16px; }',
  '.kl-public-links { margin-top: 16px; }',
  // The address that ends a sentence reads as a link within it.
  '.kl-emergency .kl-public-links { margin-top: 0; display: inline-flex; }',
  `.kl-emergency .kl-public-links button { padding: 0 2px; border-radius: 4px; color: ${theme.text}; text-decoration: underline; }`,
  // The compact column: its blocks one under another with room between them.
  '.kl-compact main { display: flex; flex-direction: column; gap: 16px; padding-bottom: 16px; }',
  '.kl-compact main > * { flex-shrink: 0; }',
  // A list beside its detail in a wide compact window: two columns, each scrolling on its own,
  // with room inside for the focus rings of what sits at their edges.
  '.kl-compact main.kl-compact-split { flex: 1; min-height: 0; display: grid; grid-template-columns: minmax(280px, 1fr) minmax(0, 2fr); gap: 18px; padding-bottom: 0; overflow: hidden; }',
  '.kl-compact-list, .kl-compact-detail { min-height: 0; overflow: auto; padding: 6px 6px 16px; box-sizing: border-box; }',
  '.kl-compact-list { display: flex; flex-direction: column; gap: 16px; }',
  '.kl-compact-list > * { flex-shrink: 0; }',
  `.kl-compact nav button[aria-current="page"], .kl-compact nav button[aria-current="page"]:hover { color: ${theme.page}; background: ${theme.text}; border-color: ${theme.text}; }`,
  '.kl-public-links { display: flex; flex-wrap: wrap; gap: 4px; }',
  `.kl-public-links button { background: none; border-color: transparent; color: ${theme.muted}; font-weight: 500; padding: 6px 10px; }`,
  `.kl-public-links button:hover:not(:disabled) { background: none; color: ${theme.text}; text-decoration: underline; }`,
  `.kl-brand-mark { width: 24px; height: 24px; border-radius: 7px; background: ${theme.accent}; color: ${theme.page}; display: inline-grid; place-items: center; font-size: 14px; font-weight: 800; }`,
  '@media (prefers-reduced-motion: reduce) { *, *::before, *::after { transition: none !important; animation: none !important; } }',
].join('\n');

/** The desktop layout's frame; its rules are keyed only to the klc- classes and the html marker. */
export const desktopStyleSheet = [
  `html[data-kilu-client-desktop] body { min-width: 1280px; background: ${theme.page}; }`,
  `.klc-desktop { position: fixed; inset: 0; height: 100dvh; min-width: 1280px; display: grid; grid-template-rows: 102px 1fr auto; background: radial-gradient(120% 90% at 0% 0%, #2f3d45 0%, ${theme.page} 55%); color: ${theme.text}; overflow: hidden; }`,
  '.klc-window-drag { position: absolute; top: 0; left: 0; right: 0; height: 28px; -webkit-app-region: drag; app-region: drag; z-index: 1; }',
  `.klc-header { position: relative; z-index: 2; display: flex; align-items: center; gap: 24px; padding: 28px 40px 0 112px; height: 102px; box-sizing: border-box; border-bottom: 1px solid ${theme.line}; }`,
  `.klc-brand { display: flex; align-items: center; gap: 10px; color: ${theme.text}; font-size: 20px; font-weight: 700; letter-spacing: -0.3px; text-decoration: none; background: none; border: 0; cursor: pointer; font-family: inherit; }`,
  `.klc-brand-mark { width: 28px; height: 28px; border-radius: 8px; background: ${theme.accent}; color: ${theme.page}; display: grid; place-items: center; font-size: 16px; font-weight: 800; }`,
  '.klc-nav { display: flex; gap: 4px; margin-left: 16px; }',
  `.klc-nav a { color: ${theme.muted}; text-decoration: none; padding: 8px 14px; border-radius: 999px; font-size: 14px; font-weight: 600; }`,
  `.klc-nav a[aria-current="page"] { color: ${theme.text}; background: ${theme.raised}; }`,
  '.klc-header-end { margin-left: auto; display: flex; align-items: center; gap: 12px; }',
  '.klc-workspace { overflow: auto; padding: 32px 40px; }',
  '.klc-content { max-width: 1120px; margin: 0 auto; display: flex; flex-direction: column; gap: 24px; }',
  '.klc-heading h1 { margin: 0; font-size: 32px; line-height: 38px; letter-spacing: -0.8px; }',
  `.klc-heading p { margin: 8px 0 0; color: ${theme.muted}; font-size: 14px; line-height: 21px; }`,
  '.klc-tools { display: flex; gap: 12px; align-items: center; }',
  '.klc-detail { display: grid; gap: 24px; }',
  // With a detail pane the workspace itself stays put: the list and the detail scroll apart,
  // each within the window's height, as a desktop program's panes do.
  '.klc-workspace[data-detail] { overflow: hidden; display: flex; flex-direction: column; }',
  // The detail pane's width is the window's less the list (352) and the gutters, so the content
  // spans the whole workspace rather than the narrower column of other screens.
  '.klc-workspace[data-detail] > .klc-content { flex: 1; min-height: 0; width: 100%; max-width: none; }',
  '.klc-workspace[data-detail] .klc-detail { flex: 1; min-height: 0; }',
  '.klc-workspace[data-detail] .klc-detail-list, .klc-workspace[data-detail] .klc-detail-main { min-height: 0; overflow: auto; padding: 6px; margin: -6px; }',
  '.klc-access-intro h1 { margin: 0 0 8px; font-size: 32px; line-height: 38px; letter-spacing: -0.8px; }',
  '.klc-access-form { display: flex; flex-direction: column; gap: 16px; }',
  `.klc-access-footer { margin-top: 24px; padding-top: 16px; border-top: 1px solid ${theme.line}; }`,
  '.klc-access-workspace { overflow: auto; display: grid; place-items: center; padding: 32px; }',
  `.klc-access-plane { width: 100%; max-width: 480px; background: ${theme.surface}; border: 1px solid ${theme.line}; border-radius: 24px; padding: 40px; box-sizing: border-box; }`,
  `.klc-screen-footer { border-top: 1px solid ${theme.line}; padding: 16px 40px; display: flex; justify-content: flex-end; gap: 12px; }`,
  '.klc-account { position: relative; }',
  `.klc-avatar { width: 40px; height: 40px; padding: 0; border-radius: 50%; display: grid; place-items: center; background: ${theme.raised}; }`,
  `.klc-account-menu { position: absolute; right: 0; top: 48px; min-width: 260px; display: flex; flex-direction: column; gap: 2px; padding: 8px; background: ${theme.surface}; border: 1px solid ${theme.line}; border-radius: 16px; box-shadow: 0 16px 40px rgba(0, 0, 0, 0.35); }`,
  '.klc-account-menu [role="menuitem"] { text-align: left; border: 0; border-radius: 10px; background: none; }',
  `.klc-account-menu [role="menuitem"]:focus-visible, .klc-account-menu [role="menuitem"]:hover { background: ${theme.raised}; outline: none; }`,
  `.klc-account-who { display: flex; flex-direction: column; padding: 8px 16px 12px; font-size: 13px; color: ${theme.muted}; }`,
  `.klc-account-who strong { color: ${theme.text}; font-size: 15px; line-height: 21px; }`,
  '.klc-account-who span { overflow-wrap: anywhere; }',
  `.klc-account-menu hr { align-self: stretch; border: 0; border-top: 1px solid ${theme.line}; margin: 6px 8px; }`,
  '.klc-native-window-controls { position: fixed; top: 14px; left: 18px; z-index: 10; display: flex; gap: 8px; }',
  `.klc-native-window-controls button { width: 14px; height: 14px; padding: 0; border-radius: 50%; border: 1px solid ${theme.line}; background: ${theme.raised}; color: ${theme.text}; display: grid; place-items: center; cursor: pointer; }`,
  '.klc-native-window-controls button:disabled { opacity: 0.5; cursor: default; }',
  '.klc-native-window-controls svg { width: 8px; height: 8px; opacity: 0; }',
  '.klc-native-window-controls:hover svg, .klc-native-window-controls button:focus-visible svg { opacity: 1; }',
  `.klc-native-window-controls .window-control-error { position: absolute; top: 22px; left: 0; width: 280px; font-size: 12px; line-height: 17px; color: ${theme.danger}; }`,
].join('\n');
