/*
 * Fills an invoice from one ';'-separated text, with two more ';' texts as its layout: the first
 * names the header fields, the second names the fields of one repeated line. All three are cut
 * into fields first, then names and values are matched by position, so the order of the names
 * decides where each value goes. Unknown names and bad sizes are reported through M, while the
 * return value sums up the load. Lines are added to the owned list in text order, and
 * FindFirstLineCIP scans that list from the start.
 */
#include "common/lgestionutils_unit.h"

#include <memory>
#include <optional>
#include <vector>

#include "common/lstring_manager_unit.h"
#include "common/ltrace_unit.h"

namespace {

// The fields of a ';' line as FieldCount and GetField see them (none for the empty text), cut in one
// pass: reading them one by one by position would rescan the line for every field.
std::vector<std::string> SplitFields(const std::string& line) {
  std::vector<std::string> fields;
  if (line.empty()) return fields;
  std::string::size_type start = 0;
  for (;;) {
    const std::string::size_type sep = line.find(';', start);
    if (sep == std::string::npos) {
      // The last field has no ';' after it and is pushed here, even when empty: "a;;b;" gives "a",
      // "", "b" and "".
      fields.push_back(line.substr(start));
      return fields;
    }
    fields.push_back(line.substr(start, sep - start));
    start = sep + 1;
  }
}

void ReportUnknownField(const std::string& name) {
  M.Error("TFacture.LoadFromString: champ non reconnu", name);
}

}  // namespace

TFacture::TFacture() : FactureDate(platform::Now()) {}

bool TFacture::LoadFromString(const std::string& Datas, const std::string& StructureOnceFields,
                              const std::string& StructureRepeatedFields) {
  bool Result = true;
  const std::vector<std::string> datas = SplitFields(Datas);
  const std::vector<std::string> once = SplitFields(StructureOnceFields);
  const std::vector<std::string> repeated = SplitFields(StructureRepeatedFields);
  const std::size_t nbDatas = datas.size();
  auto field = [&](std::size_t pos) -> const std::string& {  // 1-based; empty outside the line
    static const std::string kEmpty;
    return pos >= 1 && pos <= nbDatas ? datas[pos - 1] : kEmpty;
  };

  // Short data does not stop the load: the missing positions read as empty texts through field.
  if (nbDatas < once.size()) M.Error("TFacture.LoadFromString: Datas est trop petit");

  for (std::size_t i = 1; i <= once.size(); ++i) {
    const std::string& name = once[i - 1];
    const std::string& value = field(i);
    if (name == "code") {
      FactureCode = value;
    } else if (name == "date") {
      if (SM.IsADate(value)) {
        FactureDate = SM.MyStrToDate(value, "jj/mm/aaaa");
      } else {
        Result = false;
      }
    } else if (name == "client") {
      ClientCode = value;
    } else if (name == "societe") {
      ClientSociete = value;
    } else if (name == "port") {
      if (SM.IsAInteger(value)) {
        FacturePort = SM.MyStrToInt(value);
      } else {
        Result = false;
      }
    } else if (name != "onsenfout") {
      ReportUnknownField(name);
    }
  }

  const std::size_t nbRepeated = repeated.size();
  if (nbRepeated == 0) return Result;
  // Position of the first repeated field. With 5 header names, 13 values and 4 repeated names,
  // baseIndex is 6 and remaining is 13 - 6 + 1 = 8, which makes two lines. The count is signed
  // because data shorter than the header makes it negative, where an unsigned one would wrap to a
  // huge value.
  const std::size_t baseIndex = once.size() + 1;
  const long long remaining = static_cast<long long>(nbDatas) - static_cast<long long>(baseIndex) + 1;
  if (remaining % static_cast<long long>(nbRepeated) != 0) {
    M.Error("TFacture.LoadFromString: Datas pas a la bonne taille");
    return false;
  }
  // A value that passes for a number but does not convert is reported, and the load is not clean.
  const auto integer = [&Result](const std::string& value) {
    // A text that is not an integer at all gives 0 and leaves Result as it is.
    if (!SM.IsAInteger(value)) return 0;
    if (const std::optional<int> converted = SM.TryStrToInt(value)) return *converted;
    Result = false;
    return SM.MyStrToInt(value);
  };
  const auto real = [&Result](const std::string& value) {
    if (!SM.IsAReal(value)) return 0.0;
    if (const std::optional<double> converted = SM.TryStrToFloat(value)) return *converted;
    Result = false;
    return SM.MyStrToFloat(value);
  };
  // Every whole group is a line, the last one included even when a line has a single field.
  for (std::size_t pos = baseIndex; pos + nbRepeated - 1 <= nbDatas;) {
    auto line = std::make_unique<TFactureLine>();
    for (const std::string& name : repeated) {
      // The position moves on for each name, ignored and unknown ones included; otherwise the
      // following values would shift to the wrong fields.
      const std::string& value = field(pos++);
      if (name == "code") {
        line->Code = value;
      } else if (name == "designation") {
        line->Designation = value;
      } else if (name == "quantite") {
        line->Quantite = integer(value);
      } else if (name == "prix_unit") {
        line->PrixUnitaire = real(value);
      } else if (name == "poids_unit") {
        line->PoidsUnitaire = real(value);
      } else if (name != "onsenfout") {
        ReportUnknownField(name);
      }
    }
    // Lines already in the list stay, so a second load adds to the first.
    FactureLines.Add(std::move(line));
  }
  return Result;
}

int TFacture::FindFirstLineCIP(const std::string& aCIP) const {
  for (int i = 0; i < FactureLines.GetCount(); ++i) {
    const TFactureLine* line = FactureLines.GetItem(i);
    if (line != nullptr && line->Code == aCIP) return i;
  }
  return -1;
}
