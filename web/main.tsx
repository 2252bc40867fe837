import { StrictMode } from 'react';
import { createRoot } from 'react-dom/client';
import { StartScreen } from './app/start-screen';
// Checks the baked-in build settings now, so a broken bundle fails at start-up.
import './core/build-settings';

const container = document.getElementById('root');
if (container === null) {
  throw new Error('The host page has no #root element');
}

createRoot(container).render(
  <StrictMode>
    <StartScreen />
  </StrictMode>,
);
