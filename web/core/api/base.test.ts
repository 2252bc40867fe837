import { describe, expect, it } from 'vitest';
import { isLocalApi, resolveApiBase, type BuildEnvironment } from './base';

describe('resolveApiBase', () => {
  it.each<[string | undefined, BuildEnvironment, string]>([
    ['https://api.kilu.example/v1/', 'production', 'https://api.kilu.example/v1'],
    ['  https://api.kilu.example/v1//  ', 'production', 'https://api.kilu.example/v1'],
    ['', 'development', 'http://127.0.0.1:3001/v1'],
    [undefined, 'test', 'http://127.0.0.1:3001/v1'],
    ['http://127.0.0.1:3001/v1', 'development', 'http://127.0.0.1:3001/v1'],
    ['http://localhost:4000/v1', 'test', 'http://localhost:4000/v1'],
  ])('%j in %s → %s', (configured, environment, expected) => {
    expect(resolveApiBase(configured, environment)).toBe(expected);
  });

  it.each<[string, BuildEnvironment, string]>([
    ['', 'production', 'Kilu production configuration is incomplete: apiBase is required.'],
    ['   ', 'production', 'Kilu production configuration is incomplete: apiBase is required.'],
    ['not a url', 'development', 'apiBase must be a valid http(s) URL.'],
    ['ftp://files.example.com/v1', 'development', 'apiBase must be a valid http(s) URL.'],
    [
      'http://api.kilu.example/v1',
      'production',
      'Kilu production builds require a non-loopback HTTPS API URL.',
    ],
    [
      'https://localhost/v1',
      'production',
      'Kilu production builds require a non-loopback HTTPS API URL.',
    ],
    [
      'https://127.0.0.1/v1',
      'production',
      'Kilu production builds require a non-loopback HTTPS API URL.',
    ],
    [
      'https://[::1]/v1',
      'production',
      'Kilu production builds require a non-loopback HTTPS API URL.',
    ],
  ])('%j in %s fails with %s', (configured, environment, message) => {
    expect(() => resolveApiBase(configured, environment)).toThrow(message);
  });

  it.each([
    ['http://127.0.0.1:3001/v1', true],
    ['https://localhost:9/v1', true],
    ['https://api.kilu.example/v1', false],
    ['nonsense', false],
  ])('%s is local: %s', (base, local) => {
    expect(isLocalApi(base)).toBe(local);
  });
});
