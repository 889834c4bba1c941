'use strict';
// The console page: mirrors the server's window and trace window from the server's event stream and
// sends the operator's clicks back. Text from the server is always inserted as text, never as markup.
(() => {
  const MAX_TRACE_LINES = 5000;
  const $ = (id) => document.getElementById(id);
  let csrfToken = '';

  function element(tag, text, className) {
    const node = document.createElement(tag);
    if (text !== undefined) node.textContent = text;
    if (className) node.className = className;
    return node;
  }

  // Lines a paused log holds at most beyond what the server's view keeps.
  const MAX_HELD_LINES = 20000;

  // A memo of the window: one element per line, following the server's changes. While it is held
  // (paused), the lines the server drops stay on the page until it is let go.
  class Memo {
    constructor(node, maxLines) {
      this.node = node;
      this.maxLines = maxLines;
      this.held = false;
      this.heldDrops = 0;
    }
    hold(held) {
      this.held = held;
      if (held) return;
      this.drop(this.heldDrops);
      this.heldDrops = 0;
    }
    reset(lines) {
      this.heldDrops = 0;
      this.node.replaceChildren();
      this.append(lines);
    }
    // More lines came than the server's view holds: a held memo keeps its lines and the new ones follow
    // a mark of the gap.
    resetHeld(lines) {
      if (!this.held) return this.reset(lines);
      this.append(['… (lignes reçues pendant la pause et déjà sorties du journal : voir la page Requêtes) …']);
      this.heldDrops = this.node.childElementCount;
      this.append(lines);
    }
    append(lines) {
      const fragment = document.createDocumentFragment();
      for (const line of lines) fragment.appendChild(element('div', line));
      this.node.appendChild(fragment);
      if (this.maxLines) this.drop(this.node.childElementCount - this.maxLines);
    }
    drop(count) {
      if (this.held) {
        this.heldDrops += count;
        const excess = this.heldDrops - MAX_HELD_LINES;
        if (excess <= 0) return;
        count = excess;
        this.heldDrops -= excess;
      }
      for (let i = 0; i < count && this.node.firstChild; i++) this.node.removeChild(this.node.firstChild);
    }
    apply(ops) {
      const follow = this.following();
      for (const op of ops) {
        if (op.op === 'append') this.append(op.lines);
        else if (op.op === 'drop') this.drop(op.count);
        else if (op.op === 'clear') this.reset([]);
        else if (op.op === 'reset') this.resetHeld(op.lines);
        else if (op.op === 'last') {
          if (this.node.lastChild) this.node.lastChild.textContent = op.text;
          else this.append([op.text]);
        }
      }
      if (follow) this.node.scrollTop = this.node.scrollHeight;
    }
    following() {
      return true;
    }
  }

  const journal = new Memo($('journal'), 0);
  journal.following = () => !$('pause').checked;
  $('pause').addEventListener('change', () => journal.hold($('pause').checked));
  const trace = new Memo($('trace'), MAX_TRACE_LINES);

  // The session's anti-forgery token; false when the session has ended (the page then goes to the
  // login), null when the server cannot be reached.
  async function refreshSession() {
    let response;
    try {
      response = await fetch('/api/session');
    } catch (e) {
      return null;
    }
    if (response.status === 401) {
      window.location.href = '/login';
      return false;
    }
    if (!response.ok) return null;
    csrfToken = (await response.json()).csrfToken;
    return true;
  }

  // A restarted server gives the session a new anti-forgery token: a refused change is tried once more
  // with it. Resolves with the server's answer (ok, text).
  async function post(url) {
    const send = () => fetch(url, { method: 'POST', headers: { 'X-CSRF-Token': csrfToken } });
    let response = await send();
    if (response.status === 403 && (await refreshSession())) response = await send();
    if (response.status === 401) window.location.href = '/login';
    return { ok: response.ok, text: (await response.text()).trim() };
  }

  // A read of the console's API; null when it failed.
  async function getJson(url) {
    const response = await fetch(url);
    if (response.status === 401) window.location.href = '/login';
    return response.ok ? response.json() : null;
  }

  function showResult(text) {
    const box = $('resultat-action');
    box.textContent = text;
    box.hidden = !text;
  }

  // Pages of the console are sections of this page, chosen by the address's #name.
  function showPage() {
    const wanted = (window.location.hash || '#fenetre').slice(1);
    const known = document.querySelector('.page[data-page="' + CSS.escape(wanted) + '"]') ? wanted : 'fenetre';
    for (const page of document.querySelectorAll('.page')) page.hidden = page.dataset.page !== known;
    for (const link of document.querySelectorAll('#onglets a[data-page]'))
      link.setAttribute('aria-current', link.dataset.page === known ? 'page' : 'false');
    for (const listener of pageListeners) listener(known);
  }
  const pageListeners = [];
  const stateListeners = [];

  function showButtons(actions) {
    const box = $('boutons');
    box.replaceChildren();
    for (const caption of actions) {
      const button = element('button', caption);
      button.type = 'button';
      button.dataset.action = caption;
      button.addEventListener('click', async () => {
        const answer = await post('/api/action?name=' + encodeURIComponent(caption));
        showResult(caption + ' : ' + (answer.ok ? answer.text : 'refusé (' + answer.text + ')'));
      });
      box.appendChild(button);
    }
    if (state) showState(state);
  }

  function showState(state) {
    $('label1').textContent = state.label1;
    const bar = $('progression');
    const span = Math.max(state.progress.max - state.progress.min, 1);
    bar.max = span;
    bar.value = Math.min(Math.max(state.progress.position - state.progress.min, 0), span);
    const suivi = $('suivi');
    suivi.replaceChildren();
    state.suivi.forEach((caption, i) => {
      const label = element('div', caption);
      label.id = 'suivi' + (i + 1);
      label.title = 'Suivi ' + (i + 1);
      suivi.appendChild(label);
    });
    // While the check runs: a banner with its progress, and its button disabled.
    const banner = $('bandeau-verification');
    banner.hidden = !state.verificationRunning;
    if (state.verificationRunning) {
      const done = Math.max(state.progress.position - state.progress.min, 0);
      banner.textContent = 'Vérification des bases en cours — ' + state.verificationPhase + ' : ' + done + ' / ' + span;
    }
    const verify = document.querySelector('#boutons button[data-action="Verif Bases"]');
    if (verify) verify.disabled = state.verificationRunning;
    for (const listener of stateListeners) listener(state);
  }

  // The page's copy of the window's state and notices, which the server's events change.
  let state = null;
  const notices = { byId: new Map(), dropped: 0, folded: 0 };

  function changeState(changed) {
    state = Object.assign(state || {}, changed);
    showState(state);
  }

  function resetNotices(all) {
    notices.byId = new Map(all.pending.map((notice) => [notice.id, notice]));
    notices.dropped = all.dropped;
    notices.folded = all.folded || 0;
    showNotices();
  }

  function changeNotices(change) {
    for (const id of change.removed) notices.byId.delete(id);
    for (const notice of change.changed) notices.byId.set(notice.id, notice);
    notices.dropped = change.dropped;
    notices.folded = change.folded || 0;
    showNotices();
  }

  function showNotices() {
    const box = $('notices');
    box.replaceChildren();
    const pending = [...notices.byId.values()].sort((a, b) => a.id - b.id);
    for (const notice of pending) {
      const card = element('div', undefined, 'notice' + (notice.kind === 'ERROR' ? ' erreur' : ''));
      card.dataset.id = notice.id;
      // A report repeated by one sender within a minute is one notice: how often, the last time, who.
      let when = (notice.kind === 'ERROR' ? 'Erreur' : 'Message') + ' - ' + notice.time;
      if (notice.count > 1) when += ' (' + notice.count + ' fois, la dernière le ' + notice.timeOfLast + ')';
      if (notice.from) when += ' - envoyé par ' + notice.from;
      card.appendChild(element('span', when, 'quand'));
      card.appendChild(element('span', notice.text, 'texte'));
      const ok = element('button', 'OK');
      ok.type = 'button';
      ok.setAttribute('aria-label', 'Acquitter : ' + notice.text.slice(0, 120));
      ok.addEventListener('click', () => post('/api/notices/ack?id=' + notice.id));
      card.appendChild(ok);
      box.appendChild(card);
    }
    if (pending.length > 1) {
      const all = element('button', 'Tout acquitter');
      all.type = 'button';
      all.addEventListener('click', () => post('/api/notices/ack?id=tout'));
      box.appendChild(all);
    }
    if (notices.dropped > 0)
      box.appendChild(element('p', notices.dropped + ' message(s) plus ancien(s) non affiché(s)' +
        (notices.folded > 0 ? ', soit ' + notices.folded + ' signalement(s)' : '')));
    showGlance();
  }

  function duration(seconds) {
    const d = Math.floor(seconds / 86400), h = Math.floor(seconds / 3600) % 24, m = Math.floor(seconds / 60) % 60;
    return (d ? d + ' j ' : '') + h + ' h ' + String(m).padStart(2, '0') + ' min ' + String(seconds % 60).padStart(2, '0') + ' s';
  }

  function megabytes(bytes) {
    return (bytes / (1024 * 1024)).toFixed(1).replace('.', ',') + ' Mo';
  }

  // The backup rows of the status panel, and the warning at the top of the page when the last good
  // backup is too old.
  function backupRows(backup) {
    const alert = $('alerte-sauvegarde');
    alert.hidden = !(backup && backup.tooOld);
    if (!backup) return [];
    if (backup.tooOld)
      alert.textContent = 'Attention : ' + (backup.lastGood === null
        ? 'aucune sauvegarde réussie depuis plus de ' + backup.warningDays + ' jours'
        : 'la dernière sauvegarde réussie date du ' + backup.lastGood.time + ', il y a plus de ' + backup.warningDays + ' jours');
    const last = backup.last;
    let lastText = last === null ? 'aucune depuis le lancement'
      : last.endedAt + ', ' + (last.succeeded
        ? 'réussie, ' + megabytes(last.bytes) + ', ' + last.files + ' fichiers'
        : 'échouée : ' + last.result);
    if (backup.running) lastText = 'en cours (précédente : ' + lastText + ')';
    const good = backup.lastGood === null ? 'aucune' : backup.lastGood.time + ' (' + backup.lastGood.archive + ')';
    return [['Dernière sauvegarde', lastText], ['Dernière sauvegarde réussie', good]];
  }

  // A line of the data as a small chart, its accessible name saying what it shows.
  function sparkline(svg, values, what, unit) {
    const max = Math.max(...values, 0);
    const points = values.map((v, i) => (i * 240 / Math.max(values.length - 1, 1)).toFixed(1) + ',' +
      (38 - (max > 0 ? v / max : 0) * 36).toFixed(1)).join(' ');
    const line = document.createElementNS('http://www.w3.org/2000/svg', 'polyline');
    line.setAttribute('points', points);
    svg.replaceChildren(line);
    const last = values.length ? values[values.length - 1] : 0;
    const shown = (v) => (Number.isInteger(v) ? String(v) : v.toFixed(1).replace('.', ','));
    svg.setAttribute('aria-label', what + ' sur la dernière heure : au plus ' + shown(max) + unit +
      ', dernière minute ' + shown(last) + unit);
  }

  // One look tells whether all is well, then what is not.
  let lastStatus = null;
  function showGlance() {
    const status = lastStatus;
    if (!status) return;
    const points = [];
    const add = (level, text) => points.push({ level, text });
    add(status.initialised ? 'bien' : 'attention', status.initialised ? 'Initialisation terminée' : 'Initialisation en cours');
    const backup = status.backup;
    if (!backup) add('neutre', 'Sauvegardes non configurées');
    else if (backup.tooOld) add('grave', 'Dernière sauvegarde réussie trop ancienne');
    else if (backup.last && !backup.last.succeeded) add('grave', 'Dernière sauvegarde échouée');
    else add('bien', backup.lastGood ? 'Sauvegarde du ' + backup.lastGood.time : 'Sauvegarde : aucune encore');
    if (status.lastCheck === null) add('neutre', 'Aucune vérification depuis le lancement');
    else if (status.lastCheck.problems > 0) add('attention', 'Dernière vérification : ' + status.lastCheck.problems + ' problème(s)');
    else add('bien', 'Dernière vérification sans problème');
    const gigabytes = status.dataFreeBytes === null ? null : status.dataFreeBytes / (1024 * 1024 * 1024);
    if (gigabytes === null) add('attention', 'Espace disque inconnu');
    else add(gigabytes < 1 ? 'grave' : gigabytes < 5 ? 'attention' : 'bien',
      'Espace libre : ' + gigabytes.toFixed(1).replace('.', ',') + ' Go');
    const pending = [...notices.byId.values()];
    const errors = pending.filter((notice) => notice.kind === 'ERROR').length;
    if (pending.length === 0) add('bien', 'Aucun message en attente');
    else add(errors > 0 ? 'grave' : 'attention', pending.length + ' message(s) en attente' + (errors ? ', dont ' + errors + ' erreur(s)' : ''));

    const list = $('points');
    list.replaceChildren();
    for (const point of points) list.appendChild(element('li', point.text, 'point ' + point.level));
    const wrong = points.filter((point) => point.level === 'grave' || point.level === 'attention');
    const worst = points.some((point) => point.level === 'grave') ? 'grave' : wrong.length ? 'attention' : 'bien';
    $('coup-d-oeil').className = 'coup-d-oeil ' + worst;
    $('bilan').textContent = wrong.length === 0 ? 'Tout va bien' : 'À voir : ' + wrong.map((point) => point.text).join(' ; ');
  }

  function showStatus(status) {
    lastStatus = status;
    showGlance();
    sparkline($('courbe-requetes'), status.lastHour.requests, 'Requêtes par minute', '');
    sparkline($('courbe-temps'), status.lastHour.meanMilliseconds, 'Temps de réponse moyen', ' ms');
    const free = status.dataFreeBytes === null ? 'inconnu'
      : (status.dataFreeBytes / (1024 * 1024 * 1024)).toFixed(1).replace('.', ',') + ' Go';
    const check = status.lastCheck === null ? 'aucune depuis le lancement'
      : status.lastCheck.endedAt + ', ' + status.lastCheck.problems + ' problème(s) signalé(s)';
    const rows = [
      ['Lancement', status.startedAt],
      ['Fonctionne depuis', duration(status.uptimeSeconds)],
      ['Port UDP', status.udpPort === null ? 'non ouvert' : String(status.udpPort)],
      ['Initialisation', status.initialised ? 'terminée' : 'en cours'],
      ['Factures', String(status.documents.factures)],
      ['Devis', String(status.documents.devis)],
      ['Avoirs', String(status.documents.avoirs)],
      ['Requêtes par minute', String(status.requestsPerMinute)],
      ['Dernière vérification', check],
      ['Espace libre (Data)', free],
      ...backupRows(status.backup),
    ];
    const list = $('etat');
    list.replaceChildren();
    for (const [name, value] of rows) {
      list.appendChild(element('dt', name));
      list.appendChild(element('dd', value));
    }
    const body = $('clients').tBodies[0];
    body.replaceChildren();
    for (const client of status.clients) {
      const row = element('tr');
      for (const value of [client.ip, client.lastRequest, client.lastId]) row.appendChild(element('td', value));
      body.appendChild(row);
    }
  }

  // While the stream is down, the page says since when and greys what it shows: nothing is live.
  let lostSince = null;
  function showLost() {
    if (lostSince === null) lostSince = new Date();
    $('connexion').textContent = 'Connexion perdue depuis ' + lostSince.toLocaleTimeString('fr-FR') +
      ' : affichage figé, reprise en cours…';
    $('connexion').classList.add('coupee');
    document.body.classList.add('perimee');
  }
  function showLive() {
    lostSince = null;
    $('connexion').textContent = 'En direct';
    $('connexion').classList.remove('coupee');
    document.body.classList.remove('perimee');
  }

  function connect() {
    const source = new EventSource('/events');
    const on = (name, handler) => source.addEventListener(name, (event) => handler(JSON.parse(event.data)));
    on('snapshot', (all) => {
      journal.reset(all.log);
      trace.reset(all.trace);
      state = null;
      changeState(all.state);
      resetNotices(all.notices);
      showButtons(all.actions);
      journal.node.scrollTop = journal.node.scrollHeight;
      trace.node.scrollTop = trace.node.scrollHeight;
    });
    on('log', (change) => journal.apply(change.ops));
    on('trace', (change) => trace.apply(change.ops));
    on('state', changeState);
    on('notices', changeNotices);
    on('status', showStatus);
    source.addEventListener('open', async () => {
      // After a restart the first event is a new picture; the session's token is new too.
      if (lostSince !== null) await refreshSession();
      showLive();
    });
    source.addEventListener('error', async () => {
      showLost();
      if (source.readyState !== EventSource.CLOSED) return;  // the browser tries again by itself
      // Refused (the session ended, or too many pages): the login, or another try later.
      if ((await refreshSession()) === false) return;
      setTimeout(connect, 2000);
    });
  }

  async function start() {
    if (!(await refreshSession())) {
      window.location.href = '/login';
      return;
    }
    $('trace-clear').addEventListener('click', () => post('/api/trace/clear'));
    window.addEventListener('hashchange', showPage);
    showPage();
    $('deconnexion').addEventListener('click', async () => {
      await post('/logout');
      window.location.href = '/login';
    });
    connect();
  }

  // What the console's other pages use.
  window.Console = {
    element, post, getJson,
    onState: (listener) => stateListeners.push(listener),
    onPage: (listener) => pageListeners.push(listener),
  };
  start();
})();
