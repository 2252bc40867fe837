import { waitFor } from '@testing-library/react';
import { describe, expect, it } from 'vitest';
import { renderApp } from './render-app';

describe('renderApp', () => {
  it('fails a test whose fake service saw a request nobody declared, naming it', async ({
    task,
    onTestFinished,
  }) => {
    // Registered before renderApp's own check, so it runs after it (the hooks run last-in,
    // first-out): the check's failure is this test's expected outcome, and nothing else is.
    onTestFinished(() => {
      const messages = (task.result?.errors ?? []).map((error) => error.message);
      expect(messages).toEqual([expect.stringContaining('GET /client/home')]);
      if (task.result !== undefined) {
        task.result.state = 'pass';
        delete task.result.errors;
      }
    });

    // Home reads the home snapshot, for which this test declares no answer.
    const app = renderApp('/home', {});
    await waitFor(() => {
      expect(app.service.unexpected).not.toEqual([]);
    });
  });
});
