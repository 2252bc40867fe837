// The page's few line icons, drawn in the current text colour. All are decorative.

const frame = {
  width: 18,
  height: 18,
  viewBox: '0 0 24 24',
  fill: 'none',
  stroke: 'currentColor',
  strokeWidth: 2,
  strokeLinecap: 'round',
  strokeLinejoin: 'round',
  'aria-hidden': true,
  focusable: false,
} as const;

export function ChatIcon() {
  return (
    <svg {...frame}>
      <path d="M21 12a8 8 0 0 1-11.6 7.1L4 20l1-4.6A8 8 0 1 1 21 12Z" />
    </svg>
  );
}

export function LockIcon() {
  return (
    <svg {...frame}>
      <rect x="5" y="11" width="14" height="9" rx="2" />
      <path d="M8 11V8a4 4 0 0 1 8 0v3" />
    </svg>
  );
}

export function CheckIcon() {
  return (
    <svg {...frame}>
      <path d="m5 12 5 5 9-10" />
    </svg>
  );
}

export function ChevronIcon({ open }: { open: boolean }) {
  return (
    <svg {...frame} style={{ transform: open ? 'rotate(180deg)' : undefined, flex: 'none' }}>
      <path d="m6 9 6 6 6-6" />
    </svg>
  );
}

export function BookIcon() {
  return (
    <svg {...frame}>
      <path d="M4 5a2 2 0 0 1 2-2h13v16H6a2 2 0 0 0-2 2Z" />
      <path d="M4 21V5" />
    </svg>
  );
}
