#pragma once
// A store's whole file read so that "missing" and "there but unusable" never
// look alike: a store that took a damaged file for an empty one would write
// its defaults over what the user had. The damaged file is moved aside under a
// dated name, once, before the store writes anew.

#include <cstddef>
#include <filesystem>
#include <string>

#include "commun/resultat.hpp"

namespace orvalin::commun {

enum class EtatDuFichier {
  ABSENT,     // no file of that name
  LU,         // read whole
  ILLISIBLE,  // there, but not a regular file, unreadable, or larger than allowed
};

struct FichierLu {
  EtatDuFichier etat = EtatDuFichier::ABSENT;
  std::string contenu;  // the bytes, when LU
  std::string raison;   // why, when ILLISIBLE
};

// Reads the file whole without following a FIFO or a device into a blocking
// open; more than `octets_max` bytes is ILLISIBLE.
FichierLu lire_fichier_entier(const std::filesystem::path& chemin, std::size_t octets_max);

// The first `octets` bytes of a regular file (LU however long the file is),
// with the same care not to block on a FIFO.
FichierLu lire_debut_du_fichier(const std::filesystem::path& chemin, std::size_t octets);

// Moves the file to "<name>.abime-<UTC time, ':' as '-'>" in its folder and
// returns that path; logs a warning either way. Fails (code "mise_de_cote")
// when the rename fails: the caller must then not write over the file.
Resultat<std::filesystem::path> mettre_de_cote(const std::filesystem::path& chemin);

}  // namespace orvalin::commun
