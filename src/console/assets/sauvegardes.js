'use strict';
// The page of the backups: the archives kept (the last good one marked), the download of one and the
// commands that restore it.
(() => {
  const { element, getJson, onPage } = window.Console;
  const $ = (id) => document.getElementById(id);

  function size(bytes) {
    if (bytes >= 1024 * 1024 * 1024) return (bytes / (1024 * 1024 * 1024)).toFixed(1).replace('.', ',') + ' Go';
    return (bytes / (1024 * 1024)).toFixed(1).replace('.', ',') + ' Mo';
  }

  function showRestore(answer, archive) {
    $('restauration').hidden = false;
    $('restauration-titre').textContent = 'Restaurer l\'archive du ' + archive.time;
    $('restauration-commandes').textContent = answer.stop + '\n' + archive.restore + '\n' + answer.start;
  }

  async function show() {
    const answer = await getJson('/api/sauvegardes');
    const body = $('archives').tBodies[0];
    body.replaceChildren();
    if (!answer) {
      $('sauvegardes-dossier').textContent = 'Le serveur ne garde pas de sauvegardes.';
      return;
    }
    $('sauvegardes-dossier').textContent = 'Dossier ' + answer.folder + ' : les ' + answer.keep + ' dernières sont gardées.';
    $('aucune-archive').hidden = answer.archives.length > 0;
    for (const archive of answer.archives) {
      const row = element('tr', undefined, archive.lastGood ? 'derniere-bonne' : undefined);
      row.dataset.name = archive.name;
      row.appendChild(element('td', archive.time));
      row.appendChild(element('td', size(archive.bytes)));
      row.appendChild(element('td', archive.files === null ? '—' : String(archive.files)));
      row.appendChild(element('td', archive.lastGood ? 'dernière sauvegarde réussie' : 'réussie'));
      const download = element('a', 'Télécharger');
      download.href = '/api/sauvegarde?nom=' + encodeURIComponent(archive.name);
      download.setAttribute('aria-label', 'Télécharger l\'archive du ' + archive.time);
      row.appendChild(element('td')).appendChild(download);
      const restore = element('button', 'Comment restaurer');
      restore.type = 'button';
      restore.setAttribute('aria-label', 'Comment restaurer l\'archive du ' + archive.time);
      restore.addEventListener('click', () => showRestore(answer, archive));
      row.appendChild(element('td')).appendChild(restore);
      body.appendChild(row);
    }
  }

  onPage((page) => {
    if (page === 'sauvegardes') show();
  });
})();
