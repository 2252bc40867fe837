import { isClientDesktop } from '../desktop';
import { isDesktopLayout } from './desktop-layout';
import { baseStyleSheet, desktopStyleSheet } from './styles';

export const BASE_STYLE_ID = 'kilu-client-base';
export const DESKTOP_STYLE_ID = 'kilu-client-desktop';

function appendStyle(id: string, text: string) {
  const style = document.createElement('style');
  style.id = id;
  style.textContent = text;
  document.head.appendChild(style);
}

/**
 * Writes the document markers once per page: the base style sheet, the language, and in the
 * desktop layout the desktop marker and style sheet. Later calls find the base sheet and stop.
 */
export function writeDocumentMarkers(extraDesktopStyles = ''): void {
  if (document.getElementById(BASE_STYLE_ID) !== null) return;
  appendStyle(BASE_STYLE_ID, baseStyleSheet);
  document.documentElement.setAttribute('lang', 'en');
  if (isDesktopLayout()) {
    document.documentElement.setAttribute(
      'data-kilu-client-desktop',
      isClientDesktop() ? 'native' : 'preview',
    );
    appendStyle(
      DESKTOP_STYLE_ID,
      desktopStyleSheet + (extraDesktopStyles ? `\n${extraDesktopStyles}` : ''),
    );
  }
}
