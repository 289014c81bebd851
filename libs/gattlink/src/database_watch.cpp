/*
 * Remembers the database version last recorded for each device, so that changed() reports a new
 * version once; a device without a record reports no change.
 */
#include "database_watch.hpp"

namespace gattlink {

void DatabaseWatch::discovered(std::string_view id, std::uint64_t version) {
    std::lock_guard lock(mutex_);
    versions_.insert_or_assign(std::string(id), version);
}

void DatabaseWatch::forget(std::string_view id) {
    std::lock_guard lock(mutex_);
    if (auto found = versions_.find(id); found != versions_.end()) versions_.erase(found);
}

bool DatabaseWatch::changed(std::string_view id, std::uint64_t version) {
    std::lock_guard lock(mutex_);
    auto found = versions_.find(id);
    if (found == versions_.end() || found->second == version) return false;
    // Recording the version here makes a repeated call with it answer false.
    found->second = version;
    return true;
}

}  // namespace gattlink
