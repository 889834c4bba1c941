// The operator console in a real browser: Debian's chromium driven by playwright-core, against the real
// server binary on a throw-away data folder, with real UDP requests on loopback.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import dgram from 'node:dgram';
import fs from 'node:fs';
import net from 'node:net';
import os from 'node:os';
import path from 'node:path';
import { chromium } from 'playwright-core';

const serverBinary = process.env.BORVAN_SERVER_BINARY;
const sourceDir = process.env.BORVAN_SOURCE_DIR;
const screenshotPath = process.env.BORVAN_CONSOLE_SCREENSHOT;
const chromiumPath = process.env.BORVAN_CHROMIUM || '/usr/bin/chromium';
// More invoices than the request log keeps lines: the check's report has to tell what the log lost.
const INVOICES = 3000;
const CREDIT_NOTES = 150;

let home, server, udpPort, consolePort, consoleUrl, token, browser;

function indexXml(container, tag, records) {
  let xml = '<?xml version="1.0" encoding="UTF-8"?>\r\n<bases>\r\n  <' + container + '>\r\n';
  for (const fields of records) {
    xml += '    <' + tag + ' code="' + fields.code + '">\r\n';
    for (const [name, value] of Object.entries(fields)) xml += '      <' + name + '>' + value + '</' + name + '>\r\n';
    xml += '    </' + tag + '>\r\n';
  }
  return xml + '  </' + container + '>\r\n</bases>\r\n';
}

// A data folder whose invoices and credit notes have no line files: the consistency check has work.
function makeDataFolder() {
  const root = fs.mkdtempSync(path.join(os.tmpdir(), 'borvan-browser-'));
  const data = path.join(root, 'Data');
  fs.cpSync(path.join(sourceDir, 'data/default/Data'), data, { recursive: true });
  for (const folder of ['Factures', 'Devis', 'Avoirs', 'BonsDeLivraison', 'Poubelle']) fs.mkdirSync(path.join(data, folder));
  const invoices = [];
  for (let i = 0; i < INVOICES; i++)
    invoices.push({ code: 'FA' + (10001 + i), date: '02/03/2025', client: '1234', societe: 'PHARMACIE DU CENTRE',
      montant_ht: '100,5', montant_ttc: '120,6', port: '15', poids_estime: '1200' });
  const avoirs = [];
  for (let i = 0; i < CREDIT_NOTES; i++)
    avoirs.push({ code: 'AV' + (1001 + i), date: '14/06/2016', client: '1234', societe: 'PHARMACIE DU PORT', montant_ttc: '12,5' });
  // Two invoices of today for one client, with mostly the same products: a look-alike pair; the
  // first has a delivery note with its lots.
  const today = new Date().toLocaleDateString('fr-FR', { day: '2-digit', month: '2-digit', year: 'numeric' });
  const header = 'code;designation;quantite;prix_unit;total_ligne\r\n';
  for (const [code, products] of [['FA20001', ['3400930000001', '3400930000002', '3400930000003']],
    ['FA20002', ['3400930000001', '3400930000002', '3400930000003', '3400930000009']]]) {
    invoices.push({ code, date: today, client: '5678', societe: 'PHARMACIE DES ROSES', montant_ht: '10', montant_ttc: '12',
      port: '0', poids_estime: '100' });
    fs.writeFileSync(path.join(data, 'Factures', code + '.db'),
      header + products.map((p) => p + ';PRODUIT ' + p.slice(-1) + ';2;5;10\r\n').join(''));
  }
  fs.writeFileSync(path.join(data, 'BonsDeLivraison', 'BL20001.db'),
    'code;designation;lot;peremption\r\n3400930000001;PRODUIT 1;LOT42;12/2028\r\n');
  fs.writeFileSync(path.join(data, 'Factures.xml'), indexXml('factures', 'facture', invoices));
  fs.writeFileSync(path.join(data, 'Avoirs.xml'), indexXml('avoirs', 'avoir', avoirs));
  return root;
}

async function freeUdpPort() {
  const socket = dgram.createSocket('udp4');
  await new Promise((resolve) => socket.bind(0, '127.0.0.1', resolve));
  const port = socket.address().port;
  socket.close();
  return port;
}

// One request over UDP, as a desktop client sends it; resolves with the reply without its "<id>;".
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

async function freeTcpPort() {
  const listener = net.createServer();
  await new Promise((resolve) => listener.listen(0, '127.0.0.1', resolve));
  const port = listener.address().port;
  await new Promise((resolve) => listener.close(resolve));
  return port;
}

async function startServer() {
  server = spawn(serverBinary, [], { cwd: home, stdio: ['pipe', 'pipe', 'pipe'] });
  let output = '';
  server.stdout.on('data', (chunk) => { output += chunk; });
  server.stderr.on('data', () => {});
  await waitFor(() => /Console : (http:\/\/\S+)/.test(output), 'the console line');
  consoleUrl = output.match(/Console : (http:\/\/\S+)/)[1];
  await waitFor(async () => (await udpRequest('test', '', 1000).catch(() => '')) === 'ok', 'the server');
}

async function stopServer() {
  server.kill('SIGTERM');
  await new Promise((resolve) => server.exitCode !== null ? resolve() : server.on('exit', resolve));
  server = null;
}

async function waitFor(condition, what, timeoutMs = 20000) {
  const deadline = Date.now() + timeoutMs;
  while (Date.now() < deadline) {
    if (await condition()) return;
    await new Promise((r) => setTimeout(r, 100));
  }
  throw new Error('timed out waiting for ' + what);
}

async function loggedInPage(context = null) {
  const page = context ? await context.newPage() : await browser.newPage({ viewport: { width: 1366, height: 768 } });
  await page.goto(consoleUrl);
  await page.fill('#token', token);
  await Promise.all([page.waitForURL(consoleUrl), page.click('button[type=submit]')]);
  await page.waitForSelector('#boutons button');
  return page;
}

before(async () => {
  assert.ok(serverBinary && sourceDir, 'BORVAN_SERVER_BINARY and BORVAN_SOURCE_DIR must be set');
  home = makeDataFolder();
  udpPort = await freeUdpPort();
  // A fixed port: pages open across a restart find the server again.
  consolePort = await freeTcpPort();
  fs.writeFileSync(path.join(home, 'Data/Parametres.ini'),
    '[general]\r\nGestionServerPort=' + udpPort + '\r\nConsoleAddress=127.0.0.1\r\nConsolePort=' + consolePort + '\r\n' +
    '[sauvegarde]\r\nBackupTime=aucune\r\n');
  // The last good backup the server finds is years old: the console must warn.
  fs.mkdirSync(path.join(home, 'Sauvegardes'));
  fs.writeFileSync(path.join(home, 'Sauvegardes/sauvegarde-20200101-233000.tar.gz'), 'x');
  await startServer();
  token = fs.readFileSync(path.join(home, 'Data/console.token'), 'utf8').trim();
  browser = await chromium.launch({
    executablePath: chromiumPath,
    headless: true,
    args: ['--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run', '--disable-background-networking',
      '--disable-component-update', '--disable-sync'],
  });
});

after(async () => {
  if (browser) await browser.close();
  if (server) await stopServer();
  if (home && !process.env.BORVAN_KEEP_TEST_DATA) fs.rmSync(home, { recursive: true, force: true });
});

test('the console needs the token', async () => {
  const page = await browser.newPage();
  await page.goto(consoleUrl);
  assert.match(page.url(), /\/login$/);
  await page.fill('#token', '0'.repeat(64));
  await page.click('button[type=submit]');
  await page.waitForSelector('text=Jeton incorrect');
  await page.fill('#token', token);
  await Promise.all([page.waitForURL(consoleUrl), page.click('button[type=submit]')]);
  await page.waitForSelector('#label1:has-text("date du lancement : ")');
  // The buttons come with the page's first picture of the server, which may follow the label.
  await page.waitForFunction(() => document.querySelectorAll('#boutons button').length >= 5);
  const captions = await page.locator('#boutons button').allTextContents();
  assert.deepEqual(captions, ['test', 'Verif Bases', 'Button3', 'Clear', 'Sauvegarde']);
  await page.close();
});

test('a UDP request appears in the live log', async () => {
  const page = await loggedInPage();
  assert.match(await udpRequest('INFOFACTURE', 'FA10001'), /^FA10001;02\/03\/2025;1234;/);
  await page.waitForSelector('#journal div:has-text("ID INFOFACTURE MSG FA10001")');
  await page.waitForSelector('#journal div:has-text("Reponse")');
  await page.close();
});

test('"Verif Bases" shows its progress and its lines while requests are answered, then its report', async () => {
  const page = await loggedInPage();
  // Whether the banner and the disabled button were ever shown, however short the check.
  await page.evaluate(() => {
    window.seen = { banner: '', disabled: false };
    new MutationObserver(() => {
      const banner = document.getElementById('bandeau-verification');
      if (!banner.hidden) window.seen.banner = banner.textContent;
      const button = document.querySelector('#boutons button[data-action="Verif Bases"]');
      if (button && button.disabled) window.seen.disabled = true;
    }).observe(document.body, { subtree: true, childList: true, attributes: true, characterData: true });
  });
  await page.click('#boutons button[data-action="Verif Bases"]');
  await page.waitForSelector('#resultat-action:has-text("Verif Bases : Vérification démarrée.")');
  // Requests sent while the check runs are answered and logged.
  assert.match(await udpRequest('INFODEVIS', 'DE1234'), /^DE1234;/);
  await page.waitForSelector('#journal div:has-text("ANALYSE BASE FACTURES.XML")');
  await page.waitForSelector('#journal div:has-text("ID INFODEVIS MSG DE1234")');
  await page.waitForSelector('#journal div:has-text("fichier manquant : AV' + (1000 + CREDIT_NOTES) + '.db")', { timeout: 60000 });
  await waitFor(async () => (await page.locator('#progression').evaluate((bar) => bar.max + '/' + bar.value)) ===
    CREDIT_NOTES + '/' + CREDIT_NOTES, 'the progress bar at its end');
  const seen = await page.evaluate(() => window.seen);
  assert.match(seen.banner, /^Vérification des bases en cours — .+ : \d+ \/ \d+$/);
  assert.ok(seen.disabled, 'the button is disabled while the check runs');
  await page.waitForSelector('#bandeau-verification', { state: 'hidden' });
  assert.ok(!(await page.locator('#boutons button[data-action="Verif Bases"]').isDisabled()));

  // The report keeps what the log could not hold.
  await page.click('#onglets a[data-page="verifications"]');
  await page.waitForSelector('#rapport-titre:has-text("' + (INVOICES + CREDIT_NOTES) + ' problème(s)")');
  const counts = Object.fromEntries(await page.locator('#rapport-comptes tbody tr').evaluateAll((rows) =>
    rows.map((row) => [row.cells[0].textContent, Number(row.cells[1].textContent)])));
  assert.deepEqual(counts, { 'Fichier manquant (Avoirs)': CREDIT_NOTES, 'Fichier manquant (Factures)': INVOICES });
  assert.equal(await page.locator('#rapport-problemes div').count(), INVOICES + CREDIT_NOTES);
  const download = await page.request.get(new URL(await page.locator('#rapport-texte').getAttribute('href'), consoleUrl).href);
  assert.match(download.headers()['content-disposition'], /^attachment; filename="verification-\d{8}-\d{6}(-\d+)?\.txt"$/);
  const text = await download.text();
  assert.match(text, /^Vérification des bases du .+\r\n3150 problème\(s\)\r\n/);
  assert.ok(text.includes('\r\nfichier manquant : FA10001.db\r\n'));
  await page.close();
});

test('"Button3" and "test" show their trace lines and say what came of them', async () => {
  const page = await loggedInPage();
  await page.click('#boutons button[data-action="Button3"]');
  await page.waitForSelector('#trace div:has-text("AV1001;14/06/2016;1234;PHARMACIE DU PORT;12,5")');
  await page.waitForSelector('#resultat-action:has-text("Button3 : ' + CREDIT_NOTES + ' avoir(s) de 2016 listé(s) dans la trace.")');
  await page.click('#boutons button[data-action="test"]');
  await page.waitForSelector('#trace div:has-text("FA36050;PHARMACIE DU CENTRE")');
  await page.waitForSelector('#resultat-action:has-text("la facture de test n\'a aucune ligne")');
  await page.click('#trace-clear');
  await waitFor(async () => (await page.locator('#trace div').count()) === 0, 'the trace cleared');
  await page.close();
});

test('a notice appears and is acknowledged', async () => {
  const page = await loggedInPage();
  assert.equal(await udpRequest('FOO', 'x'), '');
  const notice = page.locator('.notice', { hasText: 'Id non reconnu : FOO' });
  await notice.waitFor();
  // The same report twice from one sender is one notice that says how often and who sent it.
  const socket = dgram.createSocket('udp4');
  await new Promise((resolve) => socket.bind(0, '127.0.0.1', resolve));
  for (let i = 0; i < 2; i++) socket.send('BAR;x', udpPort, '127.0.0.1');
  const twice = page.locator('.notice', { hasText: 'Id non reconnu : BAR' });
  await twice.locator('.quand:has-text("2 fois")').waitFor();
  assert.match(await twice.locator('.quand').textContent(), new RegExp(' - envoyé par 127\\.0\\.0\\.1:' + socket.address().port + '$'));
  socket.close();
  // The look at a glance says it, and the notice's button says what it acknowledges.
  await page.waitForSelector('#bilan:has-text("message(s) en attente")');
  await page.getByRole('button', { name: /^Acquitter : BorvanServer:OnReceiveGestion : Id non reconnu : FOO/ }).waitFor();
  await page.getByRole('progressbar', { name: 'Progression de la vérification des bases' }).waitFor();
  assert.match(await page.locator('#courbe-requetes').getAttribute('aria-label'),
    /^Requêtes par minute sur la dernière heure : au plus [1-9]\d*, dernière minute \d+$/);
  assert.ok((await page.locator('#courbe-requetes polyline').getAttribute('points')).split(' ').length === 60);
  if (screenshotPath) await page.screenshot({ path: screenshotPath });
  const all = page.locator('#notices button:has-text("Tout acquitter")');
  await ((await all.count()) > 0 ? all : notice.locator('button')).click();
  await waitFor(async () => (await page.locator('.notice').count()) === 0, 'the notices acknowledged');
  await waitFor(async () => !(await page.locator('#bilan').textContent()).includes('en attente'), 'the glance without notices');
  await page.close();
});

test('an old backup is warned of, and "Sauvegarde" takes one that the status shows', async () => {
  const page = await loggedInPage();
  const alert = page.locator('#alerte-sauvegarde');
  await alert.waitFor({ state: 'visible' });
  assert.match(await alert.textContent(), /la dernière sauvegarde réussie date du 01\/01\/2020 23:30:00/);
  await page.click('#boutons button[data-action="Sauvegarde"]');
  await page.waitForSelector('#journal div:has-text("Sauvegarde reussie : ./Sauvegardes/sauvegarde-")');
  await page.waitForSelector('#etat dd:has-text("réussie, ")');
  await alert.waitFor({ state: 'hidden' });
  const good = await page.locator('#etat dt:has-text("Dernière sauvegarde réussie") + dd').textContent();
  assert.doesNotMatch(good, /2020/);
  await page.close();
});

test('a page open across a restart says since when it is stale, then catches up with its session kept', async () => {
  const page = await loggedInPage();
  await page.waitForSelector('#connexion:has-text("En direct")');
  await stopServer();
  await page.waitForSelector('#connexion:has-text("Connexion perdue depuis")');
  assert.ok(await page.evaluate(() => document.body.classList.contains('perimee')), 'what is shown is greyed');
  await startServer();
  await page.waitForSelector('#connexion:has-text("En direct")', { timeout: 20000 });
  assert.ok(!(await page.evaluate(() => document.body.classList.contains('perimee'))));
  // The page follows the new run, and its clicks are obeyed (the session and its token survived).
  assert.match(await udpRequest('INFOFACTURE', 'FA10002'), /^FA10002;/);
  await page.waitForSelector('#journal div:has-text("ID INFOFACTURE MSG FA10002")');
  await page.click('#boutons button[data-action="Button3"]');
  await page.waitForSelector('#trace div:has-text("AV1001;14/06/2016;1234;PHARMACIE DU PORT;12,5")');
  await page.close();
});

test('a page whose session was closed in another tab goes back to the login', async () => {
  const context = await browser.newContext();
  const page = await loggedInPage(context);
  const other = await context.newPage();
  await other.goto(consoleUrl);
  await other.waitForSelector('#connexion:has-text("En direct")');
  await Promise.all([other.waitForURL(/\/login$/), other.click('#deconnexion')]);
  await page.waitForURL(/\/login$/, { timeout: 20000 });
  await context.close();
});

test('the requests served are searched by id, text and address, each with its address, and downloaded', async () => {
  assert.match(await udpRequest('INFOFACTURE', 'FA10003'), /^FA10003;/);
  await udpRequest('INFODEVIS', 'DE7777');
  await udpRequest('INFOAVOIR', 'AV1001');
  const page = await loggedInPage();
  await page.click('#onglets a[data-page="requetes"]');
  const ids = () => page.locator('#requetes tbody tr td:nth-child(3)').allTextContents();
  await page.fill('#filtre-id', 'INFODEVIS');
  await page.click('#filtres button[type=submit]');
  await page.waitForSelector('#requetes tbody tr td:has-text("DE7777")');
  assert.ok((await ids()).every((id) => id === 'INFODEVIS'));
  await page.fill('#filtre-id', '');
  await page.fill('#filtre-texte', 'fa10003');
  await page.click('#filtres button[type=submit]');
  await waitFor(async () => (await ids()).join() === 'INFOFACTURE', 'only the request naming FA10003');
  const row = page.locator('#requetes tbody tr').first();
  assert.equal(await row.locator('td').nth(1).textContent(), '127.0.0.1');
  assert.match(await row.locator('td').nth(4).textContent(), /^FA10003;/);
  const href = await page.locator('#requetes-telecharger').getAttribute('href');
  const text = await (await page.request.get(new URL(href, consoleUrl).href)).text();
  const lines = text.trim().split('\r\n');
  assert.equal(lines.length, 2, text);
  assert.match(lines[1], /\t127\.0\.0\.1\tINFOFACTURE\tFA10003\tFA10003;/);
  // The client's address shows its requests.
  await page.fill('#filtre-texte', '');
  await row.locator('button.lien').click();
  await waitFor(async () => (await ids()).includes('INFOAVOIR'), 'the requests of that address');
  assert.equal(await page.inputValue('#filtre-adresse'), '127.0.0.1');
  await page.close();
});

test('a paused log holds its lines when the server drops them from its view', async () => {
  const page = await loggedInPage();
  await page.check('#pause');
  const firstLine = await page.locator('#journal div').first().textContent();
  // Each request adds two lines to a view that keeps 2,000.
  for (let i = 0; i < 1100; i += 50)
    await Promise.all(Array.from({ length: 50 }, (_, j) => udpRequest('INFOFACTURE', 'FA' + (10001 + ((i + j) % INVOICES)))));
  await waitFor(async () => (await page.locator('#journal div').count()) > 2200, 'the new lines on the page');
  assert.equal(await page.locator('#journal div').first().textContent(), firstLine, 'the held lines stay');
  await page.uncheck('#pause');
  await waitFor(async () => (await page.locator('#journal div').count()) <= 2000, 'the held lines let go');
  await page.close();
});

test('a document is looked up: record, lines, listing line, delivery note and look-alike pair', async () => {
  const page = await loggedInPage();
  await page.click('#onglets a[data-page="documents"]');
  await page.fill('#document-code', 'fa20001');
  await page.click('#document-form button[type=submit]');
  await page.waitForSelector('#document-etat:has-text("FA20001 (facture)")');
  assert.equal(await page.locator('#document-fiche dt:has-text("societe") + dd').textContent(), 'PHARMACIE DES ROSES');
  assert.match(await page.locator('#document-liste').textContent(), /^FA20001;.*;5678;PHARMACIE DES ROSES/);
  assert.match(await page.locator('#document-lignes-titre').textContent(), /3 ligne\(s\)/);
  assert.equal(await page.locator('#document-lignes tbody tr').count(), 3);
  assert.deepEqual(await page.locator('#document-lots tbody tr').first().locator('td').allTextContents(),
    ['3400930000001', 'PRODUIT 1', 'LOT42', '12/2028']);
  const pair = page.locator('#document-paires tbody tr').first();
  assert.equal(await pair.locator('td').first().textContent(), 'FA20002');
  // 3 shared lines of 3 + 4: 6 x 100 / 7.
  assert.equal(await pair.locator('td').nth(1).textContent(), '85,7 % (au-dessus du seuil)');
  assert.match(await pair.locator('td').nth(3).textContent(), /^3 sur 3 et 4 ligne\(s\) : 3400930000001, 3400930000002, 3400930000003$/);
  // A code the server does not hold, and one that is not a code.
  await page.fill('#document-code', 'FA99999');
  await page.click('#document-form button[type=submit]');
  await page.waitForSelector('#document-etat:has-text("FA99999 : aucune fiche dans l\'index.")');
  assert.match(await page.locator('#document-lignes-titre').textContent(), /aucun fichier/);
  await page.fill('#document-code', '../x');
  await page.click('#document-form button[type=submit]');
  await page.waitForSelector('#document-etat:has-text("Un code de facture")');
  await page.close();
});

test('the archives are listed, the last good one marked, downloaded, with the commands that restore it', async () => {
  const page = await loggedInPage();
  // A backup of this run: its files are counted.
  await page.click('#boutons button[data-action="Sauvegarde"]');
  await waitFor(async () => (await (await page.request.get(new URL('/api/sauvegardes', consoleUrl).href)).json())
    .archives.some((archive) => archive.files !== null), 'the backup');
  await page.click('#onglets a[data-page="sauvegardes"]');
  const good = page.locator('#archives tbody tr.derniere-bonne');
  await good.waitFor();
  assert.equal(await good.locator('td').nth(3).textContent(), 'dernière sauvegarde réussie');
  assert.match(await good.locator('td').nth(2).textContent(), /^\d+$/, 'the files of the last backup');
  const name = await good.getAttribute('data-name');
  const old = page.locator('#archives tbody tr[data-name="sauvegarde-20200101-233000.tar.gz"]');
  assert.equal(await old.locator('td').first().textContent(), '01/01/2020 23:30:00');
  assert.equal((await page.request.get(new URL('/api/sauvegarde?nom=' + encodeURIComponent('../Data/console.token'), consoleUrl).href)).status(), 404);
  const download = await page.request.get(new URL(await good.locator('a').getAttribute('href'), consoleUrl).href);
  assert.equal(download.headers()['content-disposition'], 'attachment; filename="' + name + '"');
  assert.deepEqual(Buffer.from(await download.body()), fs.readFileSync(path.join(home, 'Sauvegardes', name)));
  await good.locator('button').click();
  const commands = (await page.locator('#restauration-commandes').textContent()).split('\n');
  assert.deepEqual([commands[0], commands[2]], ['systemctl stop borvan-server', 'systemctl start borvan-server']);
  assert.equal(commands[1], "cd '" + fs.realpathSync(home) + "' && '" + fs.realpathSync(serverBinary) + "' --restore '" +
    path.join(fs.realpathSync(home), 'Sauvegardes', name) + "' ./Data --force");
  await page.close();
});

test('on a phone the look at a glance and the state come first and the log lines are not cut', async () => {
  const context = await browser.newContext({ viewport: { width: 390, height: 844 }, isMobile: true });
  const page = await loggedInPage(context);
  await udpRequest('INFOFACTURE', 'FA10004');
  await page.waitForSelector('#journal div:has-text("ID INFOFACTURE MSG FA10004")');
  const box = async (selector) => page.locator(selector).boundingBox();
  assert.ok((await box('.fenetre.etat')).y < (await box('.fenetre.principale')).y, 'the state before the log');
  assert.ok((await box('#coup-d-oeil')).y < (await box('.fenetre.etat')).y);
  const overflow = await page.evaluate(() => {
    const memo = document.getElementById('journal');
    return { scroll: memo.scrollWidth, client: memo.clientWidth, page: document.documentElement.scrollWidth };
  });
  assert.ok(overflow.scroll <= overflow.client, JSON.stringify(overflow));
  const wide = await page.evaluate(() => [...document.querySelectorAll('body *')]
    .filter((node) => node.getBoundingClientRect().right > 391).map((node) => node.tagName + '#' + node.id + '.' + node.className).slice(0, 8));
  assert.ok(overflow.page <= 390, JSON.stringify(overflow) + ' ' + wide.join(' '));
  await context.close();
});
