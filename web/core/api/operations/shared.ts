// Small helpers the operations share.

import { ApiError } from '../api-error';
import { fail, type Answer, type ApiTransport, type RequestOptions } from '../transport';

/** One path segment, percent-encoded. */
export const seg = (value: string): string => encodeURIComponent(value);

export function query(
  values: Readonly<Record<string, string | number | boolean | undefined>>,
): string {
  const params = new URLSearchParams();
  for (const [key, value] of Object.entries(values)) {
    if (value !== undefined) params.set(key, String(value));
  }
  const text = params.toString();
  return text === '' ? '' : `?${text}`;
}

/** Sends the request and raises the refusal unless the answer is ok. */
export async function okAnswer<T>(
  api: ApiTransport,
  path: string,
  options: RequestOptions<T>,
): Promise<Answer<T>> {
  const answer = await api.request<T>(path, options);
  if (!answer.ok) fail(answer.status, answer.body);
  return answer;
}

/** A refusal made on the device, before anything was sent. */
export function refusedHere(
  kind: ApiError['kind'],
  message: string,
  code = '',
  status = 422,
): ApiError {
  return new ApiError(kind, message, status, code);
}
