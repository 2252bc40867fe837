import { cleanup, configure } from '@testing-library/react';
import { afterEach } from 'vitest';

// Screens draw after their route's code and their first reads arrive; on a busy machine that
// can take longer than the library's one-second wait, which would fail a test that is right.
configure({ asyncUtilTimeout: 5000 });

// Unmount whatever a test rendered so screens don't pile up in one document.
afterEach(() => {
  cleanup();
});
