// The text of one PDF page as plain reading text, for the reader's "Text on this page"
// disclosure. Kept in a script of its own so the page's text handling can be read apart from the
// drawing code.

/** The most characters of one page's text the reader shows. */
export const PAGE_TEXT_LIMIT = 20_000;
/** How long reading one page's text may take. */
export const PAGE_TEXT_TIMEOUT_MS = 15_000;

/** A text item as the PDF library reports it: `str` and `hasEOL`; marked-content items carry no `str`. */
export type PageTextItem = object;

/**
 * Joins the page's text items in order: each item's text, then a line feed when the item ends a
 * line, else a space. Stops at `limit` characters.
 */
export function assemblePageText(items: Iterable<PageTextItem>, limit = PAGE_TEXT_LIMIT): string {
  let text = '';
  for (const item of items) {
    if (!('str' in item) || typeof item.str !== 'string') continue;
    text += item.str + ('hasEOL' in item && item.hasEOL === true ? '\n' : ' ');
    if (text.length >= limit) return text.slice(0, limit);
  }
  return text;
}

/**
 * Reads a page's text through `read`, giving up after `timeoutMs`. Answers the assembled text, or
 * null when it could not be read in time or at all.
 */
export async function readPageText(
  read: () => Promise<{ items: Iterable<PageTextItem> }>,
  timeoutMs = PAGE_TEXT_TIMEOUT_MS,
): Promise<string | null> {
  let timer: ReturnType<typeof setTimeout> | undefined;
  const expired = new Promise<null>((done) => {
    timer = setTimeout(() => {
      done(null);
    }, timeoutMs);
  });
  try {
    return await Promise.race([read().then((content) => assemblePageText(content.items)), expired]);
  } catch {
    return null;
  } finally {
    clearTimeout(timer);
  }
}
