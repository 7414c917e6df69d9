// Object lists: every record type of the game lives in one list, appended at the end and
// walked first to last. A record may be removed at any time, even from inside a walk (its
// own or an outer one): it is marked at once and unlinked when no walk is running, so a
// walk simply goes on with the record that followed it. Records added during a walk are
// met by that walk.
#pragma once

#include <cstddef>
#include <list>
#include <type_traits>

// Base of every listed record: the mark that removal sets.
struct ObjRecord {
    bool removed_ = false;
};

template <typename T>
class ObjList {
    static_assert(std::is_base_of_v<ObjRecord, T>, "listed records derive from ObjRecord");

public:
    // Appends a new record with every field zero and returns it.
    T& Add() {
        ++live_;
        return items_.emplace_back();
    }
    void Remove(T& rec) {
        if (rec.removed_) return;
        rec.removed_ = true;
        --live_;
        dirty_ = true;
        if (walking_ == 0) Sweep();
    }
    void Clear() {
        if (walking_ == 0) {
            items_.clear();
        } else {
            for (T& r : items_) r.removed_ = true;
            dirty_ = true;
        }
        live_ = 0;
    }
    bool Empty() const { return live_ == 0; }
    size_t Count() const { return live_; }

    // Calls fn(record) for every record still in the list, first to last.
    template <typename Fn>
    void Walk(Fn&& fn) {
        ++walking_;
        for (auto it = items_.begin(); it != items_.end(); ++it)
            if (!it->removed_) fn(*it);
        EndWalk();
    }
    // The first record (in list order) for which pred holds, or nullptr.
    template <typename Pred>
    T* FindFirst(Pred&& pred) {
        ++walking_;
        T* found = nullptr;
        for (auto it = items_.begin(); it != items_.end(); ++it)
            if (!it->removed_ && pred(*it)) {
                found = &*it;
                break;
            }
        EndWalk();
        return found;
    }
    T* First() {
        return FindFirst([](T&) { return true; });
    }

private:
    void EndWalk() {
        if (--walking_ == 0 && dirty_) Sweep();
    }
    void Sweep() {
        items_.remove_if([](const T& r) { return r.removed_; });
        dirty_ = false;
    }

    std::list<T> items_;
    size_t live_ = 0;
    int walking_ = 0;
    bool dirty_ = false;
};
