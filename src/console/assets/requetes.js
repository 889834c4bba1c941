'use strict';
// The page of the requests served, searched on the server: by text, request id and client address,
// newest first, a page at a time; the newest are followed live unless paused; what matches can be
// downloaded as text.
(() => {
  const { element, getJson, onPage } = window.Console;
  const $ = (id) => document.getElementById(id);
  const PAGE = 200;
  let visible = false;
  let nextBefore = 0;
  let timer = null;

  function filterQuery() {
    const query = new URLSearchParams();
    for (const name of ['texte', 'id', 'adresse']) {
      const value = $('filtre-' + name).value.trim();
      if (value) query.set(name, value);
    }
    return query;
  }

  function row(entry) {
    const line = element('tr');
    line.dataset.n = entry.n;
    line.appendChild(element('td', entry.time));
    const address = element('td');
    const link = element('button', entry.address, 'lien');
    link.type = 'button';
    link.setAttribute('aria-label', 'Voir les requêtes de ' + entry.address);
    link.addEventListener('click', () => {
      $('filtre-adresse').value = entry.address;
      search();
    });
    address.appendChild(link);
    line.appendChild(address);
    for (const value of [entry.id, entry.message, entry.reply]) line.appendChild(element('td', value));
    line.appendChild(element('td', entry.ms.toFixed(1).replace('.', ',')));
    return line;
  }

  // The first page (aMore false) or the next older one.
  async function load(more) {
    const query = filterQuery();
    query.set('nombre', String(PAGE));
    if (more) query.set('avant', String(nextBefore));
    const answer = await getJson('/api/requetes?' + query);
    if (!answer) return;
    const body = $('requetes').tBodies[0];
    if (!more) body.replaceChildren();
    for (const entry of answer.entries) body.appendChild(row(entry));
    nextBefore = answer.nextBefore;
    $('requetes-plus').hidden = nextBefore === 0;
    const shown = body.rows.length;
    $('requetes-etat').textContent = (shown === 0 ? 'Aucune requête ne correspond.' : shown + ' requête(s) affichée(s)') +
      ' — ' + answer.kept + ' requête(s) gardée(s) par le serveur' + (answer.loaded ? '' : ' (historique en cours de lecture)');
    // The ids seen so far are offered in the id field.
    const known = $('ids-connus');
    const ids = new Set([...known.options].map((option) => option.value));
    for (const entry of answer.entries) {
      if (ids.has(entry.id)) continue;
      ids.add(entry.id);
      const option = element('option');
      option.value = entry.id;
      known.appendChild(option);
    }
  }

  function search() {
    $('requetes-telecharger').href = '/api/requetes/telecharger?' + filterQuery();
    return load(false);
  }

  // The newest page again every two seconds, while the page is shown, not paused and not paged back.
  function follow() {
    clearInterval(timer);
    timer = null;
    if (!visible) return;
    timer = setInterval(() => {
      const pagedBack = $('requetes').tBodies[0].rows.length > PAGE;
      if (!$('requetes-pause').checked && !pagedBack && document.visibilityState === 'visible') load(false);
    }, 2000);
  }

  $('filtres').addEventListener('submit', (event) => {
    event.preventDefault();
    search();
  });
  $('filtres-effacer').addEventListener('click', () => {
    for (const name of ['texte', 'id', 'adresse']) $('filtre-' + name).value = '';
    search();
  });
  $('requetes-plus').addEventListener('click', () => load(true));
  onPage((page) => {
    visible = page === 'requetes';
    if (visible) search();
    follow();
  });
})();
