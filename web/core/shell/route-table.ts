/**
 * Turns the path of a route file under app/ into the route's path: folders and file names
 * are the path's segments, "index" stands for its folder, and a segment in square brackets
 * is a parameter ("b/[tenantId]/index.tsx" → "/b/:tenantId"). Files whose names begin with
 * "_" and test files are not routes.
 */
export function routePathFromFile(file: string): string | null {
  const relative = file.replace(/^\.?\/?app\//, '');
  if (!relative.endsWith('.tsx') || relative.endsWith('.test.tsx')) return null;
  const segments = relative.replace(/\.tsx$/, '').split('/');
  if (segments.some((segment) => segment.startsWith('_') || segment === '')) return null;
  if (segments[segments.length - 1] === 'index') segments.pop();
  const parts: string[] = [];
  for (const segment of segments) {
    const parameter = /^\[([A-Za-z][A-Za-z0-9]*)\]$/.exec(segment);
    if (parameter?.[1] !== undefined) parts.push(`:${parameter[1]}`);
    else if (/^[a-z0-9][a-z0-9-]*$/.test(segment)) parts.push(segment);
    else return null;
  }
  return `/${parts.join('/')}`;
}

export interface RouteModule {
  default: () => React.ReactNode;
}

export interface AppRoute {
  path: string;
  /** The route's pattern as written in its file path ("b/[tenantId]/messages"). */
  screen: string;
  load: () => Promise<RouteModule>;
}

/** The route table from the route files found by the bundler, most specific paths first. */
export function routeTable(files: Record<string, () => Promise<unknown>>): AppRoute[] {
  const routes: AppRoute[] = [];
  for (const [file, load] of Object.entries(files)) {
    const path = routePathFromFile(file);
    if (path === null) continue;
    const screen = file
      .replace(/^\.?\/?app\//, '')
      .replace(/\.tsx$/, '')
      .replace(/(^|\/)index$/, '');
    routes.push({ path, screen, load: load as () => Promise<RouteModule> });
  }
  return routes.sort(
    (a, b) => b.path.split('/').length - a.path.split('/').length || a.path.localeCompare(b.path),
  );
}
