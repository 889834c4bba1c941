#pragma once
// What the document operations share about one kind of document (invoice, quote, credit note): its XML
// index, its listing with the clients' change queues, its record path and the folder of its line files.
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/files.h"
#include "platform/status.h"
#include "server/record_schema.h"

class TXMLDBManager;
class TGrille;

struct TDocumentKind {
  platform::TFiles& Files;  // the server's files: the line files are read and written through them
  TXMLDBManager& Store;
  TGrille& Grille;
  std::string RecordPrefix;  // "factures.facture-code=", "devis.devis-code=" or "avoirs.avoir-code="
  std::string Folder;        // folder of the line files, ending with "/"
  std::span<const std::string_view> ListingFields;  // the record's fields (record_schema.h)
};

TDocumentKind FacturesKind(platform::TFiles& aFiles, TXMLDBManager& aStore, TGrille& aGrille);
TDocumentKind DevisKind(platform::TFiles& aFiles, TXMLDBManager& aStore, TGrille& aGrille);
TDocumentKind AvoirsKind(platform::TFiles& aFiles, TXMLDBManager& aStore, TGrille& aGrille);

// The path of the record of aCode (escaped), without a trailing ".".
std::string RecordPath(const TDocumentKind& aKind, const std::string& aCode);
// The stored text of one field of the record of aCode; empty when the record or field is missing.
std::string ReadRecordField(const TDocumentKind& aKind, const std::string& aCode, std::string_view aField);
// Writes one field of the record of aCode, creating the record or field when missing.
void PutRecordField(const TDocumentKind& aKind, const std::string& aCode, std::string_view aField,
                    std::string_view aValue);
// True when the index holds a record whose stored code is exactly aCode (never for an empty code).
bool RecordExists(const TDocumentKind& aKind, const std::string& aCode);
// The listing line of a stored record: aFirstField, then the kind's other listing fields read back
// from the record, joined by ";".
std::string RecordListingLine(const TDocumentKind& aKind, const std::string& aCode,
                              const std::string& aFirstField);

// Opens the debug marker of an operation and closes it when the operation ends, whatever the path out.
class TOperationMarker {
 public:
  explicit TOperationMarker(std::string aName);
  ~TOperationMarker();
  TOperationMarker(const TOperationMarker&) = delete;
  TOperationMarker& operator=(const TOperationMarker&) = delete;

 private:
  std::string fName;
};

// Lines of the line file of aCode in the folder, read through aFiles; fails (no lines) when the code cannot
// name a file, or the file is missing or cannot be read.
platform::TStatus LoadDocumentLines(platform::TFiles& aFiles, const std::string& aFolder,
                                    const std::string& aCode, std::vector<std::string>& aLines);
// The text of a line file: every line followed by CR LF.
std::string LineFileText(const std::vector<std::string>& aLines);
