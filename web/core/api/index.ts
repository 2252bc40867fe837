// The API client and error model.

export {
  ApiError,
  RESPONSE_TIMEOUT_MESSAGE,
  ROUTE_MISSING_MESSAGE,
  TENANT_MOVING_MESSAGE,
  UNREADABLE_RESPONSE_MESSAGE,
  kindForStatus,
} from './api-error';
export type { ApiErrorKind } from './api-error';
export {
  API_BASE_SETTING,
  API_BUILD_ENVIRONMENT,
  DEVELOPMENT_API_BASE,
  apiBase,
  apiOrigin,
  isLocalApi,
  localApi,
  resolveApiBase,
} from './base';
export type { BuildEnvironment } from './base';
export {
  MOVING_MESSAGE,
  describeError,
  isStaleRead,
  isUnavailable,
  plainErrorSentence,
  productErrorMessage,
  refusalCopy,
  refusalMessage,
  signInProblem,
} from './wording';
export type { ErrorDescription } from './wording';
export { apiGeneration } from './api-generation';
export { isTenantId, isVerifiedClientToken, tenantFromPath, validClientIdentityId } from './ids';
export {
  CellRouteError,
  ClientCellSessions,
  MAX_CELL_ORIGINS,
  STANDARD_CELL_ID,
  cellOrigin,
  clientCellPartition,
  rezurodCellOrigins,
  rezurodStandardPartition,
  validCellId,
  verifiedCellDestination,
} from './cells';
export type {
  CellBusiness,
  CellClass,
  CellCredential,
  CellDestination,
  CellRouteCode,
  CellSession,
  CellStatus,
} from './cells';
export { DEFAULT_TIMEOUT_MS, SESSION_HEADER, fail, readJsonResponse } from './transport';
export type { Answer, ApiTransport, FetchLike, ReadJsonOptions, RequestOptions } from './transport';
export {
  INVALID_PAGE_MESSAGE,
  cursorPage,
  homeTenants,
  isClientCommandResult,
  isClientIdentity,
  isRecord,
  isSafeCount,
  isTimeText,
  normalizeSessions,
} from './validators';
export type { ClientCommandResult } from './validators';
export { createHttpApi } from './http-api';
export type { HttpApiOptions } from './http-api';
export { createCellClientApi, sameVerifiedPerson } from './cell-api';
export type { CellClientApiOptions } from './cell-api';
export { apiFor } from './api-for';
export type { ApiForOptions, ApiSession } from './api-for';
export { JOIN_NO_LONGER_OPEN, readVerifiedCellJoin } from './join-page';
export type { JoinPageSources, VerifiedJoinPage } from './join-page';
export { isOriginalPath } from './operations/originals';
export { UPLOAD_CHUNK_BYTES, UPLOAD_MAX_BYTES } from './operations/media';
export { validPublicUpload } from './operations/public';
// The safety list's entry checks load with the first safety read, not with the app: only their
// words and types are exported here.
export {
  CONTENT_REPORT_REASONS,
  SAFETY_REPORT_STATUSES,
  type ContentReportReason,
  type SafetyReportStatus,
} from './operations/safety-words';
export type { SafetyBlock, SafetyPrincipal, SafetyReport } from './operations/safety';
export type * from './types';
