// Reads the SOCK_SEQPACKET end that AcquireNotify hands out: one packet per notification.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <thread>
#include <vector>

namespace gattlink::bluez {

class NotifySocket {
  public:
    using Handler = std::function<void(std::vector<std::uint8_t>)>;

    // Takes ownership of `fd` and calls `on_packet` on its own thread for every packet until the peer
    // hangs up (bluetoothd does on disconnect) or this object is destroyed.
    NotifySocket(int fd, Handler on_packet);
    ~NotifySocket();
    NotifySocket(const NotifySocket&) = delete;
    NotifySocket& operator=(const NotifySocket&) = delete;

    bool open() const;

  private:
    void run();

    int fd_;
    int wake_fd_;
    Handler on_packet_;
    std::atomic<bool> open_{true};
    std::thread reader_;
};

}  // namespace gattlink::bluez
