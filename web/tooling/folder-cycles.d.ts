import type { ESLint } from 'eslint';

/** The local plugin holding the rule `no-folder-cycle`. */
declare const plugin: ESLint.Plugin;
export default plugin;
