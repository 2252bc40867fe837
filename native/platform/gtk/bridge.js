// The page side of the window shell: invokes native commands over the bridge's own scheme and
// dispatches the events the shell sends. Installed before any page script, in the main frame
// only, as a frozen, non-writable global.
(() => {
  const endpoint = 'kilu-ipc://localhost/';
  const unavailable = 'The desktop bridge is unavailable. Reopen the app.';
  const listeners = new Map();

  const answerOf = (request) =>
    request.then(
      async (response) => {
        const text = await response.text();
        if (!response.ok) throw text;
        return text === '' ? null : JSON.parse(text);
      },
      () => {
        throw unavailable;
      },
    );

  // Resolves with the command's JSON answer, rejects with its one plain message string.
  const invoke = (command, args = {}) =>
    answerOf(
      fetch(endpoint + encodeURIComponent(command), {
        method: 'POST',
        body: JSON.stringify(args === undefined ? {} : args),
        cache: 'no-store',
      }),
    );

  // A view into a larger buffer is copied into a buffer of its own first: measured here, the
  // web view sends a view of a 100 MiB buffer slice by slice about 40% slower than copies. The
  // copies are kept for the next slices of the same length, since a fresh mebibyte for every
  // slice cost about a quarter of a save's time. The web view may read a body after `fetch`
  // has returned, so a copy is reused only once the request that carried it has ended; the
  // spares go a few seconds after the last use.
  const spares = [];
  let sparesTimer;
  const copyOf = (bytes) => {
    const at = spares.findIndex((spare) => spare.byteLength === bytes.byteLength);
    const copy = at >= 0 ? spares.splice(at, 1)[0] : new Uint8Array(bytes.byteLength);
    copy.set(bytes);
    return copy;
  };
  const giveBack = (copy) => {
    if (spares.length < 2) spares.push(copy);
    clearTimeout(sparesTimer);
    sparesTimer = setTimeout(() => {
      spares.length = 0;
    }, 5000);
  };

  // The same, with `bytes` (a Uint8Array) as the raw body of the request instead of a JSON
  // array of numbers; the other arguments travel in the query. The command sees the same
  // "bytes" argument either way.
  const invokeBytes = (command, args, bytes) => {
    const whole = bytes.byteOffset === 0 && bytes.byteLength === bytes.buffer.byteLength;
    const body = whole ? bytes : copyOf(bytes);
    const request = fetch(endpoint + encodeURIComponent(command) + '?arguments=' + encodeURIComponent(JSON.stringify(args ?? {})), {
      method: 'POST',
      body,
      cache: 'no-store',
    });
    if (!whole) request.then(() => giveBack(body), () => giveBack(body));
    return answerOf(request);
  };

  const listen = async (event, handler) => {
    const id = await invoke('event.listen', { event });
    listeners.set(id, { event, handler });
    return () => {
      if (!listeners.delete(id)) return Promise.resolve(null);
      return invoke('event.unlisten', { event, eventId: id });
    };
  };

  const dispatch = (event, payload) => {
    for (const entry of Array.from(listeners.values())) {
      if (entry.event !== event) continue;
      try {
        entry.handler({ event, payload });
      } catch (error) {
        setTimeout(() => {
          throw error;
        });
      }
    }
  };

  const currentWindow = Object.freeze({
    close: () => invoke('window.close'),
    minimize: () => invoke('window.minimize'),
    toggleMaximize: () => invoke('window.toggle_maximize'),
    isFullscreen: () => invoke('window.is_fullscreen'),
    setFullscreen: (fullscreen) => invoke('window.set_fullscreen', { fullscreen: fullscreen === true }),
    startDragging: () => invoke('window.start_dragging'),
    onResized: (handler) => listen('window:resized', handler),
    onFocusChanged: (handler) => listen('window:focus-changed', handler),
  });

  Object.defineProperty(window, '__KILU_SHELL__', {
    value: Object.freeze({ invoke, invokeBytes, listen, dispatch, window: currentWindow }),
  });
})();
