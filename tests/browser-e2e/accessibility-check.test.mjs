// The accessibility check itself: it measures a screen as it stands once it has settled, so a
// step still fading in is not reported for its colours, and an endless spinner does not hold it.

import assert from "node:assert/strict";
import { test } from "node:test";
import { assertAccessible, webAppForTests } from "../support/web-app.mjs";

const app = webAppForTests();

const page = (
  script,
) => `<!doctype html><html lang="en"><head><title>Check</title></head>
<body><main><h1>Review your answers</h1><p id="row">What needs doing: the gutter over the porch</p>
<span id="spinner" role="status">Loading</span></main><script>${script}</script></body></html>`;

test("the accessibility check waits for a screen to settle", async (t) => {
  await t.test(
    "a step fading in is measured once it has appeared",
    async () => {
      const { page: tab, close } = await app.newPage();
      try {
        await tab.setContent(
          page(
            `document.getElementById('row').animate([{ opacity: 0 }, { opacity: 1 }], { duration: 1500 });`,
          ),
        );
        await assertAccessible(tab, "a step fading in");
        const opacity = await tab.evaluate(
          () => getComputedStyle(document.getElementById("row")).opacity,
        );
        assert.equal(opacity, "1");
      } finally {
        await close();
      }
    },
  );

  await t.test("an endless animation does not hold the check", async () => {
    const { page: tab, close } = await app.newPage();
    try {
      await tab.setContent(
        page(
          `document.getElementById('spinner').animate([{ transform: 'rotate(0)' }, { transform: 'rotate(360deg)' }], { duration: 800, iterations: Infinity });`,
        ),
      );
      await assertAccessible(tab, "a spinner");
      const running = await tab.evaluate(() =>
        document.getAnimations().map((animation) => animation.playState),
      );
      assert.deepEqual(running, ["running"]);
    } finally {
      await close();
    }
  });
});
