// A modal dialog over the screen: the browser's own modal dialog, so everything outside it is
// inert and unreachable by pointer, keyboard and screen reader while it is open, and focus
// goes back where it was when it closes. It closes only through its owner, which may refuse
// while something it started is still running.

import { useEffect, useId, useRef, type ReactNode } from 'react';
import { theme } from '../shell';

export interface DialogProps {
  readonly title: string;
  /** False while the dialog's own work runs: "Close" and Escape then do nothing. */
  readonly closable: boolean;
  readonly onClose: () => void;
  readonly children: ReactNode;
}

export const DIALOG_CLOSE = 'Close';

export function Dialog({ title, closable, onClose, children }: DialogProps) {
  const ref = useRef<HTMLDialogElement>(null);
  const titleId = useId();
  useEffect(() => {
    const node = ref.current;
    if (node === null) return;
    // A document without modal dialogs (some test documents) still shows it, just not modally.
    if (typeof node.showModal === 'function') {
      if (!node.open) node.showModal();
    } else {
      node.setAttribute('open', '');
    }
    return () => {
      if (typeof node.close === 'function' && node.open) node.close();
    };
  }, []);
  return (
    <dialog
      ref={ref}
      className="kl-dialog"
      aria-labelledby={titleId}
      aria-modal="true"
      onCancel={(event) => {
        // Escape asks the owner; the dialog never closes behind its back.
        event.preventDefault();
        if (closable) onClose();
      }}
      style={{
        width: 'min(560px, calc(100vw - 32px))',
        maxHeight: 'calc(100dvh - 48px)',
        boxSizing: 'border-box',
        padding: 24,
        borderRadius: 20,
        border: `1px solid ${theme.line}`,
        background: theme.surface,
        color: theme.text,
        overflow: 'auto',
      }}
    >
      <div style={{ display: 'flex', flexDirection: 'column', gap: 16 }}>
        <div style={{ display: 'flex', alignItems: 'flex-start', gap: 12 }}>
          <h2 id={titleId} style={{ margin: 0, fontSize: 20, lineHeight: '28px', flex: 1 }}>
            {title}
          </h2>
          <button type="button" disabled={!closable} onClick={onClose}>
            {DIALOG_CLOSE}
          </button>
        </div>
        {children}
      </div>
    </dialog>
  );
}
