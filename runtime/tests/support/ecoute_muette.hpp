#pragma once
// A port on the loopback address where the kernel completes every connection
// and nobody serves it: a test tells by it whether anything under test reached
// the machine's own servers.

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

namespace orvalin::tests {

class EcouteMuette {
 public:
  EcouteMuette() : fd_(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0)) {
    if (fd_ < 0) throw std::system_error(errno, std::generic_category(), "socket");
    sockaddr_in adresse{};
    adresse.sin_family = AF_INET;
    adresse.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t taille = sizeof adresse;
    if (::bind(fd_, reinterpret_cast<sockaddr*>(&adresse), sizeof adresse) != 0 || ::listen(fd_, 16) != 0 ||
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&adresse), &taille) != 0) {
      const int e = errno;
      ::close(fd_);
      throw std::system_error(e, std::generic_category(), "écoute locale");
    }
    port_ = ntohs(adresse.sin_port);
  }
  ~EcouteMuette() { ::close(fd_); }
  EcouteMuette(const EcouteMuette&) = delete;
  EcouteMuette& operator=(const EcouteMuette&) = delete;

  int port() const { return port_; }

  // True when a connection has come since the last look (it is then closed).
  bool connexion_recue() {
    const int connexion = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (connexion < 0) return false;
    ::close(connexion);
    return true;
  }

 private:
  int fd_;
  int port_ = 0;
};

}  // namespace orvalin::tests
