/*
 * Owns the notification sockets by characteristic path, under one mutex. attach, release and clear
 * move a socket out of the map under the lock and destroy it after unlocking, since its destructor
 * waits for a reader that may be inside its handler.
 */
#include "notify_socket_registry.hpp"

#include <utility>

namespace gattlink::bluez {

void NotifySocketRegistry::attach(const std::string& characteristic_path, int fd,
                                  NotifySocket::Handler on_packet) {
    auto socket = std::make_unique<NotifySocket>(fd, std::move(on_packet));
    // The replaced socket's reader is joined after the lock is released.
    std::unique_ptr<NotifySocket> ended;
    std::lock_guard lock(mutex_);
    ended = std::exchange(sockets_[characteristic_path], std::move(socket));
}

bool NotifySocketRegistry::open(const std::string& characteristic_path) {
    std::lock_guard lock(mutex_);
    auto it = sockets_.find(characteristic_path);
    return it != sockets_.end() && it->second->open();
}

bool NotifySocketRegistry::release(const std::string& characteristic_path) {
    // The released socket's reader is joined after the lock is released.
    std::unique_ptr<NotifySocket> released;
    std::lock_guard lock(mutex_);
    auto it = sockets_.find(characteristic_path);
    if (it == sockets_.end()) return false;
    released = std::move(it->second);
    sockets_.erase(it);
    // Read before the destructor stops the reader: a socket whose reader had already ended gives
    // false although it was in the map.
    return released->open();
}

void NotifySocketRegistry::clear() {
    std::map<std::string, std::unique_ptr<NotifySocket>> stopped;
    std::lock_guard lock(mutex_);
    stopped.swap(sockets_);
}

}  // namespace gattlink::bluez
