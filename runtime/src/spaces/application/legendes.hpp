#pragma once
// The background captioning of the profile's images: one thread named
// "legendes", one pass at a time. A request during a pass queues exactly one
// more, so that files added meanwhile are described without a thread per read.

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

namespace orvalin::spaces::application {

class FilDeLegendes {
 public:
  // A pass; `arrete` tells it to stop between two images.
  using Passe = std::function<void(const std::function<bool()>& arrete)>;

  explicit FilDeLegendes(Passe passe);
  // Ends the thread within a short deadline.
  ~FilDeLegendes();
  FilDeLegendes(const FilDeLegendes&) = delete;
  FilDeLegendes& operator=(const FilDeLegendes&) = delete;

  // Asks for a pass: starts one now, or queues one after the pass under way.
  void demander();
  // Stops asking, lets the pass under way end between two images and waits
  // for the thread until `echeance`; a pass still held by the caption service
  // then is left to end alone (it holds what it uses). True when it ended.
  bool arreter(std::chrono::steady_clock::time_point echeance);

  // Passes run so far (for tests).
  int passes_faites() const;

 private:
  struct Etat {
    std::mutex verrou;
    std::condition_variable signal;
    bool demande = false;
    bool en_cours = false;
    bool arret = false;
    bool fini = false;
    int passes = 0;
  };
  static void boucle(std::shared_ptr<Etat> etat, Passe passe);

  Passe passe_;
  std::shared_ptr<Etat> etat_ = std::make_shared<Etat>();
  std::thread fil_;
};

}  // namespace orvalin::spaces::application
