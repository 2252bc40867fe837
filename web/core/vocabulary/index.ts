// The words, paths and formats every client screen shares.

export {
  BLOCK_COPY,
  BLOCK_ORDER,
  CLIENT_BLOCKS,
  CLIENT_SCOPES,
  SCOPE_BLOCKS,
  SCOPE_COPY,
  hasBlock,
  hasUnsupportedBlocks,
  isClientBlock,
  isRequestOnly,
  knownScopes,
  nounOf,
  scopeSentence,
  visibleBlocks,
} from './catalog';
export type {
  BlockCopy,
  ClientBlock,
  ClientScope,
  ScopeCopy,
  ScopeIcon,
  ShowsBlocks,
} from './catalog';
export {
  askPath,
  businessPath,
  businessSectionPath,
  documentPath,
  estimatePath,
  greeting,
  invoicePath,
  itemPath,
  itemVerb,
  itemsFor,
  joinPath,
  messageThreads,
  needsYou,
  requestPath,
} from './items';
export type { ItemRef, WithBusiness } from './items';
export {
  LIST_ITEM_WITHOUT_IDENTITY,
  SEGMENT_LABEL,
  SEGMENT_ORDER,
  businessSectionGroups,
  clientListItemId,
} from './sections';
export type { ListKind, SectionGroup } from './sections';
export {
  dayLabel,
  compareInstants,
  compareTimes,
  instantTime,
  formatBytes,
  formatDate,
  formatDateTime,
  formatDateTimeLong,
  formatMoney,
  formatTaxRate,
  formatTime,
  humanize,
  initials,
  moneyParts,
  plural,
  relativeTime,
  timeZoneLabel,
  todayIn,
  type MoneyParts,
} from './format';
export {
  homeConnections,
  homeInvites,
  homeItems,
  homeJoinRequests,
  readConnection,
  readInvite,
  readItem,
  readJoinRequest,
} from './snapshot';
export type { BusinessConnection, BusinessInvite, HomeItem, JoinRequest } from './snapshot';
export { bareMime, documentTypeLabel } from './documents';
export {
  REQUEST_STATES,
  REQUEST_STATE_WORDS,
  isRequestState,
  readRequest,
  readRequests,
  sortRequests,
} from './requests';
export type { ClientRequest, RequestState } from './requests';
export {
  INVOICE_PROVIDER_NAME,
  invoiceAmount,
  invoiceProviderName,
  invoiceStatus,
} from './invoices';
export type { InvoiceStatusFields } from './invoices';
export {
  ASK_KINDS,
  ASK_STATUSES,
  ASSIGNMENT_KIND_LABEL,
  OPEN_ASK_STATUSES,
  askStatus,
  isAskKind,
  isDisplayForm,
  isOpenAskStatus,
  isOverdue,
  readAsk,
} from './asks';
export type { Ask, AskKind, AskStatus, AskStatusFields } from './asks';
