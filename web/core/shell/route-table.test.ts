import { describe, expect, it } from 'vitest';
import { routePathFromFile, routeTable } from './route-table';

describe('route files', () => {
  it.each([
    ['./app/index.tsx', '/'],
    ['./app/home.tsx', '/home'],
    ['./app/auth/return.tsx', '/auth/return'],
    ['./app/b/[tenantId]/index.tsx', '/b/:tenantId'],
    ['./app/b/[tenantId]/messages/[conversationId].tsx', '/b/:tenantId/messages/:conversationId'],
    ['./app/legal/[kind].tsx', '/legal/:kind'],
    ['./app/home.test.tsx', null],
    ['./app/_layout.tsx', null],
    ['./app/b/_parts/card.tsx', null],
    ['./app/home.ts', null],
    ['./app/Home.tsx', null],
    ['./app/b/[tenant id].tsx', null],
  ])('%s is the route %s', (file, path) => {
    expect(routePathFromFile(file)).toBe(path);
  });

  it('orders more specific paths first and leaves out files that are not routes', () => {
    const load = () => Promise.resolve({});
    const table = routeTable({
      './app/home.tsx': load,
      './app/b/[tenantId]/requests.tsx': load,
      './app/_layout.tsx': load,
      './app/index.tsx': load,
    });
    expect(table.map((route) => route.path)).toEqual(['/b/:tenantId/requests', '/', '/home']);
  });
});
