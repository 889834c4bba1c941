'use strict';
// The recall page: a product's or a lot's deliveries over the whole history, by client, printable as
// the report sent to the clients; and the lots delivered lately that expire soon. Text from the server
// is always inserted as text, never as markup.
(() => {
  const $ = (id) => document.getElementById(id);

  function cell(row, text) {
    const td = document.createElement('td');
    td.textContent = text === null || text === undefined ? '' : String(text);
    row.appendChild(td);
    return td;
  }

  function fillTable(table, rows, cellsOf, classOf) {
    const body = table.tBodies[0];
    body.replaceChildren();
    for (const item of rows) {
      const tr = document.createElement('tr');
      for (const value of cellsOf(item)) cell(tr, value);
      if (classOf) tr.className = classOf(item);
      body.appendChild(tr);
    }
  }

  // GET a JSON route; while the server builds its index (503), tries again shortly.
  async function getJson(url, status) {
    for (;;) {
      const response = await fetch(url, { credentials: 'same-origin' });
      if (response.status === 401) {
        window.location.href = '/login';
        return null;
      }
      if (response.status === 503) {
        status.textContent = 'Index en construction, nouvel essai dans 2 s…';
        await new Promise((resolve) => setTimeout(resolve, 2000));
        continue;
      }
      if (!response.ok) {
        status.textContent = (await response.text()).trim();
        return null;
      }
      return response.json();
    }
  }

  function recallQuery() {
    const params = new URLSearchParams();
    const cip = $('cip').value.trim();
    const lot = $('lot').value.trim();
    if (cip) params.set('cip', cip);
    if (lot) params.set('lot', lot);
    return params;
  }

  function showRecall(result, params) {
    const what = [result.cip ? 'produit ' + result.cip : '', result.lot ? 'lot ' + result.lot : ''].filter(Boolean).join(', ');
    $('titre-rapport').textContent = 'Rappel : ' + what + ' (' + result.lignes + ' livraisons, ' + result.clients.length + ' clients)';
    $('echeance').textContent = 'Établi le ' + result.aujourdhui + '. À retourner au plus tard le ' + result.retour_avant + '.';
    fillTable($('lots'), result.lots, (l) => [l.lot || '(lot non renseigné)', l.peremptions.join(', '), l.clients,
      l.factures, l.quantite, l.quantite_lots_multiples]);
    const box = $('clients-rappel');
    box.replaceChildren();
    for (const client of result.clients) {
      const block = document.createElement('div');
      block.className = 'client-rappel';
      const title = document.createElement('h3');
      title.textContent = client.client ? client.client + ' - ' + client.societe : 'Factures qui ne sont plus listées';
      block.appendChild(title);
      const note = document.createElement('p');
      note.textContent = 'À retourner avant le ' + result.retour_avant + ' :';
      block.appendChild(note);
      const table = document.createElement('table');
      table.innerHTML = '<thead><tr><th>Facture</th><th>Bon de livraison</th><th>Date</th><th>Code</th>' +
        '<th>Désignation</th><th>Quantité</th><th>Lot</th><th>Péremption</th></tr></thead><tbody></tbody>';
      fillTable(table, client.lignes, (r) => [r.facture, r.bon_de_livraison, r.date, r.code, r.designation,
        r.quantite, r.lot, r.peremption]);
      block.appendChild(table);
      box.appendChild(block);
    }
    $('rapport').hidden = false;
    $('imprimer').hidden = false;
    const csv = new URLSearchParams(params);
    csv.set('format', 'csv');
    $('csv').href = '/api/recall?' + csv.toString();
    $('csv').hidden = false;
  }

  $('recherche').addEventListener('submit', async (event) => {
    event.preventDefault();
    const params = recallQuery();
    const status = $('etat-rappel');
    if (!params.toString()) {
      status.textContent = 'Donnez un code CIP, un lot, ou les deux.';
      return;
    }
    status.textContent = 'Recherche…';
    const result = await getJson('/api/recall?' + params.toString(), status);
    if (!result) return;
    status.textContent = result.lignes ? '' : 'Aucune livraison trouvée.';
    showRecall(result, params);
  });

  $('imprimer').addEventListener('click', () => window.print());

  async function showExpiries() {
    const status = $('etat-peremptions');
    status.textContent = 'Recherche…';
    const days = $('jours').value.trim() || '90';
    const watch = await getJson('/api/peremptions?jours=' + encodeURIComponent(days), status);
    if (!watch) return;
    const rows = [];
    for (const product of watch.produits) for (const row of product.lignes) rows.push(row);
    status.textContent = 'Au ' + watch.aujourdhui + ', péremption jusqu\'au ' + watch.limite + ' : ' + rows.length + ' lots.';
    fillTable($('proches'), rows, (r) => [r.code + ' ' + r.designation, r.lot, r.peremption, r.jours_restants,
      r.client + ' ' + r.societe, r.factures.join(', '), r.derniere_livraison], (r) => (r.jours_restants < 0 ? 'perime' : ''));
    fillTable($('non-dates'), watch.non_dates, (r) => [r.code + ' ' + r.designation, r.lot, r.peremption,
      r.client + ' ' + r.societe, r.factures.join(', ')]);
  }

  $('peremptions').addEventListener('submit', (event) => {
    event.preventDefault();
    showExpiries();
  });
  showExpiries();
})();
