#pragma once
// Private to the lstring_manager_* sources: the compiled fixed patterns and the reference tables.
#include <string_view>

#include "common/ltrace_unit.h"

namespace lstring_internal {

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
