import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import { renderToStaticMarkup } from 'react-dom/server';
import { describe, expect, test } from 'vitest';
import { Splash } from './splash';
import { theme } from '../theme';

const hostPage = readFileSync(join(__dirname, '../../index.html'), 'utf8');

/** An element as the reader sees it: tag, attributes, each style declaration, text; no layout whitespace. */
function shape(node: Element): unknown {
  const style = (node as HTMLElement).style;
  const declarations: Record<string, string> = {};
  for (let at = 0; at < style.length; at++) {
    const name = style.item(at);
    declarations[name] = style.getPropertyValue(name);
  }
  return {
    tag: node.tagName,
    attributes: node
      .getAttributeNames()
      .filter((name) => name !== 'style')
      .sort()
      .map((name) => [name, node.getAttribute(name)]),
    style: declarations,
    children: [...node.childNodes]
      .filter((child) => child.nodeType !== 3 || child.textContent?.trim())
      .map((child) => (child.nodeType === 3 ? child.textContent?.trim() : shape(child as Element))),
  };
}

describe('the host page', () => {
  const page = new DOMParser().parseFromString(hostPage, 'text/html');

  test('draws the same splash as the app before any script runs', () => {
    const root = page.getElementById('root');
    const drawn = new DOMParser().parseFromString(renderToStaticMarkup(<Splash />), 'text/html');
    const [hostSplash, expected] = [root?.firstElementChild, drawn.body.firstElementChild];
    if (!hostSplash || !expected) throw new Error('no splash to compare');
    expect(root?.children).toHaveLength(1);
    expect(shape(hostSplash)).toEqual(shape(expected));
  });

  test("paints the page's own background behind it", () => {
    const rules = [
      ...(page.querySelector('style')?.textContent ?? '').matchAll(/([^{}]+)\{([^}]*)\}/g),
    ];
    const body = rules.find(([, selector]) => selector?.trim() === 'body')?.[2] ?? '';
    expect(body).toContain(`background: ${theme.page};`);
  });
});
