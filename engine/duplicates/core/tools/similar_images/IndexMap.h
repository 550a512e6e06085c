/*
 * Pairs a vector holding the entries with a hash table from key to vector position. Lookups go
 * through the table to the vector, while iteration touches the vector alone. Adding and removing
 * must update both, so that a stored position names the entry of its own key. Either change can
 * invalidate pointers, references and iterators into the entries.
 */
#pragma once

// An insertion-ordered hash map: iteration follows insertion, a present key keeps its place on
// update, and removal moves the last entry into the removed one's place.

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

namespace tovra::finder {

struct ByteStringHash {
    std::size_t operator()(const std::vector<std::uint8_t>& bytes) const {
        return std::hash<std::string_view>{}(
            std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
    }
};

template <typename K, typename V, typename Hash = ByteStringHash>
class IndexMap {
  public:
    bool contains(const K& key) const { return index_.count(key) != 0; }
    std::size_t size() const { return entries_.size(); }
    bool empty() const { return entries_.empty(); }

    V* find(const K& key) {
        auto it = index_.find(key);
        return it == index_.end() ? nullptr : &entries_[it->second].second;
    }
    const V* find(const K& key) const {
        auto it = index_.find(key);
        return it == index_.end() ? nullptr : &entries_[it->second].second;
    }
    // The value of the key, appended default-made when absent.
    V& operator[](const K& key) {
        // The size before the append is the position the new entry is about to get.
        auto [it, inserted] = index_.try_emplace(key, entries_.size());
        if (inserted) {
            entries_.emplace_back(key, V{});
        }
        return entries_[it->second].second;
    }
    void insert_or_assign(const K& key, V value) { (*this)[key] = std::move(value); }
    bool swap_remove(const K& key) {
        auto it = index_.find(key);
        if (it == index_.end()) {
            return false;
        }
        // Read before the erase, which invalidates the iterator.
        std::size_t at = it->second;
        index_.erase(it);
        // Removing A from A, B, C gives C, B, and C's position changes from 2 to 0. For the last
        // entry this is skipped, as it would put the erased key back into the table.
        if (at != entries_.size() - 1) {
            entries_[at] = std::move(entries_.back());
            index_[entries_[at].first] = at;
        }
        entries_.pop_back();
        return true;
    }

    auto begin() { return entries_.begin(); }
    auto end() { return entries_.end(); }
    auto begin() const { return entries_.begin(); }
    auto end() const { return entries_.end(); }

  private:
    std::vector<std::pair<K, V>> entries_;
    std::unordered_map<K, std::size_t, Hash> index_;
};

}  // namespace tovra::finder
