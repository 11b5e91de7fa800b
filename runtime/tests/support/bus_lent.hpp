#pragma once
// A stand-in for the session bus that accepts every connection and never
// speaks D-Bus: it holds each connection for `tenue` (or until it goes, when
// `tenue` is empty), then closes it, as a stalled bus daemon or a keyring
// behind an unlock prompt would look to a client. It counts the connections.

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace orvalin::tests {

class BusLent {
 public:
  BusLent(const std::filesystem::path& prise, std::optional<std::chrono::milliseconds> tenue)
      : prise_(prise), tenue_(tenue) {
    ecoute_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un adresse{};
    adresse.sun_family = AF_UNIX;
    std::strncpy(adresse.sun_path, prise_.c_str(), sizeof(adresse.sun_path) - 1);
    std::filesystem::remove(prise_);
    if (ecoute_ < 0 || ::bind(ecoute_, reinterpret_cast<sockaddr*>(&adresse), sizeof(adresse)) != 0 ||
        ::listen(ecoute_, 64) != 0 || ::pipe2(reveil_, O_CLOEXEC) != 0)
      return;
    fil_ = std::thread([this] { servir(); });
  }
  ~BusLent() {
    if (fil_.joinable()) {
      (void)!::write(reveil_[1], "x", 1);
      fil_.join();
    }
    for (int fd : {ecoute_, reveil_[0], reveil_[1]})
      if (fd >= 0) ::close(fd);
    std::error_code ec;
    std::filesystem::remove(prise_, ec);
  }
  BusLent(const BusLent&) = delete;
  BusLent& operator=(const BusLent&) = delete;

  bool pret() const { return fil_.joinable(); }
  // The address to give as DBUS_SESSION_BUS_ADDRESS.
  std::string adresse() const { return "unix:path=" + prise_.string(); }
  int connexions() const { return connexions_.load(); }

 private:
  struct Tenue {
    int fd;
    std::chrono::steady_clock::time_point fin;
  };

  void servir() {
    std::vector<Tenue> tenues;
    for (;;) {
      const auto maintenant = std::chrono::steady_clock::now();
      for (auto it = tenues.begin(); it != tenues.end();) {
        if (tenue_ && it->fin <= maintenant) {
          ::close(it->fd);
          it = tenues.erase(it);
        } else {
          ++it;
        }
      }
      int attente = -1;  // the next hold to end, or none
      if (tenue_)
        for (const auto& t : tenues) {
          const auto reste = std::chrono::duration_cast<std::chrono::milliseconds>(t.fin - maintenant).count();
          const int ms = std::max<int>(1, static_cast<int>(reste));
          attente = attente < 0 ? ms : std::min(attente, ms);
        }
      pollfd fds[2] = {{ecoute_, POLLIN, 0}, {reveil_[0], POLLIN, 0}};
      if (::poll(fds, 2, attente) < 0 && errno != EINTR) break;
      if (fds[1].revents) break;
      if (fds[0].revents & POLLIN) {
        const int fd = ::accept4(ecoute_, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd >= 0) {
          ++connexions_;
          tenues.push_back({fd, std::chrono::steady_clock::now() + tenue_.value_or(std::chrono::milliseconds(0))});
        }
      }
    }
    for (const auto& t : tenues) ::close(t.fd);
  }

  const std::filesystem::path prise_;
  const std::optional<std::chrono::milliseconds> tenue_;
  int ecoute_ = -1;
  int reveil_[2] = {-1, -1};
  std::atomic<int> connexions_{0};
  std::thread fil_;
};

}  // namespace orvalin::tests
