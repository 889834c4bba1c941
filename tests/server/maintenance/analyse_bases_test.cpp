/*
 * Runs TAnalyseBases over small invoice, quote and credit note stores written to a data folder,
 * then compares the memo lines, the trace and the TVerificationReport with what the planted errors
 * must give. A check test writes its XML and .db files first, calls Open to load the three
 * managers, then drives the check either to its end in one call or step by step through a deque
 * that plays the message loop. The stepped tests change stores and files between two steps, which
 * separates what the check reads at its start from what it looks up later. Other tests cover the
 * saved reports and the yearly credit note listing.
 */
#include "server/maintenance/analyse_bases.h"

#include <algorithm>
#include <deque>
#include <functional>
#include <map>

#include "common/ltrace_unit.h"
#include "common/lxmldbmanager_unit.h"
#include "platform/progress_bar.h"
#include "platform/text_view.h"
#include "support/data_folder.h"
#include "support/index_files.h"

namespace {

using index_files::LineFile;

// Puts each element on its own CR LF line after two fixed lines, the prolog and <bases>, so the
// first element is the third line of the file. The line numbers expected in the report depend on
// this layout.
std::string Xml(const std::vector<std::string>& lines) {
  std::string out = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<bases>\r\n";
  for (const auto& l : lines) out += "  " + l + "\r\n";
  return out + "</bases>\r\n";
}

// Gives one element per line of the file: start tag, fields in the order given, end tag. The order
// matters, because the check looks for <code> by its distance from the start tag.
std::vector<std::string> Record(const std::string& tag, const std::string& code,
                                const std::vector<std::string>& fields) {
  std::vector<std::string> lines = {"  <" + tag + " code=\"" + code + "\">"};
  for (const auto& f : fields) lines.push_back("    " + f);
  lines.push_back("  </" + tag + ">");
  return lines;
}

// Flattens the parts in order, so that a test can mix records from Record with lines written by
// hand for a damaged one.
std::vector<std::string> Concat(std::initializer_list<std::vector<std::string>> parts) {
  std::vector<std::string> out;
  for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

// Fields of an invoice that raises no problem when the code is the record's own: day/month/year
// date, amounts with a decimal comma. Tests spoil one value through the parameters, such as the
// date 2020-12-01.
std::vector<std::string> InvoiceFields(const std::string& code, const std::string& date = "01/02/2024") {
  return {"<code>" + code + "</code>",
          "<date>" + date + "</date>",
          "<client>1234</client>",
          "<societe>PHARMACIE DU CENTRE</societe>",
          "<montant_ht>100,5</montant_ht>",
          "<montant_ttc>120,6</montant_ttc>",
          "<port>15</port>",
          "<poids_estime>1200</poids_estime>"};
}

}  // namespace

// Holds what a check works on: three stores, the memo that receives its lines and the progress
// bar. The stores are pointers because they can be loaded only once the test has written its
// files.
class AnalyseBasesTest : public TDataFolderTest {
 protected:
  // Call it after the three XML files are written: the managers load them here, and a file written
  // later would not be seen.
  void Open() {
    fFactures = std::make_unique<TXMLDBManager>(fFiles, "./Data/Factures.xml");
    fDevis = std::make_unique<TXMLDBManager>(fFiles, "./Data/Devis.xml");
    fAvoirs = std::make_unique<TXMLDBManager>(fFiles, "./Data/Avoirs.xml");
    ASSERT_TRUE(fFactures->IsLoaded() && fDevis->IsLoaded() && fAvoirs->IsLoaded());
  }
  // Copies the memo into a vector, so a test can compare the whole report at once or search it
  // while the check is still running.
  std::vector<std::string> MemoLines() const {
    std::vector<std::string> out;
    for (std::size_t i = 0; i < fMemo.LineCount(); ++i) out.push_back(fMemo.Line(i));
    return out;
  }

  // The stepped tests also put and delete records through these pointers while a check is running
  // on the same managers.
  std::unique_ptr<TXMLDBManager> fFactures, fDevis, fAvoirs;
  platform::TTextView fMemo;
  platform::TProgressBar fProgress;
};

TEST_F(AnalyseBasesTest, ReportsDamagedRecordsAndStrayOrMissingFilesInOrder) {
  // The first record differs only by its date, the second lacks the fields after the client, and
  // the third is found under FA12347 while its <code> says FA12348. A lookup by FA12348 therefore
  // finds no record, which explains the run of empty values expected for it.
  WriteFile("Data/Factures.xml",
            Xml(Concat({{"<factures>"},
                        Record("facture", "FA12345", InvoiceFields("FA12345", "2020-12-01")),
                        // No <code> in the two lines after the start tag.
                        {"  <facture code=\"FA12346\">", "    <date>01/02/2024</date>",
                         "    <client>1234</client>", "    <code>FA12346</code>", "  </facture>"},
                        // The stored code is not the record's own.
                        Record("facture", "FA12347", InvoiceFields("FA12348")),
                        {"</factures>"}})));
  WriteFile("Data/Devis.xml",
            Xml(Concat({{"<devis>"},
                        // <code> two lines down is too far for a quote.
                        {"  <devis code=\"DE012345\">", "    <date>01/02/2024</date>",
                         "    <code>DE012345</code>", "    <client>1234</client>",
                         "    <societe>PHARMACIE DU CENTRE</societe>", "    <montant_ht>1</montant_ht>",
                         "    <montant_ttc>1</montant_ttc>", "    <port>0</port>", "  </devis>"},
                        {"</devis>"}})));
  // Of the two odd amounts only <montant_ttc> is expected in the report, for its decimal point;
  // the text in <montant_ht> raises nothing for a credit note.
  WriteFile("Data/Avoirs.xml",
            Xml(Concat({{"<avoirs>"},
                        Record("avoir", "AV123",
                               {"<code>AV123</code>", "<date>01/02/2024</date>", "<client>1234</client>",
                                "<societe>PHARMACIE DU CENTRE</societe>", "<montant_ht>oops</montant_ht>",
                                "<montant_ttc>12.50</montant_ttc>"}),
                        {"</avoirs>"}})));
  // FA1234.db has no record of its own, yet only X.db is expected as stray; its name is the
  // beginning of FA12345. No file is written for FA12348, which gives the missing one.
  for (const char* f :
       {"Data/Factures/FA12345.db", "Data/Factures/FA12346.db", "Data/Factures/FA1234.db",
        "Data/Factures/X.db", "Data/Devis/DE012345.db", "Data/Avoirs/AV123.db", "Data/Avoirs/AV12.txt"}) {
    WriteFile(f, LineFile({}));
  }
  Open();
  // With no posting function, RunToEnd does the whole check before it returns, so the memo can be
  // compared straight away.
  TAnalyseBases check(fFiles, *fFactures, *fDevis, *fAvoirs, fMemo, fProgress, nullptr);
  check.RunToEnd();

  // Line numbers count from zero: two fixed lines, <factures> and the ten lines of FA12345 take 0
  // to 12, so the start tag of FA12346 is at 13. The wide gap before the tag is one separator plus
  // the four spaces of indentation in the file.
  const std::vector<std::string> expected = {
      "ANALYSE BASE FACTURES.XML",
      "Pas de Champ code ligne 13     <facture code=\"FA12346\">",
      "FA12345 date incorrecte 2020-12-01",
      "FA12346 societe incorrecte ",
      "FA12346 montant ht incorrect ",
      "FA12346 montant ttc incorrect ",
      "FA12346 port incorrect ",
      "FA12348 Erreur de consistence Code Facture",
      "FA12348 Code Facture incorrect ",
      "FA12348 date incorrecte ",
      "FA12348 code client incorrect ",
      "FA12348 societe incorrecte ",
      "FA12348 montant ht incorrect ",
      "FA12348 montant ttc incorrect ",
      "FA12348 port incorrect ",
      "ANALYSE BASE DEVIS.XML",
      "Pas de Champ code ligne 3     <devis code=\"DE012345\">",
      "DE012345 Code Devis incorrect DE012345",
      "ANALYSE BASE AVOIRS.XML",
      "AV123 montant incorrect 12.50",
      "RECHERCHE DES FICHIERS DB EN TROP",
      "Fichier non reference : X.db",
      "ANALYSE DES FICHIERS DB MANQUANTS",
      "fichier manquant : FA12348.db",
  };
  EXPECT_EQ(MemoLines(), expected);
  EXPECT_TRUE(TraceHas("Analyse physique du fichier"));
  // Seven files were written, but AV12.txt is not a .db file and is not counted.
  EXPECT_EQ(Trace_Form->Label(1)->Caption(), "6");  // line files examined
  EXPECT_FALSE(check.Running());

  // The report lists the same problems, headers left out, counted per kind.
  const TVerificationReport& report = check.Report();
  // 24 expected lines less the 5 section headers leave 19 problems, which is also the sum of the
  // counts per kind below.
  ASSERT_EQ(report.fProblemCount, expected.size() - 5);
  EXPECT_EQ(static_cast<int>(report.fProblemCount), check.ProblemCount());
  EXPECT_EQ(report.fProblems.front().fLine, expected[1]);
  EXPECT_EQ(report.fProblems.back().fLine, expected.back());
  const std::map<std::string, std::size_t> counts = {
      {"Champ code absent (Factures)", 1},     {"Champ code absent (Devis)", 1},
      {"Code client incorrect (Factures)", 1}, {"Code incohérent (Factures)", 1},
      {"Code incorrect (Factures)", 1},        {"Code incorrect (Devis)", 1},
      {"Date incorrecte (Factures)", 2},       {"Fichier manquant (Factures)", 1},
      {"Fichier non référencé (Factures)", 1}, {"Montant HT incorrect (Factures)", 2},
      {"Montant TTC incorrect (Avoirs)", 1},   {"Montant TTC incorrect (Factures)", 2},
      {"Port incorrect (Factures)", 2},        {"Société incorrecte (Factures)", 2}};
  EXPECT_EQ(report.fCounts, counts);
  EXPECT_EQ(report.ResolvedCount(), 0u);
  EXPECT_FALSE(report.fEndedAt.empty());
}

// Three problems are raised and two are put right before the check ends. The memo lines stay; only
// the report's entries are marked as resolved.
TEST_F(AnalyseBasesTest, AProblemThatNoLongerHoldsWhenTheCheckEndsIsMarkedSo) {
  std::vector<std::string> xml = {"<factures>"};
  for (const char* code : {"FA10000", "FA10001", "FA10002"}) {
    const auto r = Record("facture", code, InvoiceFields(code));
    xml.insert(xml.end(), r.begin(), r.end());
  }
  xml.push_back("</factures>");
  WriteFile("Data/Factures.xml", Xml(xml));
  WriteFile("Data/Devis.xml", Xml({"<devis/>"}));
  WriteFile("Data/Avoirs.xml", Xml({"<avoirs/>"}));
  WriteFile("Data/Factures/FA10000.db", LineFile({}));
  WriteFile("Data/Factures/FA10005.db", LineFile({}));  // a store in progress: its file comes first
  Open();
  // Stands for the message loop: the check posts its steps here and the test decides when each one
  // runs.
  std::deque<std::function<void()>> loop;
  TAnalyseBases check(fFiles, *fFactures, *fDevis, *fAvoirs, fMemo, fProgress,
                      [&](std::function<void()> f) { loop.push_back(std::move(f)); });
  ASSERT_TRUE(check.AnalyseBases());
  bool stored = false, written = false;
  while (!loop.empty()) {
    // The step is moved out and removed before it is called, because running it may post the next
    // one to the same deque. The loop ends once a step posts nothing.
    auto f = std::move(loop.front());
    loop.pop_front();
    f();
    const std::vector<std::string> lines = MemoLines();
    const auto has = [&](const char* line) {
      return std::find(lines.begin(), lines.end(), line) != lines.end();
    };
    // Requests served between two items: the invoice's record is stored, a missing file is written.
    if (!stored && has("Fichier non reference : FA10005.db")) {
      // The file was reported as stray for want of a record, so storing the record is what makes
      // the problem no longer hold.
      fFactures->Put("factures.facture-code=FA10005.code=FA10005");
      stored = true;
    }
    // The flag keeps the file from being written again on later steps, since the memo line stays
    // there.
    if (!written && has("fichier manquant : FA10001.db")) {
      WriteFile("Data/Factures/FA10001.db", LineFile({}));
      written = true;
    }
  }
  ASSERT_TRUE(stored && written);
  const TVerificationReport& report = check.Report();
  // Keyed by the report line, so the comparison covers both which problems were raised and which
  // were resolved. FA10002 is left alone to show that an entry still true is not marked.
  std::map<std::string, bool> resolved;
  for (const TVerificationProblem& problem : report.fProblems) resolved[problem.fLine] = problem.fResolved;
  const std::map<std::string, bool> expected = {{"Fichier non reference : FA10005.db", true},
                                                {"fichier manquant : FA10001.db", true},
                                                {"fichier manquant : FA10002.db", false}};
  EXPECT_EQ(resolved, expected);
  const std::string text = report.Text();
  EXPECT_NE(text.find("3 problème(s), dont 2 qui ne se vérifient plus"), std::string::npos) << text;
  EXPECT_NE(text.find("fichier manquant : FA10002.db\r\n"), std::string::npos);
  EXPECT_NE(text.find("fichier manquant : FA10001.db   [ne se vérifie plus"), std::string::npos);
}

// Saves two reports more than are kept, then checks which names remain, that the newest reads back
// to the same JSON, and that Read refuses other names.
TEST_F(AnalyseBasesTest, TheLastReportsAreKeptReadBackAndOnlyTheirNamesAreRead) {
  TVerificationReports reports{fFiles};
  TVerificationReport report;
  report.fStartedAt = "01/01/2027 10:00:00";
  report.fEndedAt = "01/01/2027 10:00:05";
  report.Add("Fichier manquant (Factures)", "fichier manquant : FA1.db");
  report.fProblems[0].fResolved = true;
  std::vector<std::string> saved;
  // The saves follow each other without a pause, so their names must differ and sort in the order
  // of saving even within one second.
  for (std::size_t i = 0; i < TVerificationReports::CONST_MAX_KEPT + 2; ++i) {
    saved.push_back(reports.Save(report));
    ASSERT_FALSE(saved.back().empty());
  }
  const std::vector<std::string> names = reports.Names();
  ASSERT_EQ(names.size(), TVerificationReports::CONST_MAX_KEPT);
  EXPECT_EQ(names.front(), saved.back()) << "newest first";
  EXPECT_EQ(std::find(names.begin(), names.end(), saved.front()), names.end()) << "the oldest are removed";
  const std::optional<TVerificationReport> back = reports.Read(names.front());
  ASSERT_TRUE(back);
  EXPECT_EQ(back->Json(), report.Json());
  // This file exists one level above the reports folder, so the refusal of ../Autre.json has to
  // come from its name and not from a missing file.
  WriteFile("Data/Autre.json", "{}");
  for (const char* name : {"../Autre.json", "verification-x.json", ""})
    EXPECT_FALSE(reports.Read(name)) << name;
}

// Reports dated ahead (the clock was set back since): the one just saved sorts oldest, and is kept.
TEST_F(AnalyseBasesTest, TheReportJustSavedIsKeptWhenOthersAreDatedAhead) {
  // Fills the folder to its limit with names that sort after today's. The save then makes one too
  // many, and a removal going by name order alone would take the report just written.
  for (std::size_t i = 0; i < TVerificationReports::CONST_MAX_KEPT; ++i)
    WriteFile("Data/Verifications/verification-20990101-00000" + std::to_string(i) + ".json", "{}");
  TVerificationReports reports{fFiles};
  TVerificationReport report;
  const std::string saved = reports.Save(report);
  ASSERT_FALSE(saved.empty());
  const std::vector<std::string> names = reports.Names();
  EXPECT_EQ(names.size(), TVerificationReports::CONST_MAX_KEPT);
  EXPECT_NE(std::find(names.begin(), names.end(), saved), names.end()) << saved;
}

// Covers both ways of writing an empty store, a start and end tag or a single closed tag. The five
// headers must appear even when their sections have nothing to say.
TEST_F(AnalyseBasesTest, EmptyStoresAndFoldersReportOnlyTheHeaders) {
  WriteFile("Data/Factures.xml", Xml({"<factures>", "</factures>"}));
  WriteFile("Data/Devis.xml", Xml({"<devis/>"}));
  WriteFile("Data/Avoirs.xml", Xml({"<avoirs/>"}));
  Open();
  TAnalyseBases check(fFiles, *fFactures, *fDevis, *fAvoirs, fMemo, fProgress, nullptr);
  check.RunToEnd();
  const std::vector<std::string> expected = {"ANALYSE BASE FACTURES.XML", "ANALYSE BASE DEVIS.XML",
                                             "ANALYSE BASE AVOIRS.XML", "RECHERCHE DES FICHIERS DB EN TROP",
                                             "ANALYSE DES FICHIERS DB MANQUANTS"};
  EXPECT_EQ(MemoLines(), expected);
}

// Three sound invoices without line files are checked step by step, and one is deleted after the
// check has listed the codes. It must still be examined and reported, not silently skipped.
TEST_F(AnalyseBasesTest, RunsOneItemPerPostedStepAndWorksFromTheCodesReadAtStart) {
  std::vector<std::string> xml = {"<factures>"};
  for (int i = 0; i < 3; ++i) {
    const auto r =
        Record("facture", "FA1000" + std::to_string(i), InvoiceFields("FA1000" + std::to_string(i)));
    xml.insert(xml.end(), r.begin(), r.end());
  }
  xml.push_back("</factures>");
  WriteFile("Data/Factures.xml", Xml(xml));
  WriteFile("Data/Devis.xml", Xml({"<devis/>"}));
  WriteFile("Data/Avoirs.xml", Xml({"<avoirs/>"}));
  Open();

  std::deque<std::function<void()>> loop;
  TAnalyseBases check(fFiles, *fFactures, *fDevis, *fAvoirs, fMemo, fProgress,
                      [&](std::function<void()> f) { loop.push_back(std::move(f)); });
  bool ended = false;
  ASSERT_TRUE(check.AnalyseBases([&] { ended = true; }));
  EXPECT_EQ(fMemo.LineCount(), 0u);  // nothing runs before the loop does
  // A second start while the first is pending is refused with false and a trace message; the first
  // check and its end callback go on undisturbed.
  EXPECT_FALSE(check.AnalyseBases());
  EXPECT_TRUE(TraceHas("une verification est deja en cours"));

  int steps = 0;
  bool changed = false;
  while (!loop.empty()) {
    auto f = std::move(loop.front());
    loop.pop_front();
    f();
    ++steps;
    // The running step was already taken off, so the deque holds at most its successor. Posting
    // all steps at once would leave no room for requests between them.
    EXPECT_LE(loop.size(), 1u);  // one step queued at a time
    // A request served between two items deletes a record the check has already listed.
    if (!changed && fMemo.LineCount() == 1) {
      // One memo line means that only the first header is out, so FA10002 has not been examined
      // yet.
      fFactures->Delete("factures.facture-code=FA10002");
      changed = true;
    }
  }
  EXPECT_TRUE(ended);
  // Three invoices alone need three steps, so more than three shows that the work was not lumped
  // together.
  EXPECT_GT(steps, 3);
  const auto lines = MemoLines();
  EXPECT_NE(std::find(lines.begin(), lines.end(), "FA10002 Erreur de consistence Code Facture"), lines.end());
  EXPECT_NE(std::find(lines.begin(), lines.end(), "fichier manquant : FA10000.db"), lines.end());
}

// Two credit notes a year apart show that the date's year selects the record. The function returns
// the number listed and writes each one as a line of fields separated by semicolons, code first
// and <montant_ttc> last.
TEST_F(AnalyseBasesTest, CreditNotesOfOneYearGoToTheTrace) {
  WriteFile("Data/Avoirs.xml",
            Xml(Concat({{"<avoirs>"},
                        Record("avoir", "AV123",
                               {"<code>AV123</code>", "<date>03/05/2016</date>", "<client>1234</client>",
                                "<societe>PHARMA</societe>", "<montant_ttc>12,5</montant_ttc>"}),
                        Record("avoir", "AV124", {"<code>AV124</code>", "<date>03/05/2017</date>"}),
                        {"</avoirs>"}})));
  TXMLDBManager avoirs(fFiles, "./Data/Avoirs.xml");
  EXPECT_EQ(ListeAvoirsDeLAnnee(avoirs, "1999"), 0);
  // This holds while the constant is 2016, the year of AV123; changing it means changing the dates
  // above as well.
  EXPECT_EQ(ListeAvoirsDeLAnnee(avoirs, CONST_ANNEE_LISTE_AVOIRS), 1);
  EXPECT_TRUE(TraceHas("AV123;03/05/2016;1234;PHARMA;12,5"));
  EXPECT_FALSE(TraceHas("AV124"));
}
