#pragma once
// The generic list that owns its items, and the generic dictionary.

#include <algorithm>
#include <cstddef>
#include <functional>
#include <memory>
#include <unordered_map>
#include <utility>
#include <vector>

// A list that owns its items, in the order they were added.
template <typename T>
class TGList {
 public:
  size_t Count() const { return FItems.size(); }
  bool Empty() const { return FItems.empty(); }
  T* operator[](size_t Index) const { return FItems[Index].get(); }
  T* Items(size_t Index) const { return FItems.at(Index).get(); }
  T* First() const { return FItems.empty() ? nullptr : FItems.front().get(); }
  T* Last() const { return FItems.empty() ? nullptr : FItems.back().get(); }

  // Takes ownership; returns the item.
  T* Add(std::unique_ptr<T> Item) {
    FItems.push_back(std::move(Item));
    return FItems.back().get();
  }
  T* Add(T* Item) { return Add(std::unique_ptr<T>(Item)); }
  void Insert(size_t Index, std::unique_ptr<T> Item) {
    FItems.insert(FItems.begin() + Index, std::move(Item));
  }
  // Frees the item at Index.
  void Delete(size_t Index) { FItems.erase(FItems.begin() + Index); }
  // Removes the item at Index without freeing it.
  std::unique_ptr<T> Extract(size_t Index) {
    auto Item = std::move(FItems[Index]);
    FItems.erase(FItems.begin() + Index);
    return Item;
  }
  void Clear() { FItems.clear(); }
  void Reserve(size_t N) { FItems.reserve(N); }
  // -1 when not held.
  ptrdiff_t IndexOf(const T* Item) const {
    for (size_t i = 0; i < FItems.size(); ++i)
      if (FItems[i].get() == Item) return static_cast<ptrdiff_t>(i);
    return -1;
  }
  // Sorts by Compare(a, b) < 0 (a stable sort, so equal items keep their order).
  void Sort(const std::function<int(const T&, const T&)>& Compare) {
    std::stable_sort(
        FItems.begin(), FItems.end(),
        [&](const std::unique_ptr<T>& A, const std::unique_ptr<T>& B) { return Compare(*A, *B) < 0; });
  }

  auto begin() const { return FItems.begin(); }
  auto end() const { return FItems.end(); }

 private:
  std::vector<std::unique_ptr<T>> FItems;
};

// A dictionary with exact key comparison.
template <typename K, typename V, typename Hash = std::hash<K>>
class TGDictionary {
 public:
  size_t Count() const { return FMap.size(); }
  void Add(const K& Key, V Value) { FMap.emplace(Key, std::move(Value)); }
  void AddOrSetValue(const K& Key, V Value) { FMap[Key] = std::move(Value); }
  bool ContainsKey(const K& Key) const { return FMap.count(Key) != 0; }
  bool TryGetValue(const K& Key, V& Value) const {
    auto It = FMap.find(Key);
    if (It == FMap.end()) return false;
    Value = It->second;
    return true;
  }
  void Remove(const K& Key) { FMap.erase(Key); }
  void Clear() { FMap.clear(); }
  void Reserve(size_t N) { FMap.reserve(N); }

 private:
  std::unordered_map<K, V, Hash> FMap;
};
