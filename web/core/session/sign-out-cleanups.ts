// What the device keeps for a person beside the session itself (the protected drafts, say)
// belongs to other modules. Each registers its clean-up here as the app starts, and every
// sign-out runs them all, so the session never imports the modules it clears for.

/** Clears what one module keeps for the signed-in person; fails when that could not be done. */
export type SignOutCleanup = () => Promise<void>;

const cleanups = new Set<SignOutCleanup>();

/** Has every sign-out run the clean-up (once, however often it is registered); answers its removal. */
export function onSignOut(cleanup: SignOutCleanup): () => void {
  cleanups.add(cleanup);
  return () => {
    cleanups.delete(cleanup);
  };
}

/**
 * Runs every registered clean-up in the order they were registered, each one even when an
 * earlier one failed, so that what can be cleared is; then fails with the first failure.
 */
export async function runSignOutCleanups(): Promise<void> {
  let failure: { readonly error: unknown } | undefined;
  for (const cleanup of [...cleanups]) {
    try {
      await cleanup();
    } catch (error) {
      failure ??= { error };
    }
  }
  if (failure !== undefined) throw failure.error;
}
