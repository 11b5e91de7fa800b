/*
 * Builds the audio side of an ffmpeg command: a list of inputs and one filter graph that ends in
 * the [son] pad. entrees_et_filtre drives it: it takes the music from musique and the timed
 * effects from effets_du_son, adds the voices, gives each source its own branch, then mixes the
 * branches and ends with the chain from normalisation_du_son. Input numbers in the graph are
 * counted up as inputs are added, so both must follow the same order. A composition with no music,
 * voice or effect gives nothing.
 */
#include "video/domain/son.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <string_view>

#include "platform/platform.hpp"
#include "video/domain/mouvement.hpp"

namespace orvalin::video::domain {
namespace {

// A transition's sound plays as the scene it leads into starts.
std::optional<std::string_view> son_de_transition(std::string_view transition) {
  if (transition == "paint") return "rouleau.ogg";
  if (transition == "cut" || transition == "fade") return std::nullopt;
  return "souffle.ogg";  // slide, the four wipes, zoom, iris
}

std::optional<std::string_view> son_de_calque(std::string_view type) {
  if (type == "figure") return "pincement.ogg";
  if (type == "call_to_action") return "pop.ogg";
  if (type == "before_after") return "bascule.ogg";
  return std::nullopt;
}

double gain_db(std::string_view son) {
  if (son == "souffle.ogg") return -10.0;
  if (son == "rouleau.ogg") return -8.0;
  if (son == "jingle_acier.ogg" || son == "jingle_pizzicato.ogg") return -6.0;
  return -12.0;
}

double gain_musique_db(std::string_view sound) { return sound == "lively" ? -6.0 : -10.0; }

// Whole milliseconds, ties to even (the default rounding mode).
long long millisecondes(double instant) { return std::llrint(instant * 1000.0); }

// The user's own music, when the composition names one.
std::optional<std::string> musique_propre(const Composition& composition) {
  auto chemin = composition.texte_optionnel("music");
  if (chemin && chemin->empty()) chemin.reset();
  return chemin;
}

}  // namespace

std::filesystem::path banque() { return platform::dossier_des_donnees() / "sons"; }

std::string fixe(double valeur, int decimales) {
  char tampon[64];
  const auto ecrit = std::to_chars(tampon, tampon + sizeof tampon, valeur, std::chars_format::fixed, decimales);
  return std::string(tampon, ecrit.ptr);
}

// to_chars writes the shortest form, so -10.0 comes out as "-10" and gets ".0", giving "-10.0dB";
// a value that has a point or an exponent is left as it is.
std::string decibels(double gain) {
  char tampon[64];
  const auto ecrit = std::to_chars(tampon, tampon + sizeof tampon, gain);
  std::string texte(tampon, ecrit.ptr);
  if (texte.find_first_of(".e") == std::string::npos) texte += ".0";
  return texte + "dB";
}

std::string normalisation_du_son(double sonie, double longueur) {
  std::string avant, apres;
  if (longueur > 0 && longueur < SON_NORMALISABLE_MIN_S) {
    // aloop repeats the first `size` samples `loop` more times, which carries a short sound past
    // the minimum length. The trim then keeps the second copy: a 1 s sound is cut from 1.000 to
    // 2.000, and asetpts brings its timestamps back to 0. A zero length skips this, and with it
    // the division.
    const auto echantillons = std::llround(longueur * FREQUENCE_DU_SON);
    const auto boucles = static_cast<long long>(std::ceil(SON_NORMALISABLE_MIN_S / longueur));
    avant = "aloop=loop=" + std::to_string(boucles) + ":size=" + std::to_string(echantillons) + ",";
    apres = ",atrim=start=" + fixe(longueur, 3) + ":end=" + fixe(2 * longueur, 3) + ",asetpts=PTS-STARTPTS";
  }
  // loudnorm leaves its output without a channel layout, which aresample keeps:
  // the closing aformat names it, else ffmpeg cannot link [son] to the encoder
  // (nor, with ffmpeg 5.1, to a WAV muxer).
  return avant + "loudnorm=I=" + fixe(sonie, 1) + ":TP=" + fixe(CRETE_VRAIE, 1) +
         ":LRA=" + std::to_string(ETENDUE_DE_SONIE) + ",aresample=" + std::to_string(FREQUENCE_DU_SON) +
         ",aformat=channel_layouts=stereo" + apres + "[son]";
}

std::vector<Effet> effets_du_son(const Composition& composition) {
  const std::string sound = composition.texte("sound");
  if (sound == "none") return {};
  const std::vector<Scene> scenes = composition.scenes();
  if (scenes.empty()) return {};
  std::vector<double> durees;
  for (const Scene& s : scenes) durees.push_back(s.duree());
  const Chronologie temps = chronologie(durees, transitions(composition));

  std::vector<Effet> candidats;
  for (std::size_t i = 0; i < scenes.size(); ++i) {
    // The transition is stored on the scene being left, so the sound that opens scene i is read
    // from scene i - 1, and the first scene has none.
    if (i > 0) {
      if (auto son = son_de_transition(scenes[i - 1].texte("transition")))
        candidats.push_back({temps.debuts[i], std::string(*son)});
    }
    const std::vector<Calque> calques = scenes[i].calques();
    const std::vector<double> debuts = debuts_des_calques(scenes[i]);
    for (std::size_t k = 0; k < calques.size(); ++k) {
      if (auto son = son_de_calque(calques[k].type()))
        candidats.push_back({arrondi(temps.debuts[i] + debuts[k] + 0.1, 3), std::string(*son)});
    }
  }
  if (sound == "subtle" || sound == "lively") {
    // The jingle aims at 1.8 s before the end but waits until 0.6 s into the last scene: if that
    // scene starts at 8 s, a 12 s video gives 10.2 and a 9 s one 8.6.
    const double instant = std::max(temps.debuts.back() + 0.6, temps.total - 1.8);
    candidats.push_back({arrondi(instant, 3), sound == "subtle" ? "jingle_acier.ogg" : "jingle_pizzicato.ogg"});
  }

  std::stable_sort(candidats.begin(), candidats.end(),
                   [](const Effet& a, const Effet& b) { return a.instant < b.instant; });
  // Instants are whole milliseconds: a gap of exactly ECART_MIN_S must not be
  // lost to the binary difference of two such decimals.
  constexpr double JEU = 1e-9;
  // The gap is measured from the last effect kept, not the last one seen: of candidates at 0, 0.7
  // and 1.4 times ECART_MIN_S, the second is dropped and the third kept. At equal instants the
  // stable sort lets the one collected first win.
  std::vector<Effet> gardes;
  for (Effet& e : candidats) {
    if (gardes.empty() || e.instant - gardes.back().instant >= ECART_MIN_S - JEU) gardes.push_back(std::move(e));
  }
  return gardes;
}

double sonie_visee(const Composition& composition) {
  return composition.texte_optionnel("destination") == "social" ? SONIE_RESEAUX : SONIE_AUTRE;
}

std::optional<std::string> musique(const Composition& composition) {
  // Asked first, so the user's file plays whatever `sound` says, "none" included.
  if (auto propre = musique_propre(composition)) return propre;
  const std::string sound = composition.texte("sound");
  if (sound == "subtle") return (banque() / "musique_calme.ogg").string();
  if (sound == "lively") return (banque() / "musique_entrainante.ogg").string();
  return std::nullopt;
}

std::optional<EntreesEtFiltre> entrees_et_filtre(const Composition& composition, double duree, int premiere,
                                                 const std::vector<PlaceDeVoix>& voix) {
  const std::optional<std::string> musique_ = musique(composition);
  const std::vector<Effet> effets = effets_du_son(composition);
  if (!musique_ && effets.empty() && voix.empty()) return std::nullopt;

  EntreesEtFiltre sortie;
  std::vector<std::string> branches;
  std::vector<std::string> au_mixage;
  int entree = premiere;
  const std::string longueur = fixe(duree, 3);
  const auto source = [](int indice) { return "[" + std::to_string(indice) + ":a]"; };

  if (musique_) {
    // The track loops without end and atrim stops it, so a short file still fills the video. The
    // fade-out starts 1.5 s before the end, at 8.500 for a 10 s video, or at 0 when the video is
    // shorter than the fade.
    sortie.entrees.insert(sortie.entrees.end(), {"-stream_loop", "-1", "-i", *musique_});
    // The user's file keeps its own level (0 dB); the bank's tracks are lowered.
    const double gain = musique_propre(composition) ? 0.0 : gain_musique_db(composition.texte("sound"));
    branches.push_back(source(entree++) + std::string(STEREO_48K) + ",atrim=0:" + longueur +
                       ",afade=t=in:st=0:d=0.5,afade=t=out:st=" + fixe(std::max(0.0, duree - 1.5), 3) +
                       ":d=1.5,volume=" + decibels(gain) + "[m]");
    au_mixage.push_back("[m]");
  }

  if (!voix.empty()) {
    std::string pads;
    for (std::size_t k = 0; k < voix.size(); ++k) {
      sortie.entrees.insert(sortie.entrees.end(), {"-i", voix[k].fichier.string()});
      const std::string pad = "[r" + std::to_string(k) + "]";
      branches.push_back(source(entree++) + std::string(STEREO_48K) + ",adelay=" +
                         std::to_string(millisecondes(voix[k].instant)) + ":all=1" + pad);
      pads += pad;
    }
    // The compressor ends with the shorter of its inputs: the voice goes on in
    // silence to the video's end, so that the music under it plays to its fade.
    branches.push_back(pads + "amix=inputs=" + std::to_string(voix.size()) +
                       ":normalize=0:duration=longest,apad=whole_dur=" + longueur + ",asplit=2[v][vc]");
    if (musique_) {
      // The music ducks under the voice.
      branches.push_back(std::string(MUSIQUE_SOUS_LA_VOIX));
      // The music was pushed first, so front() is its pad. The mix must take [md] in place of [m],
      // since a filter pad can be consumed only once.
      au_mixage.front() = "[md]";
    } else {
      // asplit has two outputs and ffmpeg wants both connected; with no music to duck, the second
      // is discarded.
      branches.push_back("[vc]anullsink");
    }
    au_mixage.push_back("[v]");
  }

  for (std::size_t k = 0; k < effets.size(); ++k) {
    sortie.entrees.insert(sortie.entrees.end(), {"-i", (banque() / effets[k].son).string()});
    const std::string pad = "[e" + std::to_string(k) + "]";
    branches.push_back(source(entree++) + std::string(STEREO_48K) + ",adelay=" +
                       std::to_string(millisecondes(effets[k].instant)) + ":all=1,volume=" +
                       decibels(gain_db(effets[k].son)) + pad);
    au_mixage.push_back(pad);
  }

  std::string mixage;
  for (const std::string& pad : au_mixage) mixage += pad;
  // normalize=0 keeps each source at the gain set in its branch, where amix would by default scale
  // its inputs down. The trim comes before the loudness step, so sound past the video's end has no
  // part in the measure.
  branches.push_back(mixage + "amix=inputs=" + std::to_string(au_mixage.size()) +
                     ":normalize=0:duration=longest,atrim=0:" + longueur + "," +
                     normalisation_du_son(sonie_visee(composition)));

  for (std::size_t i = 0; i < branches.size(); ++i) {
    if (i > 0) sortie.filtre += ';';
    sortie.filtre += branches[i];
  }
  return sortie;
}

}  // namespace orvalin::video::domain
