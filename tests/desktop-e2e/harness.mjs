// Runs the real program under a private X server, driven through WebKitGTK's WebDriver.
// Every run gets its own home, data, cache and runtime folders, so it never meets a user's
// files or another run's single-instance socket.

import { spawn } from 'node:child_process';
import {
  chmodSync,
  closeSync,
  existsSync,
  fstatSync,
  mkdirSync,
  mkdtempSync,
  openSync,
  readdirSync,
  readFileSync,
  readlinkSync,
  realpathSync,
  rmSync,
  writeFileSync,
} from 'node:fs';
import { createServer } from 'node:net';
import { tmpdir } from 'node:os';
import { join, resolve, dirname } from 'node:path';
import { fileURLToPath } from 'node:url';

const here = dirname(fileURLToPath(import.meta.url));
export const binary = resolve(process.env.KILU_DESKTOP_BINARY ?? join(here, '../../build-check/kilu-clients-desktop'));

// What `read(pid)` answers for each running process, leaving out undefined answers and the
// processes that end or cannot be read while it looks.
export function eachProcess(read) {
  const found = [];
  for (const entry of readdirSync('/proc')) {
    if (!/^\d+$/.test(entry)) continue;
    try {
      const value = read(entry);
      if (value !== undefined) found.push(value);
    } catch {
      // Gone, or not ours to look at.
    }
  }
  return found;
}

// The processes running the program itself, found by their executable rather than by their
// command line (a shell that names the program in an argument is not the program).
export function programPids(program = binary) {
  const target = realpathSync(program);
  return eachProcess((pid) => (readlinkSync(`/proc/${pid}/exe`) === target ? Number(pid) : undefined));
}

// Whether this machine has a GPU render node this user can open, which is how the program
// decides whether to composite its web content.
export function gpuRenderNode() {
  let names = [];
  try {
    names = readdirSync('/dev/dri').filter((name) => name.startsWith('renderD'));
  } catch {
    return false;
  }
  return names.some((name) => {
    try {
      const fd = openSync(join('/dev/dri', name), 'r+');
      try {
        return fstatSync(fd).isCharacterDevice();
      } finally {
        closeSync(fd);
      }
    } catch {
      return false;
    }
  });
}

// The painting the program chooses for its web content on this machine, where the
// environment does not choose.
export function programPainting() {
  return {
    WEBKIT_SKIA_ENABLE_CPU_RENDERING: '1',
    ...(gpuRenderNode() ? {} : { WEBKIT_DISABLE_COMPOSITING_MODE: '1' }),
  };
}

export const sleep = (ms) => new Promise((done) => setTimeout(done, ms));

async function freePort() {
  return new Promise((done, fail) => {
    const server = createServer();
    server.unref();
    server.on('error', fail);
    server.listen(0, '127.0.0.1', () => {
      const { port } = server.address();
      server.close(() => done(port));
    });
  });
}

// Starts Xvfb on a display it picks itself and answers the display name.
export async function startDisplay() {
  const xvfb = spawn('Xvfb', ['-displayfd', '1', '-screen', '0', '1920x1200x24', '-nolisten', 'tcp'], {
    stdio: ['ignore', 'pipe', 'ignore'],
  });
  const display = await new Promise((done, fail) => {
    let text = '';
    xvfb.stdout.on('data', (chunk) => {
      text += chunk;
      if (text.includes('\n')) done(`:${text.trim()}`);
    });
    xvfb.on('exit', (code) => fail(new Error(`Xvfb ended with ${code}`)));
  });
  return { display, stop: () => xvfb.kill('SIGTERM') };
}

// A private set of per-user folders for one program run.
export function userFolders() {
  const root = mkdtempSync(join(tmpdir(), 'kilu-e2e-'));
  const runtime = join(root, 'run');
  mkdirSync(runtime);
  chmodSync(runtime, 0o700);
  for (const name of ['home', 'data', 'cache', 'config']) mkdirSync(join(root, name));
  return {
    root,
    env: {
      HOME: join(root, 'home'),
      XDG_RUNTIME_DIR: runtime,
      XDG_DATA_HOME: join(root, 'data'),
      XDG_CACHE_HOME: join(root, 'cache'),
      XDG_CONFIG_HOME: join(root, 'config'),
      // The GL driver's shader cache would be written by helper processes that outlive the
      // program by a moment, racing the folder's removal.
      MESA_SHADER_CACHE_DISABLE: 'true',
    },
    // The web view's helper processes may still be writing caches for a moment after the
    // program ends.
    remove: () => rmSync(root, { recursive: true, force: true, maxRetries: 10, retryDelay: 100 }),
  };
}

export class WebDriverSession {
  constructor(base, id, driver) {
    this.base = base;
    this.id = id;
    this.driver = driver;
  }

  async command(method, path, body) {
    const response = await fetch(`${this.base}/session/${this.id}${path}`, {
      method,
      headers: body === undefined ? {} : { 'Content-Type': 'application/json' },
      body: body === undefined ? undefined : JSON.stringify(body),
    });
    const answer = await response.json();
    if (!response.ok) throw new Error(`WebDriver ${method} ${path}: ${answer.value?.error} ${answer.value?.message}`);
    return answer.value;
  }

  // Runs a function body in the page and answers its JSON-able result.
  execute(script, args = []) {
    return this.command('POST', '/execute/sync', { script, args });
  }

  // Runs a function body whose last argument is a callback taking the result.
  executeAsync(script, args = []) {
    return this.command('POST', '/execute/async', { script, args });
  }

  // Invokes a native command from the page; answers { ok, value } or { ok: false, reason, type }.
  invoke(command, args) {
    return this.executeAsync(
      `const [command, args, done] = arguments;
       window.__KILU_SHELL__.invoke(command, args).then(
         (value) => done({ ok: true, value }),
         (reason) => done({ ok: false, reason: String(reason), type: typeof reason }));`,
      [command, args ?? {}],
    );
  }

  // The element found by an XPath expression (waiting for it), as its WebDriver reference.
  // A screen that is drawn again (a route's code arriving, a redirect) can take the element
  // away between the wait and the look-up; the look-up then waits again.
  async element(xpath, { timeout = 10000 } = {}) {
    const deadline = Date.now() + timeout;
    for (;;) {
      await this.waitFor(
        `return document.evaluate(arguments[0], document, null, XPathResult.FIRST_ORDERED_NODE_TYPE, null).singleNodeValue !== null`,
        { timeout: Math.max(0, deadline - Date.now()), args: [xpath] },
      );
      try {
        return Object.values(await this.command('POST', '/element', { using: 'xpath', value: xpath }))[0];
      } catch (error) {
        if (!/no such element/.test(error.message) || Date.now() > deadline) throw error;
      }
    }
  }

  async clickButton(name) {
    const id = await this.element(`//button[not(@disabled)][normalize-space()='${name}' or @aria-label='${name}']`);
    await this.command('POST', `/element/${id}/click`, {});
  }

  // Types into the field whose label reads `label`.
  async fill(label, text) {
    const id = await this.element(`//input[@id=//label[normalize-space()='${label}']/@for]`);
    await this.command('POST', `/element/${id}/clear`, {});
    await this.command('POST', `/element/${id}/value`, { text });
  }

  windowRect() {
    return this.command('GET', '/window/rect');
  }

  setWindowRect(rect) {
    return this.command('POST', '/window/rect', rect);
  }

  async waitFor(script, { timeout = 10000, args = [] } = {}) {
    const deadline = Date.now() + timeout;
    for (;;) {
      const value = await this.execute(script, args);
      if (value) return value;
      if (Date.now() > deadline) throw new Error(`timed out waiting for: ${script}`);
      await sleep(100);
    }
  }

  async close() {
    try {
      await fetch(`${this.base}/session/${this.id}`, { method: 'DELETE', signal: AbortSignal.timeout(20000) });
    } catch {
      // The driver may be gone already, or too busy to answer.
    }
    await this.driver.stop();
    // Ending the session ends the program the driver started. A driver stopped before it got
    // that far leaves the program running on its own, where it would count as still running
    // in every later test; it is ended here the way the driver would have ended it.
    if (this.pid !== undefined) {
      for (let waited = 0; isRunning(this.pid) && waited < 15000; waited += 100) await sleep(100);
      if (isRunning(this.pid)) {
        console.error(`harness: program ${this.pid} outlived its driver session; ending it`);
        process.kill(this.pid, 'SIGKILL');
      }
      for (let waited = 0; isRunning(this.pid) && waited < 5000; waited += 100) await sleep(100);
    }
  }
}

// Whether a process is still running (a zombie that only waits to be reaped is not).
export function isRunning(pid) {
  try {
    return !/^\d+ \(.*\) Z /.test(readFileSync(`/proc/${pid}/stat`, 'utf8'));
  } catch {
    return false;
  }
}

// The program that the driver with this process id started.
function programOf(driverPid, program) {
  return programPids(program).find((pid) => {
    try {
      const stat = readFileSync(`/proc/${pid}/stat`, 'utf8');
      return Number(stat.slice(stat.lastIndexOf(')') + 2).split(' ')[1]) === driverPid;
    } catch {
      return false;
    }
  });
}

// Starts WebKitWebDriver and, through it, the program; answers the session once the page
// has loaded. With `output`, the session's output() answers what the program wrote so far.
// A program that ends during its set-up leaves the driver waiting for it for good; aborting
// `signal` gives up on the session, stops the driver and throws.
// `program` runs another copy of the program (an installed one) in place of the build's.
export async function launch({ display, folders, args = [], output = false, signal, program = binary }) {
  if (!existsSync(program)) throw new Error(`${program} is missing: build it with automation allowed first`);
  const port = await freePort();
  const env = { ...process.env, ...folders.env, DISPLAY: display };
  delete env.WAYLAND_DISPLAY;
  const driverProcess = spawn('WebKitWebDriver', [`--port=${port}`, '--host=127.0.0.1'], { env, stdio: 'ignore' });
  // The driver starts the program with its output discarded; a wrapper that replaces itself
  // with the program keeps it in a file of the run's own.
  let started = program;
  const log = join(folders.root, 'program-output.txt');
  if (output) {
    started = join(folders.root, 'program-with-output.sh');
    writeFileSync(started, `#!/bin/sh\nexec '${program}' "$@" >>'${log}' 2>&1\n`);
    chmodSync(started, 0o755);
  }
  const driver = {
    stop: async () => {
      driverProcess.kill('SIGTERM');
      await new Promise((done) => (driverProcess.exitCode !== null ? done() : driverProcess.on('exit', done)));
    },
  };
  const base = `http://127.0.0.1:${port}`;
  for (let attempt = 0; ; attempt++) {
    try {
      const status = await fetch(`${base}/status`);
      if (status.ok) break;
    } catch {
      // Not listening yet.
    }
    if (attempt > 100) {
      await driver.stop();
      throw new Error('WebKitWebDriver did not start');
    }
    await sleep(100);
  }
  let response;
  try {
    response = await fetch(`${base}/session`, {
      method: 'POST',
      headers: { 'Content-Type': 'application/json' },
      body: JSON.stringify({
        capabilities: { alwaysMatch: { 'webkitgtk:browserOptions': { binary: started, args } } },
      }),
      signal,
    });
  } catch (error) {
    await driver.stop();
    throw error;
  }
  const created = await response.json();
  if (!response.ok) {
    await driver.stop();
    throw new Error(`no session: ${JSON.stringify(created)}`);
  }
  const session = new WebDriverSession(base, created.value.sessionId, driver);
  // The program's own process, so that a test watches this run's program and no other.
  session.pid = programOf(driverProcess.pid, program);
  if (session.pid === undefined) {
    await session.close();
    throw new Error('the driver started no program');
  }
  session.output = () => (existsSync(log) ? readFileSync(log, 'utf8') : '');
  await session.waitFor('return document.readyState === "complete" && !!document.querySelector("#root *")');
  return session;
}

// Runs the program directly (not under the driver) and answers its exit status and output.
export function runProgram({ display, folders, args = [], timeout = 15000, extraEnv = {}, program = binary }) {
  return new Promise((done) => {
    const env = { ...process.env, ...folders.env, ...extraEnv };
    delete env.WAYLAND_DISPLAY;
    if (display === undefined) delete env.DISPLAY;
    else env.DISPLAY = display;
    const child = spawn(program, args, { env, stdio: ['ignore', 'pipe', 'pipe'] });
    let stdout = '';
    let stderr = '';
    child.stdout.on('data', (chunk) => (stdout += chunk));
    child.stderr.on('data', (chunk) => (stderr += chunk));
    const timer = setTimeout(() => child.kill('SIGKILL'), timeout);
    child.on('exit', (code, signal) => {
      clearTimeout(timer);
      done({ code, signal, stdout, stderr });
    });
  });
}

// Runs a helper program on the display and answers its standard output.
export function runOnDisplay(display, command, args) {
  return new Promise((done, fail) => {
    const child = spawn(command, args, { env: { ...process.env, DISPLAY: display }, stdio: ['ignore', 'pipe', 'pipe'] });
    let stdout = '';
    child.stdout.on('data', (chunk) => (stdout += chunk));
    child.on('error', fail);
    child.on('exit', (code) => (code === 0 ? done(stdout) : fail(new Error(`${command} ${args.join(' ')} ended with ${code}`))));
  });
}

// Makes a recording program the desktop's default https handler in a run's private folders, so
// that the program's "open in the browser" goes through the desktop's own handler lookup and
// lands in a file the test can read.
export function recordingBrowser(folders) {
  const log = join(folders.root, 'browser-opened.txt');
  const script = join(folders.root, 'record-url.sh');
  writeFileSync(script, `#!/bin/sh\nprintf '%s\\n' "$1" >> '${log}'\n`);
  chmodSync(script, 0o755);
  const applications = join(folders.env.XDG_DATA_HOME, 'applications');
  mkdirSync(applications, { recursive: true });
  writeFileSync(
    join(applications, 'kilu-test-browser.desktop'),
    [
      '[Desktop Entry]',
      'Type=Application',
      'Name=Recording browser',
      `Exec=${script} %u`,
      'MimeType=x-scheme-handler/https;x-scheme-handler/http;',
      '',
    ].join('\n'),
  );
  writeFileSync(
    join(folders.env.XDG_CONFIG_HOME, 'mimeapps.list'),
    '[Default Applications]\nx-scheme-handler/https=kilu-test-browser.desktop\nx-scheme-handler/http=kilu-test-browser.desktop\n',
  );
  return {
    opened: () => (existsSync(log) ? readFileSync(log, 'utf8').split('\n').filter(Boolean) : []),
  };
}

// The X windows whose name matches `pattern`, waiting up to `timeout` for at least one; an
// empty list when none appears.
export async function windowsNamed(display, pattern, { timeout = 5000 } = {}) {
  const deadline = Date.now() + timeout;
  for (;;) {
    try {
      const found = (await runOnDisplay(display, 'xdotool', ['search', '--onlyvisible', '--name', pattern])).trim();
      if (found) return found.split('\n');
    } catch {
      // xdotool ends with 1 when nothing matches.
    }
    if (Date.now() > deadline) return [];
    await sleep(100);
  }
}

// The program's "Open <site> in your browser?" confirmation windows, waiting up to `timeout`.
export function browserConfirmations(display, options) {
  return windowsNamed(display, 'in your browser\\?$', options);
}

// Answers the open confirmation with keys typed into it (Return presses the default, "Cancel";
// Tab then space presses "Open"), and waits until it has closed.
export async function answerBrowserConfirmation(display, keys) {
  const [id] = await browserConfirmations(display);
  if (!id) throw new Error('the confirmation dialog was not shown');
  await runOnDisplay(display, 'xdotool', ['windowfocus', '--sync', id]);
  for (const key of keys) await runOnDisplay(display, 'xdotool', ['key', '--clearmodifiers', key]);
  for (let waited = 0; (await browserConfirmations(display, { timeout: 0 })).length > 0; waited += 100) {
    if (waited >= 5000) throw new Error('the confirmation dialog did not close');
    await sleep(100);
  }
}

// Signs the program in through the sign-in screen with the code the development service printed
// for `address`, and waits for the signed-in frame.
export async function signInWithCode(app, service, address) {
  await app.fill('Email or mobile number', address);
  service.clearCodes();
  await app.clickButton('Send me a code');
  await app.fill('Code', await service.codeFor(address));
  await app.clickButton('Sign in');
  await app.element(`//button[@aria-label='Your account']`, { timeout: 15000 });
}

// Answers the save dialog whose title matches `title` with a path typed by keyboard, as a person
// would: focus the dialog, replace the name field's text with the path, press Return.
export async function answerSaveDialog(display, path, { title = '^Save', timeout = 15000 } = {}) {
  const [dialog] = await windowsNamed(display, title, { timeout });
  if (!dialog) throw new Error(`no window named ${title} was shown`);
  await runOnDisplay(display, 'xdotool', ['windowfocus', '--sync', dialog]);
  await sleep(200);
  await runOnDisplay(display, 'xdotool', ['key', '--clearmodifiers', 'ctrl+a']);
  await runOnDisplay(display, 'xdotool', ['type', '--delay', '5', path]);
  await sleep(200);
  await runOnDisplay(display, 'xdotool', ['key', '--clearmodifiers', 'Return']);
}

/**
 * Saves what the display shows of the program's window as `desktop-<name>.png` when KILU_SHOTS
 * names a folder. What has just changed is drawn once its animations have ended and two frames
 * have passed.
 */
export async function saveProgramShot(app, display, name) {
  const folder = process.env.KILU_SHOTS;
  if (!folder) return;
  mkdirSync(folder, { recursive: true });
  await app.waitFor(`return document.getAnimations().every((animation) => animation.playState !== 'running')`);
  await app.executeAsync(`const done = arguments[0]; requestAnimationFrame(() => requestAnimationFrame(() => done(true)));`);
  const { x, y, width, height } = await app.windowRect();
  const crop = `${String(width)}x${String(height)}+${String(Math.max(0, x))}+${String(Math.max(0, y))}`;
  await runOnDisplay(display, 'import', ['-window', 'root', '-crop', crop, join(folder, `desktop-${name}.png`)]);
}
