#pragma once
// Reading the runtime's output: line framing, the stdout reader that hands the
// handshake to its start attempt and relays the rest, and the stderr echo.

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "commun/json.hpp"
#include "sidecar/processus_runtime.hpp"

namespace orvalin::coquille::sidecar {

// Past this, a line is discarded up to its "\n" without being kept.
inline constexpr std::size_t LONGUEUR_MAX_LIGNE = std::size_t{256} << 20;

// A diagnostic line for the shell's standard error, without its "\n".
using Diagnostic = std::function<void(std::string_view ligne)>;
// Writes one line to standard error with a single write.
void diagnostic_sur_stderr(std::string_view ligne);

bool utf8_valide(std::string_view texte);

// Frames a file descriptor's bytes into lines ("\n", a "\r" before it dropped;
// bytes after the last "\n" form one last line). Reads blocks of 8,192 bytes.
class LecteurDeLignes {
 public:
  enum class Issue { ligne, trop_longue, fin, echec, non_utf8 };

  explicit LecteurDeLignes(int fd, std::size_t longueur_max = LONGUEUR_MAX_LIGNE);
  // The next line into `ligne`; `trop_longue` when one was discarded; fin at
  // the end of the output, echec on a read failure, non_utf8 on a bad line.
  Issue suivante(std::string& ligne);

 private:
  int fd_;
  std::size_t longueur_max_;
  std::unique_ptr<char[]> tampon_;
  std::size_t debut_ = 0;
  std::size_t fin_ = 0;
  bool termine_ = false;
};

// The runtime's messages are written back as compact JSON with the members of
// every object in byte order of their names.
std::string encoder(const commun::Json& valeur);

// What an attempt hands its stdout reader.
struct ContexteLecteur {
  int sortie = -1;  // read end of the runtime's standard output; the reader closes it
  // Receives the first line that parses; called once, or with none when the
  // output ended first.
  std::function<void(std::optional<commun::Json>)> poignee_de_main;
  std::shared_ptr<ReponsesAttendues> reponses;
  std::shared_ptr<PhaseLancement> phase;
  std::function<void(const commun::Json& message)> sur_evenement;
  std::function<void()> sur_perte;  // only when the output ends after acceptance
  Diagnostic diagnostic = diagnostic_sur_stderr;
  std::size_t longueur_max = LONGUEUR_MAX_LIGNE;
};

// Body of the stdout reader thread; returns when the reading ends.
void lecteur_de_sortie(ContexteLecteur contexte);
// Body of the stderr echo thread: "[runtime] <line>" for each line.
void echo_des_erreurs(int erreurs, Diagnostic diagnostic = diagnostic_sur_stderr,
                      std::size_t longueur_max = LONGUEUR_MAX_LIGNE);

}  // namespace orvalin::coquille::sidecar
