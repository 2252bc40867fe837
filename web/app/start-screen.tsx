import { clientDesktopVersion, isClientDesktop } from '../core/desktop';
import './start-screen.css';

function runtimeDescription(): string {
  if (!isClientDesktop()) {
    return 'Running in a web browser.';
  }
  const version = clientDesktopVersion();
  return version === undefined
    ? 'Running in the desktop app.'
    : `Running in the desktop app, version ${version}.`;
}

/** The first screen shown until the app shell replaces it. */
export function StartScreen() {
  return (
    <main className="start-screen" aria-labelledby="start-screen-title">
      <h1 id="start-screen-title" className="start-screen__title">
        Kilu Rezurod
      </h1>
      <p className="start-screen__tagline">Your businesses, in one place.</p>
      <p className="start-screen__runtime" role="status">
        {runtimeDescription()}
      </p>
    </main>
  );
}
