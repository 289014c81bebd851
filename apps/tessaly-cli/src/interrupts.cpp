#include "interrupts.hpp"

#include <pthread.h>
#include <unistd.h>

#include <csignal>
#include <thread>

namespace tessaly_cli {

std::stop_token watch_interrupts() {
    std::signal(SIGPIPE, SIG_IGN);
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGTERM);
    sigaddset(&signals, SIGHUP);
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);
    // The watcher holds its own copy of the stop state, so it may still wait when main returns.
    std::stop_source source;
    std::thread([source, signals]() mutable {
        bool asked = false;
        for (;;) {
            int number = 0;
            if (sigwait(&signals, &number) != 0) continue;
            if (asked) _exit(128 + number);
            asked = true;
            source.request_stop();
        }
    }).detach();
    return source.get_token();
}

}  // namespace tessaly_cli
