// Decides whether a value has a given shape by running PCRE2 patterns in one shared engine. Most
// validators name a fixed pattern to MatchFixed, which compiles it on first use and keeps it;
// RegexMatch takes the caller's own pattern through a least-recently-used cache. Both paths hold
// the engine's lock from the look-up of the code to the end of the match. The CIP checks trim the
// value and add a check digit to the digit pattern, while IsAEcheance is a plain comparison.
#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

#include <array>
#include <list>
#include <mutex>
#include <string>
#include <unordered_map>

#include "common/lstring_manager_internal.h"
#include "common/lstring_manager_unit.h"

namespace {

// Budget of one match: enough for any sane pattern on a field, small enough that no text can make a
// check run for long. A match that runs out of it counts as no match.
constexpr uint32_t kMatchLimit = 1'000'000;
constexpr uint32_t kDepthLimit = 10'000;
constexpr uint32_t kHeapLimitKiB = 16 * 1024;
constexpr PCRE2_SIZE kMaxPatternLength = 64 * 1024;
constexpr std::size_t kCacheCapacity = 256;

// Indexed by TFixedPattern, so the order must follow that enum: the assertion below catches a
// missing entry, not two swapped ones. Each branch of an alternation carries its own ^ and $,
// because an anchor binds to its branch only. Real and Integer both refuse "-0" and "007".
const char* const kFixedPatterns[] = {
    R"(^[0-3][0-9]/[0-1][0-9]/[1-2][0-9]{3}$)",                 // Date
    R"(^-?0[\.\,][0-9]+$|^0$|^-?[1-9][0-9]*([\.\,][0-9]+)?$)",  // Real
    R"(^0$|^-?[1-9][0-9]*$)",                                   // Integer
    R"(^[0-9]+$)",                                              // IntegerSerie
    R"(^[a-z0-9._-]+@[a-z0-9._-]{2,}\.[a-z]{2,4}$)",            // EmailAddress
    R"(^\+?[ \.0-9]{6}[ \.0-9]*$)",                             // Telephone
    R"(^true$|^false$)",                                        // Boolean
    R"(^FA[1-9][0-9]{4}$)",                                     // Facture
    R"(^FA0[0-9]{5}$)",                                         // FactureFA
    R"(^FA0?[0-9]{6}$)",                                        // FactureScission
    R"(^DE[0-9]{4}[0-9]?$)",                                    // Devis
    R"(^DE0[0-9]{5}$)",                                         // DevisDE
    R"(^AV[0-9]{3}[0-9]?$)",                                    // Avoir
    R"(^[ A-Z0-9\-\.']{4}[ A-Z0-9\-\.']*$)",                    // Societe
    R"(^[ A-Z\-\.']{4}[ A-Z0-9\-\.']*$)",                       // Contact
    R"(^[A-Z]{2}[0-9]{11}$)",                                   // IdCEE
};
static_assert(std::size(kFixedPatterns) == static_cast<std::size_t>(lstring_internal::TFixedPattern::Count));

struct TRegexEngine {
  // The compiled patterns and the match data are shared: one thread at a time uses them (the start-up
  // reads listings on two threads at once).
  std::mutex lock;
  pcre2_match_context* matchContext = nullptr;
  pcre2_compile_context* compileContext = nullptr;
  pcre2_match_data* matchData = nullptr;
  std::array<pcre2_code*, static_cast<std::size_t>(lstring_internal::TFixedPattern::Count)> fixed{};

  // Patterns from outside, most recently used first; a failed compile is kept as a null code.
  std::list<std::pair<std::string, pcre2_code*>> lru;
  // The keys are views into the strings held by lru, whose nodes keep their address until they are
  // erased.
  std::unordered_map<std::string_view, std::list<std::pair<std::string, pcre2_code*>>::iterator> byPattern;

  TRegexEngine() {
    matchContext = pcre2_match_context_create(nullptr);
    pcre2_set_match_limit(matchContext, kMatchLimit);
    pcre2_set_depth_limit(matchContext, kDepthLimit);
    pcre2_set_heap_limit(matchContext, kHeapLimitKiB);
    compileContext = pcre2_compile_context_create(nullptr);
    pcre2_set_max_pattern_length(compileContext, kMaxPatternLength);
    matchData = pcre2_match_data_create(1, nullptr);
  }
  ~TRegexEngine() {
    for (auto* code : fixed) pcre2_code_free(code);
    for (auto& entry : lru) pcre2_code_free(entry.second);
    pcre2_match_data_free(matchData);
    pcre2_compile_context_free(compileContext);
    pcre2_match_context_free(matchContext);
  }
  TRegexEngine(const TRegexEngine&) = delete;
  TRegexEngine& operator=(const TRegexEngine&) = delete;

  bool Match(pcre2_code* code, std::string_view subject) {
    if (code == nullptr || matchData == nullptr) return false;
    static const char kEmpty[] = "";
    // A default-made string_view has a null data pointer, which PCRE2 may reject even with length
    // 0; a real address lets an empty subject be matched normally.
    const auto* data = reinterpret_cast<PCRE2_SPTR>(subject.empty() ? kEmpty : subject.data());
    int rc = pcre2_match(code, data, subject.size(), 0, 0, matchData, matchContext);
    if (rc == PCRE2_ERROR_JIT_STACKLIMIT)  // the machine-code matcher's own stack ran out: retry interpreted
      rc = pcre2_match(code, data, subject.size(), 0, PCRE2_NO_JIT, matchData, matchContext);
    // rc == 0 means a match whose offsets did not fit the one-pair vector: still a match.
    return rc >= 0;
  }

  pcre2_code* Fixed(lstring_internal::TFixedPattern which) {
    auto& slot = fixed[static_cast<std::size_t>(which)];
    if (slot == nullptr) {
      const char* pattern = kFixedPatterns[static_cast<std::size_t>(which)];
      int err = 0;
      PCRE2_SIZE offset = 0;
      // "$" is the end of the value, not also the place before a final line feed.
      slot = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(pattern), PCRE2_ZERO_TERMINATED, PCRE2_DOLLAR_ENDONLY,
                           &err, &offset, nullptr);
      // The result can be ignored: without machine code, pcre2_match interprets the pattern.
      if (slot != nullptr) pcre2_jit_compile(slot, PCRE2_JIT_COMPLETE);
    }
    return slot;
  }

  // Returns the code for an outside pattern, or null when it does not compile. Caching the null
  // means a bad pattern is reported once, not at every check, until it is evicted.
  // PCRE2_DOLLAR_ENDONLY is not set here, so "$" also matches before a final line feed, unlike in
  // the fixed patterns.
  pcre2_code* External(std::string_view pattern) {
    auto found = byPattern.find(pattern);
    if (found != byPattern.end()) {
      // Splicing moves the node without copying it, so the iterator and the key in byPattern stay
      // valid.
      lru.splice(lru.begin(), lru, found->second);
      return found->second->second;
    }
    int err = 0;
    PCRE2_SIZE offset = 0;
    static const char kEmpty[] = "";
    pcre2_code* code = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(pattern.empty() ? kEmpty : pattern.data()),
                                     pattern.size(), 0, &err, &offset, compileContext);
    if (code == nullptr) {
      PCRE2_UCHAR message[256];
      pcre2_get_error_message(err, message, sizeof message);
      M.Error("TStringManager.RegexMatch: expression invalide :", std::string(pattern),
              std::string(reinterpret_cast<const char*>(message)), "position", static_cast<int>(offset));
    }
    if (lru.size() >= kCacheCapacity) {
      // Must come before pop_back, which destroys the string this key looks into.
      byPattern.erase(std::string_view(lru.back().first));
      pcre2_code_free(lru.back().second);
      lru.pop_back();
    }
    lru.emplace_front(std::string(pattern), code);
    // The key views the stored copy, since the caller's text may be gone by the next call.
    byPattern.emplace(std::string_view(lru.front().first), lru.begin());
    return code;
  }
};

// Never destroyed, so that checks made from other objects' destructors at exit stay safe.
TRegexEngine& Engine() {
  // Built on first use. C++ initialises a local static once even when two threads arrive together,
  // which the engine's own lock could not ensure.
  static auto* engine = new TRegexEngine();
  return *engine;
}

// Returns a view into s, empty when s holds nothing but blanks and controls. The unsigned cast
// keeps UTF-8 bytes above 127 from counting as controls.
std::string_view TrimControls(std::string_view s) {
  std::size_t b = 0, e = s.size();
  while (b < e && static_cast<unsigned char>(s[b]) <= ' ') ++b;
  while (e > b && static_cast<unsigned char>(s[e - 1]) <= ' ') --e;
  return s.substr(b, e - b);
}

// Weights the digits before the last by 2, 3, 4 and so on, then compares the sum modulo 11 with
// the last digit, a remainder of 10 counting as 0. For "1234562": 2+6+12+20+30+42 = 112, and 112 %
// 11 = 2, the last digit. The digit pattern must pass first, so that each v[i] - '0' lies in 0..9.
bool CipCheck(std::string_view value, std::size_t length) {
  const std::string_view v = TrimControls(value);
  if (v.size() != length) return false;
  if (!lstring_internal::MatchFixed(lstring_internal::TFixedPattern::IntegerSerie, v)) return false;
  int sum = 0;
  for (std::size_t i = 0; i + 1 < length; ++i) sum += static_cast<int>(i + 2) * (v[i] - '0');
  return (sum % 11) % 10 == v[length - 1] - '0';
}

using lstring_internal::MatchFixed;
using P = lstring_internal::TFixedPattern;

}  // namespace

// Takes the engine's lock, which is not recursive: never call it, or a validator built on it,
// while holding that lock.
bool lstring_internal::MatchFixed(TFixedPattern pattern, std::string_view subject) {
  TRegexEngine& engine = Engine();
  const std::lock_guard<std::mutex> guard(engine.lock);
  return engine.Match(engine.Fixed(pattern), subject);
}

bool TStringManager::IsADate(std::string_view Value) const {
  return MatchFixed(P::Date, Value);
}
bool TStringManager::IsAReal(std::string_view Value) const {
  return MatchFixed(P::Real, Value);
}
// The limit counts the minus sign too, and 18 digits always fit in a 64-bit integer.
bool TStringManager::IsAInteger(std::string_view Value) const {
  return Value.size() <= 18 && MatchFixed(P::Integer, Value);
}
bool TStringManager::IsAIntegerSerie(std::string_view Value) const {
  return MatchFixed(P::IntegerSerie, Value);
}
bool TStringManager::IsAnEmailAddress(std::string_view Value) const {
  return MatchFixed(P::EmailAddress, Value);
}
bool TStringManager::IsATelephoneNumber(std::string_view Value) const {
  return MatchFixed(P::Telephone, Value);
}
bool TStringManager::IsAFactureNumber(std::string_view Value) const {
  return MatchFixed(P::Facture, Value);
}
bool TStringManager::IsAFactureFANumber(std::string_view Value) const {
  return MatchFixed(P::FactureFA, Value);
}
// Overlaps with IsAFactureFANumber: "FA012345" passes both, here as FA and the six digits 012345.
// Callers that need to tell them apart must test the narrower one first.
bool TStringManager::IsAFactureScissionNumber(std::string_view Value) const {
  return MatchFixed(P::FactureScission, Value);
}
bool TStringManager::IsAAvoirNumber(std::string_view Value) const {
  return MatchFixed(P::Avoir, Value);
}
bool TStringManager::IsADevisNumber(std::string_view Value) const {
  return MatchFixed(P::Devis, Value);
}
bool TStringManager::IsADevisDENumber(std::string_view Value) const {
  return MatchFixed(P::DevisDE, Value);
}
bool TStringManager::IsABoolean(std::string_view Value) const {
  return MatchFixed(P::Boolean, Value);
}
bool TStringManager::IsACorrectSocieteName(std::string_view Value) const {
  return MatchFixed(P::Societe, Value);
}
bool TStringManager::IsACorrectContactName(std::string_view Value) const {
  return MatchFixed(P::Contact, Value);
}
bool TStringManager::IsACorrectIdCEE(std::string_view Value) const {
  return MatchFixed(P::IdCEE, Value);
}
bool TStringManager::IsAEcheance(std::string_view Value) const {
  return Value == "comptant" || Value == "30jours";
}

bool TStringManager::IsACIP7(std::string_view Value) const {
  return CipCheck(Value, 7);
}
bool TStringManager::IsACIP13(std::string_view Value) const {
  return CipCheck(Value, 13);
}
bool TStringManager::IsACIP(std::string_view Value) const {
  return IsACIP7(Value) || IsACIP13(Value);
}

// One lock covers both the look-up and the match; otherwise another thread could evict and free
// the code while it is being matched.
bool TStringManager::RegexMatch(std::string_view Regex, std::string_view Subject) const {
  TRegexEngine& engine = Engine();
  const std::lock_guard<std::mutex> guard(engine.lock);
  return engine.Match(engine.External(Regex), Subject);
}
