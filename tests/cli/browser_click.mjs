// Drives headless Chromium through the DevTools protocol over a pipe (no npm package):
// loads the web view, clicks the Smith button, then clicks the CO-WORK chip on the
// frame image, and prints what the page showed after each step as one JSON line.
//
//   node browser_click.mjs CHROMIUM URL USER_DATA_DIR [SCREENSHOT_PNG]
import { spawn } from 'node:child_process';
import { writeFileSync } from 'node:fs';

const [chromium, url, userDataDir, screenshotPath] = process.argv.slice(2);
const deadline = setTimeout(() => fail('timed out'), 30000);

const browser = spawn(chromium, [
  '--headless', '--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run',
  '--disable-background-networking', '--disable-component-update', '--disable-sync',
  '--disable-dev-shm-usage', '--disable-extensions', '--no-proxy-server', '--mute-audio',
  '--window-size=1024,768', `--user-data-dir=${userDataDir}`,
  '--remote-debugging-pipe', 'about:blank',
], { stdio: ['ignore', 'ignore', 'ignore', 'pipe', 'pipe'] });

function fail(reason) {
  process.stdout.write(JSON.stringify({ error: reason }) + '\n');
  browser.kill('SIGKILL');
  process.exit(2);
}
browser.on('error', (e) => fail(`spawn: ${e.message}`));
process.on('SIGTERM', () => fail('terminated'));
browser.on('exit', (code) => { if (!finished) fail(`chromium exited with ${code}`); });

let finished = false;
let nextId = 1;
const pending = new Map();
const waiters = [];
let inbox = Buffer.alloc(0);
browser.stdio[4].on('data', (chunk) => {
  inbox = Buffer.concat([inbox, chunk]);
  for (let end = inbox.indexOf(0); end >= 0; end = inbox.indexOf(0)) {
    const message = JSON.parse(inbox.subarray(0, end).toString('utf8'));
    inbox = inbox.subarray(end + 1);
    if (message.id && pending.has(message.id)) {
      const { resolve, reject } = pending.get(message.id);
      pending.delete(message.id);
      if (message.error) reject(new Error(JSON.stringify(message.error))); else resolve(message.result);
    } else if (message.method) {
      for (const w of waiters.splice(0)) {
        if (w.method === message.method) w.resolve(message.params); else waiters.push(w);
      }
    }
  }
});

function send(method, params = {}, sessionId) {
  const id = nextId++;
  const message = { id, method, params };
  if (sessionId) message.sessionId = sessionId;
  browser.stdio[3].write(JSON.stringify(message) + '\0');
  return new Promise((resolve, reject) => pending.set(id, { resolve, reject }));
}
const nextEvent = (method) => new Promise((resolve) => waiters.push({ method, resolve }));
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

async function main() {
  const { targetId } = await send('Target.createTarget', { url: 'about:blank' });
  const { sessionId } = await send('Target.attachToTarget', { targetId, flatten: true });
  const page = (method, params) => send(method, params, sessionId);
  const evaluate = async (expression) =>
    (await page('Runtime.evaluate', { expression, awaitPromise: true, returnByValue: true })).result.value;
  const imageLoaded = `new Promise((resolve) => {
      const vp = document.getElementById('vp');
      const done = () => resolve({ src: vp.getAttribute('src'), width: vp.naturalWidth, height: vp.naturalHeight });
      if (vp.complete && vp.naturalWidth > 0) done(); else vp.addEventListener('load', done, { once: true });
    })`;
  const status = () => evaluate(`document.getElementById('st').textContent`);
  const click = async (x, y) => {
    for (const type of ['mousePressed', 'mouseReleased'])
      await page('Input.dispatchMouseEvent', { type, x, y, button: 'left', clickCount: 1 });
  };
  const statusChange = async (from) => {
    for (let i = 0; i < 200; ++i) {
      const now = await status();
      if (now !== from) return now;
      await sleep(25);
    }
    return from;
  };

  await page('Page.enable');
  const loaded = nextEvent('Page.loadEventFired');
  await page('Page.navigate', { url });
  await loaded;
  const report = { title: await evaluate('document.title') };
  report.initial = { status: await status(), image: await evaluate(imageLoaded) };

  // The Smith button: a real mouse press at its centre.
  const button = await evaluate(`(() => {
      const b = [...document.querySelectorAll('button')].find((e) => e.textContent === 'Smith');
      const r = b.getBoundingClientRect();
      return { x: r.left + r.width / 2, y: r.top + r.height / 2 };
    })()`);
  await click(button.x, button.y);
  report.after_button = { status: await statusChange('ready') };
  report.after_button.image = await evaluate(imageLoaded);

  // The CO-WORK chip of the 1280x800 frame spans x 1042..1117, y 22..47: press its centre,
  // wherever the image is drawn and at whatever size.
  const chip = await evaluate(`(() => {
      const r = document.getElementById('vp').getBoundingClientRect();
      return { x: r.left + 1080 * r.width / 1280, y: r.top + 35 * r.height / 800, width: r.width };
    })()`);
  await click(chip.x, chip.y);
  report.after_chip = { status: await statusChange(report.after_button.status), image_width: chip.width };
  report.after_chip.image = await evaluate(imageLoaded);

  if (screenshotPath) {
    const shot = await page('Page.captureScreenshot', { format: 'png' });
    writeFileSync(screenshotPath, Buffer.from(shot.data, 'base64'));
  }
  finished = true;
  process.stdout.write(JSON.stringify(report) + '\n');
  clearTimeout(deadline);
  await send('Browser.close').catch(() => {});
  setTimeout(() => { browser.kill('SIGKILL'); process.exit(0); }, 2000).unref();
  browser.on('exit', () => process.exit(0));
}

main().catch((e) => fail(e.message));
