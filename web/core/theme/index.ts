// The application's colours, type scale and shared panel styles. Everything that draws reads
// them from here; it imports nothing, so any core module may use it.

export { cardStyle, desktopType, tagStyle, theme } from './theme';
