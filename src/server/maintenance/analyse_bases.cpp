/*
 * Checks the invoice, quote and credit note stores against their XML text and their folders of
 * line files, as a state machine advanced by Step. For each kind in turn it scans the XML lines,
 * then the fields of the records; after that it looks for line files no code refers to, then for
 * codes without a line file. Problems go through Log into the memo and the report, and a last pass
 * tests the reported ones again before the callback is called. The phases share the cursors fKind
 * and fItem, so they must be reset before the next phase relies on them.
 */
#include "server/maintenance/analyse_bases.h"

#include <algorithm>

#include "common/lstring_manager_unit.h"
#include "common/ltrace_unit.h"
#include "common/lxmldbmanager_unit.h"
#include "platform/clock.h"
#include "platform/file_store.h"
#include "platform/progress_bar.h"
#include "platform/repaint.h"
#include "platform/text_file.h"
#include "platform/text_view.h"
#include "server/data_files.h"
#include "server/document_files.h"
#include "server/record_schema.h"

namespace {

// What the check knows of each kind of document, in the order invoices, quotes, credit notes.
struct TKindDescription {
  const char* Header;
  const char* XmlFile;
  const TRecordSchema& Records;
  const char* Marker;  // start tag of a record in the XML text
  int LinesSearched;   // lines after the marker that must hold "<code>"
  const char* ConsistenceMessage;
  const char* CodeMessage;
  // Turns on the checks of kFieldChecks whose All is false, .montant_ht and .port; credit notes go
  // without them.
  bool HasHtAndPort;
  const char* TtcMessage;
};

// The position in this table is the kind number: kFolders, kKindNames, the cases of CodeOfKind and
// the fKinds list in the constructor must keep the same order.
const TKindDescription kKinds[3] = {
    {"ANALYSE BASE FACTURES.XML", CONST_FACTURES_XML, CONST_FACTURE_RECORDS, "<facture code=\"", 2,
     " Erreur de consistence Code Facture", " Code Facture incorrect ", true, " montant ttc incorrect "},
    {"ANALYSE BASE DEVIS.XML", CONST_DEVIS_XML, CONST_DEVIS_RECORDS, "<devis code=\"", 1,
     " Erreur de consistence Code Devis", " Code Devis incorrect ", true, " montant ttc incorrect "},
    {"ANALYSE BASE AVOIRS.XML", CONST_AVOIRS_XML, CONST_AVOIR_RECORDS, "<avoir code=\"", 1,
     " Erreur de consistence Code Avoir", " Code Avoir incorrect ", false, " montant incorrect "},
};

const char* const kFolders[3] = {CONST_FACTURES_REP, CONST_DEVIS_REP, CONST_AVOIRS_REP};
const char* const kKindNames[3] = {"Factures", "Devis", "Avoirs"};

// The checks of a record's fields, with the report's name for each kind of problem.
struct TFieldCheck {
  const char* Field;
  TTypesSimples Kind;
  const char* Message;  // nullptr: the kind's own message for the amount including tax
  bool All;             // read for every kind; otherwise invoices and quotes only
  const char* Problem;
};
const TFieldCheck kFieldChecks[] = {
    {".date", TSDATE, " date incorrecte ", true, "Date incorrecte"},
    {".client", TSCLIENTCODE, " code client incorrect ", true, "Code client incorrect"},
    {".societe", TSSOCIETENAME, " societe incorrecte ", true, "Société incorrecte"},
    {".montant_ht", TSPRIXCORRECT, " montant ht incorrect ", false, "Montant HT incorrect"},
    {".montant_ttc", TSPRIXCORRECT, nullptr, true, "Montant TTC incorrect"},
    {".port", TSINTEGER, " port incorrect ", false, "Port incorrect"},
};

// Problems rechecked per step at the end of the check.
constexpr std::size_t kRechecksPerStep = 2000;

std::string ProblemKind(const char* aProblem, int aKind) {
  return std::string(aProblem) + " (" + kKindNames[aKind] + ")";
}

// Lines of the XML text examined by one step of the physical pass.
constexpr std::size_t kPhysicalLinesPerStep = 20000;

bool CodeOfKind(int aKind, const std::string& aValue) {
  switch (aKind) {
    case 0:
      return SM.CheckType(aValue, TSFACTURENUMBER) || SM.CheckType(aValue, TSFACTUREFANUMBER) ||
             SM.CheckType(aValue, TSFACTURESCISSIONNUMBER);
    case 1:
      // A DE0 quote is reported too: the check names the codes the quote numbering hands out.
      return SM.CheckType(aValue, TSDEVISNUMBER);
    default:
      return SM.CheckType(aValue, TSAVOIRNUMBER);
  }
}

bool Contains(const std::string& aLine, const char* aWhat) {
  return aLine.find(aWhat) != std::string::npos;
}

}  // namespace

TAnalyseBases::TAnalyseBases(platform::TFiles& aFiles, TXMLDBManager& aFactures, TXMLDBManager& aDevis,
                             TXMLDBManager& aAvoirs, platform::TTextView& aMemo,
                             platform::TProgressBar& aProgress, TPoster aPost)
    : fFiles(aFiles),
      fKinds{{&aFactures, kFolders[0], {}, {}, {}},
             {&aDevis, kFolders[1], {}, {}, {}},
             {&aAvoirs, kFolders[2], {}, {}, {}}},
      fMemo(aMemo),
      fProgress(aProgress),
      fPost(std::move(aPost)) {}

bool TAnalyseBases::AnalyseBases(std::function<void()> aOnEnd) {
  if (Running()) {
    M.Warning("TBorvanServer_Form.AnalyseBases : une verification est deja en cours");
    return false;
  }
  fOnEnd = std::move(aOnEnd);
  fPhase = TPhase::Start;
  // Without a poster this runs the whole check, callback included, before AnalyseBases returns
  // true; with one, the steps run as the poster calls them.
  PostNext();
  return true;
}

void TAnalyseBases::RunToEnd() {
  if (Running()) return;
  fPhase = TPhase::Start;
  while (Step()) {
  }
}

void TAnalyseBases::PostNext() {
  if (!fPost) {
    while (Step()) {
    }
    return;
  }
  // One call runs one step and posts the next while Step returns true, so a single call is pending
  // at a time. The lambda holds a bare this, so the object must outlive the last posted call.
  fPost([this] {
    if (Step()) PostNext();
  });
}

void TAnalyseBases::Log(const std::string& aLine, const std::string& aKind, TRecheck aRecheck) {
  ++fProblems;
  fMemo.Append(aLine);
  // fRechecks[i] must belong to fReport.fProblems[i], because StepRecheck pairs them by index. A
  // recheck is therefore stored only when Add returns true; the memo line and the fProblems count
  // are made either way.
  if (fReport.Add(aKind, aLine)) fRechecks.push_back(std::move(aRecheck));
}

std::string TAnalyseBases::PhaseCaption() const {
  // fKind stands at 3 once a pass has gone through the three kinds, for instance in MissingHeader
  // or Recheck. The test keeps the read inside kKindNames and leaves the caption without a kind.
  const std::string kind = fKind < 3 ? kKindNames[fKind] : "";
  switch (fPhase) {
    case TPhase::Idle:
      return "";
    case TPhase::Start:
      return "Démarrage";
    case TPhase::Physical:
      return kind + " : lecture du fichier XML";
    case TPhase::Records:
      return kind + " : fiches";
    case TPhase::ExcessHeader:
    case TPhase::ExcessList:
    case TPhase::ExcessFile:
      return "Fichiers en trop" + (kind.empty() ? "" : " : " + kind);
    case TPhase::MissingHeader:
    case TPhase::MissingKind:
    case TPhase::MissingCode:
      return "Fichiers manquants" + (kind.empty() ? "" : " : " + kind);
    case TPhase::Recheck:
    case TPhase::End:
      return "Contrôle final des problèmes trouvés";
  }
  return "";
}

void TAnalyseBases::LogHeader(const std::string& aLine) {
  fMemo.Append(aLine);
}

void TAnalyseBases::ReadCodeLists() {
  for (int k = 0; k < 3; ++k) {
    TKindState& kind = fKinds[k];
    // The same codes are kept in three forms: the joined text for the substring search of excess
    // files, the vector for walking them in order, and the set for exact lookups.
    kind.CodeList = kind.Store->Get(kKinds[k].Records.FieldListPath("code"), -1);
    kind.Codes.clear();
    SM.FieldsToStringList(kind.CodeList, ';', &kind.Codes, 1);
    kind.CodeSet = std::unordered_set<std::string>(kind.Codes.begin(), kind.Codes.end());
  }
}

void TAnalyseBases::Begin() {
  // The passes walk this snapshot of the codes but read fields and files live, so a document
  // removed during the run can be logged as a problem until the recheck reads the lists again.
  ReadCodeLists();
  fKind = 0;
  fItem = 0;
  fFilesExamined = 0;
  fProblems = 0;
  fReport = TVerificationReport{};
  fReport.fStartedAt = platform::NowText();
  fRechecks.clear();
  fPhase = TPhase::Physical;
}

bool TAnalyseBases::Step() {
  switch (fPhase) {
    case TPhase::Idle:
      return false;
    case TPhase::Start:
      Begin();
      return true;
    case TPhase::Physical:
      StepPhysical();
      return true;
    case TPhase::Records:
      StepRecord();
      return true;
    case TPhase::ExcessHeader:
      LogHeader("RECHERCHE DES FICHIERS DB EN TROP");
      fKind = 0;
      fPhase = TPhase::ExcessList;
      return true;
    case TPhase::ExcessList:
      if (fKind >= 3) {
        fPhase = TPhase::MissingHeader;
        return true;
      }
      fFolderFiles = fFiles.ListFiles(kFolders[fKind], "*.db");
      fItem = 0;
      fPhase = TPhase::ExcessFile;
      return true;
    case TPhase::ExcessFile:
      StepExcessFile();
      return true;
    case TPhase::MissingHeader:
      LogHeader("ANALYSE DES FICHIERS DB MANQUANTS");
      fKind = 0;
      fPhase = TPhase::MissingKind;
      return true;
    case TPhase::MissingKind:
      if (fKind >= 3) {
        BeginRecheck();
        return true;
      }
      fProgress.SetMax(static_cast<int>(fKinds[fKind].Codes.size()));
      fItem = 0;
      fPhase = TPhase::MissingCode;
      return true;
    case TPhase::MissingCode: {
      const TKindState& kind = fKinds[fKind];
      if (fItem >= kind.Codes.size()) {
        ++fKind;
        fPhase = TPhase::MissingKind;
        return true;
      }
      const std::string& c = kind.Codes[fItem++];
      fProgress.SetPosition(static_cast<int>(fItem));
      platform::Repaint("BorvanServer_Form");
      // A code that cannot name a file has no line file.
      const auto path = DocumentFilePath(kind.Folder, c);
      if (!path || !fFiles.FileExists(*path))
        Log("fichier manquant : " + c + ".db", ProblemKind("Fichier manquant", fKind),
            {TRecheckKind::Missing, fKind, c, 0});
      return true;
    }
    case TPhase::Recheck:
      StepRecheck();
      return true;
    case TPhase::End: {
      fPhase = TPhase::Idle;
      fFileLines.clear();
      fFolderFiles.clear();
      for (auto& kind : fKinds) {
        kind.CodeList.clear();
        kind.Codes.clear();
        kind.CodeSet.clear();
      }
      // The phase is Idle and fOnEnd empty before the callback runs. If the callback starts a new
      // check, clearing fOnEnd afterwards would wipe the one just set for it. fReport is left in
      // place until the next Begin.
      auto onEnd = std::move(fOnEnd);
      fOnEnd = nullptr;
      if (onEnd) onEnd();
      return false;
    }
  }
  return false;
}

void TAnalyseBases::StepPhysical() {
  const TKindDescription& d = kKinds[fKind];
  // An fItem of 0 marks the first step of a kind. It is not met twice for one text: either stop is
  // above 0, or last is 0 and this same step moves on to Records.
  if (fItem == 0) {
    LogHeader(d.Header);
    fProgress.SetMax(SM.FieldCount(fKinds[fKind].CodeList, ';'));
    M.Mess("Analyse physique du fichier");
    if (!platform::LoadLines(fFiles, d.XmlFile, fFileLines)) {
      Log(std::string("Fichier illisible : ") + d.XmlFile, ProblemKind("Fichier illisible", fKind));
      fFileLines.clear();
    }
  }
  // Lines i from 0 to count - 1 - LinesSearched: each marker line needs "<code>" within the lines after it.
  const std::size_t searched = static_cast<std::size_t>(d.LinesSearched);
  // The sizes are unsigned, so without the test a one-line text would wrap round to a huge bound.
  // For invoices, 10 lines give last = 8: i ends at 7, and i + 2 reads index 9, the last line.
  const std::size_t last = fFileLines.size() > searched ? fFileLines.size() - searched : 0;
  const std::size_t stop = std::min(last, fItem + kPhysicalLinesPerStep);
  for (std::size_t i = fItem; i < stop; ++i) {
    if (!Contains(fFileLines[i], d.Marker)) continue;
    bool found = false;
    for (std::size_t j = 1; j <= searched; ++j) found = found || Contains(fFileLines[i + j], "<code>");
    if (!found)
      Log("Pas de Champ code ligne " + std::to_string(i) + " " + fFileLines[i],
          ProblemKind("Champ code absent", fKind));
  }
  fItem = stop;
  if (fItem >= last) {
    fFileLines.clear();
    fItem = 0;
    fPhase = TPhase::Records;
  }
}

void TAnalyseBases::StepRecord() {
  const TKindDescription& d = kKinds[fKind];
  TKindState& kind = fKinds[fKind];
  if (fItem >= kind.Codes.size()) {
    fItem = 0;
    ++fKind;
    fPhase = fKind < 3 ? TPhase::Physical : TPhase::ExcessHeader;
    return;
  }
  const std::string& c = kind.Codes[fItem++];
  fProgress.SetPosition(static_cast<int>(fItem));
  platform::Repaint("BorvanServer_Form");

  // The code is escaped like every value put into a path, so that a damaged code reads its own record.
  const std::string p = d.Records.RecordPrefix() + EscapePathValue(c);
  TXMLDBManager& store = *kind.Store;
  const std::string code = store.Get(p + ".code", -1);
  // This test and the next can both log the same code. Their rechecks share the kind CodeField,
  // which holds while either test fails, so two problems from one record are resolved together.
  if (code != c)
    Log(c + d.ConsistenceMessage, ProblemKind("Code incohérent", fKind),
        {TRecheckKind::CodeField, fKind, c, 0});
  if (!CodeOfKind(fKind, code))
    Log(c + d.CodeMessage + code, ProblemKind("Code incorrect", fKind),
        {TRecheckKind::CodeField, fKind, c, 0});
  for (int i = 0; i < static_cast<int>(std::size(kFieldChecks)); ++i) {
    const TFieldCheck& check = kFieldChecks[i];
    if (!check.All && !d.HasHtAndPort) continue;
    const std::string value = store.Get(p + check.Field, -1);
    // The index i goes into the recheck, where StillHolds uses it to find the same field and type
    // again. .montant_ttc has no message of its own: d.TtcMessage gives "montant incorrect" for a
    // credit note and "montant ttc incorrect" for the others.
    if (!SM.CheckType(value, check.Kind))
      Log(c + (check.Message != nullptr ? check.Message : d.TtcMessage) + value,
          ProblemKind(check.Problem, fKind), {TRecheckKind::Field, fKind, c, i});
  }
}

// The problems found are looked at again against the stores as they are now: a document stored or
// mended while the check ran is no longer one.
void TAnalyseBases::BeginRecheck() {
  ReadCodeLists();
  fItem = 0;
  fPhase = TPhase::Recheck;
}

void TAnalyseBases::StepRecheck() {
  // With 4500 problems the steps handle 2000, 2000 and 500; with none, the first step goes
  // straight to End.
  const std::size_t stop = std::min(fRechecks.size(), fItem + kRechecksPerStep);
  for (; fItem < stop; ++fItem) fReport.fProblems[fItem].fResolved = !StillHolds(fRechecks[fItem]);
  if (fItem < fRechecks.size()) return;
  fReport.fEndedAt = platform::NowText();
  fRechecks.clear();
  fPhase = TPhase::End;
}

bool TAnalyseBases::StillHolds(const TRecheck& aRecheck) const {
  const TKindState& kind = fKinds[aRecheck.fKind];
  const TKindDescription& d = kKinds[aRecheck.fKind];
  // For a missing file, a code or a field, a code that has left the index counts as resolved,
  // since its document is no longer listed. For an excess file the reverse holds: the problem goes
  // once the code is listed or the file is deleted.
  const bool indexed = kind.CodeSet.count(aRecheck.fCode) != 0;
  switch (aRecheck.fWhat) {
    case TRecheckKind::None:
      return true;
    case TRecheckKind::Missing: {
      const auto path = DocumentFilePath(kind.Folder, aRecheck.fCode);
      return indexed && (!path || !fFiles.FileExists(*path));
    }
    case TRecheckKind::Excess: {
      const std::string& name = aRecheck.fCode;
      // Drops the three characters of ".db", so "abc.db" gives "abc". This and the test below must
      // match StepExcessFile, or a file logged there could be cleared without having changed.
      const std::string stem = name.substr(0, name.size() >= 3 ? name.size() - 3 : 0);
      const bool referenced = kind.CodeSet.count(stem) != 0 || SM.MyStrPos(stem, kind.CodeList) != 0;
      return !referenced && fFiles.FileExists(platform::JoinPath(kind.Folder, name));
    }
    case TRecheckKind::CodeField: {
      if (!indexed) return false;
      const std::string code =
          kind.Store->Get(d.Records.RecordPrefix() + EscapePathValue(aRecheck.fCode) + ".code", -1);
      return code != aRecheck.fCode || !CodeOfKind(aRecheck.fKind, code);
    }
    case TRecheckKind::Field: {
      if (!indexed) return false;
      const TFieldCheck& check = kFieldChecks[aRecheck.fField];
      const std::string value =
          kind.Store->Get(d.Records.RecordPrefix() + EscapePathValue(aRecheck.fCode) + check.Field, -1);
      return !SM.CheckType(value, check.Kind);
    }
  }
  return true;
}

void TAnalyseBases::StepExcessFile() {
  if (fItem >= fFolderFiles.size()) {
    fFolderFiles.clear();
    ++fKind;
    fPhase = TPhase::ExcessList;
    return;
  }
  const std::string& name = fFolderFiles[fItem++];
  const std::string stem = name.substr(0, name.size() >= 3 ? name.size() - 3 : 0);
  const TKindState& kind = fKinds[fKind];
  // Any occurrence inside the code list counts as referenced; an exact code is the common case and is
  // found without scanning the list.
  if (kind.CodeSet.count(stem) == 0 && SM.MyStrPos(stem, kind.CodeList) == 0) {
    // The recheck carries the file name instead of a code, because StillHolds needs it both to
    // derive the stem and to look for the file.
    Log("Fichier non reference : " + name, ProblemKind("Fichier non référencé", fKind),
        {TRecheckKind::Excess, fKind, name, 0});
  }
  ++fFilesExamined;
  M.Suivi(1, fFilesExamined);
}

// Reads a record's date first and its other fields only on a match, so a credit note of another
// year costs one lookup. The result is the number of lines written through M.Mess.
int ListeAvoirsDeLAnnee(TXMLDBManager& aAvoirs, const std::string& aYear) {
  int listed = 0;
  std::vector<std::string> codes;
  SM.FieldsToStringList(aAvoirs.Get(CONST_AVOIR_RECORDS.FieldListPath("code"), -1), ';', &codes, 1);
  for (const auto& code : codes) {
    const std::string p = CONST_AVOIR_RECORDS.RecordPrefix() + EscapePathValue(code);
    const std::string date = aAvoirs.Get(p + ".date", -1);
    // The year is looked for anywhere in the date text, and 0 means it is absent: with aYear
    // "2004", "12/03/2004" is listed and "12/03/2005" is passed over.
    if (SM.MyStrPos(aYear, date) == 0) continue;
    M.Mess(code + ";" + date + ";" + aAvoirs.Get(p + ".client", -1) + ";" + aAvoirs.Get(p + ".societe", -1) +
           ";" + aAvoirs.Get(p + ".montant_ttc", -1));
    ++listed;
  }
  return listed;
}
