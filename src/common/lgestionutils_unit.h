#pragma once
#include <string>

#include "common/ltypes_unit.h"
#include "platform/locale_format.h"

// One line of an invoice: product, quantity and unit values. A new line has empty texts and zeros.
class TFactureLine {
 public:
  std::string Code;
  std::string Designation;
  int Quantite = 0;
  double PrixUnitaire = 0;
  double PoidsUnitaire = 0;
};

// An invoice held in memory: its header and its lines (owned), filled from a ';'-separated text whose
// layout is named by two structure strings. A new invoice has empty texts, port 0 and the current date.
class TFacture {
 public:
  TFacture();
  virtual ~TFacture() = default;
  TFacture(const TFacture&) = delete;
  TFacture& operator=(const TFacture&) = delete;

  // Reads the header fields named by StructureOnceFields from the start of Datas, then appends one line
  // per group of the fields named by StructureRepeatedFields. False when a date or a port was refused, a
  // line's number passes for one but does not convert (it reads 0), or the repeated part is not a whole
  // number of lines (then no line is read); every problem is reported.
  bool LoadFromString(const std::string& Datas, const std::string& StructureOnceFields,
                      const std::string& StructureRepeatedFields);
  // Index of the first line whose Code is exactly aCIP; -1 when none.
  int FindFirstLineCIP(const std::string& aCIP) const;

  std::string FactureCode;
  platform::TDateTime FactureDate = 0;
  TMyList<TFactureLine> FactureLines{""};
  int FacturePort = 0;
  std::string ClientCode;
  std::string ClientSociete;
};
