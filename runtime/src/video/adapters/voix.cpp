/*
 * Finds Piper and its voice model on disk, runs it to turn a text into a WAV, and reads WAV files.
 * A synthesis runs the command under a delay and a stop callback, sorts the possible endings into
 * distinct exceptions, then measures the result from the WAV's header. The full read and the
 * duration share one header parser, which refuses damaged or non-PCM files by throwing
 * WavIllisible.
 */
#include "video/adapters/voix.hpp"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <system_error>
#include <utility>

#include "video/domain/composition.hpp"

namespace orvalin::video::adapters {

namespace fs = std::filesystem;

namespace {

bool fichier_de_piper(const fs::path& chemin) {
  std::error_code e;
  return fs::is_regular_file(chemin, e);
}

fs::path modele_de_la_voix(const fs::path& dossier) {
  return dossier / "voix" / (std::string(domain::VOIX) + ".onnx");
}

// Appends to the full name instead of replacing the extension: "x.onnx" gives "x.onnx.json".
fs::path configuration_du_modele(const fs::path& modele) { return fs::path(modele.string() + ".json"); }

// The delay as the messages write it: 120 s, 0,3 s.
std::string secondes_ecrites(std::chrono::milliseconds delai) {
  const auto ms = delai.count();
  // Whole seconds get no decimal and other delays get one: 120000 ms is written "120 s", 300 ms
  // "0,3 s".
  return domain::nombre_dit(static_cast<double>(ms) / 1000.0, ms % 1000 == 0 ? 0 : 1) + " s";
}

// The last line Piper wrote on its error output that says something, at most 300 bytes of it.
std::string derniere_ligne(const std::string& erreur) {
  std::string_view reste = erreur;
  // Walks back from the end, one line at a time. With "Loading\nbad model\n\n", two empty lines
  // are passed over before "bad model" is returned. When no newline is left, the rest becomes
  // empty and the loop ends.
  while (!reste.empty()) {
    const auto saut = reste.find_last_of('\n');
    const std::string_view ligne = saut == std::string_view::npos ? reste : reste.substr(saut + 1);
    if (const std::string dite = domain::sans_blancs_autour(commun::decoder_utf8(std::string(ligne)));
        !dite.empty())
      return dite.substr(0, 300);
    reste = reste.substr(0, saut == std::string_view::npos ? 0 : saut);
  }
  return {};
}

// ---- WAV ----

std::uint32_t mot32(const unsigned char* p) {
  // Little-endian, as RIFF stores its numbers: the bytes 44 AC 00 00 (hex) give 44100. Each byte
  // is widened to unsigned before its shift, because shifting a large top byte by 24 as an int
  // would reach the sign bit.
  return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
         static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

std::uint16_t mot16(const unsigned char* p) {
  return static_cast<std::uint16_t>(p[0] | p[1] << 8);
}

constexpr std::uint16_t FORMAT_PCM = 1;
constexpr std::uint16_t FORMAT_ETENDU = 0xFFFE;  // WAVE_FORMAT_EXTENSIBLE: the real tag leads its sub-format

// The format and where the samples lie, read from the chunk headers alone.
struct EnTeteWav {
  int frequence = 0;
  int canaux = 0;
  int largeur = 0;
  std::uint64_t debut_des_donnees = 0;
  std::uint64_t taille_des_donnees = 0;
};

// Whole frames in that many sample bytes.
std::uint64_t trames_de(std::uint64_t octets, int canaux, int largeur) {
  // A 16-bit stereo frame takes 4 bytes, so 10 bytes hold 2 whole frames and the remainder is
  // dropped. A zero frame size gives 0 instead of a division by zero.
  const auto trame = static_cast<std::uint64_t>(canaux) * static_cast<std::uint64_t>(largeur);
  return trame == 0 ? 0 : octets / trame;
}

[[noreturn]] void refuser_le_wav(const fs::path& chemin, const std::string& raison) {
  throw WavIllisible("WAV illisible : " + chemin.string() + " (" + raison + ")");
}

// Steps from chunk header to chunk header without loading samples. On return, the format values
// are positive and the data chunk lies within the file's size as measured here.
EnTeteWav lire_l_en_tete(std::ifstream& flux, const fs::path& chemin) {
  std::error_code e;
  const std::uint64_t taille = fs::file_size(chemin, e);
  if (e) refuser_le_wav(chemin, e.message());
  unsigned char riff[12];
  if (!flux.read(reinterpret_cast<char*>(riff), sizeof riff)) refuser_le_wav(chemin, "fichier tronqué");
  if (std::memcmp(riff, "RIFF", 4) != 0 || std::memcmp(riff + 8, "WAVE", 4) != 0)
    refuser_le_wav(chemin, "ce n'est pas un fichier RIFF WAVE");
  // Bytes past the RIFF's own length are not its chunks; a RIFF longer than
  // the file is checked chunk by chunk.
  const std::uint64_t fin = std::min<std::uint64_t>(taille, 8 + std::uint64_t{mot32(riff + 4)});
  EnTeteWav en_tete;
  bool format = false, donnees = false;
  std::uint64_t position = 12;
  while (position + 8 <= fin) {
    unsigned char bloc[8];
    flux.seekg(static_cast<std::streamoff>(position));
    if (!flux.read(reinterpret_cast<char*>(bloc), sizeof bloc)) refuser_le_wav(chemin, "fichier tronqué");
    const std::uint64_t longueur = mot32(bloc + 4);
    const std::uint64_t corps = position + 8;
    // Checked against the real file size, so a length announced by the file is never used for an
    // allocation larger than the file. The sums are 64-bit and cannot wrap with 32-bit lengths.
    if (corps + longueur > taille) refuser_le_wav(chemin, "fichier tronqué");
    if (std::memcmp(bloc, "fmt ", 4) == 0) {
      if (longueur < 16) refuser_le_wav(chemin, "bloc fmt trop court");
      std::array<unsigned char, 40> fmt{};
      // Reads at most the 40 bytes used below. A shorter chunk leaves the rest of the array at
      // zero.
      if (!flux.read(reinterpret_cast<char*>(fmt.data()), static_cast<std::streamsize>(std::min<std::uint64_t>(longueur, 40))))
        refuser_le_wav(chemin, "fichier tronqué");
      std::uint16_t etiquette = mot16(fmt.data());
      if (etiquette == FORMAT_ETENDU && longueur >= 40) etiquette = mot16(fmt.data() + 24);
      if (etiquette != FORMAT_PCM) refuser_le_wav(chemin, "format " + std::to_string(etiquette) + " et non PCM");
      en_tete.canaux = mot16(fmt.data() + 2);
      // A rate beyond the range of int turns negative in this cast and is refused by the test
      // below.
      en_tete.frequence = static_cast<int>(mot32(fmt.data() + 4));
      // Bits per sample are rounded up to whole bytes: 12 bits give (12 + 7) / 8 = 2, and 24 bits
      // give 3.
      en_tete.largeur = (mot16(fmt.data() + 14) + 7) / 8;
      if (en_tete.canaux <= 0 || en_tete.frequence <= 0 || en_tete.largeur <= 0)
        refuser_le_wav(chemin, "format sans fréquence, canal ou échantillon");
      format = true;
    } else if (std::memcmp(bloc, "data", 4) == 0) {
      en_tete.debut_des_donnees = corps;
      en_tete.taille_des_donnees = longueur;
      donnees = true;
    }
    // Chunks of odd length are followed by a pad byte.
    position = corps + longueur + (longueur & 1);
  }
  // A few bytes left, too few for a chunk header, before any samples: the file was cut there.
  if (!donnees && position < fin) refuser_le_wav(chemin, "fichier tronqué");
  if (!format) refuser_le_wav(chemin, "pas de bloc fmt");
  if (!donnees) refuser_le_wav(chemin, "pas de bloc data");
  return en_tete;
}

std::ifstream ouvrir_le_wav(const fs::path& chemin) {
  std::ifstream flux(chemin, std::ios::binary);
  if (!flux) refuser_le_wav(chemin, std::strerror(errno));
  return flux;
}

}  // namespace

fs::path dossier_piper(const platform::Environnement& env) {
  const fs::path local = platform::variable(env, "LOCALAPPDATA").value_or(platform::racine_locale_par_defaut(env).string());
  return local / "Orvalin" / "piper";
}

std::optional<Piper> trouver_piper(const platform::Environnement& env) {
  const fs::path dossier = dossier_piper(env);
  Piper piper{dossier / "piper", modele_de_la_voix(dossier)};
  // The model's configuration counts as much as the program and the model: if one of the three is
  // absent, Piper is reported as not installed.
  if (!fichier_de_piper(piper.exe) || !fichier_de_piper(piper.modele) ||
      !fichier_de_piper(configuration_du_modele(piper.modele)))
    return std::nullopt;
  return piper;
}

std::string INSTALLER_PIPER(const platform::Environnement& env) {
  const std::string voix(domain::VOIX);
  return "La voix off a besoin de Piper (programme libre, lancé à part comme ffmpeg) et de la voix " + voix +
         " (CC BY 4.0). Propose à l'utilisateur de les installer avec run_powershell (l'installation se demande "
         "toujours) dans " +
         dossier_piper(env).string() + " : " + std::string(ADRESSE_DES_VERSIONS_DE_PIPER) +
         std::string(VERSION_DE_PIPER) + "/" + std::string(ARCHIVE_DE_PIPER) +
         " (le dossier piper de l'archive), puis voix/" + voix + ".onnx et .onnx.json depuis " +
         std::string(ADRESSE_DE_LA_VOIX) + ".";
}

std::vector<std::string> commande_de_piper(const Piper& piper, const fs::path& wav) {
  // Each argument is a separate entry, so paths with spaces need no quoting here. The text to
  // speak is not among them; synthese passes it separately.
  return {piper.exe.string(), "-m", piper.modele.string(), "-s", std::to_string(piper.locuteur),
          "--length_scale", domain::nombre_general(domain::DEBIT), "-f", wav.string()};
}

EchecDePiper::EchecDePiper(int code, const std::string& erreur)
    : std::runtime_error([&] {
        // The message is built by a lambda because the base class must receive it before the body
        // of the constructor could run.
        std::string texte = "Piper a échoué (code " + std::to_string(code) + ")";
        if (const std::string ligne = derniere_ligne(erreur); !ligne.empty()) texte += " : " + ligne;
        return texte;
      }()),
      code_(code) {}

double synthese(const Piper& piper, const std::string& texte, const fs::path& wav, const OptionsDeSynthese& options) {
  // No exit code means that Piper did not finish by itself, through a stop or the delay. A code
  // other than zero is Piper's own failure.
  const auto fin = platform::executer_avec_delai(commande_de_piper(piper, wav), options.delai, options.arret, texte);
  if (!fin.code) {
    // The stop stays raised once seen: it, not the time, ended Piper.
    if (options.arret && options.arret()) throw domain::SyntheseArretee();
    throw std::system_error(std::make_error_code(std::errc::timed_out),
                            "Piper : pas de fin en " + secondes_ecrites(options.delai));
  }
  if (*fin.code != 0) throw EchecDePiper(*fin.code, fin.erreur);
  return duree_du_wav(wav);
}

domain::Synthese synthese_de(Piper piper, OptionsDeSynthese options) {
  // Piper and the options are moved into the function, so it can outlive the caller's variables.
  return [piper = std::move(piper), options = std::move(options)](const std::string& texte, const fs::path& wav) {
    return synthese(piper, texte, wav, options);
  };
}

std::size_t Wav::trames() const { return static_cast<std::size_t>(trames_de(donnees.size(), canaux, largeur)); }

double Wav::duree() const { return frequence <= 0 ? 0.0 : static_cast<double>(trames()) / frequence; }

Wav lire_wav(const fs::path& chemin) {
  std::ifstream flux = ouvrir_le_wav(chemin);
  const EnTeteWav en_tete = lire_l_en_tete(flux, chemin);
  Wav wav{en_tete.frequence, en_tete.canaux, en_tete.largeur, {}};
  wav.donnees.resize(static_cast<std::size_t>(en_tete.taille_des_donnees));
  flux.clear();
  // The header walk may have gone past the samples to later chunks, so the stream is brought back
  // to their first byte.
  flux.seekg(static_cast<std::streamoff>(en_tete.debut_des_donnees));
  if (!flux.read(reinterpret_cast<char*>(wav.donnees.data()), static_cast<std::streamsize>(wav.donnees.size())))
    refuser_le_wav(chemin, "fichier tronqué");
  return wav;
}

double duree_du_wav(const fs::path& chemin) {
  std::ifstream flux = ouvrir_le_wav(chemin);
  const EnTeteWav en_tete = lire_l_en_tete(flux, chemin);
  // Uses the announced data size alone: 88200 bytes of 16-bit mono at 22050 Hz are 44100 frames,
  // or 2 seconds. The rate cannot be zero, as the header parser refuses it.
  return static_cast<double>(trames_de(en_tete.taille_des_donnees, en_tete.canaux, en_tete.largeur)) /
         en_tete.frequence;
}

}  // namespace orvalin::video::adapters
