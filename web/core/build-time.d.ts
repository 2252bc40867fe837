// Constants replaced at build time by vite.config.ts (`define`).

/** The parsed build-settings.json; validate before use (see build-settings.ts). */
declare const __KILU_BUILD_SETTINGS__: unknown;

/** True only in builds made for the browser tests, which add test-only routes. */
declare const __KILU_TEST_ROUTES__: boolean;

/** The platform tag and source revision of this build (tooling/build-stamp.ts). */
declare const __KILU_BUILD_STAMP__: {
  readonly platformTag: string;
  readonly sourceRevision: string | null;
};
