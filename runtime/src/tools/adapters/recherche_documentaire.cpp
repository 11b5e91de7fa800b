/*
 * Answers one search in two ways, chosen by the path: a folder goes through a knowledge index that
 * is brought up to date before it is queried, while a single file is read page by page and scored
 * on the spot by counting words. Both ways end in the same shape, a heading block followed by one
 * block per passage or page, joined by blank lines and returned as a successful result that
 * changes nothing. An unavailable index or an unreadable single file becomes a failed result;
 * unreadable files inside a folder are only counted in the heading.
 */
#include "tools/adapters/recherche_documentaire.hpp"

#include <algorithm>
#include <stdexcept>

#include "commun/commun.hpp"
#include "knowledge/knowledge.hpp"

namespace orvalin::tools::adapters {

namespace fs = std::filesystem;
using kernel::ResultatOutil;

namespace {

// The text comes from documents, not from the program: it is flagged `tiers`, with the searched
// path as its provenance.
ResultatOutil lu(std::string contenu, const std::string& chemin) {
  return ResultatOutil{
      .ok = true, .contenu = std::move(contenu), .mutation = false, .provenance = chemin, .tiers = true};
}

bool blanc(unsigned char c) { return c == ' ' || c == '\n' || c == '\t' || c == '\r' || c == '\f' || c == '\v'; }

// Whitespace runs made one space, cut to PASSAGE_MAX characters.
std::string extrait(std::string_view texte) {
  // A blank is added only after a non-blank, so "\n a \n\n b " becomes "a b ", and the trim below
  // removes the one space that can remain at the end. The cut comes last, so the limit is spent on
  // text and not on layout.
  std::string serre;
  for (char c : texte) {
    if (blanc(static_cast<unsigned char>(c))) {
      if (!serre.empty() && serre.back() != ' ') serre += ' ';
    } else {
      serre += c;
    }
  }
  const std::string propre(knowledge::domain::sans_blancs_autour(serre));
  return std::string(commun::premiers_points(propre, PASSAGE_MAX));
}

// Occurrences of `mot` in `texte`, without overlap.
std::size_t occurrences(std::string_view texte, std::string_view mot) {
  // The search resumes after the end of each match: "aa" is counted twice in "aaaa", not three
  // times. `mot` must not be empty, since an empty text matches without moving forward and the
  // loop would not end; the MOT_MIN filter on the query's words ensures it.
  std::size_t n = 0;
  for (std::size_t i = texte.find(mot); i != std::string_view::npos; i = texte.find(mot, i + mot.size())) ++n;
  return n;
}

}  // namespace

ChercherDansLesDocuments::ChercherDansLesDocuments(fs::path index)
    : OutilGenerique(
          "search_documents",
          "Cherche par pertinence dans le contenu des pièces d'un dossier (PDF, DOCX, mails, texte) et rend les "
          "meilleurs passages avec leur fichier et leur page. Lis ensuite la page utile avec read_file.",
          kernel::Effet::LECTURE,
          kernel::modele("ArgsChercherDocuments")
              .champ("path", kernel::texte().description(
                                 "Chemin absolu du dossier où chercher (sous-dossiers compris), ou d'un seul fichier."))
              .champ("query", kernel::texte().description("Les mots-clés de ce que tu cherches (2 à 8 mots)."))
              .champ("max_results",
                     kernel::entier().min(1).max(20).optionnel(8).description("Nombre de passages rendus."))),
      index_(std::move(index)) {}

std::vector<kernel::Cible> ChercherDansLesDocuments::cibles_avec(const kernel::Arguments& a) const {
  return {kernel::Cible{.chemin = a.texte("path"), .niveau = kernel::Niveau::LECTURE}};
}

ResultatOutil ChercherDansLesDocuments::executer_avec(const kernel::Arguments& a,
                                                      const kernel::ContexteOutil& contexte) {
  const std::string chemin = a.texte("path");
  const std::string requete = a.texte("query");
  const auto nombre = static_cast<std::size_t>(a.entier("max_results"));
  // With an error code, a path that cannot be examined tests false and ends as "introuvable"
  // instead of throwing.
  std::error_code ec;
  if (!chemin.empty() && fs::is_regular_file(chemin, ec)) return dans_le_fichier(chemin, requete, nombre);
  if (chemin.empty() || !fs::is_directory(chemin, ec)) return echec(chemin + " introuvable.");

  std::vector<knowledge::Passage> passages;
  std::size_t illisibles = 0;
  try {
    knowledge::IndexDeDossier index(index_, chemin);
    knowledge::SuiviDeMiseAJour suivi;
    // Both callbacks hold `contexte` by reference, so `suivi` must not outlive this call.
    suivi.avancer = [&contexte](std::size_t lus, std::size_t total) {
      contexte.avancer(static_cast<std::int64_t>(lus), static_cast<std::int64_t>(total), "pièces lues");
    };
    suivi.arrete = [&contexte] { return contexte.arret.est_leve(); };
    illisibles = index.mettre_a_jour(suivi).illisibles.size();
    // Three times the wanted number is asked for, because passages from files the context may not
    // read are dropped here: for 8 wanted, up to 24 are examined and the loop stops at the eighth
    // kept. Fewer may come back when many are refused.
    for (auto& p : index.chercher(requete, nombre * 3)) {
      if (passages.size() == nombre) break;
      if (contexte.lisible(p.fichier)) passages.push_back(std::move(p));
    }
  } catch (const knowledge::IndexIndisponible& e) {
    return echec(e.what());
  }

  std::vector<std::string> blocs{"[search_documents « " + requete + " » dans " + chemin + " — " +
                                 std::to_string(passages.size()) + " passage(s)]" +
                                 (illisibles ? " (" + std::to_string(illisibles) + " fichier(s) illisible(s) écarté(s))"
                                             : std::string())};
  for (const auto& p : passages)
    blocs.push_back("— " + p.fichier + (p.page ? ", page " + std::to_string(*p.page) : std::string()) + "\n" +
                    extrait(p.texte));
  if (passages.empty()) blocs.emplace_back("Aucun passage ne correspond : essaie d'autres mots, ou list_directory.");
  return lu(commun::joindre(blocs, "\n\n"), chemin);
}

ResultatOutil ChercherDansLesDocuments::dans_le_fichier(const std::string& chemin, const std::string& requete,
                                                        std::size_t nombre) const {
  knowledge::Pages pages;
  try {
    pages = knowledge::lire_pages(chemin);
  } catch (const std::invalid_argument& e) {
    return echec(chemin + " illisible (" + e.what() + ").");
  } catch (const fs::filesystem_error& e) {
    return echec(chemin + " illisible (" + e.code().message() + ").");
  }

  std::vector<std::string> mots;
  // The query and the pages go through the same folding, so that they are compared in one form.
  const std::string normale = knowledge::sans_accents(requete);
  for (std::size_t i = 0; i < normale.size();) {
    // On the last word `find` gives npos, which `min` turns into the end of the text. Two spaces
    // in a row give an empty word, dropped by the length test like "du" or "12".
    const std::size_t fin = std::min(normale.find(' ', i), normale.size());
    const std::string_view mot = std::string_view(normale).substr(i, fin - i);
    if (knowledge::domain::longueur(mot) >= MOT_MIN) mots.emplace_back(mot);
    i = fin + 1;
  }
  struct Score {
    int page;
    std::size_t points;
  };
  std::vector<Score> scores;
  for (std::size_t i = 0; i < pages.size(); ++i) {
    const std::string texte = knowledge::sans_accents(pages[i]);
    std::size_t points = 0;
    // Matches are parts of words too: "bail" also counts in "bailleur". A word repeated in the
    // query weighs as many times as it is written.
    for (const auto& mot : mots) points += occurrences(texte, mot);
    if (points > 0) scores.push_back({static_cast<int>(i) + 1, points});
  }
  // Stable, so that pages with equal points stay in reading order: pages 1, 2, 3 with 2, 5, 2
  // points come out as 2, 1, 3. The cut must follow the sort, or the best pages could be lost.
  std::stable_sort(scores.begin(), scores.end(), [](const Score& x, const Score& y) { return x.points > y.points; });
  if (scores.size() > nombre) scores.resize(nombre);

  std::vector<std::string> blocs{"[search_documents « " + requete + " » dans " + chemin + " — " +
                                 std::to_string(scores.size()) + " page(s)]"};
  for (const auto& s : scores)
    blocs.push_back("— " + chemin + ", page " + std::to_string(s.page) + "\n" + extrait(pages.page(s.page)));
  if (scores.empty()) blocs.emplace_back("Aucune page ne correspond : essaie d'autres mots, ou read_file avec pages.");
  return lu(commun::joindre(blocs, "\n\n"), chemin);
}

}  // namespace orvalin::tools::adapters
