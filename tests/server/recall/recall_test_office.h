#pragma once
// A small office whose deliveries are known, written into a data folder: one product under its two
// codes on invoices of two years ago to last week, lots recorded in both forms of the code, a lot whose
// expiry is not a date, an invoice without any lot recorded and a note whose invoice was deleted.
#include <optional>
#include <string>

#include "platform/locale_format.h"
#include "server/listings/grille.h"
#include "server/recall/product_codes.h"
#include "server/recall/recall_query.h"
#include "server/request_checkpoint.h"
#include "support/scratch_folder.h"

namespace recall_test {

inline const std::string kCip7 = "3595583";
inline const std::string kCip13 = *Cip13OfCip7(kCip7);
inline const std::string kOther = "3400930000002";

// 10 January 2027: the office's "today".
inline platform::TDateTime Today() {
  platform::TDateTime today = 0;
  platform::TryEncodeDate(2027, 1, 10, today);
  return today;
}
inline std::string DaysAgo(int aDays) {
  return platform::DateToText(Today() - aDays);
}
inline std::string DaysAhead(int aDays) {
  return platform::DateToText(Today() + aDays);
}

struct TRecallOffice {
  explicit TRecallOffice(const TScratchFolder& aFolder) : fFolder(aFolder) {
    Invoice("FA40001", 730, "0042", "PHARMACIE DU PORT", {kCip13 + ";DOLIPRANE 1G;10;2,5;25"});
    Note("BL40001", {kCip13 + ";DOLIPRANE 1G;LOTOLD;12/2025"});
    Invoice("FA40002", 20, "0042", "PHARMACIE DU PORT",
            {kOther + ";AUTRE;1;1;1", kCip7 + ";DOLIPRANE 1G;4;2,5;10"});
    Note("BL40002",
         {kCip13 + ";DOLIPRANE 1G;L22A;" + DaysAhead(30), kCip13 + ";DOLIPRANE 1G;L22B;PAS DE DATE",
          kCip13 + ";DOLIPRANE 1G;L22A;" + DaysAhead(30), kOther + ";AUTRE;X1;01/2040"});
    Invoice("FA40003", 100, "0077", "CLINIQUE DU LAC", {kCip13 + ";DOLIPRANE 1G;6;2,5;15"});
    Note("BL40003", {kCip7 + ";DOLIPRANE 1G; l22a ;" + DaysAhead(30)});
    Invoice("FA40005", 3, "0090", "OFFICINE DU PARC", {kCip13 + ";DOLIPRANE 1G;7;2,5;17,5"});
    Invoice("FA40006", 200, "0077", "CLINIQUE DU LAC", {kOther + ";AUTRE;2;1;2"});
    Note("BL40006", {kOther + ";AUTRE;X0;" + DaysAgo(10)});
    Note("BL40009", {kCip13 + ";DOLIPRANE 1G;L22A;" + DaysAhead(30)});  // FA40009 was deleted
  }

  void Invoice(const std::string& aCode, int aDaysAgo, const std::string& aClient,
               const std::string& aSociete, const std::vector<std::string>& aLines) {
    std::string text = "code;designation;quantite;prix_unit;total_ligne\r\n";
    for (const std::string& line : aLines) text += line + "\r\n";
    fFolder.WriteFile("Data/Factures/" + aCode + ".db", text);
    fGrille.AddLine(aCode + ";" + DaysAgo(aDaysAgo) + ";" + aClient + ";" + aSociete + ";1;1;0;1");
  }
  void Note(const std::string& aName, const std::vector<std::string>& aLines) {
    std::string text = "code;designation;lot;peremption\r\n";
    for (const std::string& line : aLines) text += line + "\r\n";
    fFolder.WriteFile("Data/BonsDeLivraison/" + aName + ".db", text);
  }

  const TScratchFolder& fFolder;
  TRequestCheckpoint fCheckpoint;
  TGrille fGrille{fCheckpoint};
};

}  // namespace recall_test
