#pragma once
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "common/ltrace_unit.h"

// A named, owning list of objects whose every access is checked: a bad index or a missing item is
// reported through the messenger M and answered with a neutral result, never a failure.
// The list owns its items (freed when the list is destroyed); Delete hands the item back to the caller.
template <typename T>
class TMyList {
 public:
  explicit TMyList(std::string id = "") : fId(std::move(id)) {}
  virtual ~TMyList() { ClearAndFreeEachObject(); }
  TMyList(const TMyList&) = delete;
  TMyList& operator=(const TMyList&) = delete;

  // Appends and returns the new item's index; a null item is appended after a warning.
  int Add(std::unique_ptr<T> item) {
    if (!item) M.Warning("lTypes_Unit:TMyList.Add: Adding nil to list");
    fList.push_back(std::move(item));
    return static_cast<int>(fList.size()) - 1;
  }

  // Inserts before the item at index (index = count appends). A null item or a bad index is
  // reported and nothing is inserted.
  void Insert(int index, std::unique_ptr<T> item) {
    if (!item) {
      M.Error("llTypes_Unit:TMyList.Insert:Non Assigned Item");
    } else if (index < 0) {
      M.Error("llTypes_Unit:TMyList.Insert: index negatif ", index);
    } else if (index > GetCount()) {
      M.Error("llTypes_Unit:TMyList.Insert: index trop grand ", index);
    } else {
      fList.insert(fList.begin() + index, std::move(item));
    }
  }

  // Removes the entry at index and gives its item to the caller; a bad index is reported and null
  // is returned.
  std::unique_ptr<T> Delete(int index) {
    if (index < 0 || index >= GetCount()) {
      M.Error("lTypes_Unit:TMyList.Delete : Bad index ", index);
      return nullptr;
    }
    std::unique_ptr<T> item = std::move(fList[static_cast<std::size_t>(index)]);
    fList.erase(fList.begin() + index);
    return item;
  }

  // The item at index, still owned by the list; null (reported) for a bad index or an empty entry.
  T* GetItem(int index) const {
    T* result = nullptr;
    if (index < 0 || index >= GetCount()) {
      M.Mess("TMyList.GetItem[", index, "] : index hors limites liste id : ", fId);
    } else {
      result = fList[static_cast<std::size_t>(index)].get();
      if (!result) M.Error("TMyList.GetItem : resultat nil");
    }
    if (!result) M.Error("TMyList.GetItem : Result est nil");
    return result;
  }

  int GetCount() const { return static_cast<int>(fList.size()); }

  // Frees every item and empties the list.
  void ClearAndFreeEachObject() {
    for (auto& item : fList) item.reset();
    fList.clear();
  }

  const std::string& GetId() const { return fId; }

 protected:
  std::vector<std::unique_ptr<T>> fList;
  std::string fId;
};

// A key/value pair of texts.
class TPairOfStrings {
 public:
  TPairOfStrings(std::string aKey, std::string aValue) : Key(std::move(aKey)), Value(std::move(aValue)) {}
  std::string Key;
  std::string Value;
};

// A text with a list of texts: a client's queue of pending listing entries (ValStr = its address).
class TPairStringStringList {
 public:
  std::string ValStr;
  std::vector<std::string> ValStringList;
};

// Key/value pairs kept in strictly increasing byte order of their non-empty, distinct keys.
// Items are added only through AddKeyValue, which keeps that order.
class TListOfPairOfStrings : public TMyList<TPairOfStrings> {
 public:
  explicit TListOfPairOfStrings(std::string id = "") : TMyList<TPairOfStrings>(std::move(id)) {}

  // Index of the item with that key, or the index where it would be inserted (0..count); the second
  // form searches items deb..fin only. Reports nothing.
  int GetIndex(const std::string& aKey) const { return GetIndex(aKey, 0, GetCount() - 1); }
  int GetIndex(const std::string& aKey, int deb, int fin) const;
  // Stores the value under the key, replacing an existing value. An empty key is refused with an
  // error; an empty value is stored after a warning.
  void AddKeyValue(const std::string& aKey, const std::string& aValue);
  // The value of the key; an absent key gives "" and a warning.
  std::string GetValue(const std::string& aKey) const;
  // Frees and removes the item with that key, if any.
  void RemoveKeyValue(const std::string& aKey);
  // Whether an item has that key; reports nothing.
  bool KeyExist(const std::string& aKey) const;

 private:
  using TMyList<TPairOfStrings>::Add;
  using TMyList<TPairOfStrings>::Insert;
  // Index of the item with that key, -1 when absent.
  int FindKey(const std::string& aKey) const;
};

// Value + row pairs of the table files: index entries, similarity entries and search ranges.
class TPairSomethingInt {
 public:
  int Val2 = 0;
};

class TPairOfStringInt : public TPairSomethingInt {
 public:
  std::string Val1;
};

class TPairOfRealInt : public TPairSomethingInt {
 public:
  double Val1 = 0;
};

struct TPairInteger {
  int Val1;
  int Val2;
};

// Order of two entries for sorting lists of pairs: negative, 0 or positive.
using TListSortCompareFunc = int (*)(const TPairOfStringInt* Item1, const TPairOfStringInt* Item2);
