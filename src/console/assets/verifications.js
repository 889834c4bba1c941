'use strict';
// The page of the consistency checks' reports: the last ones kept by the server, one shown with its
// counts per kind and its problems, downloadable as text. A check that ends refreshes the list and
// shows its report.
(() => {
  const { element, getJson, onState, onPage } = window.Console;
  const $ = (id) => document.getElementById(id);
  let shown = null;

  function resolvedText(count) {
    return count === 0 ? '—' : String(count);
  }

  async function showReport(name) {
    const report = await getJson('/api/verification?name=' + encodeURIComponent(name));
    if (!report) return;
    shown = name;
    $('rapport').hidden = false;
    $('rapport-titre').textContent = 'Vérification du ' + report.startedAt + ' au ' + report.endedAt + ' : ' +
      report.problemCount + ' problème(s)' +
      (report.resolvedCount ? ', dont ' + report.resolvedCount + ' qui ne se vérifie(nt) plus à la fin' : '');
    $('rapport-texte').href = '/api/verification?format=texte&name=' + encodeURIComponent(name);
    const counts = $('rapport-comptes').tBodies[0];
    counts.replaceChildren();
    for (const [kind, count] of Object.entries(report.counts)) {
      const row = element('tr');
      row.appendChild(element('td', kind));
      row.appendChild(element('td', String(count)));
      counts.appendChild(row);
    }
    const list = $('rapport-problemes');
    list.replaceChildren();
    for (const problem of report.problems) {
      const line = element('div', problem.line, problem.resolved ? 'resolu' : undefined);
      if (problem.resolved) line.appendChild(element('span', ' (ne se vérifie plus à la fin de la vérification)', 'note'));
      list.appendChild(line);
    }
    if (report.listedCount < report.problemCount)
      list.appendChild(element('p', 'Seuls les ' + report.listedCount + ' premiers problèmes sont listés.'));
  }

  async function showList(openNewest) {
    const answer = await getJson('/api/verifications');
    if (!answer) return;
    const body = $('rapports').tBodies[0];
    body.replaceChildren();
    $('aucun-rapport').hidden = answer.reports.length > 0;
    for (const report of answer.reports) {
      const row = element('tr');
      row.dataset.name = report.name;
      row.appendChild(element('td', report.endedAt));
      row.appendChild(element('td', String(report.problemCount)));
      row.appendChild(element('td', resolvedText(report.resolvedCount)));
      const cell = element('td');
      const open = element('button', 'Voir');
      open.type = 'button';
      open.setAttribute('aria-label', 'Voir le rapport du ' + report.endedAt);
      open.addEventListener('click', () => showReport(report.name));
      cell.appendChild(open);
      row.appendChild(cell);
      body.appendChild(row);
    }
    if (answer.reports.length > 0 && (openNewest || shown === null)) await showReport(answer.reports[0].name);
  }

  let visible = false;
  let running = null;
  onPage((page) => {
    visible = page === 'verifications';
    if (visible) showList(false);
  });
  // The end of a check: its report is the newest.
  onState((state) => {
    if (running === true && !state.verificationRunning && visible) showList(true);
    running = state.verificationRunning;
  });
})();
