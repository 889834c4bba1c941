#pragma once
// The line files of the documents (their folders are in data_files.h), and the rule that keeps file
// names built from request values inside their folder.
#include <optional>
#include <string>

#include "server/data_files.h"

// The header line of every line file (invoices, quotes and credit notes alike).
inline constexpr const char* CONST_ENTETE_FICHIER_FACTURE = "code;designation;quantite;prix_unit;total_ligne";

// True when the text can name a file inside a folder: not empty, no "/", "\" or ":", no NUL byte,
// and neither "." nor "..". A document code that fails this is the code of a document without a file.
bool IsSingleFileNameComponent(const std::string& aName);

// The folder + code + ".db" path of a document's line file (or of any file named by a request value),
// or nothing when the code cannot name a file.
std::optional<std::string> DocumentFilePath(const std::string& aFolder, const std::string& aCode);
