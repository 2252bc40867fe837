// Making the desktop frame inert while an update runs or its dialog is open,
// and putting back exactly what was there before.

/**
 * Makes every desktop frame (`.klc-desktop`) inert and answers the function
 * that restores each frame's earlier state, so that a frame another dialog
 * had already made inert stays inert.
 */
export function makeFramesInert(doc: Document): () => void {
  const frames = Array.from(doc.querySelectorAll('.klc-desktop'));
  const earlier = frames.map((frame) => [frame, frame.hasAttribute('inert')] as const);
  for (const frame of frames) frame.setAttribute('inert', '');
  return () => {
    for (const [frame, wasInert] of earlier) {
      if (!wasInert) frame.removeAttribute('inert');
    }
  };
}
