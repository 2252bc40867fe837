// What the app's pop-up menus share: the first item takes focus as a menu opens, a press outside
// the menu and its button closes it, and the arrow keys, Home and End move through its items.

import { useEffect, useRef, type KeyboardEvent, type RefObject } from 'react';

/** The items of a menu that can be chosen, in order. */
function itemsOf(menu: HTMLElement | null): HTMLElement[] {
  return Array.from(
    menu?.querySelectorAll<HTMLElement>('[role="menuitem"]:not([aria-disabled="true"])') ?? [],
  );
}

/**
 * While `open`, shows the whole menu, focuses its first item and calls `onDismiss` on a press anywhere outside
 * the menu and its button. The latest `onDismiss` is used, so a caller may pass a new one on
 * every render without the menu taking the focus back.
 */
export function useMenuDismiss(
  open: boolean,
  menu: RefObject<HTMLElement | null>,
  button: RefObject<HTMLElement | null>,
  onDismiss: () => void,
): void {
  const dismiss = useRef(onDismiss);
  dismiss.current = onDismiss;
  useEffect(() => {
    if (!open) return;
    // A menu that opens at the bottom of a scrolled list is scrolled into view whole.
    menu.current?.scrollIntoView({ block: 'nearest' });
    itemsOf(menu.current)[0]?.focus();
    const onPointer = (event: PointerEvent) => {
      const target = event.target as Node | null;
      if (target !== null && !menu.current?.contains(target) && !button.current?.contains(target))
        dismiss.current();
    };
    document.addEventListener('pointerdown', onPointer, true);
    return () => {
      document.removeEventListener('pointerdown', onPointer, true);
    };
  }, [open, menu, button]);
}

/**
 * Moves the focus through the menu's items on ArrowDown and ArrowUp (wrapping), Home and End;
 * answers whether the key was one of those.
 */
export function moveMenuFocus(event: KeyboardEvent, menu: HTMLElement | null): boolean {
  const list = itemsOf(menu);
  const at = list.indexOf(document.activeElement as HTMLElement);
  let next: number | undefined;
  if (event.key === 'ArrowDown') next = (at + 1) % list.length;
  else if (event.key === 'ArrowUp') next = (at - 1 + list.length) % list.length;
  else if (event.key === 'Home') next = 0;
  else if (event.key === 'End') next = list.length - 1;
  else return false;
  event.preventDefault();
  if (list.length > 0) list[next]?.focus();
  return true;
}
