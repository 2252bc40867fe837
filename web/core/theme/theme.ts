/** The application's colours; the style sheets and screens read them from here. */
export const theme = {
  page: '#232e34',
  surface: '#2d3a41',
  raised: '#37464e',
  line: 'rgba(246, 234, 219, 0.14)',
  text: '#f6eadb',
  muted: 'rgba(246, 234, 219, 0.68)',
  accent: '#f2a488',
  focus: '#f6eadb',
  danger: '#ffd0be',
} as const;

/** The desktop type scale: font size, line height and letter spacing in px. */
export const desktopType = {
  hero: [48, 54, -1.5],
  display: [32, 38, -0.8],
  numeral: [56, 62, -1.8],
  title: [20, 26, -0.3],
  heading: [16, 22, -0.1],
  body: [14, 21, 0],
  small: [13, 19, 0],
  label: [12, 17, 0.1],
} as const satisfies Record<string, readonly [number, number, number]>;

/** A card: a raised panel of the page, its content in a column. Screens spread it and adjust. */
export const cardStyle = {
  display: 'flex',
  flexDirection: 'column',
  gap: 8,
  padding: 20,
  borderRadius: 16,
  background: theme.surface,
  border: `1px solid ${theme.line}`,
} as const;

/** A tag: a short word about a record, in a quiet outlined pill. */
export const tagStyle = {
  padding: '4px 10px',
  borderRadius: 999,
  border: `1px solid ${theme.line}`,
  color: theme.muted,
  fontSize: 13,
  fontWeight: 600,
} as const;
