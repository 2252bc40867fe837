// Build-time side of the shared build settings: finds build-settings.json,
// parses it and validates it before anything gets bundled.

import { readFileSync } from 'node:fs';
import { resolve } from 'node:path';
import { validateBuildSettings, type BuildSettings } from '../core/validate-build-settings';

/**
 * The settings file to use: `KILU_BUILD_SETTINGS_FILE` when set (relative
 * paths are taken from the current directory), else build-settings.json at
 * the repository root, one level above `webDir`.
 */
export function buildSettingsPath(webDir: string, env: NodeJS.ProcessEnv = process.env): string {
  const fromEnv = env.KILU_BUILD_SETTINGS_FILE;
  if (fromEnv !== undefined && fromEnv !== '') {
    return resolve(fromEnv);
  }
  return resolve(webDir, '..', 'build-settings.json');
}

export function loadBuildSettings(file: string): BuildSettings {
  let text: string;
  try {
    text = readFileSync(file, 'utf8');
  } catch (error) {
    throw new Error(`Cannot read build settings ${file}: ${(error as Error).message}`);
  }
  let parsed: unknown;
  try {
    parsed = JSON.parse(text);
  } catch (error) {
    throw new Error(`Build settings ${file} is not valid JSON: ${(error as Error).message}`);
  }
  try {
    return validateBuildSettings(parsed);
  } catch (error) {
    throw new Error(`${file}: ${(error as Error).message}`);
  }
}
