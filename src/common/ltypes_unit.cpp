#include "common/ltypes_unit.h"

int TListOfPairOfStrings::GetIndex(const std::string& theKey, int deb, int fin) const {
  // Iterative form of the recursive halving: each step narrows deb..fin and ends where the key is or
  // would have to be inserted.
  while (true) {
    if (deb > fin) return deb;
    const std::string& keyDeb = fList[static_cast<std::size_t>(deb)]->Key;
    const std::string& keyFin = fList[static_cast<std::size_t>(fin)]->Key;
    if (theKey == keyDeb) return deb;
    if (theKey == keyFin) return fin;
    if (theKey < keyDeb) return deb;
    if (theKey > keyFin) return fin + 1;
    const int milieu = deb + (fin - deb) / 2;
    if (theKey < fList[static_cast<std::size_t>(milieu)]->Key) {
      deb = deb + 1;
      fin = milieu;
    } else {
      deb = milieu;
      fin = fin - 1;
    }
  }
}

int TListOfPairOfStrings::FindKey(const std::string& theKey) const {
  const int i = GetIndex(theKey);
  if (i < GetCount() && fList[static_cast<std::size_t>(i)]->Key == theKey) return i;
  return -1;
}

void TListOfPairOfStrings::AddKeyValue(const std::string& theKey, const std::string& theValue) {
  if (theKey.empty()) {
    M.Error("LTypes_Unit:TListOfPairOfStrings.add: cle vide");
    return;
  }
  if (theValue.empty()) M.Warning("LTypes_Unit:TListOfPairOfStrings.add: data vide");
  const int i = GetIndex(theKey);
  if (i < GetCount() && fList[static_cast<std::size_t>(i)]->Key == theKey) {
    fList[static_cast<std::size_t>(i)]->Value = theValue;
  } else {
    Insert(i, std::make_unique<TPairOfStrings>(theKey, theValue));
  }
}

std::string TListOfPairOfStrings::GetValue(const std::string& theKey) const {
  const int i = FindKey(theKey);
  if (i < 0) {
    M.Warning("TListOfPairOfStrings.getValue: parametre n'existe pas : " + theKey);
    return "";
  }
  return fList[static_cast<std::size_t>(i)]->Value;
}

void TListOfPairOfStrings::RemoveKeyValue(const std::string& theKey) {
  const int i = FindKey(theKey);
  if (i >= 0) Delete(i);  // the returned pair is freed here
}

bool TListOfPairOfStrings::KeyExist(const std::string& theKey) const {
  return FindKey(theKey) >= 0;
}
