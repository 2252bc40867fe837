// The one error type of the API layer and the kind of each HTTP status.

export type ApiErrorKind =
  | 'network'
  | 'not_implemented'
  | 'unauthorized'
  | 'forbidden'
  | 'not_found'
  | 'conflict'
  | 'invalid'
  | 'rate_limited'
  | 'moving'
  | 'server';

/**
 * Every failure of a service call reaches its caller as an ApiError: a kind
 * to decide what to do, the status (0 when no answer was read), the
 * service's or the client's machine code (or ""), and a message fit to show.
 */
export class ApiError extends Error {
  readonly kind: ApiErrorKind;
  readonly status: number;
  readonly code: string;

  constructor(kind: ApiErrorKind, message: string, status: number, code = '') {
    super(message);
    this.name = 'ApiError';
    this.kind = kind;
    this.status = status;
    this.code = code;
  }
}

export function kindForStatus(status: number): ApiErrorKind {
  switch (status) {
    case 501:
      return 'not_implemented';
    case 401:
      return 'unauthorized';
    case 403:
      return 'forbidden';
    case 404:
      return 'not_found';
    case 409:
      return 'conflict';
    case 400:
    case 422:
      return 'invalid';
    case 429:
      return 'rate_limited';
    case 423:
      return 'moving';
    default:
      return 'server';
  }
}

export const UNREADABLE_RESPONSE_MESSAGE =
  'Kilu could not read the response. The outcome is not confirmed. Retry the same action.';
export const RESPONSE_TIMEOUT_MESSAGE =
  'The response did not finish. The outcome is not confirmed.';
export const SIGN_IN_TO_CONTINUE = 'Sign in to continue.';
export const ROUTE_MISSING_MESSAGE = 'This API build has no client routes yet';
export const TENANT_MOVING_MESSAGE = 'This business is moving. Try again shortly.';

export function responseTimeout(): ApiError {
  return new ApiError('network', RESPONSE_TIMEOUT_MESSAGE, 0, 'RESPONSE_TIMEOUT');
}

export function sessionRequired(message: string = SIGN_IN_TO_CONTINUE): ApiError {
  return new ApiError('unauthorized', message, 401, 'SESSION_REQUIRED');
}
