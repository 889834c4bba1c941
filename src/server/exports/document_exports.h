#pragma once
#include <string>

#include "platform/files.h"

// Article lists of one document for other software: the article code and the quantity of every line
// of the document's line file, in file order, as written there. Nothing is written on disk. A code of
// the wrong shape is reported with a warning and exported all the same; a missing line file, or a code
// that cannot name a file, counts as a document without lines.

// "FACTURETOCSV": code;quantity of each article of the invoice aFact.
std::string FactureToCsv(platform::TFiles& aFiles, const std::string& aFact);
// "FACTURETOWINPHARMATXT": invoice code;supplier;code;quantity;... from "invoice code;supplier".
std::string FactureToWinpharmaTxt(platform::TFiles& aFiles, const std::string& aFactAndAFournisseur);
// "DEVISTOWINPHARMATXT": quote code;supplier;code;quantity;... from "quote code;supplier".
std::string DevisToWinpharmaTxt(platform::TFiles& aFiles, const std::string& aDevisAndAFournisseur);

// The fixed message of the operator's export test ("test" button).
inline constexpr const char* CONST_TEST_EXPORT_WINPHARMA = "FA36050;PHARMACIE DU CENTRE";
// The operator's export test: the WinPharma export of the fixed test invoice, written to the trace
// and returned.
std::string TestExportWinpharma(platform::TFiles& aFiles);
