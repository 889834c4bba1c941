/*
 * Wires the document operations to one set of stores and listings, so that a test can run an
 * operation and then look at the stored fields and at the updates queued for a client. SetUp loads
 * the stores first, then builds the helpers that refer to them, then the operations that refer to
 * both. The base fixture has already entered the data folder by then, which is what makes the
 * relative ./Data/ paths resolve.
 */
#pragma once
// A data folder with empty indexes and document folders, the stores, listings, numbering and look-alike
// list of a server over it, and the document operations wired on them.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "common/lxmldbmanager_unit.h"
#include "server/documents/document_deletion.h"
#include "server/documents/document_duplication.h"
#include "server/documents/document_reads.h"
#include "server/documents/document_records.h"
#include "server/documents/document_update.h"
#include "server/documents/invoice_split_merge.h"
#include "server/documents/numbering.h"
#include "server/listings/grille.h"
#include "server/similarity/similarity.h"
#include "support/data_folder.h"
#include "support/index_files.h"

namespace documents_test {

using index_files::LineFile;

// SetUp registers this address with the three listings and Updates asks for the same one; with
// another address a test would be reading a different client's updates.
inline const char* const kClientIP = "10.0.0.5";

class TDocumentsTest : public TDataFolderTest {
 protected:
  void SetUp() override {
    fFacturesDB = std::make_unique<TXMLDBManager>(fFiles, "./Data/Factures.xml");
    fDevisDB = std::make_unique<TXMLDBManager>(fFiles, "./Data/Devis.xml");
    fAvoirsDB = std::make_unique<TXMLDBManager>(fFiles, "./Data/Avoirs.xml");
    ASSERT_TRUE(fFacturesDB->IsLoaded()) << fFacturesDB->LoadError();
    fSimilarity = std::make_unique<TSimilarity>(fFiles, fCheckpoint, fGrilleFactures);
    fNumbering = std::make_unique<TNumbering>(fFiles, fCheckpoint, *fFacturesDB, *fDevisDB, *fAvoirsDB);
    fUpdate = std::make_unique<TDocumentUpdate>(Factures(), Devis(), Avoirs(), *fSimilarity);
    fReads = std::make_unique<TDocumentReads>(fFiles, *fFacturesDB, *fDevisDB, *fAvoirsDB);
    // The clock is a lambda over the fixture, so a test can set fNow after SetUp and the deletion
    // sees the new value when it calls the lambda.
    fDeletion = std::make_unique<TDocumentDeletion>(Factures(), Devis(), Avoirs(), *fSimilarity,
                                                    [this] { return fNow; });
    fDuplication =
        std::make_unique<TDocumentDuplication>(Factures(), Devis(), Avoirs(), *fNumbering, *fSimilarity);
    fSplitMerge = std::make_unique<TInvoiceSplitMerge>(Factures(), *fNumbering, *fSimilarity);
    // The client has fetched its listings: from now on it gets every change.
    for (TGrille* grille : {&fGrilleFactures, &fGrilleDevis, &fGrilleAvoirs})
      grille->GetUpdateListIdx(kClientIP);
  }

  // Dereferences the store, so it is usable only once SetUp has created it; the same holds for
  // Devis and Avoirs. Calls share one store and one listing per kind, which lets an operation see
  // what another has changed.
  TDocumentKind Factures() { return FacturesKind(fFiles, *fFacturesDB, fGrilleFactures); }
  TDocumentKind Devis() { return DevisKind(fFiles, *fDevisDB, fGrilleDevis); }
  TDocumentKind Avoirs() { return AvoirsKind(fFiles, *fAvoirsDB, fGrilleAvoirs); }

  // Stores an invoice (or quote) through the update operation; aLines hold five fields each.
  void StoreFacture(const std::string& aHeader, const std::vector<std::string>& aLines) {
    // A refused update is a non-fatal failure: the test is marked failed but goes on.
    EXPECT_TRUE(fUpdate->UpdateFacture(UpdateMessage(aHeader, aLines)));
  }
  // Joins header, line count and lines with semicolons: header "H" with lines "a;b;c;d;e" and
  // "f;g;h;i;j" gives "H;2;a;b;c;d;e;f;g;h;i;j". Without lines the message ends in ";0".
  static std::string UpdateMessage(const std::string& aHeader, const std::vector<std::string>& aLines) {
    std::string msg = aHeader + ";" + std::to_string(aLines.size());
    for (const std::string& line : aLines) msg += ";" + line;
    return msg;
  }
  std::string Updates(TGrille& aGrille) { return aGrille.TakeUpdates(kClientIP); }
  std::string Field(TXMLDBManager& aStore, const std::string& aRecord, const std::string& aField) {
    return aStore.Get(aRecord + "." + aField, -1);
  }

  // All fields are zero until a test sets a date.
  std::tm fNow{};
  std::unique_ptr<TXMLDBManager> fFacturesDB, fDevisDB, fAvoirsDB;
  // Declared before the listings, which take it in their initializers, and before the operations,
  // so that it is destroyed after them.
  TRequestCheckpoint fCheckpoint;
  TGrille fGrilleFactures{fCheckpoint}, fGrilleDevis{fCheckpoint}, fGrilleAvoirs{fCheckpoint};
  std::unique_ptr<TSimilarity> fSimilarity;
  std::unique_ptr<TNumbering> fNumbering;
  std::unique_ptr<TDocumentUpdate> fUpdate;
  std::unique_ptr<TDocumentReads> fReads;
  std::unique_ptr<TDocumentDeletion> fDeletion;
  std::unique_ptr<TDocumentDuplication> fDuplication;
  std::unique_ptr<TInvoiceSplitMerge> fSplitMerge;
};

}  // namespace documents_test
