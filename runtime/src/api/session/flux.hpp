#pragma once
// The two ends of the session: lines read from an input of bytes, events
// written to an output stream.

#include <atomic>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace orvalin::api {

// Where events go: anything that writes a text and flushes.
class Flux {
 public:
  virtual ~Flux() = default;
  // Returns the count of bytes written.
  virtual std::size_t write(std::string_view texte) = 0;
  virtual void flush() = 0;
};

// Writes to a file descriptor (standard output in the runtime). A write cut
// by a signal or taken in part goes on with the rest; a closed reader (broken
// pipe) must not end the process: the stream notes it once in the log and
// drops what follows, since the session ends with its input anyway.
class FluxDeFd final : public Flux {
 public:
  explicit FluxDeFd(int fd) : fd_(fd) {}
  std::size_t write(std::string_view texte) override;
  void flush() override {}

 private:
  int fd_;
  std::atomic<bool> rompu_{false};
};

// Where lines come from: bytes, as many as are there, up to `taille`.
class Entree {
 public:
  virtual ~Entree() = default;
  // 0 at the end of the input.
  virtual std::size_t lire(char* tampon, std::size_t taille) = 0;
};

// Reads a file descriptor (standard input in the runtime); a read error ends
// the input like its end.
class EntreeDeFd final : public Entree {
 public:
  explicit EntreeDeFd(int fd) : fd_(fd) {}
  std::size_t lire(char* tampon, std::size_t taille) override;

 private:
  int fd_;
};

// An input held in memory.
class EntreeDeTexte final : public Entree {
 public:
  explicit EntreeDeTexte(std::string texte) : texte_(std::move(texte)) {}
  std::size_t lire(char* tampon, std::size_t taille) override;

 private:
  std::string texte_;
  std::size_t position_ = 0;
};

// One line without its "\n". A line longer than the limit keeps none of its
// text: only its size is known, so a huge line never sits in memory.
struct Ligne {
  std::string texte;
  bool trop_longue = false;
  std::size_t octets = 0;
};

// Cuts an input into lines, holding at most the limit plus one block in memory.
class LecteurDeLignes {
 public:
  static constexpr std::size_t BLOC = 64 * 1024;

  LecteurDeLignes(Entree& entree, std::size_t longueur_max) : entree_(entree), max_(longueur_max) {}

  // The next line; none at the end of the input. A last line without "\n"
  // counts as a line.
  std::optional<Ligne> suivante();

 private:
  Entree& entree_;
  std::size_t max_;
  std::string tampon_;          // bytes read and not yet handed out, from debut_
  std::size_t debut_ = 0;
  std::size_t examine_ = 0;     // bytes before it hold no "\n" of the current line
  bool debordement_ = false;    // the current line passed the limit: its bytes are dropped
  std::size_t octets_perdus_ = 0;
  bool fin_ = false;
};

}  // namespace orvalin::api
