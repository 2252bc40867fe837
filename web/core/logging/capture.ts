// Capture of uncaught errors and unhandled promise rejections into the log.

import type { Logger } from './logger';

interface GlobalErrorHandlers {
  getGlobalHandler(): ((error: unknown, isFatal?: boolean) => void) | undefined;
  setGlobalHandler(handler: (error: unknown, isFatal?: boolean) => void): void;
}

function globalErrorHandlers(runtime: unknown): GlobalErrorHandlers | null {
  if (typeof runtime !== 'object' || runtime === null) return null;
  const candidate = (runtime as { ErrorUtils?: unknown }).ErrorUtils;
  if (typeof candidate !== 'object' || candidate === null) return null;
  const utils = candidate as Partial<Record<keyof GlobalErrorHandlers, unknown>>;
  return typeof utils.getGlobalHandler === 'function' &&
    typeof utils.setGlobalHandler === 'function'
    ? (candidate as GlobalErrorHandlers)
    : null;
}

/**
 * Logs uncaught errors and unhandled rejections of the page (and wraps a
 * runtime's global error handler where one exists). Answers a function that
 * restores everything as it was.
 */
export function installErrorCapture(
  logger: Logger,
  target: Window | undefined = typeof window === 'undefined' ? undefined : window,
  runtime: unknown = globalThis,
): () => void {
  const removers: (() => void)[] = [];

  if (target !== undefined) {
    const onError = (event: ErrorEvent): void => {
      if (event.error === undefined || event.error === null) {
        const message = typeof event.message === 'string' ? event.message : '';
        if (message.startsWith('ResizeObserver loop')) {
          logger.debug('app.error.benign', { code: 'RESIZE_OBSERVER_LOOP' });
        } else {
          logger.error('app.error.uncaught', {}, { errorCode: 'SCRIPT_ERROR' });
        }
        return;
      }
      logger.error('app.error.uncaught', {}, { error: event.error });
    };
    const onRejection = (event: PromiseRejectionEvent): void => {
      logger.error('app.rejection.unhandled', {}, { error: event.reason });
    };
    target.addEventListener('error', onError);
    target.addEventListener('unhandledrejection', onRejection);
    removers.push(() => {
      target.removeEventListener('error', onError);
      target.removeEventListener('unhandledrejection', onRejection);
    });
  }

  const handlers = globalErrorHandlers(runtime);
  if (handlers !== null) {
    const previous = handlers.getGlobalHandler();
    handlers.setGlobalHandler((error, isFatal) => {
      const fatal = isFatal === true;
      if (fatal) logger.fatal('app.error.uncaught', { fatal }, { error });
      else logger.error('app.error.uncaught', { fatal }, { error });
      previous?.(error, isFatal);
    });
    removers.push(() => {
      if (previous !== undefined) handlers.setGlobalHandler(previous);
    });
  }

  let removed = false;
  return () => {
    if (removed) return;
    removed = true;
    for (const remove of removers.reverse()) remove();
  };
}
