/*
 * Keeps the pairs sorted by key so that lookups can halve the range instead of scanning. Every
 * operation relies on GetIndex, which gives either the key's position or its insertion point;
 * callers must compare the key there to tell which.
 */
#include "common/ltypes_unit.h"

int TListOfPairOfStrings::GetIndex(const std::string& aKey, int deb, int fin) const {
  // Iterative form of the recursive halving: each step narrows deb..fin and ends where the key is or
  // would have to be inserted.
  while (true) {
    // An empty list arrives as 0..-1 and gives insertion point 0.
    if (deb > fin) return deb;
    const std::string& keyDeb = fList[static_cast<std::size_t>(deb)]->Key;
    const std::string& keyFin = fList[static_cast<std::size_t>(fin)]->Key;
    if (aKey == keyDeb) return deb;
    if (aKey == keyFin) return fin;
    if (aKey < keyDeb) return deb;
    if (aKey > keyFin) return fin + 1;
    // Both ends are already ruled out, so each branch can also drop one, which guarantees an end.
    // Looking for D in A, C, E: the middle is C, the range becomes 1..1, and D > C returns 2.
    const int milieu = deb + (fin - deb) / 2;
    if (aKey < fList[static_cast<std::size_t>(milieu)]->Key) {
      deb = deb + 1;
      fin = milieu;
    } else {
      deb = milieu;
      fin = fin - 1;
    }
  }
}

int TListOfPairOfStrings::FindKey(const std::string& aKey) const {
  const int i = GetIndex(aKey);
  // The insertion point may equal the count, so the bound is tested before the item is read.
  if (i < GetCount() && fList[static_cast<std::size_t>(i)]->Key == aKey) return i;
  return -1;
}

void TListOfPairOfStrings::AddKeyValue(const std::string& aKey, const std::string& aValue) {
  if (aKey.empty()) {
    M.Error("LTypes_Unit:TListOfPairOfStrings.add: cle vide");
    return;
  }
  if (aValue.empty()) M.Warning("LTypes_Unit:TListOfPairOfStrings.add: data vide");
  const int i = GetIndex(aKey);
  if (i < GetCount() && fList[static_cast<std::size_t>(i)]->Key == aKey) {
    fList[static_cast<std::size_t>(i)]->Value = aValue;
  } else {
    Insert(i, std::make_unique<TPairOfStrings>(aKey, aValue));
  }
}

std::string TListOfPairOfStrings::GetValue(const std::string& aKey) const {
  const int i = FindKey(aKey);
  if (i < 0) {
    M.Warning("TListOfPairOfStrings.getValue: parametre n'existe pas : " + aKey);
    return "";
  }
  return fList[static_cast<std::size_t>(i)]->Value;
}

void TListOfPairOfStrings::RemoveKeyValue(const std::string& aKey) {
  const int i = FindKey(aKey);
  if (i >= 0) Delete(i);  // the returned pair is freed here
}

bool TListOfPairOfStrings::KeyExist(const std::string& aKey) const {
  return FindKey(aKey) >= 0;
}
