// The picture of the page for the README: the intro running in headless Chromium with the
// info overlay open.
//   node tests/web/screenshot.mjs WEB_DIR OUT.png
import { launch, openAndStart, serve, waitInPage } from './browser.mjs';

const [webDir, outFile] = process.argv.slice(2);
if (!webDir || !outFile) {
  console.error('usage: node tests/web/screenshot.mjs WEB_DIR OUT.png');
  process.exit(2);
}
const server = await serve(webDir);
const { browser, close } = await launch();
try {
  const { page } = await openAndStart(browser, `${server.url}?-nos`);
  await waitInPage(page, () => window.tessalyTest.sceneFrames() > 480, 'the intro did not run');
  await page.keyboard.press('Space');
  await waitInPage(page, () => window.tessalyTest.sceneFrames() > 570, 'the intro stopped');
  await page.keyboard.press('Pause');
  await new Promise((resolve) => setTimeout(resolve, 300));
  await page.screenshot({ path: outFile });
} finally {
  await close();
  server.stop();
}
