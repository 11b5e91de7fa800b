/*
 * Lists the CSV files of a folder, then loads one as a table. Filesystem errors become an empty or
 * shortened list, or no table, rather than exceptions.
 */
#include "video/adapters/series_des_tableaux.hpp"

#include <algorithm>
#include <cctype>
#include <fstream>
#include <iterator>
#include <string>
#include <system_error>

namespace orvalin::video::adapters::series {

namespace fs = std::filesystem;

namespace {

std::string en_minuscules_ascii(std::string texte) {
  for (char& c : texte) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return texte;
}

}  // namespace

std::vector<fs::path> fichiers_de_donnees(const fs::path& dossier) {
  std::vector<fs::path> fichiers;
  std::error_code erreur;
  if (!fs::is_directory(dossier, erreur)) return fichiers;
  for (fs::directory_iterator it(dossier, erreur), fin; !erreur && it != fin; it.increment(erreur)) {
    std::error_code e;
    // Uses its own error code: sharing erreur would let one unreadable entry end the whole
    // listing.
    if (it->is_regular_file(e) && en_minuscules_ascii(it->path().extension().string()) == ".csv")
      fichiers.push_back(it->path());
  }
  // Directory order is unspecified, so sorting keeps the list steady from one run to the next.
  std::sort(fichiers.begin(), fichiers.end(), [](const fs::path& a, const fs::path& b) {
    return en_minuscules_ascii(a.filename().string()) < en_minuscules_ascii(b.filename().string());
  });
  return fichiers;
}

std::optional<domain::series::Tableau> lire_le_tableau(const fs::path& chemin) {
  std::error_code erreur;
  const auto taille = fs::file_size(chemin, erreur);
  if (erreur || taille > domain::series::TAILLE_MAX) return std::nullopt;
  std::ifstream flux(chemin, std::ios::binary);
  if (!flux) return std::nullopt;
  std::string octets;
  octets.resize(static_cast<std::size_t>(taille));
  flux.read(octets.data(), static_cast<std::streamsize>(octets.size()));
  if (flux.bad()) return std::nullopt;
  // Keeps the bytes actually read: if the file shrank after its size was taken, the text would
  // otherwise end in zero bytes.
  octets.resize(static_cast<std::size_t>(flux.gcount()));
  return domain::series::tableau_du_texte(chemin.string(), octets);
}

}  // namespace orvalin::video::adapters::series
