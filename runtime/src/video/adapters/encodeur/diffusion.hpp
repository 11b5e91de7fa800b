#pragma once
// Raw frames streamed to the encoder: drawn ahead on threads of their own,
// written in order to its standard input by the calling thread, which alone
// reads the stop and reports progress. No frame touches the disk; a few are
// in memory at once.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/platform.hpp"
#include "video/domain/son.hpp"

namespace orvalin::video::adapters {

// One frame as the encoder reads it: rgb24, rows from the top.
using ImageBrute = std::vector<std::uint8_t>;

struct OptionsDeDiffusion {
  // Called with the encoder as soon as it runs.
  std::function<void(std::shared_ptr<platform::ProcessusEnfant>)> rattacher{};
  // Read before each frame, while a write waits and while the encoder finishes.
  std::function<bool()> arret{};
  // Frames done, frame total, "image {i} sur {n}": after frame i is written,
  // for every i that is a multiple of `cadence`.
  std::function<void(int, int, const std::string&)> avancer{};
  int cadence = 30;
  int dessinateurs = 2;
  // Frames drawn and not yet written, at most.
  int en_vol = 4;
  // An encoder that reads nothing for this long is given up.
  std::chrono::milliseconds sans_progres{std::chrono::seconds(60)};
  // How long the encoder may take to finish once its input is closed.
  std::chrono::milliseconds attente_finale{std::chrono::seconds(60)};
  // Once stopped (and asked to end with SIGTERM), how long it may take to
  // close the file.
  std::chrono::milliseconds attente_apres_arret{std::chrono::seconds(2)};
};

struct IssueDeDiffusion {
  int ecrites = 0;             // frames written whole
  bool arretee = false;        // the stop ended the stream
  std::optional<int> code{};   // the encoder's own exit code; none when it had to be killed
  // The stream broke off: the pipe broken or the encoder given up, in the
  // failure's own words.
  std::optional<std::string> interruption{};
  std::string erreur{};        // the end of the encoder's error output
};

// Starts `commande` with its standard input as a pipe (output discarded,
// error captured), streams frames 0 to n - 1 drawn by `dessiner` (called on
// the drawing threads, any frame on any of them), waits for it and kills it
// when it is still there. Throws std::system_error when it cannot start, and
// a drawing's own exception, the encoder killed first.
IssueDeDiffusion diffuser(const std::vector<std::string>& commande, int n,
                          const std::function<ImageBrute(int)>& dessiner, const OptionsDeDiffusion& options = {});

// The encoder's command line: raw rgb24 frames of that size and rate on its
// standard input, the sound's inputs and graph when there is sound, the
// voice's credit as the file's comment when a voice speaks, the BT.709
// conversion and tags, H.264, and the length with three decimals; `sortie` last.
std::vector<std::string> commande_d_encodage(const std::filesystem::path& ffmpeg, int largeur, int hauteur, int fps,
                                             const std::optional<domain::EntreesEtFiltre>& son, bool voix,
                                             double duree, const std::filesystem::path& sortie);

// The reason an encoder that exited with `code` gives: the last 400
// characters of its error output (bytes that are not UTF-8 replaced), or
// "ffmpeg a rendu {code}" when it said nothing.
std::string raison_de_l_encodeur(const std::string& erreur, int code);

}  // namespace orvalin::video::adapters
