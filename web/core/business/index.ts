// The home snapshot every screen reads, and what a screen about one business
// starts from: its connection, its skin and whether it is missing.

export {
  HOME_UNREADABLE_CODE,
  HOME_UNREADABLE_MESSAGE,
  connectionOf,
  homeKey,
  readHomeSnapshot,
} from './home-snapshot';
export type {
  BusinessConnection,
  BusinessInvite,
  ClientHome,
  HomeItem,
  JoinRequest,
} from './home-snapshot';
export { HOME_SCREEN_OPTIONS, useHomeSnapshot } from './use-home-snapshot';
export { useBusinessScreen, type BusinessScreen } from './use-business-screen';
export {
  brandAccent,
  brandIcon,
  businessSkin,
  contrastRatio,
  DEFAULT_BRAND_ACCENT,
  fillAccent,
  readableAccent,
  relativeLuminance,
  SKIN_INK,
  type BrandFields,
  type BusinessSkin,
} from './skin';
export {
  businessOrigin,
  pruneDrafts,
  setDraftsPruner,
  type ConnectedBusiness,
  type DraftsPruner,
} from './drafts-pruning';
export { AccountIdentity } from './account-identity';
export {
  documentContentKey,
  forgetOpenedImages,
  openedImageContent,
  rememberOpenedImage,
  type DocumentSignature,
} from './opened-images';
export {
  CHECKOUT_LINK_UNAVAILABLE,
  CHECKOUT_UNVERIFIED,
  INVOICE_CHECKOUT_MAX_AGE_MS,
  canPayInvoice,
  findInvoice,
  readInvoice,
  validInvoiceCheckout,
  type CheckoutCheck,
  type Invoice,
  type InvoiceWork,
  type PayableFields,
} from './invoices';
