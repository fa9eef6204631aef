#pragma once
// A count-limited object cache: values by key, at most `count_limit`
// entries (0: no limit). Adding an entry past the limit evicts the least
// recently used ones first; every entry that leaves the cache by eviction
// or remove_all goes through the eviction callback (on the thread that made
// it leave), after the cache's lock is released, so the callback may use
// the cache. Replacing a key's value or removing it by key does not call it.
//
// Threads: every operation takes the cache's lock; `with_lock` runs a step
// under it (a check-and-insert as one step).

#include <cstddef>
#include <functional>
#include <list>
#include <mutex>
#include <optional>
#include <unordered_map>
#include <utility>
#include <vector>

namespace platform::foundation {

template <class Key, class Value, class Hash = std::hash<Key>>
class object_cache {
 public:
  using evict_callback = std::function<void(const Value&)>;

  explicit object_cache(std::size_t count_limit = 0) : m_limit(count_limit) {}

  void set_eviction_callback(evict_callback cb) {
    std::lock_guard hold(m_mutex);
    m_evict = std::move(cb);
  }
  std::size_t count_limit() const { return m_limit; }
  void set_count_limit(std::size_t n) {
    std::vector<Value> gone;
    {
      std::lock_guard hold(m_mutex);
      m_limit = n;
      trim(gone);
    }
    report(gone);
  }

  // The value for the key (marked as used), or nothing.
  std::optional<Value> object_for_key(const Key& k) {
    std::lock_guard hold(m_mutex);
    auto it = m_index.find(k);
    if (it == m_index.end()) return std::nullopt;
    m_order.splice(m_order.begin(), m_order, it->second);
    return it->second->second;
  }
  bool contains(const Key& k) const {
    std::lock_guard hold(m_mutex);
    return m_index.count(k) != 0;
  }
  void set_object(const Key& k, Value v) {
    std::vector<Value> gone;
    {
      std::lock_guard hold(m_mutex);
      put(k, std::move(v), gone);
    }
    report(gone);
  }
  // Stores `make()` for the key unless it holds one already; the value now
  // held (whichever) and whether it was made here.
  template <class Make>
  std::pair<Value, bool> insert_if_absent(const Key& k, Make make) {
    std::vector<Value> gone;
    std::pair<Value, bool> out;
    {
      std::lock_guard hold(m_mutex);
      auto it = m_index.find(k);
      if (it != m_index.end()) return {it->second->second, false};
      Value v = make();
      put(k, v, gone);
      out = {std::move(v), true};
    }
    report(gone);
    return out;
  }
  void remove_object(const Key& k) {
    std::lock_guard hold(m_mutex);
    auto it = m_index.find(k);
    if (it == m_index.end()) return;
    m_order.erase(it->second);
    m_index.erase(it);
  }
  void remove_all() {
    std::vector<Value> gone;
    {
      std::lock_guard hold(m_mutex);
      for (auto& e : m_order) gone.push_back(std::move(e.second));
      m_order.clear();
      m_index.clear();
    }
    report(gone);
  }
  std::size_t count() const {
    std::lock_guard hold(m_mutex);
    return m_index.size();
  }

 private:
  using entry = std::pair<Key, Value>;
  void put(const Key& k, Value v, std::vector<Value>& gone) {
    auto it = m_index.find(k);
    if (it != m_index.end()) {
      it->second->second = std::move(v);
      m_order.splice(m_order.begin(), m_order, it->second);
      return;
    }
    m_order.emplace_front(k, std::move(v));
    m_index.emplace(k, m_order.begin());
    trim(gone);
  }
  void trim(std::vector<Value>& gone) {
    while (m_limit != 0 && m_index.size() > m_limit) {
      gone.push_back(std::move(m_order.back().second));
      m_index.erase(m_order.back().first);
      m_order.pop_back();
    }
  }
  void report(std::vector<Value>& gone) {
    if (gone.empty()) return;
    evict_callback cb;
    {
      std::lock_guard hold(m_mutex);
      cb = m_evict;
    }
    if (cb)
      for (const Value& v : gone) cb(v);
  }

  mutable std::mutex m_mutex;
  std::size_t m_limit;
  evict_callback m_evict;
  std::list<entry> m_order;  // most recently used first
  std::unordered_map<Key, typename std::list<entry>::iterator, Hash> m_index;
};

}  // namespace platform::foundation
