/*
 * Decides whether a text is of a given kind (number, date, document code, country and so on).
 * CheckType trims the text, then answers from its emptiness, from the class's own recognisers, or
 * from the local helpers that add a range or a lookup to them. Lookups go through TableHolds,
 * which fills a process-wide set per reference table on first need and reuses it afterwards.
 * FreeReferenceTablesImpl empties those sets, so the next lookup reads the files again.
 */
#include <algorithm>
#include <array>
#include <charconv>
#include <string>
#include <unordered_set>

#include "common/ldatabase_unit.h"
#include "common/lstring_manager_internal.h"
#include "common/lstring_manager_unit.h"
#include "platform/files.h"

namespace {

// The values index both kTableSpecs and the array in Tables(), so a new table goes before
// kTableCount and needs its row at the same position in kTableSpecs.
enum TReferenceTable { kPays, kPaysFCFA, kPsychotropes, kStupefiants, kTableCount };

struct TReferenceTableSpec {
  const char* fileName;
  const char* column;
};

// Rows stand in the order of TReferenceTable. The paths are relative, so they resolve against the
// process's working directory.
const TReferenceTableSpec kTableSpecs[kTableCount] = {
    {"./Data/Pays.db", "Nom Pays"},
    {"./Data/PaysFCFA.db", "Nom Pays"},
    {"./Data/Psychotropes.db", "Cip"},
    {"./Data/Stupefiants.db", "Cip"},
};

// The searched column of each reference table, read once through the table-file layer and kept as a
// set: a check is one hash lookup instead of a pattern run over every row.
struct TLoadedTable {
  // Means that a load was attempted, not that it found anything.
  bool loaded = false;
  std::unordered_set<std::string> values;
};

// Never destroyed: the global SM frees the tables' contents from its destructor at exit, possibly
// after function-local statics have been destroyed.
std::array<TLoadedTable, kTableCount>& Tables() {
  static auto* tables = new std::array<TLoadedTable, kTableCount>();
  return *tables;
}

// Only the searched text is put in capitals; the table's values are kept as stored. "france"
// therefore matches a stored "FRANCE", while a value stored with letters a-z in it is never
// matched.
bool TableHolds(TReferenceTable which, std::string_view value) {
  TLoadedTable& table = Tables()[which];
  if (!table.loaded) {
    // Set before reading, so a table without the column or without rows stays an empty set: later
    // checks answer false at once instead of reopening the file each time.
    table.loaded = true;
    const TReferenceTableSpec& spec = kTableSpecs[which];
    // The business's fixed lists, read once and outside any request: through files of their own.
    platform::TFiles files;
    TMyDatabase db(files, spec.fileName);
    if (db.FieldExist(spec.column) && db.DataCountWithDeleted() > 0) {
      db.QueryAll();
      const int count = db.QueryGetResultCount();
      for (int i = 0; i < count; ++i) table.values.insert(db.QueryGetResultString(spec.column, i));
    }
  }
  std::string upper(value);
  // Shifts only a-z ('f', 102, becomes 'F', 70); bytes of accented letters pass unchanged and must
  // match the table exactly.
  for (char& c : upper)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
  return table.values.count(upper) != 0;
}

// Strips spaces only, not tabs or line ends. The result is a view into the caller's characters,
// valid as long as they are; a text made of spaces gives an empty view.
std::string_view TrimBlanks(std::string_view s) {
  std::size_t b = 0, e = s.size();
  while (b < e && s[b] == ' ') ++b;
  while (e > b && s[e - 1] == ' ') --e;
  return s.substr(b, e - b);
}

// The 32-bit value of an integer text; false when it does not fit.
bool Int32Of(std::string_view v, int& value) {
  // from_chars stops at the first character it cannot use, so the end pointer must be checked as
  // well: "12a" parses 12 but is refused. "2147483648" is one too large and gives a range error.
  const auto res = std::from_chars(v.data(), v.data() + v.size(), value);
  return res.ec == std::errc() && res.ptr == v.data() + v.size();
}

// The value of a real text (decimal point or comma); false when it does not fit in a double.
bool RealOf(std::string_view v, double& value) {
  // from_chars reads only a decimal point, hence the copy with commas replaced: "3,5" is read as
  // 3.5. With two separators, "1,2,3" becomes "1.2.3", parsing stops at the second point and the
  // result is false.
  std::string dotted(v);
  std::replace(dotted.begin(), dotted.end(), ',', '.');
  const auto res = std::from_chars(dotted.data(), dotted.data() + dotted.size(), value);
  return res.ec == std::errc() && res.ptr == dotted.data() + dotted.size();
}

// Accepts 1 to 53 bytes from the list below, without two spaces in a row. Lower-case and accented
// letters are refused.
bool IsDesignationCorrecte(std::string_view v) {
  static constexpr std::string_view kAllowed = "ABCDEFGHIJKLMNOPQRSTUVWXYZ -.'0123456789%/-+*(),";
  if (v.empty() || v.size() > 53) return false;
  for (std::size_t i = 0; i < v.size(); ++i) {
    if (kAllowed.find(v[i]) == std::string_view::npos) return false;
    if (v[i] == ' ' && i > 0 && v[i - 1] == ' ') return false;
  }
  return true;
}

}  // namespace

// The flag and the set are reset together: with the flag left on, the emptied set would answer
// false to every later lookup.
void lstring_internal::FreeReferenceTablesImpl() {
  for (TLoadedTable& table : Tables()) {
    table.loaded = false;
    table.values.clear();
  }
}

// Going through CheckType means that spaces around the four characters are tolerated.
bool TStringManager::IsAClientNumber(std::string_view Value) const {
  return CheckType(Value, TSCLIENTCODE);
}

// All kinds are judged on the trimmed text, so a text of spaces counts as empty. The helpers below
// are lambdas so that a conversion or table lookup runs only for the kinds that ask for it.
bool TStringManager::CheckType(std::string_view Value, TTypesSimples Kind) const {
  const std::string_view v = TrimBlanks(Value);
  const bool empty = v.empty();

  // Form first, then value: an integer text too big for 32 bits satisfies neither this nor
  // negativeInteger, though it can still be a TSINTEGER.
  auto integerAtLeast = [&](int min) {
    int n = 0;
    return IsAInteger(v) && Int32Of(v, n) && n >= min;
  };
  // Zero is included, so "0" is both a TSPOSITIVEINTEGER and a TSNEGATIVEINTEGER.
  auto negativeInteger = [&] {
    int n = 0;
    return IsAInteger(v) && Int32Of(v, n) && n <= 0;
  };
  // False also when the text is no real or does not fit in a double, so negating it accepts those
  // texts too.
  auto realWhere = [&](auto predicate) {
    double x = 0;
    return IsAReal(v) && RealOf(v, x) && predicate(x);
  };
  auto negativeReal = [&] { return realWhere([](double x) { return x <= 0; }); };
  auto realAtLeastOne = [&] { return realWhere([](double x) { return x >= 1; }); };
  // Also accepts an integer followed by a bare decimal separator. The emptiness test protects
  // back(), which is undefined on an empty view.
  auto pseudoReal = [&] {
    return IsAReal(v) ||
           (!empty && v.back() == platform::kDecimalSeparator && IsAInteger(v.substr(0, v.size() - 1)));
  };
  auto countryName = [&] { return TableHolds(kPays, v); };
  auto clientCode = [&] { return v.size() == 4 && IsAIntegerSerie(v); };
  auto psychotrope = [&] { return TableHolds(kPsychotropes, v); };
  auto stupefiant = [&] { return TableHolds(kStupefiants, v); };

  switch (Kind) {
    case TSUNDEFINED:
      return false;
    case TSEMPTY:
      return empty;
    case TSNOTEMPTY:
      return !empty;
    case TSDEFAULT:
    case TSSTRING:
      return true;
    case TSINTEGER:
      return IsAInteger(v);
    case TSNOTINTEGER:
      return !IsAInteger(v);
    case TSREAL:
      return IsAReal(v);
    case TSNOTREAL:
      return !IsAReal(v);
    case TSBOOLEAN:
      return IsABoolean(v);
    case TSPOSITIVEINTEGER:
      return integerAtLeast(0);
    case TSSTRICTLYPOSITIVEINTEGER:
      return integerAtLeast(1);
    case TSNEGATIVEINTEGER:
      return negativeInteger();
    case TSINTEGEROREMPTY:
      return empty || IsAInteger(v);
    case TSINTEGERSERIE:
      return IsAIntegerSerie(v);
    case TSNOTINTEGERSERIE:
      return !IsAIntegerSerie(v);
    case TSNOTINTEGERNOTEMPTY:
      return !empty && !IsAInteger(v);
    case TSNEGATIVEINTEGEROREMPTY:
      return empty || negativeInteger();
    case TSPOSITIVEREAL:
      return realWhere([](double x) { return x >= 0; });
    case TSPOSITIVEREALOREMPTY:
      return empty || realWhere([](double x) { return x >= 0; });
    case TSSTRICTLYPOSITIVEREAL:
      return realWhere([](double x) { return x > 0; });
    case TSPSEUDOREAL:
      return pseudoReal();
    case TSPSEUDOREALOREMPTY:
      return empty || pseudoReal();
    case TSREALBETTERTHANONE:
      return realAtLeastOne();
    case TSNEGATIVEREAL:
      return negativeReal();
    case TSSTRICTLYNEGATIVEREAL:
      return realWhere([](double x) { return x < 0; });
    case TSZEROOREMPTY:
      return empty || v == "0";
    case TSNOTZERO:
      // Compares text, not value: "00" counts as not zero, and so does an empty text, which also
      // satisfies TSZEROOREMPTY.
      return v != "0";
    case TSNEGATIVEREALORNOTREAL:
      return negativeReal() || !IsAReal(v);
    case TSREALNOTBETTERTHANONE:
      // True for "0,5", but also for an empty text or one that is no number.
      return !realAtLeastOne();
    case TSPHONENUMBEROREMPTY:
      return empty || IsATelephoneNumber(v);
    case TSNOTPHONENUMBER:
      return !IsATelephoneNumber(v);
    case TSNOTPHONENUMBERNOTEMPTY:
      return !empty && !IsATelephoneNumber(v);
    case TSEMAILOREMPTY:
      return empty || IsAnEmailAddress(v);
    case TSNOTEMAILNOTEMPTY:
      return !empty && !IsAnEmailAddress(v);
    case TSCOUNTRYNAME:
      return countryName();
    case TSCOUNTRYNAMEOREMPTY:
      // Testing emptiness first spares the table lookup, and possibly its load, for empty cells.
      return empty || countryName();
    case TSNOTCOUNTRYNAMENOTEMPTY:
      return !(empty || countryName());
    case TSNOTCOUNTRYNAME:
      return !countryName();
    case TSPAYSWITHFCFA:
      return TableHolds(kPaysFCFA, v);
    case TSCLIENTCODE:
      return clientCode();
    case TSNOTCLIENTCODE:
      return !clientCode();
    case TSNOTCLIENTCODENOTEMPTY:
      return !empty && !clientCode();
    case TSCLIENTCODEOREMPTY:
      return empty || clientCode();
    case TSDATE:
      return IsADate(v);
    case TSNOTDATE:
      return !IsADate(v);
    case TSCIP:
      return IsACIP(v);
    case TSNOTCIP:
      return !IsACIP(v);
    case TSCIPNOTPSY:
      return IsACIP(v) && !psychotrope();
    case TSNOTCIPNOTEMPTY:
      return !empty && !IsACIP(v);
    case TSNOTCIPORPSY:
      // The exact opposite of TSCIPNOTPSY: every text satisfies one of the two and never both.
      return !IsACIP(v) || psychotrope();
    case TSPSYCHOTROPE:
      return psychotrope();
    case TSSTUPEFIANT:
      return stupefiant();
    case TSSTUPEFIANTOREMPTY:
      return empty || stupefiant();
    case TSNOTCIPNOTEMPTYORPSY:
      // The emptiness test guards only the first half; an empty text is still looked up among the
      // psychotropes.
      return (!empty && !IsACIP(v)) || psychotrope();
    case TSPARA:
      // front() is read only once IsACIP has accepted the text, so the order of the two tests
      // matters.
      return IsACIP(v) && v.front() != '3';
    case TSFACTURENUMBER:
      return IsAFactureNumber(v);
    case TSFACTUREALLTYPESNUMBER:
      return IsAFactureNumber(v) || IsAFactureFANumber(v) || IsAFactureScissionNumber(v);
    case TSFACTUREFANUMBER:
      return IsAFactureFANumber(v);
    case TSFACTURESCISSIONNUMBER:
      return IsAFactureScissionNumber(v);
    case TSFACTUREFANUMBERORFACTURESCISSIONNUMBER:
      return IsAFactureFANumber(v) || IsAFactureScissionNumber(v);
    case TSNOTFACTURENUMBERATALLOREMPTY:
      return !IsAFactureNumber(v) && !IsAFactureFANumber(v) && !IsAFactureScissionNumber(v);
    case TSNOTFACTURENUMBERNOTEMPTY:
      return !empty && !IsAFactureNumber(v);
    case TSDEVISNUMBER:
      return IsADevisNumber(v);
    case TSNOTDEVISNUMBERNOTEMPTY:
      return !empty && !IsADevisNumber(v);
    case TSDEVISDENUMBER:
      return IsADevisDENumber(v);
    case TSAVOIRNUMBER:
      return IsAAvoirNumber(v);
    case TSNOTAVOIRNUMBERNOTEMPTY:
      return !empty && !IsAAvoirNumber(v);
    case TSSOCIETENAME:
      return IsACorrectSocieteName(v);
    case TSNOTSOCIETENAME:
      return !IsACorrectSocieteName(v);
    case TSNOTSOCIETENAMENOTEMPTY:
      return !empty && !IsACorrectSocieteName(v);
    case TSCONTACTNAME:
      return IsACorrectContactName(v);
    case TSNOTCONTACTNAME:
    case TSNOTCONTACTNAMEOREMPTY:
      return !IsACorrectContactName(v);
    case TSIDCEE:
      return IsACorrectIdCEE(v);
    case TSIDCEEOREMPTY:
      return empty || IsACorrectIdCEE(v);
    case TSNOTIDCEE:
      return !IsACorrectIdCEE(v);
    case TSNOTIDCEENOTEMPTY:
      return !empty && !IsACorrectIdCEE(v);
    case TSSPECIFICCOLORBYEXTERNALFUNCTION:
      M.Mess("TMyStringGrid.CheckType: Analyse de ce type pas encore implémentée");
      return false;
    case TSECHEANCE:
      return IsAEcheance(v);
    case TSBARCODE:
      return v.size() == 13;
    case TSDESIGNATIONCORRECTE:
      return IsDesignationCorrecte(v);
    case TSPRIXCORRECT: {
      double x = 0;
      // The point is refused explicitly because RealOf takes it as well as the comma. The last
      // test demands that formatting with a comma and 2 leaves the text unchanged, so a positive
      // amount written in another form is refused.
      return !empty && IsAReal(v) && RealOf(v, x) && x > 0 && v.find('.') == std::string_view::npos &&
             FormatRealString(v, ',', 2) == v;
    }
  }
  // Reached only for a value that none of the cases lists.
  return false;
}
