import { describe, expect, it } from 'vitest';
import { ApiError } from './api-error';
import {
  describeError,
  isStaleRead,
  isUnavailable,
  plainErrorSentence,
  productErrorMessage,
  refusalCopy,
  signInProblem,
} from './wording';

const FALLBACK = 'Fallback.';

describe('productErrorMessage', () => {
  it.each([
    ['Your session has ended.', 'Your session has ended.'],
    ['  Try again later.  ', 'Try again later.'],
    ['Ask Morgan for the 3/4/2026 invoice.', 'Ask Morgan for the 3/4/2026 invoice.'],
    ['Choose yes/no.', 'Choose yes/no.'],
    ['a'.repeat(480), 'a'.repeat(480)],
    ['a'.repeat(481), FALLBACK],
    ['', FALLBACK],
    ['   ', FALLBACK],
    [42, FALLBACK],
    [undefined, FALLBACK],
    // 1. phrases and a leading "Error:"
    ["Cannot read properties of undefined (reading 'x')", FALLBACK],
    ['cannot read property x', FALLBACK],
    ['x.map is not a function', FALLBACK],
    ['Unexpected token < in position 0', FALLBACK],
    ['Network request failed', FALLBACK],
    ['Failed to fetch', FALLBACK],
    ['error: it broke', FALLBACK],
    // 2. characters and code words
    ['Line one\nline two', FALLBACK],
    ['Tab\there', FALLBACK],
    ['Bad {value}', FALLBACK],
    ['Bad <b>tag</b>', FALLBACK],
    ['Run `this`', FALLBACK],
    ['Costs $5', FALLBACK],
    ['Refused: SESSION_REQUIRED', FALLBACK],
    // 3. whole technical words in any case
    ['Run npm install', FALLBACK],
    ['The Server is down', FALLBACK],
    ['Our backend failed', FALLBACK],
    ['Check the API', FALLBACK],
    ['Got JSON back', FALLBACK],
    ['A TypeError happened', FALLBACK],
    ['value is undefined', FALLBACK],
    ['result NaN', FALLBACK],
    ['Could not fetch it', FALLBACK],
    ['connect ECONNREFUSED', FALLBACK],
    ['listen EADDRINUSE', FALLBACK],
    ['ENOENT while opening', FALLBACK],
    ['See the stack', FALLBACK],
    ['An exception occurred', FALLBACK],
    ['Visit http now', FALLBACK],
    ['Servers everywhere', FALLBACK],
    ['Observers noticed nothing.', 'Observers noticed nothing.'],
    ['Nodes and snapshots.', 'Nodes and snapshots.'],
    // 4. addresses, ports, paths and script positions
    ['Could not reach 10.0.0.1', FALLBACK],
    ['Nothing on port 3001', FALLBACK],
    ['Missing /usr/local/bin', FALLBACK],
    ['Open C:\\Users now', FALLBACK],
    ['Failed at main.tsx:12', FALLBACK],
    ['Failed at worker.mjs:3:1', FALLBACK],
  ])('%j → %j', (text, expected) => {
    expect(productErrorMessage(text, FALLBACK)).toBe(expected);
  });
});

describe('plainErrorSentence', () => {
  it.each([
    [new Error('Your session has ended.'), 'Your session has ended.'],
    [new Error('Are you sure?'), 'Are you sure?'],
    [new Error('lower case start.'), undefined],
    [new Error('No final stop'), undefined],
    [new Error('Value was null.'), undefined],
    [new Error('The token expired.'), undefined],
    [new Error('The HTTP call failed.'), undefined],
    [new Error('Use the key=value form.'), undefined],
    [new Error('Pick [one].'), undefined],
    [new Error('A|B.'), undefined],
    [new Error('Snake_case words.'), undefined],
    [new Error(`${'A'.repeat(240)}.`), undefined],
    [new Error(`${'A'.repeat(239)}.`), `${'A'.repeat(239)}.`],
    [new TypeError('Everything is fine.'), undefined],
    [new RangeError('Everything is fine.'), undefined],
    [new SyntaxError('Everything is fine.'), undefined],
    [new ReferenceError('Everything is fine.'), undefined],
    ['Everything is fine.', undefined],
    [{ message: 'Everything is fine.' }, undefined],
  ])('%o → %j', (error, expected) => {
    expect(plainErrorSentence(error)).toBe(expected);
  });
});

describe('refusalCopy', () => {
  it.each([
    [
      'CLIENT_UPLOAD_UNAVAILABLE',
      "File uploads aren't available right now. Your ask stays open. Try again in a few minutes.",
    ],
    [
      'CLIENT_UPLOAD_INVALID',
      "Kilu couldn't accept this file. Choose a JPEG, PNG, MP4 or QuickTime file within the size limit.",
    ],
    [
      'CLIENT_UPLOAD_BINARY_REQUIRED',
      "The file didn't arrive complete. Choose it again and send it.",
    ],
    [
      'CLIENT_UPLOAD_RETRY_DENIED',
      "This file can't be checked again. Choose the file again to start a new upload.",
    ],
    ['CLIENT_UPLOAD_AUTH_REQUIRED', 'Your session has ended. Sign in again to send files.'],
    [
      'CLIENT_UPLOAD_NOT_FOUND',
      'This upload is no longer available. Refresh the ask and choose the file again.',
    ],
    ['CLIENT_UPLOAD_DENIED', 'This ask no longer takes files from you. Refresh the ask.'],
    [
      'CLIENT_UPLOAD_RECEIPT_REQUIRED',
      "Kilu hasn't finished checking these files. Select Send files again in a moment.",
    ],
    [
      'CLIENT_AUTHORITY_UNAVAILABLE',
      "Kilu couldn't check your access to this business. Try again shortly.",
    ],
    [
      'CELL_DIRECTORY_UNAVAILABLE',
      "Kilu couldn't find this business's service. Try again shortly.",
    ],
    ['TENANT_MOVED', 'This business moved to a new service. Sign in again to reconnect.'],
    ['TENANT_NOT_IN_CELL', 'This business moved to a new service. Sign in again to reconnect.'],
    ['TENANT_MOVING', 'This business is moving to a new service. Try again in a few minutes.'],
    ['SESSION_REQUIRED', 'Your session has ended. Sign in again to continue.'],
    ['ACCOUNT_DELETED', 'This account was deleted.'],
    ['NO_GRANT', "You don't have access to this business."],
    ['NOT_FOUND', "This isn't available to you. The link may be old or access may have ended."],
    ['RATE_LIMITED', 'Too many attempts. Wait a moment and try again.'],
    ['RATE_LIMIT_UNAVAILABLE', 'Kilu is busy. Try again in a moment.'],
    ['STREAM_CAPACITY', 'Kilu is busy. Try again in a moment.'],
    [
      'CLIENT_ORIGINAL_BUSY',
      "You're already opening other originals. Try this one again in a moment.",
    ],
    [
      'CLIENT_ORIGINAL_AUTH_REQUIRED',
      'Your session has ended. Sign in again to open this original.',
    ],
    [
      'CLIENT_ORIGINAL_NOT_FOUND',
      "This original isn't shared with you anymore, or it changed. Refresh the page.",
    ],
    [
      'CLIENT_ORIGINAL_TOO_LARGE',
      'This original is too large to open in the app. Ask the business for a copy.',
    ],
    [
      'CLIENT_ORIGINAL_MEDIA_PROOF_REQUIRED',
      "This original hasn't finished its safety check yet. Try again later.",
    ],
    [
      'CLIENT_ORIGINAL_UNAVAILABLE',
      "Kilu couldn't open this original right now. Try again shortly.",
    ],
    [
      'CLIENT_ORIGINAL_STORAGE_UNAVAILABLE',
      "Kilu couldn't open this original right now. Try again shortly.",
    ],
    [
      'CLIENT_ORIGINAL_STORAGE_RELEASE_MISMATCH',
      "Kilu couldn't open this original right now. Try again shortly.",
    ],
    [
      'ISSUER_RECONNECT_REQUIRED',
      'The business needs to reconnect its accounting system before this invoice can be checked. Contact the business the way you usually do to pay it.',
    ],
    [
      'ISSUER_INVOICE_UNAVAILABLE',
      'The business removed or replaced this invoice. Contact the business the way you usually do for the current one.',
    ],
    [
      'ISSUER_REQUEST_INVALID',
      "This invoice can't be checked right now. Contact the business the way you usually do to pay it.",
    ],
    ['VERSION_CONFLICT', undefined],
    ['toString', undefined],
    ['', undefined],
  ])('%s → %j', (code, copy) => {
    expect(refusalCopy(code)).toBe(copy);
  });
});

describe('describeError', () => {
  const UNREACHABLE = "Can't reach Kilu";
  const OTHER = "That didn't go through";
  it.each([
    [new Error('Your draft was saved.'), 'Something went wrong', 'Your draft was saved.'],
    [new TypeError('x is not a function'), 'Something went wrong', 'Try again in a moment.'],
    ['boom', 'Something went wrong', 'Try again in a moment.'],
    [
      new ApiError('server', 'x', 502, 'ISSUER_RECONNECT_REQUIRED'),
      "Payment isn't available right now",
      refusalCopy('ISSUER_RECONNECT_REQUIRED'),
    ],
    [
      new ApiError('not_found', 'x', 404, 'ISSUER_INVOICE_UNAVAILABLE'),
      'Invoice no longer available',
      refusalCopy('ISSUER_INVOICE_UNAVAILABLE'),
    ],
    [
      new ApiError('invalid', 'x', 422, 'ISSUER_REQUEST_INVALID'),
      "Can't check this invoice",
      refusalCopy('ISSUER_REQUEST_INVALID'),
    ],
    [
      new ApiError('network', 'Failed to fetch', 0),
      UNREACHABLE,
      "Kilu isn't answering. Check your connection and try again.",
    ],
    [
      new ApiError('not_implemented', 'x', 501),
      UNREACHABLE,
      "This part of Kilu isn't available yet. Try again later.",
    ],
    [new ApiError('server', 'x', 500), UNREACHABLE, 'Kilu had a problem. Try again in a moment.'],
    [
      new ApiError('unauthorized', 'Reconnect to this business.', 401),
      'Sign in again',
      'Reconnect to this business.',
    ],
    [new ApiError('unauthorized', 'HTTP 401', 401), 'Sign in again', 'Your session has ended.'],
    [
      new ApiError('not_found', 'Gone', 404),
      'Not available',
      "This isn't available to you. The link may be old or access may have ended.",
    ],
    [
      new ApiError('rate_limited', 'x', 429),
      'Slow down a little',
      'Too many attempts. Wait a moment and try again.',
    ],
    [
      new ApiError('moving', 'x', 423),
      'This business is moving',
      'This business is moving to a new service. Try again in a few minutes.',
    ],
    [
      new ApiError('conflict', 'x', 409, 'CURSOR_STALE'),
      'Updating',
      'This business just changed something. Pull down to refresh.',
    ],
    [
      new ApiError('conflict', 'This estimate changed.', 409, 'VERSION_CONFLICT'),
      OTHER,
      'This estimate changed.',
    ],
    [
      new ApiError('forbidden', 'x', 403, 'NO_GRANT'),
      OTHER,
      "You don't have access to this business.",
    ],
    [
      new ApiError('invalid', 'HTTP 422', 422),
      OTHER,
      "Kilu couldn't confirm that. Check its latest status before trying again.",
    ],
  ])('%o → %s / %s', (error, title, body) => {
    expect(describeError(error)).toEqual({ title, body });
  });
});

describe('signInProblem', () => {
  it.each([
    [new Error('That address is not on file.'), 'That address is not on file.'],
    [new TypeError('x is not a function'), FALLBACK],
    [new ApiError('network', 'x', 0), "Kilu isn't answering. Check your connection and try again."],
    [
      new ApiError('moving', 'x', 423),
      'This business is moving to a new service. Try again in a few minutes.',
    ],
    [
      new ApiError('unauthorized', 'x', 401, 'SESSION_REQUIRED'),
      'Your session has ended. Sign in again to continue.',
    ],
    [new ApiError('invalid', 'That code expired.', 400, 'CODE_EXPIRED'), 'That code expired.'],
    [new ApiError('invalid', 'HTTP 400', 400), FALLBACK],
    [
      new ApiError('rate_limited', 'HTTP 429', 429),
      'Too many attempts. Wait a moment and try again.',
    ],
    [
      new ApiError('rate_limited', 'Slow down, {retry}', 429),
      'Too many attempts. Wait a moment and try again.',
    ],
    [new ApiError('forbidden', 'Server says no', 403), FALLBACK],
  ])('%o → %s', (error, expected) => {
    expect(signInProblem(error, FALLBACK)).toBe(expected);
  });
});

describe('isStaleRead and isUnavailable', () => {
  it.each([
    [new ApiError('conflict', 'x', 409, 'CURSOR_STALE'), true, false],
    [new ApiError('conflict', 'x', 409, 'VERSION_CONFLICT'), false, false],
    [new ApiError('network', 'x', 0), false, true],
    [new ApiError('server', 'x', 503), false, true],
    [new ApiError('not_implemented', 'x', 404, 'ROUTE_MISSING'), false, true],
    [new ApiError('server', 'x', 502, 'ISSUER_RECONNECT_REQUIRED'), false, false],
    [new ApiError('moving', 'x', 423), false, false],
    [new Error('x'), false, false],
  ])('%o stale: %s, unavailable: %s', (error, stale, unavailable) => {
    expect(isStaleRead(error)).toBe(stale);
    expect(isUnavailable(error)).toBe(unavailable);
  });
});
