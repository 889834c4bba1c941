#pragma once
// A map keyed by pointers that holds its entries in one array (open addressing, linear probing): an
// entry costs its key and value and at most as much again, against some fifty bytes in a node of
// std::unordered_map, and no allocation is made per entry.
#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

template <class TValue>
class TPointerMap {
 public:
  std::size_t Size() const { return fSize; }
  bool Empty() const { return fSize == 0; }
  void Clear() {
    fSlots.clear();
    fSize = 0;
  }
  // Room for aCount entries without growing.
  void Reserve(std::size_t aCount) {
    if (Capacity(aCount) > fSlots.size()) Rehash(Capacity(aCount));
  }
  // The value of aKey, or nullptr. Valid until the map next changes.
  TValue* Find(const void* aKey) {
    if (fSize == 0 || aKey == nullptr) return nullptr;
    for (std::size_t i = Home(aKey);; i = Next(i)) {
      if (fSlots[i].fKey == aKey) return &fSlots[i].fValue;
      if (fSlots[i].fKey == nullptr) return nullptr;
    }
  }
  const TValue* Find(const void* aKey) const { return const_cast<TPointerMap*>(this)->Find(aKey); }
  // Sets the value of aKey (not null), adding the entry when missing.
  void Set(const void* aKey, TValue aValue) {
    if (Capacity(fSize + 1) > fSlots.size()) Rehash(Capacity(fSize + 1));
    std::size_t i = Home(aKey);
    for (; fSlots[i].fKey != nullptr; i = Next(i))
      if (fSlots[i].fKey == aKey) {
        fSlots[i].fValue = std::move(aValue);
        return;
      }
    fSlots[i] = {aKey, std::move(aValue)};
    ++fSize;
  }
  void Erase(const void* aKey) {
    if (fSize == 0) return;
    std::size_t hole = Home(aKey);
    for (; fSlots[hole].fKey != aKey; hole = Next(hole))
      if (fSlots[hole].fKey == nullptr) return;
    // The entries after the hole that would no longer be found past it move into it.
    for (std::size_t i = Next(hole); fSlots[i].fKey != nullptr; i = Next(i)) {
      const std::size_t home = Home(fSlots[i].fKey);
      const bool reachable = hole <= i ? (home > hole && home <= i) : (home > hole || home <= i);
      if (reachable) continue;
      fSlots[hole] = std::move(fSlots[i]);
      hole = i;
    }
    fSlots[hole] = TSlot{};
    --fSize;
  }

 private:
  struct TSlot {
    const void* fKey = nullptr;
    TValue fValue{};
  };
  // A power of two with an eighth of it free at least.
  static std::size_t Capacity(std::size_t aCount) {
    std::size_t capacity = 16;
    while (capacity - capacity / 8 < aCount) capacity *= 2;
    return capacity;
  }
  std::size_t Home(const void* aKey) const {
    std::uint64_t h = reinterpret_cast<std::uintptr_t>(aKey);
    h ^= h >> 33;
    h *= 0xff51afd7ed558ccdULL;
    h ^= h >> 33;
    return static_cast<std::size_t>(h) & (fSlots.size() - 1);
  }
  std::size_t Next(std::size_t i) const { return (i + 1) & (fSlots.size() - 1); }
  void Rehash(std::size_t aCapacity) {
    std::vector<TSlot> old = std::exchange(fSlots, std::vector<TSlot>(aCapacity));
    fSize = 0;
    for (TSlot& slot : old)
      if (slot.fKey != nullptr) Set(slot.fKey, std::move(slot.fValue));
  }

  std::vector<TSlot> fSlots;
  std::size_t fSize = 0;
};
