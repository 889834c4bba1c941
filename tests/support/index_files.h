#pragma once
// Contents of the stored files for test data folders: XML indexes in the layout the server writes,
// with dates relative to today, and document line files.
#include <string>
#include <vector>

#include "platform/locale_format.h"
#include "server/document_files.h"

namespace index_files {

// "jj/mm/aaaa" of the day that many days before today (after it when negative).
inline std::string DaysAgo(int days) {
  return platform::DateToText(platform::Today() - days);
}

struct TRecord {
  std::string code;
  std::vector<std::pair<std::string, std::string>> fields;  // name, value; the "code" field included
};

inline TRecord Invoice(const std::string& code, const std::string& date, const std::string& client = "1234",
                       const std::string& port = "15", const std::string& ttc = "120,6") {
  return {code,
          {{"code", code},
           {"date", date},
           {"client", client},
           {"societe", "PHARMACIE DU CENTRE"},
           {"montant_ht", "100,5"},
           {"montant_ttc", ttc},
           {"port", port},
           {"poids_estime", "1200"}}};
}

inline TRecord Avoir(const std::string& code, const std::string& date, const std::string& ttc = "12,5") {
  return {code,
          {{"code", code},
           {"date", date},
           {"client", "1234"},
           {"societe", "PHARMACIE DU CENTRE"},
           {"montant_ttc", ttc}}};
}

// An index file: container "factures", "devis" or "avoirs" holding records of tag "facture", "devis" or
// "avoir", written as the server writes it (two-space indentation, CR LF).
inline std::string IndexXml(const std::string& container, const std::string& tag,
                            const std::vector<TRecord>& records) {
  std::string out = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<bases>\r\n";
  if (records.empty()) return out + "  <" + container + "/>\r\n</bases>\r\n";
  out += "  <" + container + ">\r\n";
  for (const auto& r : records) {
    out += "    <" + tag + " code=\"" + r.code + "\">\r\n";
    for (const auto& [name, value] : r.fields) {
      out += value.empty() ? "      <" + name + "/>\r\n"
                           : "      <" + name + ">" + value + "</" + name + ">\r\n";
    }
    out += "    </" + tag + ">\r\n";
  }
  return out + "  </" + container + ">\r\n</bases>\r\n";
}

// A document's line file: the header, then the lines, each ended by CR LF.
inline std::string LineFile(const std::vector<std::string>& lines) {
  std::string out = std::string(CONST_ENTETE_FICHIER_FACTURE) + "\r\n";
  for (const auto& l : lines) out += l + "\r\n";
  return out;
}

}  // namespace index_files
