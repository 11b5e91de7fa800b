// One 30 MB message of the browser read through the debugging pipe's channel
// (a stand-in peer writes it on a socket pair, then its NUL). Aim: ≤ 40 ms.

#include <benchmark/benchmark.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>
#include <thread>

#include "tools/tools.hpp"

namespace {

using namespace orvalin;

// A second thread plays the browser because the message is far larger than a socket buffer: its
// sends block until `recevoir` drains the other end, so writing then reading on one thread would
// hang.
void BM_CanalDevTools_message_de_30_mo(benchmark::State& etat) {
  int vers_le_pair[2], vers_le_canal[2];
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, vers_le_pair) != 0 ||
      ::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, vers_le_canal) != 0) {
    etat.SkipWithError("socketpair");
    return;
  }
  tools::CanalDevTools canal(vers_le_pair[0], vers_le_canal[0]);
  std::string message = "{\"id\":1,\"result\":{\"data\":\"" + std::string(30'000'000, 'A') + "\"}}";
  message.push_back('\0');
  std::size_t lus = 0;
  for (auto _ : etat) {
    std::thread pair([&] {
      const char* p = message.data();
      std::size_t reste = message.size();
      while (reste > 0) {
        // `send` may accept only part of what remains, hence the loop; MSG_NOSIGNAL makes a closed
        // reader an error return instead of a SIGPIPE that would end the process.
        const ssize_t n = ::send(vers_le_canal[1], p, reste, MSG_NOSIGNAL);
        if (n <= 0) return;
        p += n;
        reste -= static_cast<std::size_t>(n);
      }
    });
    lus += canal.recevoir().size();
    // Joined within the iteration, since destroying a thread still joinable terminates the
    // process.
    pair.join();
  }
  benchmark::DoNotOptimize(lus);
  etat.SetBytesProcessed(static_cast<int64_t>(etat.iterations()) * static_cast<int64_t>(message.size()));
  ::close(vers_le_pair[1]);
  ::close(vers_le_canal[1]);
}
BENCHMARK(BM_CanalDevTools_message_de_30_mo)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
