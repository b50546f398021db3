// Drives the web pages of a running vlTRPrintQ in headless Chromium (the
// Debian binary, through playwright-core): logs on, pauses and deletes a
// job by clicking its links, checks that a hostile document name is text,
// waits for the jam alert on the errors page, and keeps a screenshot of
// every page, then logs out through the page's link. Exits non-zero with
// the reason on any failure.
// With an account and its password, it also runs commands as that account
// on the remote command page: escaped output, a time-out and the log-off.
//   node pages.mjs BASE_URL PASSWORD SCREENSHOT_DIR [ACCOUNT ACCOUNT_PASSWORD]
import { chromium } from 'playwright-core';

const [base, password, shots, account, accountPassword] = process.argv.slice(2);
const hostile = '<script>alert(1)</script>';

function fail(message) {
  console.error('browser test: ' + message);
  process.exit(1);
}

const browser = await chromium.launch({
  executablePath: '/usr/bin/chromium',
  headless: true,
  args: ['--headless', '--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run',
         '--disable-background-networking', '--disable-component-update', '--disable-sync'],
});
try {
  const page = await (await browser.newContext({ viewport: { width: 1100, height: 900 } })).newPage();
  page.setDefaultTimeout(20000);
  let dialogs = 0;
  page.on('dialog', async (dialog) => { dialogs += 1; await dialog.dismiss(); });
  const shot = (name) => page.screenshot({ path: `${shots}/${name}.png`, fullPage: true });

  // The print queue page asks for the logon first, then comes back.
  await page.goto(`${base}/PrintQPrintQ.vlp`);
  await shot('logon');
  await page.fill('input[name="hPassword"]', password);
  await Promise.all([page.waitForNavigation(), page.click('input[name="btnLogon"]')]);
  if (!(await page.content()).includes('Print Queue Status')) fail('logon did not reach the print queue page');
  if ((await page.getByText(hostile, { exact: true }).count()) < 1) fail('the hostile document name is not shown as text');
  await shot('print-queue');

  const rowLink = (document, label) =>
    page.locator('tr', { has: page.getByText(document, { exact: true }) }).getByRole('link', { name: label, exact: true });
  await Promise.all([page.waitForNavigation(), rowLink('Pausable', 'Pause').click()]);
  await page.getByText('Document Pausable on printer Office is being paused ...').waitFor();
  await Promise.all([page.waitForNavigation(), rowLink('Deletable', 'Delete').click()]);
  await page.getByText('Document Deletable on printer Office is being deleted', { exact: false }).waitFor();
  if (await page.locator('input[name="AutoRefresh"]').isChecked()) fail('an action link ticked the refresh box');
  await shot('print-queue-after-actions');

  await page.goto(`${base}/PrintQPrinters.vlp?ShowPrintQ=ON`);
  const jammedCell = page.locator('td[bgcolor="#D3302C"]', { hasText: 'Jammed' });
  if ((await jammedCell.count()) < 1) fail('the jammed printer is not shown in red');
  await shot('printers');
  await page.goto(`${base}/PrintQPrinterSummary.vlp`);
  await shot('printer-summary');
  await page.goto(`${base}/PrintQRedirect.vlp?Printer=Office`);
  await shot('redirect');
  await page.goto(`${base}/PrintQStatus.vlp`);
  if (!(await page.content()).includes('Jammed')) fail('the status page does not name the jammed printer');
  await shot('status');

  // The jam's alert reaches the errors page once it has been delivered.
  let found = false;
  for (let tries = 0; tries < 60 && !found; tries += 1) {
    await page.goto(`${base}/PrintQErrors.vlp`);
    found = (await page.content()).includes('A paper jam has occurred');
    if (!found) await page.waitForTimeout(500);
  }
  if (!found) fail('the jam alert did not reach the errors page');
  await shot('errors');
  await page.goto(`${base}/TRConfigCheck.vlp`);
  await shot('config-check');
  await page.goto(`${base}/`);
  await shot('home');
  if (account) {
    await page.goto(`${base}/TRRExec.vlp`);
    await shot('rexec-logon');
    await page.fill('input[name="hUserID"]', account);
    await page.fill('input[name="hPassword"]', accountPassword);
    await page.fill('textarea[name="hCommands"]',
      'id -un\necho "<script>alert(2)</script> && done"\nenv | grep -c VLTR_ || true');
    await Promise.all([page.waitForNavigation(), page.click('input[name="RunBtn"]')]);
    await page.getByText('The command executed successfully. The results are shown below.').waitFor();
    const results = await page.locator('textarea[readonly]').inputValue();
    if (!results.startsWith(`${account}\n<script>alert(2)</script> && done\n0\n`))
      fail(`the commands did not run as ${account} with escaped output and no service variable:\n${results}`);
    const logoff = page.locator('input[name="LogoffBtn"]');
    if ((await logoff.getAttribute('value')) !== `Logoff the Remote Session (user ${account})`)
      fail('the page does not show the logged-on account');
    await shot('rexec-results');

    await page.fill('textarea[name="hCommands"]', 'echo started\nsleep 20');
    await page.fill('input[name="hTimeout"]', '1');
    await Promise.all([page.waitForNavigation(), page.click('input[name="RunBtn"]')]);
    await page.getByText('The command timed out before completing').waitFor();
    await shot('rexec-timed-out');

    // Enter in a field runs the commands; it must not press the first
    // button of the form, the log-off.
    await page.fill('textarea[name="hCommands"]', 'echo entered');
    await page.fill('input[name="hTimeout"]', '10');
    await Promise.all([page.waitForNavigation(), page.press('input[name="hTimeout"]', 'Enter')]);
    if (!(await page.locator('textarea[readonly]').inputValue()).startsWith('entered\n'))
      fail('Enter in the time-out field did not run the commands');

    await Promise.all([page.waitForNavigation(), logoff.click()]);
    await page.getByText('[You are not logged on]').waitFor();
    await shot('rexec-logged-off');
  }
  // The logout link carries the session's token: clicking it ends the
  // session, so the print queue asks for the logon again.
  await page.goto(`${base}/PrintQStatus.vlp`);
  await Promise.all([page.waitForNavigation(), page.getByRole('link', { name: 'Logout of Velorin' }).click()]);
  if (!(await page.content()).includes('Welcome to Velorin.')) fail('the logout did not show the home page');
  await page.goto(`${base}/PrintQPrintQ.vlp`);
  if ((await page.locator('input[name="btnLogon"]').count()) !== 1) fail('the logout link did not end the session');
  await shot('logged-out');
  if (dialogs !== 0) fail(`${dialogs} script dialog(s) opened: a page ran injected script`);
  console.log('browser test: all pages passed');
} finally {
  await browser.close();
}
