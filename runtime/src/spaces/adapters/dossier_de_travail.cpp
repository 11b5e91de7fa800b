/*
 * Builds the message that tells the agent where it works, adding the folder's instructions file
 * when one can be read. The file's text loses its comment blocks, then each inclusion line is
 * replaced by the text of the file it names, recursively. A depth limit and a byte budget shared
 * by the whole unfolding bound that recursion, and the result is cut before it is quoted in the
 * message.
 */
#include "spaces/adapters/dossier_de_travail.hpp"

#include "commun/commun.hpp"
#include "spaces/domain/texte.hpp"

namespace orvalin::spaces::adapters {

namespace fs = std::filesystem;

namespace {

// An instructions file, or one it includes, larger than this is read no further:
// the text served is cut at INSTRUCTIONS_MAX characters anyway.
constexpr std::size_t OCTETS_LUS_MAX_DES_CONSIGNES = 1024 * 1024;
// What all the unfolded files of one folder may add up to: a file including
// itself many times over would otherwise grow its text exponentially.
constexpr std::size_t OCTETS_DEPLIES_MAX = 4 * 1024 * 1024;

// The match is lazy, so it ends at the first closing mark, and it takes the line break with it to
// leave no blank line. A comment that starts after other text on its line is kept.
const commun::Motif& commentaire() {
  static const commun::Motif motif(R"((?ms)^[ \t]*<!--.*?-->[ \t]*(?:\r\n|\n|\r)?)");
  return motif;
}

const commun::Motif& inclusion() {
  static const commun::Motif motif(R"((?m)^@(\S+)[ \t]*$)");
  return motif;
}

using domain::rogner;

// Compares whole path components, not characters: /a/bc is not under /a/b. The root counts as
// under itself.
bool est_sous(const fs::path& chemin, const fs::path& racine) {
  auto r = racine.begin();
  auto c = chemin.begin();
  for (; r != racine.end(); ++r, ++c)
    if (c == chemin.end() || *c != *r) return false;
  return true;
}

class Depliage {
 public:
  explicit Depliage(fs::path racine) : racine_(std::move(racine)) {}

  std::optional<std::string> deplier(const fs::path& fichier, int niveaux) {
    const commun::FichierLu lu = commun::lire_fichier_entier(fichier, OCTETS_LUS_MAX_DES_CONSIGNES);
    if (lu.etat != commun::EtatDuFichier::LU) return std::nullopt;
    // Checked before the subtraction, because the budget is unsigned and would wrap. With ten
    // lines including itself, a file would otherwise be read 1 + 10 + 100 + 1000 + 10000 times
    // over four levels.
    if (lu.contenu.size() > budget_) return std::nullopt;
    budget_ -= lu.contenu.size();
    // Comments go before inclusions are looked for, so an inclusion inside a removed comment is
    // not followed.
    const std::string texte =
        rogner(commentaire().remplacer(commun::decoder_utf8(lu.contenu), [](const commun::Correspondance&) {
          return std::string();
        }));
    // At the last level the inclusion lines stay as written, which also ends a cycle of files.
    if (niveaux <= 0) return texte;
    const fs::path dossier = fichier.parent_path();
    return inclusion().remplacer(texte, [&](const commun::Correspondance& m) -> std::string {
      const std::string ligne = texte.substr(m.debut, m.fin - m.debut);
      const auto& groupe = *m.groupes.at(0);
      const fs::path cible_donnee = dossier / texte.substr(groupe.first, groupe.second - groupe.first);
      std::error_code ec;
      // Resolves links and ".." before the test below, so a link is judged by where it leads. A
      // line whose target is outside the folder, missing or not a regular file stays as plain
      // text.
      const fs::path cible = fs::weakly_canonical(cible_donnee, ec);
      if (ec || !est_sous(cible, racine_) || !fs::is_regular_file(cible, ec)) return ligne;
      // A target that passed the tests but cannot be read, or exceeds the remaining budget, leaves
      // an empty line.
      return deplier(cible, niveaux - 1).value_or(std::string());
    });
  }

 private:
  fs::path racine_;
  std::size_t budget_ = OCTETS_DEPLIES_MAX;
};

}  // namespace

std::optional<Instructions> instructions_du_dossier(const fs::path& dossier) {
  for (const auto nom : FICHIERS_D_INSTRUCTIONS) {
    const fs::path fichier = dossier / nom;
    std::error_code ec;
    if (!fs::is_regular_file(fichier, ec)) continue;
    const fs::path racine = fs::weakly_canonical(dossier, ec);
    if (ec) return std::nullopt;
    auto texte = Depliage(racine).deplier(fichier, SAUTS_D_IMPORT);
    // The first name present decides: if that file cannot be unfolded, the next name is not tried.
    if (!texte) return std::nullopt;
    // The limit counts characters, not bytes, and the notice is added after the cut, so a cut text
    // ends slightly above the limit.
    if (commun::longueur_utf8(*texte) > INSTRUCTIONS_MAX)
      *texte = std::string(commun::premiers_points(*texte, INSTRUCTIONS_MAX)) + "\n[… coupé à " +
               std::to_string(INSTRUCTIONS_MAX) + " caractères : lis la suite avec read_file si elle sert]";
    return Instructions{std::string(nom), std::move(*texte)};
  }
  return std::nullopt;
}

std::vector<kernel::Message> contexte_du_dossier_de_travail(const fs::path& dossier) {
  kernel::Message message;
  message.role = kernel::Role::UTILISATEUR;
  message.contexte = true;
  message.texte = "Ton dossier de travail est " + dossier.string() +
                  " : tu le lis sans demander, tes livrables y vont. Y écrire suit le mode de travail (en copilote, "
                  "l'utilisateur l'accorde) ; supprimer ou installer se demande toujours.";
  if (auto instructions = instructions_du_dossier(dossier)) {
    message.texte += "\n\nConsignes du dossier (" + instructions->nom +
                     ", à sa racine), écrites par l'utilisateur ou son équipe : suis-les.\n" +
                     kernel::donnee_citee(instructions->texte, (dossier / instructions->nom).string());
  }
  return {std::move(message)};
}

}  // namespace orvalin::spaces::adapters
