#pragma once
// Deleting a document by its code: the record leaves the kind's index, the line file moves to the trash
// under a dated name, every client's change queue gets code + ";del", the listing line goes, and for
// invoices the look-alike pairs are recomputed. The trash is never emptied by the server.
#include <ctime>
#include <functional>
#include <string>

#include "platform/status.h"
#include "server/documents/document_records.h"

class TSimilarity;

// One reading of the local wall clock; tests substitute a fixed moment.
using TLocalClock = std::function<std::tm()>;
std::tm ReadLocalClock();

// "./Data/Poubelle/" + code + "-" + yyyy-mm-d (day without a leading zero) + "-" + HH-MM-SS + ".db",
// the date taken from aDate and the time of day from aTime.
std::string TrashFilePath(const std::string& aCode, const std::tm& aDate, const std::tm& aTime);
// The same name, or when a file of the trash already has it (the same code deleted twice within one
// second), that name with "-2", "-3"... before ".db": a rename would replace the file kept there.
std::string FreeTrashFilePath(platform::TFiles& aFiles, const std::string& aCode, const std::tm& aDate,
                              const std::tm& aTime);

class TDocumentDeletion {
 public:
  TDocumentDeletion(TDocumentKind aFactures, TDocumentKind aDevis, TDocumentKind aAvoirs,
                    TSimilarity& aSimilarity, TLocalClock aClock = ReadLocalClock);

  // A code without a record (stored code not exactly the argument) changes nothing. When the line file
  // cannot be moved to the trash it stays in its folder, the record is deleted all the same, and the
  // failure names the file and the trash's name.
  platform::TStatus DeleteFacture(const std::string& aFactNum);  // "DELETEFACTURE"
  platform::TStatus DeleteDevis(const std::string& aDevisNum);   // "DELETEDEVIS"
  platform::TStatus DeleteAvoir(const std::string& aAvoirNum);   // "DELETEAVOIR"

 private:
  platform::TStatus DeleteDocument(const TDocumentKind& aKind, const std::string& aCode,
                                   const char* anOperation);

  TDocumentKind fFactures;
  TDocumentKind fDevis;
  TDocumentKind fAvoirs;
  TSimilarity& fSimilarity;
  TLocalClock fClock;
};
