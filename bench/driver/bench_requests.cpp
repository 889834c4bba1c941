#include "driver/bench_requests.h"

#include <unistd.h>

#include <asio/io_context.hpp>
#include <chrono>
#include <map>
#include <random>
#include <set>
#include <stdexcept>

#include "common/lstring_manager_unit.h"
#include "platform/file_store.h"
#include "platform/locale_format.h"
#include "platform/operator_notices.h"
#include "server/borvan_server_unit.h"
#include "server/request_dispatcher.h"

namespace {

using Clock = std::chrono::steady_clock;

// Splits on semicolons and keeps empty fields, so positions stay meaningful: "a;;b" gives three
// fields and "a;" gives two, the last one empty. An empty text gives no field at all rather than
// one empty field.
std::vector<std::string> Fields(const std::string& text) {
  std::vector<std::string> out;
  std::size_t start = 0;
  if (text.empty()) return out;
  while (true) {
    const std::size_t end = text.find(';', start);
    out.push_back(text.substr(start, end == std::string::npos ? std::string::npos : end - start));
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return out;
}

// The data lines of a line file, header dropped.
std::vector<std::string> DataLines(const std::string& path) {
  std::vector<std::string> lines;
  const std::optional<std::string> text = platform::RealFileSystem().ReadWholeFile(path);
  if (!text) return lines;
  std::size_t start = 0;
  bool header = true;
  while (start < text->size()) {
    std::size_t end = text->find('\n', start);
    if (end == std::string::npos) end = text->size();
    std::string line = text->substr(start, end - start);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (!header) lines.push_back(line);
    header = false;
    start = end + 1;
  }
  return lines;
}

// What Message needs to know about a kind of document. The last member tells whether the header
// stores all four amounts or, for credit notes, only the total montant_ttc.
struct TKindInfo {
  const char* fPrefix;  // record path prefix
  const char* fFolder;  // line files
  bool fFullHeader;
};
const TKindInfo kFacture{"factures.facture-code=", "Data/Factures/", true};
const TKindInfo kDevis{"devis.devis-code=", "Data/Devis/", true};
const TKindInfo kAvoir{"avoirs.avoir-code=", "Data/Avoirs/", false};

class TRequestMix {
 public:
  TRequestMix(TBorvanServer_Form& form, asio::io_context& io, int reads)
      : fForm(form), fIo(io), fReads(reads), fRandom(20261215) {
    fInvoices = Fields(form.FacturesXMLDBMgr->Get("factures.facture.code", -1));
    const std::vector<std::string> dates = Fields(form.FacturesXMLDBMgr->Get("factures.facture.date", -1));
    fQuotes = Fields(form.DevisXMLDBMgr->Get("devis.devis.code", -1));
    fCreditNotes = Fields(form.AvoirsXMLDBMgr->Get("avoirs.avoir.code", -1));
    if (fInvoices.size() < 4 || fQuotes.size() < 2 || fCreditNotes.size() < 2 ||
        dates.size() != fInvoices.size())
      throw std::runtime_error("the data folder holds too few documents");
    const int today = static_cast<int>(platform::Today());
    int highest = 0;
    for (std::size_t i = 0; i < fInvoices.size(); ++i) {
      const std::string& code = fInvoices[i];
      if (SM.IsAFactureNumber(code)) fFiveDigitInvoices.push_back(code);
      highest = std::max(highest, std::atoi(code.c_str() + 2));
      platform::TDateTime d = 0;
      if (platform::TextToDate(dates[i], d) && today - static_cast<int>(d) <= 120 &&
          platform::RealFileSystem().FileExists("Data/BonsDeLivraison/BL" + code.substr(2) + ".db"))
        fWithDeliveryNote.push_back(code);
    }
    if (fFiveDigitInvoices.size() < 4 || fWithDeliveryNote.empty())
      throw std::runtime_error("the data folder has no recent invoice with a delivery note");
    fFirstFreeNumber = highest + 1000;
    for (int i = 1; i <= 20; ++i) fClients.push_back("10.9.1." + std::to_string(i));
    for (const std::string& code : fQuotes)
      if (SM.IsADevisNumber(code)) fConvertibleQuotes.push_back(code);
    for (const std::string& code : fCreditNotes)
      if (SM.IsAAvoirNumber(code)) fWellFormedCreditNotes.push_back(code);
    if (fConvertibleQuotes.empty() || fWellFormedCreditNotes.empty())
      throw std::runtime_error("the data folder has no quote or credit note of a storable code");
    fFreeQuote = FreeCode("DE", 1000, fQuotes, [](const std::string& c) { return SM.IsADevisNumber(c); });
    fFreeCreditNote =
        FreeCode("AV", 100, fCreditNotes, [](const std::string& c) { return SM.IsAAvoirNumber(c); });
  }

  // Each address asks for the three full listings once, before any round. The UPDATEGRILLE polls
  // of the rounds come from these same addresses and fetch what changed since.
  void Register() {
    for (const std::string& ip : fClients)
      for (const char* id : {"GRILLEFACTURES", "GRILLEDEVIS", "GRILLEAVOIRS"}) Run(id, "", ip);
  }

  void Round(int r, bool record) {
    fRecord = record;
    const std::string writer = "10.9.0.1", reader = "10.9.0.2";
    // Documents made here are deleted again at the end of the round, so the stores keep their size.
    std::vector<std::string> newInvoices, newQuotes, newCreditNotes;

    const std::string n = Expect("NEWFACTURECODE", "", writer);
    Store("UPDATEFACTURE", kFacture, Any(fInvoices), n);
    Store("UPDATEFACTURE", kFacture, Any(fInvoices), n);  // a change of a stored invoice
    newInvoices.push_back(n);
    newInvoices.push_back(Create("DUPLICATEFACTURE", kFacture, Any(fInvoices)));
    newInvoices.push_back(Create("DUPLICATEFA0FACTURE", kFacture, Any(fFiveDigitInvoices)));
    const std::string q = Create("FACTURETODEVIS", kDevis, Any(fFiveDigitInvoices));
    newQuotes.push_back(q);
    // Past the quote code space (DE + five digits) the numbering hands out codes that cannot be
    // converted; a stored quote of the storable shape is converted then.
    newInvoices.push_back(
        Create("DEVISTOFACTURE", kFacture, SM.IsADevisNumber(q) ? q : Any(fConvertibleQuotes)));
    const std::string pieces = Expect("SCINDERFACTURE", Splittable() + ";2", "");
    for (const std::string& piece : Fields(pieces)) {
      newInvoices.push_back(piece);
      if (!Exists(kFacture, piece)) Refused("SCINDERFACTURE");
    }
    const std::string a = Any(fInvoices), b = Any(fInvoices);
    const std::string merged = Create("FUSIONNERFACTURE", kFacture, a + ";" + b);
    if (!merged.empty()) {
      // A merged invoice holds only its client until it is stored whole.
      Store("UPDATEFACTURE", kFacture, a, merged);
      newInvoices.push_back(merged);
    }
    newQuotes.push_back(Create("DUPLICATEDEVIS", kDevis, Any(fConvertibleQuotes)));
    // Past the code spaces of quotes and credit notes the numbering hands out codes that a store
    // refuses; a free code of the storable shape is stored then.
    const std::string handedQuote = Expect("NEWDEVISCODE", "", writer);
    const std::string nq = SM.IsADevisNumber(handedQuote) ? handedQuote : fFreeQuote;
    Store("UPDATEDEVIS", kDevis, Any(fQuotes), nq);
    newQuotes.push_back(nq);
    newCreditNotes.push_back(Create("DUPLICATEAVOIR", kAvoir, Any(fWellFormedCreditNotes)));
    const std::string handedCreditNote = Expect("NEWAVOIRCODE", "", writer);
    const std::string na = SM.IsAAvoirNumber(handedCreditNote) ? handedCreditNote : fFreeCreditNote;
    Store("UPDATEAVOIR", kAvoir, Any(fCreditNotes), na);
    newCreditNotes.push_back(na);

    // Every client polls and finds the changes above waiting.
    for (const std::string& ip : fClients)
      for (const char* id : {"UPDATEGRILLEFACTURES", "UPDATEGRILLEDEVIS", "UPDATEGRILLEAVOIRS"})
        Expect(id, "", ip);

    for (int i = 0; i < fReads; ++i) {
      const std::string f = Any(fInvoices), d = Any(fQuotes), av = Any(fCreditNotes);
      Expect("INFOFACTURE", f, "");
      Expect("INFODEVIS", d, "");
      Expect("INFOAVOIR", av, "");
      Expect("INFOCOMPTABLEFACTURE", f, "");
      Expect("INFOIMPRESSIONFACTURE", f, "");
      Expect("INFOIMPRESSIONDEVIS", d, "");
      Expect("INFOIMPRESSIONAVOIR", av, "");
      Expect("RECHERCHEFACTURE", f, "");
      Expect("RECHERCHEDEVIS", d, "");
      Expect("RECHERCHEAVOIR", av, "");
      Expect("FACTURETOCSV", f, "");
      Expect("FACTURETOWINPHARMATXT", f + ";GROSSISTE BORVAN", "");
      Expect("DEVISTOWINPHARMATXT", d + ";GROSSISTE BORVAN", "");
      Expect("test", "", reader);
      const std::string recent = Any(fWithDeliveryNote);
      const std::vector<std::string> lines = DataLines(kFacture.fFolder + recent + ".db");
      if (!lines.empty()) {
        const std::vector<std::string> line = Fields(lines[fRandom() % lines.size()]);
        Run("ADDLOTETPEREMPTION",
            line[0] + ";" + line[1] + ";LBENCH" + std::to_string(r) + ";12/2029;" + recent, "");
      }
      Expect("INFOBL", recent, "");
      const std::string reserved = Expect("NEWFACTURECODE", "", reader);
      Run("CANCELRESERVATION", reserved, "");
    }

    // The command line's backup requests: the status, and a backup started then interrupted at once (the
    // backup itself has rows of its own).
    Expect("ETATSAUVEGARDE", "", "127.0.0.1");
    Expect("SAUVEGARDE", "", "127.0.0.1");
    if (fForm.Sauvegardes) fForm.Sauvegardes->Stop();

    const std::string& client = fClients[static_cast<std::size_t>(r) % fClients.size()];
    Expect("GRILLEFACTURES", "", client);
    Expect("GRILLEDEVIS", "", client);
    Expect("GRILLEAVOIRS", "", client);
    Expect("GRILLEFACTURESPOURSTATS", "", client);
    Expect("GRILLEFACTURESPOURSTATSPAYS", "", client);
    Run("LISTEFACTURESPOURCONTROLESTOCK", "", "");
    Run("LISTEFACTURESSIMILAIRES", "", "");
    Expect("GRILLECLIENTSAVECFACTURESCONTENANTCIP", RecallMessage(), "");

    for (const std::string& code : newInvoices)
      if (!code.empty()) Delete("DELETEFACTURE", kFacture, code);
    for (const std::string& code : newQuotes)
      if (!code.empty()) Delete("DELETEDEVIS", kDevis, code);
    for (const std::string& code : newCreditNotes)
      if (!code.empty()) Delete("DELETEAVOIR", kAvoir, code);
  }

  // Whole invoices under new codes, for the network run's writer.
  std::vector<std::string> StoreMessages(int count) {
    std::vector<std::string> messages;
    for (int i = 0; i < count; ++i)
      messages.push_back(Message(kFacture, Any(fInvoices), "FA" + std::to_string(fFirstFreeNumber + i)));
    return messages;
  }

  std::map<std::string, TSamples> fSamples;
  TSamples fAfterReply;
  std::map<std::string, int> fEmptyReplies;
  // Timed requests that changed nothing they should have changed, by id.
  std::map<std::string, int> fRefused;

 private:
  std::string Run(const std::string& id, const std::string& msg, const std::string& ip) {
    const auto start = Clock::now();
    // The clock covers only this call, up to the moment the reply is returned.
    std::string reply = OnReceiveGestion(id, msg, ip);
    if (fRecord) fSamples[id].AddSince(start);
    // What the event loop runs once the reply is queued (the request log's copy), timed on its own.
    const auto after = Clock::now();
    // An event loop that ran out of work stays stopped, and poll would then return at once without
    // running anything; restart clears that state. A sample is added only if at least one handler
    // ran.
    fIo.restart();
    if (fIo.poll() > 0 && fRecord) fAfterReply.AddSince(after);
    platform::OperatorNotices().AcknowledgeAll();
    return reply;
  }
  // A request that must answer something on this data.
  std::string Expect(const std::string& id, const std::string& msg, const std::string& ip) {
    std::string reply = Run(id, msg, ip);
    // Empty replies to ordinary requests are counted in the warm-up round too. An empty poll
    // counts only in timed rounds and under its own label, as it means that no change was waiting.
    if (reply.empty() && id.rfind("UPDATEGRILLE", 0) != 0) ++fEmptyReplies[id];
    if (reply.empty() && id.rfind("UPDATEGRILLE", 0) == 0 && fRecord)
      ++fEmptyReplies[id + " (no pending entry)"];
    return reply;
  }

  // The requests that change a document answer nothing or a new code: whether one was served is read
  // from the index it changes, so that a refused request is reported instead of timed as a fast one.
  void Store(const std::string& id, const TKindInfo& kind, const std::string& source,
             const std::string& code) {
    Run(id, Message(kind, source, code), "");
    const std::string at = kind.fPrefix + SM.EscapeChars(code, ".-=") + ".",
                      from = kind.fPrefix + SM.EscapeChars(source, ".-=") + ".";
    TXMLDBManager& index = Index(kind);
    if (index.Get(at + "code", -1) != code || index.Get(at + "date", -1) != index.Get(from + "date", -1))
      Refused(id);
  }
  std::string Create(const std::string& id, const TKindInfo& kind, const std::string& msg) {
    const std::string code = Expect(id, msg, "");
    if (!Exists(kind, code)) Refused(id);
    return code;
  }
  // A delete of a document that is not there (a store before it was refused) removes nothing either.
  void Delete(const std::string& id, const TKindInfo& kind, const std::string& code) {
    const bool there = Exists(kind, code);
    Run(id, code, "");
    if (!there || Exists(kind, code)) Refused(id);
  }
  void Refused(const std::string& id) {
    if (fRecord) ++fRefused[id];
  }
  // A record of that code attribute, whatever fields it holds (a merged invoice holds only its client).
  bool Exists(const TKindInfo& kind, const std::string& code) {
    return !code.empty() && Index(kind).Count(kind.fPrefix + SM.EscapeChars(code, ".-=")) > 0;
  }
  TXMLDBManager& Index(const TKindInfo& kind) {
    return &kind == &kFacture ? *fForm.FacturesXMLDBMgr
           : &kind == &kDevis ? *fForm.DevisXMLDBMgr
                              : *fForm.AvoirsXMLDBMgr;
  }

  // The lowest code of prefix and a storable shape that no document holds.
  template <typename TShape>
  static std::string FreeCode(const std::string& prefix, int from, const std::vector<std::string>& used,
                              TShape shape) {
    const std::set<std::string> taken(used.begin(), used.end());
    for (int number = from;; ++number) {
      const std::string code = prefix + std::to_string(number);
      if (!shape(code)) throw std::runtime_error("no free " + prefix + " code of a storable shape");
      if (!taken.count(code)) return code;
    }
  }

  const std::string& Any(const std::vector<std::string>& codes) { return codes[fRandom() % codes.size()]; }

  std::string Splittable() {
    // Looks for an invoice with at least 4 lines, giving up after 100 draws and then taking any,
    // so data made of short invoices cannot hang the run.
    for (int tries = 0; tries < 100; ++tries) {
      const std::string& code = Any(fFiveDigitInvoices);
      if (DataLines(kFacture.fFolder + code + ".db").size() >= 4) return code;
    }
    return Any(fFiveDigitInvoices);
  }

  // A product of a recent invoice, by its 7- and 13-digit codes.
  std::string RecallMessage() {
    const std::vector<std::string> lines = DataLines(kFacture.fFolder + Any(fWithDeliveryNote) + ".db");
    const std::string cip13 = lines.empty() ? "3400900000000" : Fields(lines.front())[0];
    // The short code is the long one without its first five digits and its last: 3400912345678
    // gives 1234567. A code of fewer than 5 characters would make substr throw.
    return cip13.substr(5, 7) + ";" + cip13;
  }

  // An update request storing the header and lines of source under code.
  std::string Message(const TKindInfo& kind, const std::string& source, const std::string& code) {
    TXMLDBManager& store = Index(kind);
    const std::string p = kind.fPrefix + SM.EscapeChars(source, ".-=") + ".";
    std::string msg = code + ";" + store.Get(p + "date", -1) + ";" + store.Get(p + "client", -1) + ";" +
                      store.Get(p + "societe", -1) + ";";
    if (kind.fFullHeader)
      msg += store.Get(p + "montant_ht", -1) + ";" + store.Get(p + "montant_ttc", -1) + ";" +
             store.Get(p + "port", -1) + ";" + store.Get(p + "poids_estime", -1);
    else
      msg += store.Get(p + "montant_ttc", -1) + ";" + store.Get(p + "montant_ttc", -1) + ";;";
    const std::vector<std::string> lines = DataLines(kind.fFolder + source + ".db");
    msg += ';';
    msg += std::to_string(lines.size());
    for (const std::string& line : lines) {
      msg += ';';
      msg += line;
    }
    return msg;
  }

  TBorvanServer_Form& fForm;
  asio::io_context& fIo;
  int fReads;
  std::mt19937 fRandom;
  bool fRecord = false;
  std::vector<std::string> fInvoices, fQuotes, fCreditNotes, fFiveDigitInvoices, fWithDeliveryNote, fClients;
  // Quotes that can be converted to an invoice, credit notes that can be duplicated without complaint.
  std::vector<std::string> fConvertibleQuotes, fWellFormedCreditNotes;
  std::string fFreeQuote, fFreeCreditNote;
  int fFirstFreeNumber = 0;
};

}  // namespace

std::vector<std::string> StoreMessagesOf(const std::string& home, int count) {
  if (::chdir(home.c_str()) != 0) throw std::runtime_error("cannot work in " + home);
  platform::OperatorNotices().SetPrintOnStandardError(false);
  asio::io_context io;
  TBorvanServer_Form form(io);
  if (!form.FormCreate())
    throw std::runtime_error("the server cannot start on this folder: " + form.StartupError());
  form.Initialisation_TimerTimer();
  if (!form.IsInitialised() || form.IsClosed())
    throw std::runtime_error("the initialisation did not complete");
  std::vector<std::string> messages = TRequestMix(form, io, 0).StoreMessages(count);
  platform::OperatorNotices().AcknowledgeAll();
  form.Close(0);
  return messages;
}

TRequestFigures MeasureRequests(const std::string& home, int rounds, int reads) {
  if (::chdir(home.c_str()) != 0) throw std::runtime_error("cannot work in " + home);
  platform::OperatorNotices().SetPrintOnStandardError(false);
  TRequestFigures figures;
  asio::io_context io;
  auto start = Clock::now();
  TBorvanServer_Form form(io);
  if (!form.FormCreate())
    throw std::runtime_error("the server cannot start on this folder: " + form.StartupError());
  figures.fFormCreateMs = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
  start = Clock::now();
  form.Initialisation_TimerTimer();
  figures.fInitialisationMs = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
  if (!form.IsInitialised() || form.IsClosed())
    throw std::runtime_error("the initialisation did not complete");
  // The recall index is read beside the loop once the server serves; the mix measures the requests
  // after that, as they are served for the rest of the server's life.
  if (form.Recall) form.Recall->WaitUntilBuilt();

  TRequestMix mix(form, io, reads);
  mix.Register();
  for (int r = 0; r <= rounds; ++r) mix.Round(r, r > 0);
  figures.fById = std::move(mix.fSamples);
  figures.fAfterReply = std::move(mix.fAfterReply);
  for (const auto& [id, count] : mix.fEmptyReplies)
    figures.fSuspiciousReplies.push_back(id + ": " + std::to_string(count));
  figures.fRefused = std::move(mix.fRefused);
  figures.fLogFileBytes = platform::RealFileSystem().FileSize(CONST_LOG_FILE).value_or(0);
  figures.fStoreMessages = mix.StoreMessages(200);
  platform::OperatorNotices().AcknowledgeAll();
  form.Close(0);
  return figures;
}
