#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/locale_format.h"

// Kinds of simple value that CheckType recognises. The ordinals are stable: colour rules of the table
// grid name a kind by its ordinal.
enum TTypesSimples : int {
  TSUNDEFINED = 0,
  TSEMPTY,
  TSNOTEMPTY,
  TSDEFAULT,
  TSINTEGER,
  TSNOTINTEGER,
  TSREAL,
  TSNOTREAL,
  TSBOOLEAN,
  TSSTRING,
  TSPOSITIVEINTEGER,  // 10
  TSSTRICTLYPOSITIVEINTEGER,
  TSNEGATIVEINTEGER,
  TSINTEGEROREMPTY,
  TSINTEGERSERIE,
  TSNOTINTEGERSERIE,
  TSNOTINTEGERNOTEMPTY,
  TSNEGATIVEINTEGEROREMPTY,
  TSPOSITIVEREAL,
  TSPOSITIVEREALOREMPTY,
  TSSTRICTLYPOSITIVEREAL,  // 20
  TSPSEUDOREAL,
  TSPSEUDOREALOREMPTY,
  TSREALBETTERTHANONE,
  TSNEGATIVEREAL,
  TSSTRICTLYNEGATIVEREAL,
  TSZEROOREMPTY,
  TSNOTZERO,
  TSNEGATIVEREALORNOTREAL,
  TSREALNOTBETTERTHANONE,
  TSPHONENUMBEROREMPTY,  // 30
  TSNOTPHONENUMBER,
  TSNOTPHONENUMBERNOTEMPTY,
  TSEMAILOREMPTY,
  TSNOTEMAILNOTEMPTY,
  TSCOUNTRYNAME,
  TSCOUNTRYNAMEOREMPTY,
  TSNOTCOUNTRYNAMENOTEMPTY,
  TSNOTCOUNTRYNAME,
  TSPAYSWITHFCFA,
  TSCLIENTCODE,  // 40
  TSNOTCLIENTCODE,
  TSNOTCLIENTCODENOTEMPTY,
  TSCLIENTCODEOREMPTY,
  TSDATE,
  TSNOTDATE,
  TSCIP,
  TSNOTCIP,
  TSCIPNOTPSY,
  TSNOTCIPNOTEMPTY,
  TSNOTCIPORPSY,  // 50
  TSPSYCHOTROPE,
  TSSTUPEFIANT,
  TSSTUPEFIANTOREMPTY,
  TSNOTCIPNOTEMPTYORPSY,
  TSPARA,
  TSFACTURENUMBER,
  TSFACTUREALLTYPESNUMBER,
  TSFACTUREFANUMBER,
  TSFACTURESCISSIONNUMBER,
  TSFACTUREFANUMBERORFACTURESCISSIONNUMBER,  // 60
  TSNOTFACTURENUMBERATALLOREMPTY,
  TSNOTFACTURENUMBERNOTEMPTY,
  TSDEVISNUMBER,
  TSNOTDEVISNUMBERNOTEMPTY,
  TSDEVISDENUMBER,
  TSAVOIRNUMBER,
  TSNOTAVOIRNUMBERNOTEMPTY,
  TSSOCIETENAME,
  TSNOTSOCIETENAME,
  TSNOTSOCIETENAMENOTEMPTY,  // 70
  TSCONTACTNAME,
  TSNOTCONTACTNAME,
  TSNOTCONTACTNAMEOREMPTY,
  TSIDCEE,
  TSIDCEEOREMPTY,
  TSNOTIDCEE,
  TSNOTIDCEENOTEMPTY,
  TSSPECIFICCOLORBYEXTERNALFUNCTION,
  TSECHEANCE,
  TSBARCODE,  // 80
  TSDESIGNATIONCORRECTE,
  TSPRIXCORRECT,
};

// One candidate pairing of two equal characters in the similarity measure (1-based positions).
struct TLink {
  int A = 0;
  int B = 0;
  int NbCross = 0;
};

// A value parsed once for the value-aware order: the kinds it was detected as and their numbers.
// Build it with TStringManager::MakeTypedValueKey and compare with CompareTypedValueKeys, which gives
// the same sign as CompareStringsWithTypeDetection on the two texts without re-running any validator.
struct TTypedValueKey {
  enum : std::uint8_t {
    kInteger = 1,
    kReal = 2,
    kDate = 4,
    kAvoir = 8,
    kDevis = 16,
    kFacture = 32,
    kFactureFA = 64,
    kFactureScission = 128,
  };
  std::string Text;
  std::uint8_t Kinds = 0;
  std::int64_t Integer = 0;      // kInteger
  double Real = 0;               // kReal
  platform::TDateTime Date = 0;  // kDate (0 when the text has a date's shape but no such day exists)
  std::int64_t CodeNumber = 0;   // code kinds: the number written from the third character on
};

// The string, field and value utilities of the whole program, used through the single instance SM.
// Every position, length and count is in bytes; positions and field numbers start at 1. No operation
// changes its arguments, throws, or fails on any text; problems are reported through the messenger M.
class TStringManager {
 public:
  TStringManager() = default;
  // Frees the reference tables that CheckType loaded (they are reloaded on next use).
  ~TStringManager();
  TStringManager(const TStringManager&) = delete;
  TStringManager& operator=(const TStringManager&) = delete;

  // ---- Field lines ----
  // 0 for the empty string, else the number of Sep bytes + 1.
  int FieldCount(std::string_view Line, char Sep) const;
  // The Pos-th field (1-based); empty when Pos is outside 1..FieldCount.
  std::string GetField(std::string_view Line, int Pos, char Sep) const;
  // As GetField, but a Sep preceded by a backslash (not at position 1) does not cut; the backslash
  // is kept (run UnescapeChars afterwards).
  std::string GetFieldWithEscapeChars(std::string_view Line, int Pos, char Sep) const;
  // Fields FromPos..ToPos joined by Sep; fields outside the line are empty. Warns "TStringManager.
  // ExtractFields : Bad indexes" when a bound is outside 1..FieldCount. At most 1024 empty fields are
  // produced beyond each end of the line.
  std::string ExtractFields(std::string_view Line, int FromPos, int ToPos, char Sep) const;
  // Empties *aResult, then fills it with the fields of aStr, NbFieldsParLigne fields (joined by
  // aSep) to an entry. A null aResult is reported as an error and nothing else happens.
  void FieldsToStringList(std::string_view aStr, char aSep, std::vector<std::string>* aResult,
                          int NbFieldsParLigne) const;
  // The entries joined by aSep; an empty list gives "".
  std::string StringListToFields(const std::vector<std::string>& aStrLst, char aSep) const;
  // The fields in the sorted lists' order (CompareTextNoCase) without duplicates ignoring case (the
  // first form met is kept).
  std::string FieldsSupprimerDoublons(std::string_view aStr, char Sep) const;
  // The non-empty fields in their order, joined by Sep.
  std::string FieldsSupprimerVides(std::string_view aStr, char Sep) const;

  // ---- Strings ----
  // 1-based position of the first SSch in Ch; 0 when absent or either is empty.
  int MyStrPos(std::string_view SSch, std::string_view Ch) const;
  // Bytes FromPos..ToPos inclusive, the range clipped to 1..length.
  std::string MyStrCopy(std::string_view Source, int FromPos, int ToPos) const;
  // Every ReplaceWhat replaced left to right, non-overlapping; an empty ReplaceWhat changes nothing.
  std::string MyReplace(std::string_view aSource, std::string_view ReplaceWhat,
                        std::string_view ReplaceWith) const;
  // Each backslash + "n" becomes CR LF.
  std::string SlashNToCR(std::string_view aString) const;
  // For each character c of aChars in order, every c becomes backslash + c.
  std::string EscapeChars(std::string_view aStr, std::string_view aChars) const;
  // For each character c of aChars in order, every backslash + c becomes c.
  std::string UnescapeChars(std::string_view aStr, std::string_view aChars) const;
  // True when both are non-empty and Line starts (ends) with Pattern.
  bool BeginsBy(std::string_view Line, std::string_view Pattern) const;
  bool EndsBy(std::string_view Line, std::string_view Pattern) const;
  // The bytes of aStr in reverse order.
  std::string InvertString(std::string_view aStr) const;
  // Line without the runs of Sep at both ends.
  std::string MonTrim(std::string_view Line, char Sep) const;
  // Only the bytes of aStr that occur in AcceptedChars, in their order.
  std::string FilterOutCharacters(std::string_view aStr, std::string_view AcceptedChars) const;
  // Every "&" becomes "et".
  std::string ReplaceEsperluette(std::string_view aStr) const;
  // aStr less its last n bytes, n bounded to 0..length.
  std::string RemoveCharsFromEnd(std::string_view aStr, int HowMuchCharToRemove) const;

  // ---- Parameters-file lines ----
  // "section", "comment", "keyvalue" or "error" (blanks at both ends ignored).
  std::string IniLineGetType(std::string_view Line) const;
  // Bytes strictly between the first "[" and the first "]" (not trimmed).
  std::string IniLineGetSection(std::string_view Line) const;
  // Bytes before the first "=" (not trimmed).
  std::string IniLineGetKey(std::string_view Line) const;
  // The second "="-field of the line (not trimmed).
  std::string IniLineGetValue(std::string_view Line) const;

  // ---- Validators: fixed patterns, anchored at both ends of the value, case-sensitive ----
  bool IsADate(std::string_view Value) const;             // dd/mm/yyyy shape only
  bool IsAReal(std::string_view Value) const;             // "-0,5", "12.5", "0", "-3"
  bool IsAInteger(std::string_view Value) const;          // no leading zero, at most 18 characters
  bool IsAIntegerSerie(std::string_view Value) const;     // one or more digits
  bool IsAnEmailAddress(std::string_view Value) const;    // lower case only
  bool IsATelephoneNumber(std::string_view Value) const;  // optional "+", then 6 or more digits, " ", "."
  bool IsAFactureNumber(std::string_view Value) const;    // FA + 5 digits, first 1-9
  bool IsAFactureFANumber(std::string_view Value) const;  // FA0 + 5 digits
  bool IsAFactureScissionNumber(std::string_view Value) const;  // FA, optional 0, 6 digits
  bool IsAAvoirNumber(std::string_view Value) const;            // AV + 3 or 4 digits
  bool IsADevisNumber(std::string_view Value) const;            // DE + 4 or 5 digits
  bool IsADevisDENumber(std::string_view Value) const;          // DE0 + 5 digits
  bool IsABoolean(std::string_view Value) const;                // "true" or "false"
  // Company name: 4 or more of capitals, digits, blanks and "-.'"; contact name: the same, the first
  // four without digits; EU VAT number: two capitals and 11 digits.
  bool IsACorrectSocieteName(std::string_view Value) const;
  bool IsACorrectContactName(std::string_view Value) const;
  bool IsACorrectIdCEE(std::string_view Value) const;
  bool IsAEcheance(std::string_view Value) const;  // "comptant" or "30jours"
  // CIP drug codes of 7 or 13 digits with a valid check digit; blanks and control characters at both
  // ends are ignored.
  bool IsACIP7(std::string_view Value) const;
  bool IsACIP13(std::string_view Value) const;
  bool IsACIP(std::string_view Value) const;  // either of the two
  // Whether the Perl-style expression Regex matches somewhere in Subject. Compiled patterns are kept
  // in a bounded cache. A pattern that does not compile is reported and matches nothing; a match that
  // exceeds the matching budget counts as no match.
  bool RegexMatch(std::string_view Regex, std::string_view Subject) const;

  // ---- Conversions ----
  // Decimal text ("." or "," accepted) to double; not a real: error, 0.
  double MyStrToFloat(std::string_view aStr) const;
  // Integer text to int; not an integer (or outside the 32-bit range): warning, 0.
  int MyStrToInt(std::string_view aStr) const;
  // The same conversions, nullopt (and nothing reported) where those report.
  std::optional<double> TryStrToFloat(std::string_view aStr) const;
  std::optional<int> TryStrToInt(std::string_view aStr) const;
  // Date by a format naming the day "jj", the month "mm" and the year "aaaa" ("jj/mm/aaaa");
  // no such date: error "erreur encodage date : " + aDate, result 0.
  platform::TDateTime MyStrToDate(std::string_view aDate, std::string_view aFormat) const;
  // Rounds a decimal text to NbDec decimals (halves to even) when it has more; otherwise the text
  // with its decimal mark turned into Sep, unchanged.
  std::string FormatRealString(std::string_view aString, char Sep, int NbDec) const;
  // Every "." becomes "," (every "," becomes ".").
  std::string TransformePointEnVirgule(std::string_view s) const;
  std::string TransformeVirguleEnPoint(std::string_view s) const;
  // Upper case without accents ("Crème" gives "CREME", "cœur" gives "COEUR").
  std::string MyUpperCase(std::string_view aStr) const;

  // ---- Comparisons ----
  // Negative, 0 or positive: integers, reals, dates and document codes compare by value when both
  // texts are of the same kind, anything else byte-wise. Reports nothing.
  int CompareStringsWithTypeDetection(std::string_view ST1, std::string_view ST2) const;
  // 0 when either text begins with the other, else CompareStringsWithTypeDetection.
  int CompareStrWithBeginsBy(std::string_view ST1, std::string_view ST2) const;
  // Sorting many values cheaply (the table index): build one key per value with MakeTypedValueKey,
  // then sort the keys with CompareTypedValueKeys (or CompareKeysWithBeginsBy for the begins-by
  // order). Sort with std::stable_sort, never std::sort: a column mixing kinds has no consistent
  // order ("2" < "10" as numbers, "10" < "1x" < "2" as text), and std::sort may then run past the range.
  // A binary search over such an index builds one key for the searched text and compares it with
  // CompareKeysWithBeginsBy (begins-by order) or CompareTypedValueKeys.
  TTypedValueKey MakeTypedValueKey(std::string_view Value) const;
  static int CompareTypedValueKeys(const TTypedValueKey& K1, const TTypedValueKey& K2);
  static int CompareKeysWithBeginsBy(const TTypedValueKey& K1, const TTypedValueKey& K2);
  // Similarity of two strings as a percentage, 100 for identical strings, 0 when no character is
  // shared. Only the first 256 bytes of each string are measured.
  double Distance(std::string_view StrA, std::string_view StrB) const;

  // ---- Type checks ----
  // Whether Value, stripped of blanks at both ends, is a value of the kind. Kinds that name a
  // reference table (./Data/Pays.db, PaysFCFA.db, Psychotropes.db, Stupefiants.db) load it on first
  // use and keep it until the tables are freed.
  bool CheckType(std::string_view Value, TTypesSimples Kind) const;
  // A client code: exactly four digits.
  bool IsAClientNumber(std::string_view Value) const;
  // Frees the loaded reference tables; the next check that needs one loads it again.
  void FreeReferenceTables() const;
};

extern TStringManager SM;
