// A classic WebDriver client (the W3C protocol over HTTP) for WebKitGTK's WebKitWebDriver,
// which drives MiniBrowser: sessions, navigation, scripts, input actions and screenshots.
// Errors come back as exceptions naming the command and WebDriver's own message.

const COMMAND_LIMIT_MS = 300000;  // a command the driver never answers fails after this

// WebDriver's code points for the keys the tests press (the rest are their own characters).
const KEY_CODES = { Escape: '\uE00C', Pause: '\uE00B', Enter: '\uE007', Tab: '\uE004' };
export const ELEMENT = 'element-6066-11e4-a52e-4f735466cecf';

// POSTs (or GETs, DELETEs) one command; resolves to its value.
export async function command(base, method, route, body = undefined) {
  let response;
  try {
    response = await fetch(`${base}${route}`, {
      method,
      headers: body === undefined ? {} : { 'Content-Type': 'application/json' },
      body: body === undefined ? undefined : JSON.stringify(body),
      signal: AbortSignal.timeout(COMMAND_LIMIT_MS),
    });
  } catch (error) {
    throw new Error(`WebDriver ${method} ${route}: ${error.message}`);
  }
  const text = await response.text();
  let reply;
  try {
    reply = JSON.parse(text);
  } catch {
    throw new Error(`WebDriver ${method} ${route}: not JSON (${response.status}): ${text.slice(0, 200)}`);
  }
  if (!response.ok || (reply.value && reply.value.error)) {
    const v = reply.value || {};
    throw new Error(`WebDriver ${method} ${route}: ${v.error || response.status}: ${v.message || text.slice(0, 200)}`);
  }
  return reply.value;
}

// One session: `driverUrl` is the driver's address, `capabilities` what to ask for.
export class Session {
  static async start(driverUrl, capabilities) {
    const value = await command(driverUrl, 'POST', '/session',
      { capabilities: { alwaysMatch: capabilities } });
    return new Session(driverUrl, value.sessionId, value.capabilities);
  }

  constructor(driverUrl, id, capabilities) {
    this.base = `${driverUrl}/session/${id}`;
    this.capabilities = capabilities;
  }

  send(method, route, body) {
    return command(this.base, method, route, body);
  }

  end() {
    return this.send('DELETE', '');
  }

  navigate(url) {
    return this.send('POST', '/url', { url });
  }

  setTimeouts(timeouts) {
    return this.send('POST', '/timeouts', timeouts);
  }

  // Runs `body` (a function body) with `args`; `async` bodies call arguments[args.length].
  execute(body, args = [], async = false) {
    return this.send('POST', async ? '/execute/async' : '/execute/sync', { script: body, args });
  }

  windowRect(rect = undefined) {
    return rect ? this.send('POST', '/window/rect', rect) : this.send('GET', '/window/rect');
  }

  findElement(selector) {
    return this.send('POST', '/element', { using: 'css selector', value: selector });
  }

  switchToFrame(index) {
    return this.send('POST', '/frame', { id: index });
  }

  switchToTop() {
    return this.send('POST', '/frame', { id: null });
  }

  // The viewport as a PNG (Buffer).
  async screenshot() {
    return Buffer.from(await this.send('GET', '/screenshot'), 'base64');
  }

  // A key pressed and released: a DOM key name ('Escape', 'Pause', ' ', 'a').
  pressKey(key) {
    const value = KEY_CODES[key] || key;
    return this.send('POST', '/actions', { actions: [{ type: 'key', id: 'keyboard', actions: [
      { type: 'keyDown', value }, { type: 'keyUp', value }] }] });
  }

  // A press and release of the primary button of a mouse (or a finger, `pointerType`
  // 'touch') at viewport coordinates, or at the centre of `element` (a found element).
  async click(at, pointerType = 'mouse') {
    const origin = at.element ? { [ELEMENT]: at.element[ELEMENT] } : 'viewport';
    const x = at.element ? 0 : Math.round(at.x);
    const y = at.element ? 0 : Math.round(at.y);
    await this.send('POST', '/actions', { actions: [{ type: 'pointer', id: pointerType,
      parameters: { pointerType }, actions: [
        { type: 'pointerMove', origin, x, y, duration: 0 },
        { type: 'pointerDown', button: 0 }, { type: 'pointerUp', button: 0 }] }] });
    await this.send('DELETE', '/actions');
  }
}
