// The recall page in a real browser: Debian's chromium driven by playwright-core, against the real
// server binary on a throw-away data folder, the deliveries stored over real UDP on loopback.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import dgram from 'node:dgram';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { chromium } from 'playwright-core';

const serverBinary = process.env.BORVAN_SERVER_BINARY;
const sourceDir = process.env.BORVAN_SOURCE_DIR;
const chromiumPath = process.env.BORVAN_CHROMIUM || '/usr/bin/chromium';
const CIP7 = '3595583';
const CIP13 = '3400935955833';

let home, server, udpPort, consoleUrl, token, browser;

function dateText(daysFromToday) {
  const d = new Date();
  d.setDate(d.getDate() + daysFromToday);
  const two = (n) => String(n).padStart(2, '0');
  return two(d.getDate()) + '/' + two(d.getMonth() + 1) + '/' + d.getFullYear();
}

async function freeUdpPort() {
  const socket = dgram.createSocket('udp4');
  await new Promise((resolve) => socket.bind(0, '127.0.0.1', resolve));
  const port = socket.address().port;
  socket.close();
  return port;
}

function udpRequest(id, message, timeoutMs = 10000) {
  return new Promise((resolve, reject) => {
    const socket = dgram.createSocket('udp4');
    const timer = setTimeout(() => { socket.close(); reject(new Error('no reply to ' + id)); }, timeoutMs);
    socket.on('message', (reply) => {
      const text = reply.toString('latin1');
      if (!text.startsWith(id + ';')) return;
      clearTimeout(timer);
      socket.close();
      resolve(text.slice(id.length + 1));
    });
    socket.send(id + ';' + message, udpPort, '127.0.0.1');
  });
}

async function waitFor(condition, what, timeoutMs = 20000) {
  const deadline = Date.now() + timeoutMs;
  while (Date.now() < deadline) {
    if (await condition()) return;
    await new Promise((r) => setTimeout(r, 100));
  }
  throw new Error('timed out waiting for ' + what);
}

before(async () => {
  assert.ok(serverBinary && sourceDir, 'BORVAN_SERVER_BINARY and BORVAN_SOURCE_DIR must be set');
  home = fs.mkdtempSync(path.join(os.tmpdir(), 'borvan-browser-recall-'));
  const data = path.join(home, 'Data');
  fs.cpSync(path.join(sourceDir, 'data/default/Data'), data, { recursive: true });
  for (const folder of ['Factures', 'Devis', 'Avoirs', 'BonsDeLivraison', 'Poubelle']) fs.mkdirSync(path.join(data, folder), { recursive: true });
  udpPort = await freeUdpPort();
  fs.writeFileSync(path.join(data, 'Parametres.ini'),
    '[general]\r\nGestionServerPort=' + udpPort + '\r\nConsoleAddress=127.0.0.1\r\nConsolePort=0\r\n' +
    '[sauvegarde]\r\nBackupTime=aucune\r\n');
  server = spawn(serverBinary, [], { cwd: home, stdio: ['pipe', 'pipe', 'pipe'] });
  let output = '';
  server.stdout.on('data', (chunk) => { output += chunk; });
  server.stderr.on('data', () => {});
  await waitFor(() => /Console : (http:\/\/\S+)/.test(output), 'the console line');
  consoleUrl = output.match(/Console : (http:\/\/\S+)/)[1];
  await waitFor(async () => (await udpRequest('test', '', 1000).catch(() => '')) === 'ok', 'the server');
  token = fs.readFileSync(path.join(data, 'console.token'), 'utf8').trim();
  // Two clients received the lot, one of them two years ago.
  const store = (code, days, client, societe, quantity) =>
    udpRequest('UPDATEFACTURE', code + ';' + dateText(-days) + ';' + client + ';' + societe + ';1;1;0;1;1;' + CIP13 +
      ';DOLIPRANE 1G;' + quantity + ';2,5;10');
  assert.equal(await store('FA40001', 730, '0042', 'PHARMACIE DU PORT', 10), '');
  assert.equal(await store('FA40002', 5, '0077', 'CLINIQUE DU LAC', 4), '');
  assert.equal(await udpRequest('ADDLOTETPEREMPTION', CIP13 + ';DOLIPRANE 1G;L22A;' + dateText(40) + ';FA40001;FA40002'), '');
  browser = await chromium.launch({
    executablePath: chromiumPath,
    headless: true,
    args: ['--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run', '--disable-background-networking',
      '--disable-component-update', '--disable-sync'],
  });
});

after(async () => {
  if (browser) await browser.close();
  if (server) {
    server.kill('SIGTERM');
    await new Promise((resolve) => server.exitCode !== null ? resolve() : server.on('exit', resolve));
  }
  if (home && !process.env.BORVAN_KEEP_TEST_DATA) fs.rmSync(home, { recursive: true, force: true });
});

test('the recall page lists each client to call back and prints its report', async () => {
  const page = await browser.newPage({ viewport: { width: 1366, height: 768 } });
  await page.goto(consoleUrl + 'rappel.html');
  assert.match(page.url(), /\/login$/);
  await page.fill('#token', token);
  await Promise.all([page.waitForURL(consoleUrl), page.click('button[type=submit]')]);
  await page.click('#lien-rappel');
  await page.waitForURL(consoleUrl + 'rappel.html');

  await page.fill('#cip', CIP7);
  await page.fill('#lot', 'l22a');
  await page.click('#recherche button[type=submit]');
  await page.waitForSelector('#rapport:not([hidden])');
  const clients = await page.locator('.client-rappel h3').allTextContents();
  assert.deepEqual(clients, ['0042 - PHARMACIE DU PORT', '0077 - CLINIQUE DU LAC']);
  const firstRow = await page.locator('.client-rappel').first().locator('tbody td').allTextContents();
  assert.deepEqual(firstRow, ['FA40001', 'BL40001', dateText(-730), CIP13, 'DOLIPRANE 1G', '10', 'L22A', dateText(40)]);
  assert.match(await page.locator('#echeance').textContent(), new RegExp('au plus tard le ' + dateText(15)));
  const totals = await page.locator('#lots tbody td').allTextContents();
  assert.deepEqual(totals, ['L22A', dateText(40), '2', '2', '14', '0']);
  assert.match(await page.locator('#csv').getAttribute('href'), /format=csv/);

  // Printed, only the report shows.
  await page.emulateMedia({ media: 'print' });
  assert.equal(await page.locator('#recherche').isVisible(), false);
  assert.equal(await page.locator('#rapport').isVisible(), true);
  await page.emulateMedia({ media: 'screen' });

  // The expiry watch, shown at once with 90 days: the lot expires in 40; asked for 30 days, it goes.
  await page.waitForSelector('#proches tbody tr');
  assert.equal(await page.locator('#proches tbody tr').count(), 1);
  assert.deepEqual((await page.locator('#proches tbody td').allTextContents()).slice(1, 5),
    ['L22A', dateText(40), '40', '0077 CLINIQUE DU LAC']);
  await page.fill('#jours', '30');
  await page.click('#peremptions button[type=submit]');
  await waitFor(async () => (await page.locator('#proches tbody tr').count()) === 0, 'the list emptied');
  await page.close();
});
