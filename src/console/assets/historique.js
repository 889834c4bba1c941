'use strict';
// The page of the history of changes: the last verification of the history against the documents, and
// a button that runs one now.
(() => {
  const $ = (id) => document.getElementById(id);

  function show(state) {
    const last = state.verification;
    const entries = state.lastEntry === null ? 'aucune entrée' : state.lastEntry + ' entrée(s)';
    $('historique-etat').textContent = last === null
      ? 'Aucune vérification depuis le démarrage du serveur (historique : ' + entries + ').'
      : last.time + ' — ' + last.summary;
    $('historique-etat').classList.toggle('erreur', last !== null && !last.ok);
    const list = $('historique-problemes');
    list.replaceChildren();
    for (const problem of last === null ? [] : last.problems) {
      const line = document.createElement('div');
      line.textContent = problem;
      list.appendChild(line);
    }
    if (last !== null && last.problems.length < last.problemCount) {
      const note = document.createElement('p');
      note.textContent = 'Seules les ' + last.problems.length + ' premières anomalies sont listées ' +
        '(borvan_server --verify-history les donne toutes).';
      list.appendChild(note);
    }
  }

  async function answer(response) {
    if (response.status === 401) {
      window.location.href = '/login';
      return;
    }
    if (response.ok) show(await response.json());
    else $('historique-etat').textContent = 'Erreur : ' + await response.text();
  }

  async function verify() {
    const button = $('historique-verifier');
    button.disabled = true;
    $('historique-etat').textContent = 'Vérification en cours…';
    try {
      const session = await fetch('/api/session');
      if (session.status === 401) {
        window.location.href = '/login';
        return;
      }
      const { csrfToken } = await session.json();
      await answer(await fetch('/api/historique/verifier', { method: 'POST', headers: { 'X-CSRF-Token': csrfToken } }));
    } finally {
      button.disabled = false;
    }
  }

  // The entries that name a code, each with the digests it recorded ("deleted": absent).
  async function lookUp(event) {
    event.preventDefault();
    const response = await fetch('/api/historique/document?code=' + encodeURIComponent($('historique-code').value));
    if (!response.ok) return;
    const { entries } = await response.json();
    const body = $('historique-entrees').tBodies[0];
    body.replaceChildren();
    for (const entry of entries) {
      const row = document.createElement('tr');
      const digests = entry.subjects.map((s) => s.subject + ' ' + s.digests.join(', ')).join(' ; ');
      for (const text of [String(entry.number), entry.time, entry.address, entry.request, digests]) {
        const cell = document.createElement('td');
        cell.textContent = text;
        row.appendChild(cell);
      }
      body.appendChild(row);
    }
    $('historique-entrees').hidden = entries.length === 0;
    $('historique-aucune').hidden = entries.length > 0;
  }

  document.addEventListener('DOMContentLoaded', async () => {
    $('historique-verifier').addEventListener('click', verify);
    $('historique-recherche').addEventListener('submit', lookUp);
    await answer(await fetch('/api/historique'));
  });
})();
