// The notification sockets AcquireNotify handed out, one per characteristic, for as long as the
// bus session that acquired them.
#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "notify_socket.hpp"

namespace gattlink::bluez {

class NotifySocketRegistry {
  public:
    // Starts reading `fd` for the characteristic; replaces (and stops) a socket that has ended.
    void attach(const std::string& characteristic_path, int fd, NotifySocket::Handler on_packet);
    // Whether the characteristic's socket is still open (bluetoothd hangs up on disconnect).
    bool open(const std::string& characteristic_path);
    // Closes the characteristic's socket, which tells bluetoothd to stop its notifications. False
    // when it had none open.
    bool release(const std::string& characteristic_path);
    // Stops every reader.
    void clear();

  private:
    std::mutex mutex_;
    std::map<std::string, std::unique_ptr<NotifySocket>> sockets_;  // by characteristic path
};

}  // namespace gattlink::bluez
