/*
 * Checks a final answer against what the run has seen and words the messages that send the model
 * back to it. Cited names and paths are pulled from the text by patterns, brought to one
 * comparable form and searched for in the seen material; what is not found is returned. Two other
 * passes over the messages build the text of the run's sources and the thread of who said what.
 */
#include "kernel/domain/cloture.hpp"

#include <algorithm>
#include <set>

#include "commun/commun.hpp"
#include "kernel/domain/compactage.hpp"

namespace orvalin::kernel::domain {

namespace {

// The characters that end a cited name or path.
#define ORVALIN_HORS_NOM ",;\\s`'\"«»<>|*?()\\[\\]{}"

// Greedy up to the last dot followed by 3 or 4 word characters, so "bilan.v2.docx" is matched
// whole and the final stop of "bilan.pdf." is left out.
const commun::Motif& noms() {
  static const commun::Motif motif("[^" ORVALIN_HORS_NOM "]+\\.\\w{3,4}(?!\\w)");
  return motif;
}

const commun::Motif& chemins_windows() {
  static const commun::Motif motif("[A-Za-z]:[\\\\/][^" ORVALIN_HORS_NOM "]*");
  return motif;
}

const commun::Motif& chemins_posix() {
  static const commun::Motif motif("(?<![^" ORVALIN_HORS_NOM "])/[^" ORVALIN_HORS_NOM "]*");
  return motif;
}

const commun::Motif& espaces_encodes() {
  static const commun::Motif motif("%20", 0x00000008u /* PCRE2_CASELESS */);
  return motif;
}

#undef ORVALIN_HORS_NOM

std::string comparable(std::string_view texte, Dialecte dialecte) {
  if (dialecte == Dialecte::POSIX) return std::string(texte);
  std::string sortie(texte);
  std::replace(sortie.begin(), sortie.end(), '/', '\\');
  return minuscules(sortie);
}

// The ending must be given in lower case: only the text is folded.
bool finit_par(std::string_view texte, std::string_view fin) {
  return texte.size() >= fin.size() && minuscules(texte.substr(texte.size() - fin.size())) == fin;
}

bool est_document(std::string_view nom) { return finit_par(nom, ".pdf") || finit_par(nom, ".docx"); }

std::string_view derniere_composante(std::string_view chemin) {
  const auto separateur = chemin.find_last_of("/\\");
  return separateur == std::string_view::npos ? chemin : chemin.substr(separateur + 1);
}

std::string guillemets(const std::vector<std::string>& elements) {
  std::vector<std::string> cites;
  for (const auto& e : elements) cites.push_back("« " + e + " »");
  return commun::joindre(cites, ", ");
}

std::string sans_extension(std::string_view nom) {
  const auto point = nom.rfind('.');
  return std::string(nom.substr(0, point));
}

}  // namespace

std::string texte_fichier_inacheve_a_finir(const std::vector<std::string>& chemins) {
  return "[Noyau] " + commun::joindre(chemins, ", ") +
         " est inachevé : son écriture a été coupée et sa suite n'a pas été écrite. Termine-le avec append_file, ou "
         "dis clairement ce qui manque. Puis redonne ta réponse entière : elle remplace la précédente, que "
         "l'utilisateur ne voit plus.";
}

std::string texte_fichiers_cites(const std::vector<std::string>& cites) {
  return "[Noyau] Ta réponse cite " + guillemets(cites) +
         ", qu'aucun outil n'a produit ni lu pendant ce travail. Si tu annonces un document ou un fichier, crée-le "
         "d'abord avec l'outil ; s'il n'a pas été créé, dis-le clairement. Puis redonne ta réponse entière : elle "
         "remplace la précédente, que l'utilisateur ne voit plus.";
}

std::string texte_nombres_sans_source(const std::vector<std::string>& nombres) {
  return "[Noyau] Ta réponse donne " + guillemets(nombres) +
         ", qu'aucune sortie d'outil ni l'utilisateur ne donne. Calcule chaque nombre par un outil avant de "
         "l'écrire, ou retire-le. Puis redonne ta réponse entière, corrigée : elle remplace la précédente, que "
         "l'utilisateur ne voit plus.";
}

std::vector<std::string> fichiers_cites_sans_trace(std::string_view texte, std::string_view matiere,
                                                   std::string_view dossier_documents, Dialecte dialecte) {
  const std::string vue = comparable(matiere, dialecte);
  // An encoded space becomes a real one, which ends a name: "mon%20bilan.pdf" is looked up as
  // "bilan.pdf", still found inside "mon bilan.pdf".
  const std::string lu = espaces_encodes().remplacer(texte, [](const commun::Correspondance&) { return " "; });
  std::vector<std::string> candidats;
  for (const auto& c : noms().toutes(lu)) {
    const std::string_view nom = derniere_composante(std::string_view(lu).substr(c.debut, c.fin - c.debut));
    if (est_document(nom)) candidats.emplace_back(nom);
  }
  if (!dossier_documents.empty()) {
    // Trailing separators go, but a lone one stays, so that the root "/" does not become empty.
    std::string dossier = comparable(dossier_documents, dialecte);
    while (dossier.size() > 1 && est_separateur(dossier.back(), dialecte)) dossier.pop_back();
    const commun::Motif& chemins = dialecte == Dialecte::POSIX ? chemins_posix() : chemins_windows();
    for (const auto& c : chemins.toutes(lu)) {
      std::string_view chemin = std::string_view(lu).substr(c.debut, c.fin - c.debut);
      // Sentence punctuation and closing slashes are not part of the path: "/docs/a.txt." becomes
      // "/docs/a.txt".
      while (!chemin.empty() && std::string_view(".,;:!/\\").find(chemin.back()) != std::string_view::npos)
        chemin.remove_suffix(1);
      const std::string cle_du_chemin = comparable(chemin, dialecte);
      // A shared prefix is not enough: with the folder "/docs", "/docs/a.txt" is inside and
      // "/docs2/a.txt" is not, because a separator must follow. A folder that itself ends with
      // one, such as "/", needs no second.
      const bool dedans = cle_du_chemin == dossier ||
                          (cle_du_chemin.starts_with(dossier) && cle_du_chemin.size() > dossier.size() &&
                           (est_separateur(cle_du_chemin[dossier.size()], dialecte) ||
                            est_separateur(dossier.back(), dialecte)));
      // PDF and Word files are left out here because the name pass above already took them.
      if (dedans && !est_document(chemin)) candidats.emplace_back(chemin);
    }
  }
  std::vector<std::string> restants;
  std::set<std::string> vus;
  for (const auto& candidat : candidats) {
    if (!vus.insert(candidat).second) continue;
    const std::string cle_du_candidat = comparable(candidat, dialecte);
    if (vue.find(cle_du_candidat) != std::string::npos) continue;
    // Either extension vouches for the other: "bilan.docx" passes when the material shows only
    // "bilan.pdf".
    if (est_document(candidat)) {
      const std::string base = sans_extension(cle_du_candidat);
      if (vue.find(base + ".pdf") != std::string::npos || vue.find(base + ".docx") != std::string::npos) continue;
    }
    restants.push_back(candidat);
  }
  return restants;
}

// One forward pass, so order decides: a read_file counts as a re-read only if a write to the same
// path came earlier. Its call id is remembered, and the tool result carrying that id is skipped
// when reached. The result of the write itself stays.
std::string sources_des_messages(const std::vector<Message>& messages, Dialecte dialecte) {
  std::set<std::string> ecrits;
  std::set<std::string> relectures;
  std::string sortie;
  bool premier = true;
  for (const auto& m : messages) {
    if (m.role == Role::ASSISTANT) {
      for (const auto& appel : m.appels) {
        if (!appel.arguments.is_object()) continue;
        const auto chemin = appel.arguments.find("path");
        if (chemin == appel.arguments.end() || !chemin->is_string()) continue;
        const std::string cle_du_chemin = comparable(chemin->get_ref<const std::string&>(), dialecte);
        if (appel.nom == "write_file" || appel.nom == "append_file" || appel.nom == "edit_file")
          ecrits.insert(cle_du_chemin);
        else if (appel.nom == "read_file" && ecrits.contains(cle_du_chemin))
          relectures.insert(appel.id);
      }
      continue;
    }
    if (m.role == Role::OUTIL && m.id_appel && relectures.contains(*m.id_appel)) continue;
    // A flag rather than a test on the output, so an empty first message still gets its line feed.
    if (!premier) sortie += '\n';
    sortie += m.texte;
    premier = false;
  }
  return sortie;
}

std::vector<std::pair<bool, std::string>> fil_des_messages(const std::vector<Message>& messages) {
  std::vector<std::pair<bool, std::string>> fil;
  for (const auto& m : messages) {
    // This line carries the assistant role and would otherwise pass for the model's own words.
    if (ligne_d_oubli(m)) continue;
    if (m.role != Role::ASSISTANT) {
      fil.emplace_back(false, m.texte);
      continue;
    }
    // The text comes first even when empty, so a message with no text but with strings in its
    // calls starts with a line feed.
    std::vector<std::string> morceaux{m.texte};
    for (const auto& appel : m.appels) chaines_de(appel.arguments, morceaux);
    fil.emplace_back(true, commun::joindre(morceaux, "\n"));
  }
  return fil;
}

}  // namespace orvalin::kernel::domain
