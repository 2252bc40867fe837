// The build settings baked into this bundle, checked once when the app loads.
// The value comes from the repository's build-settings.json through the Vite
// `define` constant `__KILU_BUILD_SETTINGS__`.

import { validateBuildSettings, type BuildSettings } from './validate-build-settings';

export {
  BuildSettingsError,
  INVOICE_PROVIDERS,
  validateBuildSettings,
} from './validate-build-settings';
export type {
  BuildSettings,
  InvoiceCheckoutHosts,
  InvoiceProvider,
} from './validate-build-settings';

export const buildSettings: BuildSettings = validateBuildSettings(__KILU_BUILD_SETTINGS__);
