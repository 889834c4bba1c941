'use strict';
// The page that shows what the server holds for one document: its record, its lines, its listing
// line, an invoice's delivery note and lots and the look-alike pairs it is in. Read-only.
(() => {
  const { element } = window.Console;
  const $ = (id) => document.getElementById(id);

  function fillTable(table, file) {
    const head = table.tHead;
    const body = table.tBodies[0];
    head.replaceChildren();
    body.replaceChildren();
    if (!file) return;
    const headRow = element('tr');
    for (const name of file.header) headRow.appendChild(element('th', name));
    head.appendChild(headRow);
    for (const fields of file.rows) {
      const row = element('tr');
      for (const value of fields) row.appendChild(element('td', value));
      body.appendChild(row);
    }
  }

  function linesTitle(name, file, path) {
    if (!file) return name + ' : aucun fichier (' + (path || 'code sans fichier possible') + ')';
    const shown = file.rows.length < file.lineCount ? ', ' + file.rows.length + ' affichées' : '';
    return name + ' : ' + file.lineCount + ' ligne(s)' + shown + ' (' + path + ')';
  }

  function number(value) {
    return value.toFixed(1).replace('.', ',');
  }

  async function lookUp(code) {
    const response = await fetch('/api/document?code=' + encodeURIComponent(code));
    if (response.status === 401) window.location.href = '/login';
    if (!response.ok) {
      $('document').hidden = true;
      $('document-etat').textContent = (await response.text()).trim();
      return;
    }
    const doc = await response.json();
    $('document').hidden = false;
    $('document-etat').textContent = doc.record === null
      ? doc.code + ' : aucune fiche dans l\'index.'
      : doc.code + ' (' + doc.kind + ')';
    const fiche = $('document-fiche');
    fiche.replaceChildren();
    for (const [name, value] of Object.entries(doc.record || {})) {
      fiche.appendChild(element('dt', name));
      fiche.appendChild(element('dd', value));
    }
    $('document-liste').textContent = doc.listing === null ? 'absente de la liste' : doc.listing;
    $('document-lignes-titre').textContent = linesTitle('Lignes', doc.lines, doc.lineFile);
    fillTable($('document-lignes'), doc.lines);

    $('document-bl').hidden = !doc.deliveryNote;
    if (doc.deliveryNote) {
      $('document-bl-titre').textContent = linesTitle('Bon de livraison', doc.deliveryNote.lots, doc.deliveryNote.file);
      fillTable($('document-lots'), doc.deliveryNote.lots);
    }
    $('document-similaires').hidden = !doc.lookAlikes;
    const pairs = $('document-paires').tBodies[0];
    pairs.replaceChildren();
    for (const pair of doc.lookAlikes || []) {
      const row = element('tr');
      const other = element('td');
      const link = element('button', pair.other, 'lien');
      link.type = 'button';
      link.addEventListener('click', () => { $('document-code').value = pair.other; lookUp(pair.other); });
      other.appendChild(link);
      row.appendChild(other);
      row.appendChild(element('td', number(pair.score) + ' % (' + (pair.above ? 'au-dessus' : 'pas au-dessus') + ' du seuil)'));
      row.appendChild(element('td', pair.threshold + ' %'));
      row.appendChild(element('td', pair.sharedProducts.length + ' sur ' + pair.lines + ' et ' + pair.otherLines +
        ' ligne(s) : ' + pair.sharedProducts.join(', ')));
      pairs.appendChild(row);
    }
    if (doc.lookAlikes && doc.lookAlikes.length === 0) {
      const none = element('td', 'Aucune paire pour cette facture.');
      none.colSpan = 4;
      pairs.appendChild(element('tr')).appendChild(none);
    }
  }

  $('document-form').addEventListener('submit', (event) => {
    event.preventDefault();
    lookUp($('document-code').value.trim());
  });
})();
