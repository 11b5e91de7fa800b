/*
 * Streams drawn frames to an encoder process, and builds that encoder's command line and failure
 * text. In diffuser, the threads of an Atelier draw a few frames ahead while the calling thread
 * takes them in order and writes them to the pipe. The pipe is then closed and the exit polled
 * until a deadline, which a stop can bring forward. The Fermeture is declared before the Atelier,
 * so on every way out, exceptions included, the drawing threads are joined before the process is
 * closed.
 */
#include "video/adapters/encodeur/diffusion.hpp"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <condition_variable>
#include <cstdio>
#include <exception>
#include <map>
#include <mutex>
#include <system_error>
#include <thread>
#include <variant>

#include "commun/commun.hpp"
#include "video/adapters/encodeur/encodeur.hpp"
#include "video/domain/voix.hpp"

namespace orvalin::video::adapters {

namespace {

using Horloge = std::chrono::steady_clock;
using std::chrono::milliseconds;

// Frames drawn ahead by a few threads, taken in order by the writer. At most
// `en_vol` frames wait, drawn, for the writer; a frame's drawing error is
// handed over in its place.
class Atelier {
 public:
  Atelier(int n, int en_vol, int fils, const std::function<ImageBrute(int)>& dessiner)
      : n_(n), en_vol_(std::max(1, en_vol)), dessiner_(dessiner) {
    // There are never more threads than frames; with n = 0 one thread still starts and sleeps
    // until the destructor wakes it.
    const int nombre = std::clamp(fils, 1, std::max(1, n));
    for (int k = 0; k < nombre; ++k) fils_.emplace_back([this] { travailler(); });
  }
  Atelier(const Atelier&) = delete;
  Atelier& operator=(const Atelier&) = delete;

  ~Atelier() {
    {
      std::lock_guard v(verrou_);
      // Set under the lock, so that a thread between testing its condition and falling asleep
      // cannot miss it. A frame already being drawn is finished before the join returns.
      fin_ = true;
    }
    signal_.notify_all();
    for (auto& f : fils_) f.join();
  }

  // Frame i once drawn; its drawing's exception rethrown.
  ImageBrute prendre(int i) {
    std::unique_lock v(verrou_);
    // Frames must be asked for in order from 0: one beyond the drawing window would never be
    // started, and this wait would not end.
    signal_.wait(v, [&] { return pretes_.contains(i); });
    auto noeud = pretes_.extract(i);
    // Taking a frame moves the window on: with en_vol_ = 4, taking frame 0 lets frame 4 start.
    prises_ = i + 1;
    v.unlock();
    // Writer and drawing threads share one condition variable, so all are woken and each tests its
    // own condition.
    signal_.notify_all();
    if (auto* echec = std::get_if<std::exception_ptr>(&noeud.mapped())) std::rethrow_exception(*echec);
    return std::move(std::get<ImageBrute>(noeud.mapped()));
  }

 private:
  void travailler() {
    for (;;) {
      int i = 0;
      {
        std::unique_lock v(verrou_);
        // Once the last frame is claimed, the threads wait here for the end.
        signal_.wait(v, [&] { return fin_ || (suivante_ < n_ && suivante_ < prises_ + en_vol_); });
        if (fin_) return;
        i = suivante_++;
      }
      std::variant<ImageBrute, std::exception_ptr> fait;
      try {
        // Drawn outside the lock, so that frames progress in parallel. An exception leaving a
        // thread would end the program, so it is stored for prendre to rethrow.
        fait = dessiner_(i);
      } catch (...) {
        fait = std::current_exception();
      }
      {
        std::lock_guard v(verrou_);
        pretes_.emplace(i, std::move(fait));
      }
      signal_.notify_all();
    }
  }

  const int n_;
  const int en_vol_;
  // Held by reference: the caller's function must outlive this object.
  const std::function<ImageBrute(int)>& dessiner_;
  std::mutex verrou_;
  std::condition_variable signal_;
  int suivante_ = 0;  // guarded by verrou_: the next frame to draw
  int prises_ = 0;    // guarded by verrou_: frames taken by the writer
  bool fin_ = false;  // guarded by verrou_
  // Keyed by frame number, because frames may be finished out of order.
  std::map<int, std::variant<ImageBrute, std::exception_ptr>> pretes_;  // guarded by verrou_
  std::vector<std::thread> fils_;
};

// Kills the encoder's group and reaps it, whatever ended the stream.
struct Fermeture {
  std::shared_ptr<platform::ProcessusEnfant> encodeur;
  // The pointer may be shared through rattacher, so the close is explicit rather than left to the
  // last owner.
  ~Fermeture() { encodeur->fermer(); }
};

// "60 s", "0.3 s".
std::string secondes(milliseconds d) {
  char texte[32];
  std::snprintf(texte, sizeof texte, "%g s", static_cast<double>(d.count()) / 1000.0);
  return texte;
}

}  // namespace

IssueDeDiffusion diffuser(const std::vector<std::string>& commande, int n,
                          const std::function<ImageBrute(int)>& dessiner, const OptionsDeDiffusion& options) {
  const auto arrete = [&] { return options.arret && options.arret(); };
  auto encodeur = std::make_shared<platform::ProcessusEnfant>(
      platform::ProcessusEnfant::demarrer(commande, {.entree_en_tube = true, .erreur_capturee = true}));
  const Fermeture fermeture{encodeur};
  if (options.rattacher) options.rattacher(encodeur);

  IssueDeDiffusion issue;
  bool abandonne = false;  // the encoder stopped reading: nothing left to wait for
  {
    // This block ends before the wait for the encoder, so the drawing threads are gone by then.
    Atelier atelier(n, options.en_vol, options.dessinateurs, dessiner);
    const int cadence = std::max(1, options.cadence);
    for (int i = 0; i < n; ++i) {
      if (arrete()) {
        issue.arretee = true;
        break;
      }
      const ImageBrute image = atelier.prendre(i);
      const auto ecriture = encodeur->ecrire(image, options.arret, options.sans_progres);
      if (ecriture == platform::Ecriture::arretee) {
        issue.arretee = true;
        break;
      }
      // The encoder has closed its input, perhaps by exiting, so the wait below still runs to
      // collect its code.
      if (ecriture == platform::Ecriture::fermee) {
        issue.interruption = std::generic_category().message(EPIPE);
        break;
      }
      if (ecriture == platform::Ecriture::bloquee) {
        issue.interruption = "rien lu en " + secondes(options.sans_progres);
        abandonne = true;
        break;
      }
      ++issue.ecrites;
      // Frame 0 is reported too: a cadence of 30 reports 0, 30, 60.
      if (i % cadence == 0 && options.avancer)
        options.avancer(i, n, "image " + std::to_string(i) + " sur " + std::to_string(n));
    }
  }

  // The encoder finishes what it received. A stop, seen now or before, asks
  // it to end there (SIGTERM: ffmpeg stops reading, flushes what it holds and
  // closes the file) rather than wait for the rest of the sound, and cuts its
  // time short.
  encodeur->fermer_l_entree();
  if (!abandonne) {
    bool arret_vu = issue.arretee;
    if (arret_vu) encodeur->terminer();
    auto limite = Horloge::now() + (arret_vu ? options.attente_apres_arret : options.attente_finale);
    for (;;) {
      const auto reste = std::chrono::duration_cast<milliseconds>(limite - Horloge::now());
      // Waits in slices of at most 50 ms so that a stop is noticed quickly; the lower bound of 0
      // covers a deadline that has just passed.
      issue.code = encodeur->attendre(std::clamp(reste, milliseconds(0), milliseconds(50)));
      if (issue.code || Horloge::now() >= limite) break;
      if (!arret_vu && arrete()) {
        arret_vu = true;
        encodeur->terminer();
        // The minimum keeps a late stop from extending a deadline that was already closer.
        limite = std::min(limite, Horloge::now() + options.attente_apres_arret);
      }
    }
    // Also records a stop that came after the last frame was written.
    issue.arretee = arret_vu;
    if (!issue.code && !arret_vu)
      issue.interruption = "pas fini " + secondes(options.attente_finale) + " après la dernière image";
  }
  issue.erreur = encodeur->erreur();
  return issue;
}

std::vector<std::string> commande_d_encodage(const std::filesystem::path& ffmpeg, int largeur, int hauteur, int fps,
                                             const std::optional<domain::EntreesEtFiltre>& son, bool voix,
                                             double duree, const std::filesystem::path& sortie) {
  // ffmpeg applies options to the input that follows them, so the raw format, size and rate must
  // come before "-i -". The frames are input 0, which "0:v" names below.
  std::vector<std::string> c{ffmpeg.string(), "-y", "-v", "error",
                             "-f", "rawvideo", "-pix_fmt", "rgb24",
                             "-s", std::to_string(largeur) + "x" + std::to_string(hauteur),
                             "-r", std::to_string(fps), "-i", "-"};
  if (son) {
    c.insert(c.end(), son->entrees.begin(), son->entrees.end());
    // An explicit map turns off ffmpeg's automatic choice of streams, so the video is mapped along
    // with the sound; the graph must name its output [son].
    c.insert(c.end(), {"-filter_complex", son->filtre, "-map", "0:v", "-map", "[son]", "-c:a", "aac", "-b:a", "160k",
                       "-ar", "48000"});
  }
  if (voix) c.insert(c.end(), {"-metadata", "comment=" + std::string(domain::CREDIT)});
  c.insert(c.end(), {"-vf", std::string(CONVERSION_BT709)});
  c.insert(c.end(), ETIQUETTES_BT709.begin(), ETIQUETTES_BT709.end());
  char t[32];
  // to_chars ignores the locale, so the separator is a point everywhere: 2.5 gives 2.500.
  const auto fin = std::to_chars(t, t + sizeof t, duree, std::chars_format::fixed, 3).ptr;
  c.insert(c.end(), {"-c:v", "libx264", "-preset", "veryfast", "-crf", "23", "-movflags", "+faststart", "-t",
                     std::string(t, fin), sortie.string()});
  return c;
}

std::string raison_de_l_encodeur(const std::string& erreur, int code) {
  // Decoding comes first, so that the walk back below meets whole UTF-8 sequences.
  const std::string texte = commun::decoder_utf8(erreur);
  constexpr std::string_view blancs = " \t\r\n\v\f";
  const auto debut = texte.find_first_not_of(blancs);
  if (debut == std::string::npos) return "ffmpeg a rendu " + std::to_string(code);
  const std::string_view utile = std::string_view(texte).substr(debut, texte.find_last_not_of(blancs) - debut + 1);
  // The last 400 code points: walk back over 400 sequence starts.
  std::size_t i = utile.size();
  // Bytes of the form 10xxxxxx continue a character and are stepped over, so an accented letter of
  // two bytes counts once and is never cut in half.
  for (int k = 0; k < 400 && i > 0; ++k) {
    --i;
    while (i > 0 && (static_cast<unsigned char>(utile[i]) & 0xC0) == 0x80) --i;
  }
  return std::string(utile.substr(i));
}

}  // namespace orvalin::video::adapters
