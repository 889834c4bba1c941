#pragma once
// A working folder with empty indexes and document folders, the stores, listings, numbering and
// look-alike list of a server, and the document operations wired on them.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "common/ltrace_unit.h"
#include "common/lxmldbmanager_unit.h"
#include "server/document_files.h"
#include "server/documents/document_deletion.h"
#include "server/documents/document_duplication.h"
#include "server/documents/document_reads.h"
#include "server/documents/document_records.h"
#include "server/documents/document_update.h"
#include "server/documents/invoice_split_merge.h"
#include "server/documents/numbering.h"
#include "server/listings/grille.h"
#include "server/similarity/similarity.h"

namespace documents_test {

inline const char* const kClientIP = "10.0.0.5";

class TDocumentsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    namespace fs = std::filesystem;
    static int serial = 0;
    fRoot = fs::temp_directory_path() /
            ("documents_test_" + std::to_string(::getpid()) + "_" + std::to_string(++serial));
    fs::remove_all(fRoot);
    for (const char* folder : {"Factures", "Devis", "Avoirs", "Poubelle"}) {
      fs::create_directories(fRoot / "Data" / folder);
    }
    WriteText(fRoot / "Data" / "Factures.xml", EmptyIndex("factures"));
    WriteText(fRoot / "Data" / "Devis.xml", EmptyIndex("devis"));
    WriteText(fRoot / "Data" / "Avoirs.xml", EmptyIndex("avoirs"));
    fOldDir = fs::current_path();
    fs::current_path(fRoot);

    CreateTrace_Form();
    fFacturesDB = std::make_unique<TXMLDBManager>("./Data/Factures.xml");
    fDevisDB = std::make_unique<TXMLDBManager>("./Data/Devis.xml");
    fAvoirsDB = std::make_unique<TXMLDBManager>("./Data/Avoirs.xml");
    ASSERT_TRUE(fFacturesDB->IsLoaded()) << fFacturesDB->LoadError();
    fSimilarity = std::make_unique<TSimilarity>(fGrilleFactures);
    fNumbering = std::make_unique<TNumbering>(*fFacturesDB, *fDevisDB, *fAvoirsDB);
    fUpdate = std::make_unique<TDocumentUpdate>(Factures(), Devis(), Avoirs(), *fSimilarity);
    fReads = std::make_unique<TDocumentReads>(*fFacturesDB, *fDevisDB, *fAvoirsDB);
    fDeletion = std::make_unique<TDocumentDeletion>(Factures(), Devis(), Avoirs(), *fSimilarity,
                                                    [this] { return fNow; });
    fDuplication =
        std::make_unique<TDocumentDuplication>(Factures(), Devis(), Avoirs(), *fNumbering, *fSimilarity);
    fSplitMerge = std::make_unique<TInvoiceSplitMerge>(Factures(), *fNumbering, *fSimilarity);
    // The client has fetched its listings: from now on it gets every change.
    for (TGrille* grille : {&fGrilleFactures, &fGrilleDevis, &fGrilleAvoirs})
      grille->GetUpdateListIdx(kClientIP);
  }

  void TearDown() override {
    fSplitMerge.reset();
    fDuplication.reset();
    fDeletion.reset();
    fReads.reset();
    fUpdate.reset();
    fNumbering.reset();
    fSimilarity.reset();
    fFacturesDB.reset();
    fDevisDB.reset();
    fAvoirsDB.reset();
    FreeTrace_Form();
    std::filesystem::current_path(fOldDir);
    std::filesystem::remove_all(fRoot);
  }

  TDocumentKind Factures() { return FacturesKind(*fFacturesDB, fGrilleFactures); }
  TDocumentKind Devis() { return DevisKind(*fDevisDB, fGrilleDevis); }
  TDocumentKind Avoirs() { return AvoirsKind(*fAvoirsDB, fGrilleAvoirs); }

  static std::string EmptyIndex(const std::string& aContainer) {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<bases>\r\n  <" + aContainer + "/>\r\n</bases>\r\n";
  }
  static void WriteText(const std::filesystem::path& aPath, const std::string& aText) {
    std::ofstream out(aPath, std::ios::binary);
    out << aText;
  }
  static std::string ReadText(const std::string& aPath) {
    std::ifstream in(aPath, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }
  static bool Exists(const std::string& aPath) { return std::filesystem::exists(aPath); }
  // A line file: the header, then the lines, each ended by CR LF.
  static std::string LineFile(const std::vector<std::string>& aLines) {
    std::string text = std::string(CONST_ENTETE_FICHIER_FACTURE) + "\r\n";
    for (const std::string& line : aLines) text += line + "\r\n";
    return text;
  }
  // Stores an invoice (or quote) through the update operation; aLines hold five fields each.
  void StoreFacture(const std::string& aHeader, const std::vector<std::string>& aLines) {
    fUpdate->UpdateFacture(UpdateMessage(aHeader, aLines));
  }
  static std::string UpdateMessage(const std::string& aHeader, const std::vector<std::string>& aLines) {
    std::string msg = aHeader + ";" + std::to_string(aLines.size());
    for (const std::string& line : aLines) msg += ";" + line;
    return msg;
  }
  std::string Trace() const { return Trace_Form->Trace_Memo.Text("\n"); }
  std::string Updates(TGrille& aGrille) { return aGrille.TakeUpdates(kClientIP); }
  std::string Field(TXMLDBManager& aStore, const std::string& aRecord, const std::string& aField) {
    return aStore.Get(aRecord + "." + aField, -1);
  }

  std::filesystem::path fRoot;
  std::filesystem::path fOldDir;
  std::tm fNow{};
  std::unique_ptr<TXMLDBManager> fFacturesDB, fDevisDB, fAvoirsDB;
  TGrille fGrilleFactures, fGrilleDevis, fGrilleAvoirs;
  std::unique_ptr<TSimilarity> fSimilarity;
  std::unique_ptr<TNumbering> fNumbering;
  std::unique_ptr<TDocumentUpdate> fUpdate;
  std::unique_ptr<TDocumentReads> fReads;
  std::unique_ptr<TDocumentDeletion> fDeletion;
  std::unique_ptr<TDocumentDuplication> fDuplication;
  std::unique_ptr<TInvoiceSplitMerge> fSplitMerge;
};

}  // namespace documents_test
