/*
 * Binds each kind of document to its index, listing, record prefix and folder, so that one set of
 * functions reads and writes the records of all three kinds. Record access goes through
 * RecordPath, and line files are loaded as, and turned back from, a vector whose first element is
 * the file's header. TOperationMarker brackets an operation in the debug trace.
 */
#include "server/documents/document_records.h"

#include "common/ldebug_unit.h"
#include "common/lstring_manager_unit.h"
#include "common/lxmldbmanager_unit.h"
#include "platform/text_file.h"
#include "server/document_files.h"

// The struct holds references and a view of the schema's field list, so copies are cheap but the
// files, index and listing must outlive every copy.
TDocumentKind FacturesKind(platform::TFiles& aFiles, TXMLDBManager& aStore, TGrille& aGrille) {
  return {aFiles,
          aStore,
          aGrille,
          CONST_FACTURE_RECORDS.RecordPrefix(),
          CONST_FACTURES_REP,
          CONST_FACTURE_RECORDS.fFields};
}

TDocumentKind DevisKind(platform::TFiles& aFiles, TXMLDBManager& aStore, TGrille& aGrille) {
  return {aFiles,          aStore,
          aGrille,         CONST_DEVIS_RECORDS.RecordPrefix(),
          CONST_DEVIS_REP, CONST_DEVIS_RECORDS.fFields};
}

TDocumentKind AvoirsKind(platform::TFiles& aFiles, TXMLDBManager& aStore, TGrille& aGrille) {
  return {aFiles,           aStore,
          aGrille,          CONST_AVOIR_RECORDS.RecordPrefix(),
          CONST_AVOIRS_REP, CONST_AVOIR_RECORDS.fFields};
}

std::string RecordPath(const TDocumentKind& aKind, const std::string& aCode) {
  return aKind.RecordPrefix + EscapePathValue(aCode);
}

std::string ReadRecordField(const TDocumentKind& aKind, const std::string& aCode, std::string_view aField) {
  return aKind.Store.Get(RecordPath(aKind, aCode) + "." + std::string(aField), -1);
}

void PutRecordField(const TDocumentKind& aKind, const std::string& aCode, std::string_view aField,
                    std::string_view aValue) {
  // Path and value travel in one text, "path.field=value", hence the escaping of the value. The
  // field name goes in as it is and must be a plain name.
  aKind.Store.Put(RecordPath(aKind, aCode) + "." + std::string(aField) + "=" + EscapePathValue(aValue));
}

bool RecordExists(const TDocumentKind& aKind, const std::string& aCode) {
  // An empty code would read as "no value" and so seem to match.
  return !aCode.empty() && ReadRecordField(aKind, aCode, "code") == aCode;
}

std::string RecordListingLine(const TDocumentKind& aKind, const std::string& aCode,
                              const std::string& aFirstField) {
  std::string line = aFirstField;
  // Starts at 1 because field 0 is the code, whose place aFirstField takes.
  for (std::size_t i = 1; i < aKind.ListingFields.size(); ++i) {
    line += ";";
    line += ReadRecordField(aKind, aCode, aKind.ListingFields[i]);
  }
  return line;
}

platform::TStatus LoadDocumentLines(platform::TFiles& aFiles, const std::string& aFolder,
                                    const std::string& aCode, std::vector<std::string>& aLines) {
  // Cleared first, so a code that names no file does not leave the lines of an earlier load
  // behind.
  aLines.clear();
  std::optional<std::string> path = DocumentFilePath(aFolder, aCode);
  if (!path) return platform::TStatus::Failure("ne peut pas nommer de fichier", aCode);
  return platform::LoadLines(aFiles, *path, aLines);
}

std::string LineFileText(const std::vector<std::string>& aLines) {
  std::size_t size = 0;
  // The 2 is for CR LF: lines of 10 and 5 characters reserve 19 bytes, and the text is built in
  // one allocation.
  for (const std::string& line : aLines) size += line.size() + 2;
  std::string text;
  text.reserve(size);
  for (const std::string& line : aLines) {
    text += line;
    text += "\r\n";
  }
  return text;
}

// The name is kept because the destructor must close the marker under the name that opened it.
TOperationMarker::TOperationMarker(std::string aName) : fName(std::move(aName)) {
  DM.DeclareBegin(fName);
}

TOperationMarker::~TOperationMarker() {
  DM.DeclareEnd(fName);
}
