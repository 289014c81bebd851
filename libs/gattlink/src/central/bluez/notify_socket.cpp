/*
 * Runs a reader thread that turns each packet from the socket into one handler call. The thread
 * sleeps in poll on the socket and an eventfd, and ends on a hang-up, on an error or when the
 * destructor writes to the eventfd. Both descriptors are closed only after the join, so the reader
 * cannot use a descriptor number that has been reused.
 */
#include "notify_socket.hpp"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <cerrno>

namespace gattlink::bluez {
namespace {

// The largest ATT value (512) plus headroom; a packet never exceeds the negotiated MTU.
constexpr std::size_t kMaxPacket = 1024;

}  // namespace

NotifySocket::NotifySocket(int fd, Handler on_packet)
    : fd_(fd), wake_fd_(::eventfd(0, EFD_CLOEXEC)), on_packet_(std::move(on_packet)) {
    reader_ = std::thread([this] { run(); });
}

NotifySocket::~NotifySocket() {
    std::uint64_t one = 1;
    [[maybe_unused]] auto written = ::write(wake_fd_, &one, sizeof one);
    reader_.join();
    ::close(wake_fd_);
    ::close(fd_);
}

bool NotifySocket::open() const {
    return open_.load();
}

void NotifySocket::run() {
    std::array<pollfd, 2> fds{{{fd_, POLLIN, 0}, {wake_fd_, POLLIN, 0}}};
    std::vector<std::uint8_t> buffer(kMaxPacket);
    while (true) {
        if (::poll(fds.data(), fds.size(), -1) < 0) {
            if (errno == EINTR) continue;
            break;
        }
        // Tested before the socket, so that a stop request wins over packets still queued.
        if (fds[1].revents != 0) {
            break;
        }
        if ((fds[0].revents & POLLIN) != 0) {
            auto size = ::recv(fd_, buffer.data(), buffer.size(), 0);
            // A zero-length read is an empty notification unless the peer has hung up.
            if (size > 0 || (size == 0 && (fds[0].revents & POLLHUP) == 0)) {
                on_packet_({buffer.begin(), buffer.begin() + size});
                continue;
            }
            if (size < 0 && errno == EINTR) continue;
            break;
        }
        // Reached only without POLLIN, so data queued before a hang-up is still delivered first.
        if ((fds[0].revents & (POLLHUP | POLLERR | POLLNVAL)) != 0) {
            break;
        }
    }
    open_ = false;
}

}  // namespace gattlink::bluez
