#pragma once
// How each kind of document is kept in its XML index: the index's root and record elements, the record's
// fields in the order they are written and published, and the escaping of a value put into a path.
// "factures.facture-code=<code>" names one record, "factures.facture.<field>" one field of every record.
#include <array>
#include <span>
#include <string>
#include <string_view>

// Characters that separate the parts of an index path; values put into a path are escaped with them.
inline constexpr const char* CONST_PATH_ESCAPED_CHARS = ".-=";

// Record fields of invoices and quotes, in the order written and published; credit notes have five.
inline constexpr std::array<std::string_view, 8> CONST_CHAMPS_FACTURE = {
    "code", "date", "client", "societe", "montant_ht", "montant_ttc", "port", "poids_estime"};
inline constexpr std::array<std::string_view, 5> CONST_CHAMPS_AVOIR = {"code", "date", "client", "societe",
                                                                       "montant_ttc"};

struct TRecordSchema {
  std::string_view fContainer;  // root element of the index: "factures"
  std::string_view fRecord;     // element of one record: "facture"
  std::span<const std::string_view> fFields;

  // "factures.facture": every record.
  std::string RecordsPath() const;
  // "factures.facture-code=": followed by an escaped code, names that code's record.
  std::string RecordPrefix() const;
  // "factures.facture.<field>": that field of every record, in index order.
  std::string FieldListPath(std::string_view aField) const;
};

inline constexpr TRecordSchema CONST_FACTURE_RECORDS{"factures", "facture", CONST_CHAMPS_FACTURE};
inline constexpr TRecordSchema CONST_DEVIS_RECORDS{"devis", "devis", CONST_CHAMPS_FACTURE};
inline constexpr TRecordSchema CONST_AVOIR_RECORDS{"avoirs", "avoir", CONST_CHAMPS_AVOIR};

// aValue with the path separators escaped, ready to be put into an index path.
std::string EscapePathValue(std::string_view aValue);
