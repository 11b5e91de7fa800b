#pragma once
// Independent pieces of one piece of work spread over the cores the process
// may use.

#include <cstddef>
#include <functional>

namespace orvalin::commun {

// The cores this process may run on (its affinity mask), at least 1.
std::size_t coeurs_permis();

// Calls faire(0) .. faire(n - 1), each once, over up to `fils_max` threads and
// no more than the cores allowed, the calling thread among them. Every call is
// made even when one throws; the first exception is raised again once every
// call has ended.
void pour_chaque(std::size_t n, std::size_t fils_max, const std::function<void(std::size_t)>& faire);

}  // namespace orvalin::commun
