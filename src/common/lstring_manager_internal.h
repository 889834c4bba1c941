#pragma once
// Private to the lstring_manager_* sources: reporting and the compiled-pattern cache.
#include <string_view>

#if __has_include("common/ltrace_unit.h")
#include "common/ltrace_unit.h"
#define LSTRING_HAS_MESSENGER 1
#else
#include <iostream>
#endif

namespace lstring_internal {

template <typename... Args>
void Warning(const Args&... values) {
#ifdef LSTRING_HAS_MESSENGER
  M.Warning(values...);
#else
  std::cerr << "---Warning---\n";
  ((std::cerr << values << ' '), ...);
  std::cerr << '\n';
#endif
}

template <typename... Args>
void Error(const Args&... values) {
#ifdef LSTRING_HAS_MESSENGER
  M.Error(values...);
#else
  std::cerr << "----------ERROR----------\n";
  ((std::cerr << values << ' '), ...);
  std::cerr << '\n';
#endif
}

template <typename... Args>
void Mess(const Args&... values) {
#ifdef LSTRING_HAS_MESSENGER
  M.Mess(values...);
#else
  ((std::cerr << values << ' '), ...);
  std::cerr << '\n';
#endif
}

// Fixed patterns of the validators, compiled once on first use.
enum class TFixedPattern {
  Date,
  Real,
  Integer,
  IntegerSerie,
  EmailAddress,
  Telephone,
  Boolean,
  Facture,
  FactureFA,
  FactureScission,
  Devis,
  DevisDE,
  Avoir,
  Societe,
  Contact,
  IdCEE,
  Count,
};

// Whether the fixed pattern matches the whole subject.
bool MatchFixed(TFixedPattern pattern, std::string_view subject);

// Reference tables: free those loaded.
void FreeReferenceTablesImpl();

}  // namespace lstring_internal
