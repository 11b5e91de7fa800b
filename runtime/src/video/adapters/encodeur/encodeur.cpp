/*
 * Locates ffmpeg and its sibling ffprobe, reads a media file's length through ffprobe, and makes
 * the name of a temporary output. trouver_ffmpeg lists candidates in order of preference and
 * returns the first that is a regular file. That path is what duree_du_fichier expects, and it
 * derives ffprobe's path from it through ffprobe_de. File tests and folder listings take error
 * codes, so an unreadable place counts as holding nothing instead of throwing.
 */
#include "video/adapters/encodeur/encodeur.hpp"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <functional>
#include <random>
#include <sstream>
#include <string>
#include <system_error>
#include <vector>

#include "platform/platform.hpp"

namespace orvalin::video::adapters {

namespace fs = std::filesystem;

namespace {

// The winget package of the ffmpeg build looked for under LOCALAPPDATA.
constexpr std::string_view PAQUET_WINGET = "Gyan.FFmpeg";

bool est_fichier(const fs::path& chemin) {
  std::error_code e;
  return fs::is_regular_file(chemin, e);
}

bool commence_par(const fs::path& chemin, std::string_view debut) {
  return chemin.filename().string().starts_with(debut);
}

std::vector<fs::path> sous_dossiers(const fs::path& dossier, std::string_view debut) {
  std::vector<fs::path> trouves;
  std::error_code e;
  // A missing folder sets e and gives an empty list; an error part way keeps what was found so
  // far.
  for (fs::directory_iterator it(dossier, e), fin; !e && it != fin; it.increment(e)) {
    std::error_code e2;
    if (it->is_directory(e2) && commence_par(it->path(), debut)) trouves.push_back(it->path());
  }
  return trouves;
}

std::optional<fs::path> sur_le_path(const platform::Environnement& env, const std::string& nom) {
  const auto path = platform::variable(env, "PATH");
  if (!path) return std::nullopt;
  std::istringstream dossiers(*path);
  std::string dossier;
  while (std::getline(dossiers, dossier, ':')) {
    if (dossier.empty()) continue;
    const fs::path chemin = fs::path(dossier) / nom;
    // Both tests are needed, since a folder can carry the execute permission too.
    if (est_fichier(chemin) && ::access(chemin.c_str(), X_OK) == 0) return chemin;
  }
  return std::nullopt;
}

// The winget installs: Packages/<package>*/ffmpeg-*/bin/ffmpeg.exe, the
// highest path first, then the link winget makes.
std::vector<fs::path> installations_winget(const fs::path& local) {
  const fs::path winget = local / "Microsoft" / "WinGet";
  std::vector<fs::path> trouves;
  for (const auto& paquet : sous_dossiers(winget / "Packages", PAQUET_WINGET)) {
    for (const auto& version : sous_dossiers(paquet, "ffmpeg-")) {
      const auto exe = version / "bin" / "ffmpeg.exe";
      if (est_fichier(exe)) trouves.push_back(exe);
    }
  }
  // Folders are listed in no set order, so sorting makes the choice repeatable.
  std::sort(trouves.begin(), trouves.end(),
            [](const fs::path& a, const fs::path& b) { return a.string() > b.string(); });
  // Added without a check, because trouver_ffmpeg tests every candidate.
  trouves.push_back(winget / "Links" / "ffmpeg.exe");
  return trouves;
}

// The result points into the argument's characters, which must outlive it.
std::string_view sans_blancs(std::string_view texte) {
  constexpr std::string_view blancs = " \t\r\n\v\f";
  const auto debut = texte.find_first_not_of(blancs);
  if (debut == std::string_view::npos) return {};
  return texte.substr(debut, texte.find_last_not_of(blancs) - debut + 1);
}

}  // namespace

std::optional<fs::path> trouver_ffmpeg() {
  const auto env = platform::environnement_du_processus();
  std::vector<fs::path> candidats;
  // A value that names no file is passed over below, and the search goes on.
  if (const auto donne = platform::variable(env, "ORVALIN_FFMPEG")) candidats.emplace_back(*donne);
  if (const auto trouve = sur_le_path(env, "ffmpeg")) candidats.push_back(*trouve);
  if (const auto local = platform::variable(env, "LOCALAPPDATA")) {
    for (auto& c : installations_winget(*local)) candidats.push_back(std::move(c));
  }
  for (const auto& c : candidats) {
    if (est_fichier(c)) return c;
  }
  return std::nullopt;
}

std::optional<fs::path> ffprobe_de(const fs::path& ffmpeg) {
  std::string nom = ffmpeg.filename().string();
  // Only the file name is changed, not its folder. The search resumes 7 characters on, just past
  // the inserted "ffprobe".
  for (auto i = nom.find("ffmpeg"); i != std::string::npos; i = nom.find("ffmpeg", i + 7)) nom.replace(i, 6, "ffprobe");
  const fs::path ffprobe = ffmpeg.parent_path() / nom;
  // A name without "ffmpeg" comes out unchanged, and would otherwise be run as if it were ffprobe.
  if (ffprobe == ffmpeg || !est_fichier(ffprobe)) return std::nullopt;
  return ffprobe;
}

std::optional<double> duree_du_fichier(const fs::path& ffmpeg, const fs::path& fichier) {
  const auto ffprobe = ffprobe_de(ffmpeg);
  if (!ffprobe) return std::nullopt;
  const auto r = platform::executer_avec_delai({ffprobe->string(), "-v", "error", "-show_entries", "format=duration",
                                                "-of", "csv=p=0", fichier.string()},
                                               DELAI_D_UN_APPEL);
  // A result without an exit code is reported as a time-out.
  if (!r.code)
    throw std::system_error(ETIMEDOUT, std::generic_category(),
                            "ffprobe : pas de réponse en " + std::to_string(DELAI_D_UN_APPEL.count()) + " s");
  const auto texte = sans_blancs(r.sortie);
  double duree = 0.0;
  const auto [fin, e] = std::from_chars(texte.data(), texte.data() + texte.size(), duree);
  // The whole text must be one finite number: "12.5" passes, while "N/A" and "12.5 s" give
  // nothing. from_chars also accepts "inf" and "nan", hence the last test.
  if (texte.empty() || e != std::errc() || fin != texte.data() + texte.size() || !std::isfinite(duree))
    return std::nullopt;
  return duree;
}

fs::path nom_provisoire(const fs::path& sortie) {
  std::random_device alea;
  char suffixe[16];
  // Eight hexadecimal digits keep two runs for the same output apart: film.mp4 may become
  // .film.en-cours-0a1b2c3d.mp4.
  std::snprintf(suffixe, sizeof suffixe, "%08x", alea());
  return sortie.parent_path() /
         ("." + sortie.stem().string() + ".en-cours-" + suffixe + sortie.extension().string());
}

}  // namespace orvalin::video::adapters
