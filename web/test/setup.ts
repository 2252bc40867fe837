import { cleanup } from '@testing-library/react';
import { afterEach } from 'vitest';

// Unmount whatever a test rendered so screens don't pile up in one document.
afterEach(() => {
  cleanup();
});
