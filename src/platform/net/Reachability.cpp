/*
 * Keeps a cached reachability status current and tells observers when it changes. A thread polls a
 * netlink route socket and an eventfd: route messages make it reread the kernel's tables, a write
 * to the eventfd makes it end. That path and setOverride() meet in reportChange(), which compares
 * the effective status with the last reported one. If either descriptor cannot be opened, no
 * thread runs and status() reads the tables on each call unless an override is set.
 */
#include "platform/net/Reachability.h"

#include "platform/net/RouteTableStatus.h"

#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <poll.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdint>

namespace plat {

namespace {

int openRouteSocket() {
    const int fd = ::socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC | SOCK_NONBLOCK, NETLINK_ROUTE);
    if (fd < 0) return -1;
    sockaddr_nl address{};
    address.nl_family = AF_NETLINK;
    address.nl_groups = RTMGRP_LINK | RTMGRP_IPV4_ROUTE | RTMGRP_IPV6_ROUTE;
    if (::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

}  // namespace

Reachability& Reachability::shared() {
    static Reachability instance;
    return instance;
}

Reachability::Reachability() {
    // Subscribe before the first read, so that no change falls in between.
    netlink_ = openRouteSocket();
    wake_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    tableStatus_ = currentRouteTableStatus();
    reported_ = tableStatus_;
    if (netlink_ < 0 || wake_ < 0) {
        if (netlink_ >= 0) ::close(netlink_);
        netlink_ = -1;
        return;
    }
    thread_ = std::thread([this] { watch(); });
}

// The thread polls both descriptors, so it is woken and joined before they are closed; closing
// first could leave it polling a reused number.
Reachability::~Reachability() {
    if (thread_.joinable()) {
        const std::uint64_t one = 1;
        (void)!::write(wake_, &one, sizeof one);
        thread_.join();
    }
    if (netlink_ >= 0) ::close(netlink_);
    if (wake_ >= 0) ::close(wake_);
}

int Reachability::status() const {
    {
        std::lock_guard lock(mutex_);
        if (override_) return *override_;
    }
    return netlink_ >= 0 ? tableStatus_.load() : currentRouteTableStatus();
}

Subscription Reachability::observe(Observer observer) {
    std::lock_guard lock(mutex_);
    const int id = nextObserver_++;
    observers_.emplace(id, std::move(observer));
    // The closure keeps a plain `this`, so it must not run after this object is gone.
    return Subscription([this, id] {
        std::lock_guard lock(mutex_);
        observers_.erase(id);
    });
}

void Reachability::setOverride(std::optional<int> status) {
    {
        std::lock_guard lock(mutex_);
        override_ = status;
    }
    reportChange();
}

void Reachability::watch() {
    pthread_setname_np(pthread_self(), "plat.reach");
    std::array<pollfd, 2> fds{pollfd{netlink_, POLLIN, 0}, pollfd{wake_, POLLIN, 0}};
    for (;;) {
        if (::poll(fds.data(), fds.size(), -1) < 0) continue;
        if (fds[1].revents) return;
        if (fds[0].revents) refresh();
    }
}

void Reachability::refresh() {
    // A burst of route messages is one change: drain them, then read once.
    // An overflow (ENOBUFS) also lands here, and reading the tables recovers.
    std::array<char, 8192> buffer;
    while (::recv(netlink_, buffer.data(), buffer.size(), MSG_DONTWAIT) > 0 || errno == ENOBUFS) {
    }
    tableStatus_ = currentRouteTableStatus();
    reportChange();
}

void Reachability::reportChange() {
    // status() locks mutex_ itself and the mutex is not recursive, so this call has to come before
    // the lock below.
    const int now = status();
    std::lock_guard lock(mutex_);
    // Route changes that leave the status alone stop here, such as a second default route added
    // behind the first.
    if (now == reported_) return;
    reported_ = now;
    for (const auto& [id, observer] : observers_) observer(now);
}

}  // namespace plat
