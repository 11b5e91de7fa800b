#pragma once
// How the file tools read a file's bytes as text, and the line arithmetic they
// share: Python-style line boundaries, line-feed counts, white-space stripping.

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace orvalin::tools::domain {

// UTF-8 with an optional byte-order mark (dropped); else Windows-1252, whose
// five undefined bytes make it fail; else UTF-8 with every undecodable sequence
// replaced by U+FFFD.
std::string decoder_le_texte(std::string_view octets);

// UTF-8 with an optional byte-order mark dropped and undecodable sequences
// replaced: how the test journal reads files.
std::string decoder_en_utf8(std::string_view octets);

bool est_utf8_valide(std::string_view octets);

// One line of a text: [debut, fin) without its boundary, [debut, suivante) with it.
struct Ligne {
  std::size_t debut = 0;
  std::size_t fin = 0;
  std::size_t suivante = 0;
};

// Lines at every boundary that Python's str.splitlines knows: \n, \r, \r\n,
// \v, \f, \x1c, \x1d, \x1e, U+0085, U+2028, U+2029. No empty last line after a
// final boundary.
std::vector<Ligne> lignes_de(std::string_view texte);
// The same lines as texts, without their boundaries.
std::vector<std::string_view> textes_des_lignes(std::string_view texte);

// Line feeds in the text: how these tools count lines in what they answer.
std::size_t sauts_de_ligne(std::string_view texte);
// Characters (code points) of a UTF-8 text.
std::size_t caracteres(std::string_view texte);
// Without the white space (Python's notion of it) at both ends.
std::string_view sans_blancs_autour(std::string_view texte);

// Lower case by Unicode's full mapping: how the tools compare texts without
// regard to case.
std::string en_minuscules_unicode(std::string_view texte);
// Unicode's full case folding ("Straße" and "STRASSE" fold alike): how the data
// tools group and compare cells without regard to case.
std::string casse_repliee(std::string_view texte);

// The extension of a path's last component, with its dot, in ASCII lower case
// (".pdf"); empty when it has none.
std::string extension_minuscule(const std::filesystem::path& chemin);

// The last component of a path, backslashes read as slashes.
std::string nom_du_fichier(std::string_view chemin);

}  // namespace orvalin::tools::domain
