// The pictures of the page for the README: the intro running in headless Chromium with the
// info overlay open, in a desktop window or (with "phone") on a 390x844 phone held upright,
// 3 device pixels to a CSS pixel, with touch.
//   node tests/web/screenshot.mjs WEB_DIR OUT.png [phone]
import { launch, openAndStart, serve, waitInPage } from './browser.mjs';

const [webDir, outFile, profile] = process.argv.slice(2);
if (!webDir || !outFile || (profile !== undefined && profile !== 'phone')) {
  console.error('usage: node tests/web/screenshot.mjs WEB_DIR OUT.png [phone]');
  process.exit(2);
}
const viewport = profile === 'phone'
  ? { width: 390, height: 844, deviceScaleFactor: 3, isMobile: true, hasTouch: true }
  : { width: 1000, height: 600 };
const server = await serve(webDir);
const { browser, close } = await launch();
try {
  const { page } = await openAndStart(browser, `${server.url}?-nos`, null, undefined, viewport);
  // On the phone the Info and Pause buttons are tapped instead of the keys.
  const press = (key, button) => (profile === 'phone' ? page.tap(button) : page.keyboard.press(key));
  await waitInPage(page, () => window.tessalyTest.sceneFrames() > 480, 'the intro did not run');
  await press(' ', '#key-space');
  await waitInPage(page, () => window.tessalyTest.sceneFrames() > 570, 'the intro stopped');
  await press('Pause', '#key-pause');
  await new Promise((resolve) => setTimeout(resolve, 300));
  await page.screenshot({ path: outFile });
} finally {
  await close();
  server.stop();
}
