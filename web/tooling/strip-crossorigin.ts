// The desktop shell serves the page from its own URL scheme, where a
// `crossorigin` attribute turns same-origin script and style loads into CORS
// requests that fail. Vite adds the attribute to every tag it emits, so take
// it off again once the HTML is final.

import type { Plugin } from 'vite';

const CROSSORIGIN_ATTRIBUTE = /\s+crossorigin(?:\s*=\s*(?:"[^"]*"|'[^']*'|[^\s>]+))?(?=[\s/>])/gi;
const SCRIPT_OR_LINK_TAG = /<(?:script|link)\b[^>]*>/gi;

export function stripCrossorigin(html: string): string {
  return html.replace(SCRIPT_OR_LINK_TAG, (tag) => tag.replace(CROSSORIGIN_ATTRIBUTE, ''));
}

export function stripCrossoriginPlugin(): Plugin {
  return {
    name: 'kilu:strip-crossorigin',
    apply: 'build',
    transformIndexHtml: {
      order: 'post',
      handler: stripCrossorigin,
    },
  };
}
