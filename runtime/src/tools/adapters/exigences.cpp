/*
 * Two tools over a case's documents, both reading pages through a shared page-reader interface.
 * The first walks a folder, sorts what it may read, then describes each document and notes where
 * the wanted terms occur, all in one pass. The second keeps one JSON grid per conversation: a
 * requirement enters it only once its quotation has been found on the cited page, is later tied to
 * a section, and can be listed. Each of its calls loads the grid from disk again under the
 * object's lock, so the file, not memory, holds the state. Adding and viewing also re-read the
 * cited documents to point at pages still without a requirement.
 */
#include "tools/adapters/exigences.hpp"

#include <algorithm>
#include <set>

#include "tools/adapters/mise_en_forme.hpp"
#include "tools/domain/texte_de_fichier.hpp"

namespace orvalin::tools::adapters {

namespace fs = std::filesystem;
using commun::JsonOrdonne;
using kernel::ResultatOutil;

namespace {

// Grid files are small: 300 requirements of at most a few kilobytes each.
constexpr std::size_t OCTETS_MAX_D_UNE_GRILLE = 16 * 1024 * 1024;

// Both constructors pass their reader through here, so lecteur_ is never null and the methods use
// it without a test. A reader given by the caller stays shared with its other owners.
std::shared_ptr<knowledge::LecteurDePieces> ou_nouveau(std::shared_ptr<knowledge::LecteurDePieces> lecteur) {
  return lecteur ? std::move(lecteur) : std::make_shared<knowledge::LecteurDuPoste>();
}

// Quotations are matched as the citation links match them: one normal form.
using knowledge::citation_dans;
using knowledge::sans_accents;

// Compares exactly, so the caller lowers the case of the value first.
template <typename Ensemble>
bool parmi(std::string_view valeur, const Ensemble& ensemble) {
  return std::find(ensemble.begin(), ensemble.end(), valeur) != ensemble.end();
}

// The first 12 numbers joined by ", ", then the count of the others.
std::string liste_de_pages(const std::vector<int>& pages) {
  std::vector<std::string> premieres;
  for (std::size_t i = 0; i < pages.size() && i < PAGES_LISTEES; ++i) premieres.push_back(std::to_string(pages[i]));
  std::string texte = commun::joindre(premieres, ", ");
  // With 14 pages, the twelve first are written and the text ends in " (+2)".
  if (pages.size() > PAGES_LISTEES) texte += " (+" + std::to_string(pages.size() - PAGES_LISTEES) + ")";
  return texte;
}

// The first line of a page that reads as a title: three characters at least
// once its blanks are collapsed, not a worksheet marker.
std::optional<std::string> titre_de(const knowledge::Pages& pages) {
  // Pages and lines are tried in order and the first line accepted wins, so blank or very short
  // lines at the top of a document only delay the title.
  for (const auto& page : pages)
    for (const auto ligne : domain::textes_des_lignes(page)) {
      const std::string resserree = resserre(domain::sans_blancs_autour(ligne));
      // The marker is skipped so that a worksheet is titled by its first line of content. The cut
      // to TITRE_MAX comes after the blanks are collapsed, so they use up none of it.
      if (domain::caracteres(resserree) >= 3 && !resserree.starts_with("[feuille"))
        return std::string(commun::premiers_points(resserree, TITRE_MAX));
    }
  return std::nullopt;
}

}  // namespace

// --- map_folder -------------------------------------------------------------------

CarteDuDossier::CarteDuDossier(std::shared_ptr<knowledge::LecteurDePieces> lecteur)
    : OutilGenerique(
          "map_folder",
          "Carte d'un dossier de pièces : pour chaque fichier lisible, son nombre de pages (ou de feuilles) et sa "
          "première ligne de titre ; avec terms, les pages où chaque terme apparaît. Sert à savoir quoi lire en entier "
          "et où chercher, avant read_file.",
          kernel::Effet::LECTURE,
          modele("ArgsCarte")
              .champ("path", kernel::texte().description("Chemin absolu du dossier de pièces (sous-dossiers compris)."))
              .champ("terms", kernel::liste(kernel::texte())
                                  .max(TERMES_MAX)
                                  .optionnel(commun::Json::array())
                                  .description("Termes dont tu veux les pages (ceux que ta méthode signale) ; casse et "
                                               "accents ignorés."))),
      lecteur_(ou_nouveau(std::move(lecteur))) {}

// Only the folder itself is declared as a target; the files inside it are checked one by one
// during the walk, with contexte.lisible.
std::vector<kernel::Cible> CarteDuDossier::cibles_avec(const kernel::Arguments& a) const {
  return {kernel::Cible{.chemin = a.texte("path"), .niveau = kernel::Niveau::LECTURE}};
}

// Works in three steps: collect and sort the pieces, read each one once for both its description
// and the terms, then write the terms' lines. The terms come last because their notes are complete
// only when the last document has been read.
ResultatOutil CarteDuDossier::executer_avec(const kernel::Arguments& a, const kernel::ContexteOutil& contexte) {
  const std::string racine = a.texte("path");
  // With an error code, is_directory answers false instead of throwing, so a missing path and a
  // plain file get the same message.
  std::error_code erreur;
  if (racine.empty() || !fs::is_directory(racine, erreur)) return echec(racine + " n'est pas un dossier.");

  // relatif is what the reader of the map sees; cle is the same path in lower case, used only for
  // sorting.
  struct Piece {
    fs::path chemin;
    std::string relatif;
    std::string cle;
  };
  // The loop tests erreur after the start and after each step: a failure in either ends the walk,
  // and the pieces found until then are still mapped. Folders closed by their permissions are
  // stepped over by the option instead.
  std::vector<Piece> pieces;
  // The walk enters no link, and keeps only what the run may read: the grant
  // of the folder does not open its secret files nor its refused sub-folders.
  for (auto it = fs::recursive_directory_iterator(racine, fs::directory_options::skip_permission_denied, erreur);
       !erreur && it != fs::recursive_directory_iterator(); it.increment(erreur)) {
    // A separate code from erreur, so that one file whose state cannot be read is passed over
    // without ending the walk. is_regular_file follows links, hence the second test, which drops a
    // link to a file.
    std::error_code e;
    if (!it->is_regular_file(e) || it->is_symlink(e)) continue;
    // The extension is lowered before both tests, so "NOTE.TXT" is kept through ".txt".
    const std::string extension = domain::extension_minuscule(it->path());
    if (!knowledge::est_format_lisible(extension) && !parmi(extension, TEXTES)) continue;
    if (!contexte.lisible(it->path().string())) continue;
    std::string relatif = it->path().lexically_relative(racine).string();
    // Computed before relatif is moved into the piece.
    std::string cle = domain::en_minuscules_unicode(relatif);
    pieces.push_back({it->path(), std::move(relatif), std::move(cle)});
  }
  // The exact path settles ties between equal keys: "A.txt" and "a.txt" share a key, and "A.txt"
  // comes first. The order, and so the choice of the first PIECES_MAX, does not depend on how the
  // system lists the folder.
  std::sort(pieces.begin(), pieces.end(), [](const Piece& x, const Piece& y) {
    return x.cle != y.cle ? x.cle < y.cle : x.relatif < y.relatif;
  });

  // ecrit is echoed in the answer, normal is what is searched, and notes gains one entry for each
  // document where the term occurs.
  struct Terme {
    std::string ecrit;
    std::string normal;
    std::vector<std::string> notes;
  };
  std::vector<Terme> termes;
  for (const auto& t : a.textes("terms")) {
    // An empty text is found in every page, so blank terms are dropped.
    if (domain::sans_blancs_autour(t).empty()) continue;
    // Duplicates are recognised by exact spelling only: "Lot" and "lot" keep a line each.
    if (std::any_of(termes.begin(), termes.end(), [&](const Terme& x) { return x.ecrit == t; })) continue;
    termes.push_back({t, sans_accents(t), {}});
  }

  // Counts every piece kept by the walk, including those beyond PIECES_MAX that are not described.
  std::vector<std::string> lignes{"[map_folder " + racine + " — " + std::to_string(pieces.size()) +
                                  " pièce(s) lisible(s)]"};
  // With 320 pieces, 300 are described and a closing line announces the 20 others.
  const std::size_t a_decrire = std::min(pieces.size(), PIECES_MAX);
  for (std::size_t i = 0; i < a_decrire; ++i) {
    // A stop is noticed between two documents, never within one; the lines already made are still
    // returned.
    if (contexte.arret.est_leve()) break;
    const Piece& piece = pieces[i];
    // Reported before the reading, so the name shown is that of the document in progress.
    contexte.avancer(static_cast<std::int64_t>(i + 1), static_cast<std::int64_t>(a_decrire), piece.relatif);
    knowledge::Pages pages;
    // An unreadable document costs one line in the map and the loop goes on; its terms are not
    // searched.
    try {
      pages = lecteur_->pages(piece.chemin.string());
    } catch (const std::exception& e) {
      lignes.push_back("- " + piece.relatif + " — illisible (" + nom_de_classe(e) + ")");
      continue;
    }
    const std::string extension = domain::extension_minuscule(piece.chemin);
    const std::string unite = extension == ".xlsx" || extension == ".xlsm" ? "feuille(s)" : "page(s)";
    std::error_code e;
    const auto octets = fs::file_size(piece.chemin, e);
    // A size that cannot be read counts as 0, and the floor is 1: a file of 300 bytes gives 300 /
    // 1024 = 0, shown as 1 Ko, and one of 5000 bytes gives 4 Ko.
    const std::uintmax_t ko = std::max<std::uintmax_t>(1, e ? 0 : octets / 1024);
    std::string ligne = "- " + piece.relatif + " — " + std::to_string(pages.size()) + " " + unite + ", " +
                        std::to_string(ko) + " Ko";
    if (const auto titre = titre_de(pages)) ligne += " — « " + *titre + " »";
    lignes.push_back(std::move(ligne));
    if (termes.empty()) continue;
    // The pages are normalised once per document and then serve all the terms. They must go
    // through the same sans_accents as the terms, or find would compare two different forms.
    std::vector<std::string> normales;
    for (const auto& p : pages) normales.push_back(sans_accents(p));
    for (auto& terme : termes) {
      // Page numbers start at 1, hence k + 1. A page is listed once however often the term occurs
      // on it.
      std::vector<int> ou;
      for (std::size_t k = 0; k < normales.size(); ++k)
        if (normales[k].find(terme.normal) != std::string::npos) ou.push_back(static_cast<int>(k + 1));
      if (!ou.empty()) terme.notes.push_back(piece.relatif + " p. " + liste_de_pages(ou));
    }
  }
  if (pieces.size() > PIECES_MAX)
    lignes.push_back("(… " + std::to_string(pieces.size() - PIECES_MAX) + " pièce(s) de plus non cartographiées)");
  if (!termes.empty()) {
    lignes.emplace_back("Termes :");
    for (const auto& t : termes)
      lignes.push_back("- « " + t.ecrit + " » : " + (t.notes.empty() ? "absent" : commun::joindre(t.notes, "; ")));
  }
  return ResultatOutil{.ok = true,
                       .contenu = commun::joindre(lignes, "\n"),
                       .mutation = false,
                       .provenance = racine,
                       .tiers = true};
}

// --- requirements -----------------------------------------------------------------

namespace {

// One schema serves the three actions, so items, id and section are all optional here, and ajouter
// and rattacher check what they need themselves. The quotation's length is only described: ajouter
// measures it, so that a quotation too short or too long is refused alone, with its reason. The
// limit of 60 items holds for one call, that of EXIGENCES_MAX for the whole grid.
kernel::Modele modele_grille() {
  const auto exigence =
      kernel::modele("Exigence")
          .champ("text", kernel::texte().min(3).max(400).description("Ce qui est exigé, en une phrase."))
          .champ("file", kernel::texte().description("Chemin absolu de la pièce qui l'exige."))
          .champ("page", kernel::entier().min(1).description("Page (ou feuille) de la pièce où se lit la citation."))
          .champ("quote", kernel::texte().description(
                              "La citation exacte de la pièce, recopiée mot pour mot (20 à 600 caractères)."))
          .champ("criterion",
                 kernel::texte().max(200).optionnel("").description("Critère ou rubrique du jugement concerné."))
          .champ("weight",
                 kernel::texte().max(40).optionnel("").description("Poids du critère (ex. « 40 % »), s'il est dit."))
          .champ("kind", kernel::enumere({"content", "form"})
                             .optionnel("content")
                             .description("content : à traiter dans le texte ; form : contrainte de forme (pages…)."));
  return kernel::modele("ArgsGrille")
      .champ("action", kernel::enumere({"add", "link", "view"})
                           .description("add : ajoute des exigences ; link : rattache une exigence à sa section ; view "
                                        ": grille."))
      .champ("items", kernel::liste(kernel::objet(exigence)).max(60).optionnel(commun::Json::array()).description("Pour add."))
      .champ("id", kernel::texte().optionnel().description("Pour link : l'identifiant (E01…)."))
      .champ("section", kernel::texte().max(300).optionnel().description("Pour link : titre de la section."));
}

// A refusal of the whole call, its text starting with the action's name.
ResultatOutil refus_de(std::string texte) { return ResultatOutil{.ok = false, .contenu = std::move(texte)}; }

// Ranks start at 1 and are padded to two digits: 7 gives "E07", 42 gives "E42", 300 gives "E300".
// Past 99 the alphabetical order of the identifiers is therefore no longer that of the grid.
std::string identifiant_d_exigence(std::size_t rang) {
  std::string chiffres = std::to_string(rang);
  if (chiffres.size() < 2) chiffres.insert(0, 1, '0');
  return "E" + chiffres;
}

// What the grid file holds when it is ours: an object whose `exigences` is a list.
std::optional<JsonOrdonne> grille_lue(const commun::FichierLu& lu) {
  // Every way of not being a grid ends in the same empty answer. The two callers take it
  // differently: lire_grille starts from an empty list, ecrire_grille sets the file aside. The
  // entries of the list are not checked here, which is why later code tests their type.
  if (lu.etat != commun::EtatDuFichier::LU) return std::nullopt;
  auto json = commun::lire_json_ordonne(lu.contenu);
  if (!json.ok() || !json->is_object()) return std::nullopt;
  const auto it = json->find("exigences");
  if (it == json->end() || !it->is_array()) return std::nullopt;
  return *it;
}

}  // namespace

GrilleDExigences::GrilleDExigences(fs::path dossier_des_grilles, std::shared_ptr<knowledge::LecteurDePieces> lecteur)
    : OutilGenerique(
          "requirements",
          "La grille d'exigences de la conversation. add : chaque exigence avec sa pièce, sa page et sa citation "
          "exacte ; le système relit la page et refuse une citation introuvable. link : rattache une exigence au titre "
          "de la section qui y répond. view : la grille et le statut de chaque exigence.",
          kernel::Effet::ECRITURE, modele_grille()),
      dossier(std::move(dossier_des_grilles)),
      lecteur_(ou_nouveau(std::move(lecteur))) {}

// Every character other than an ASCII letter, a digit, "_" or "-" becomes "_", so no dot or
// separator of the identifier reaches the path. For example "été 1" gives "_t__1.json". The name
// stops at 80 characters before its extension, and an empty identifier gives ".json".
fs::path GrilleDExigences::fichier_de(const std::string& conversation_id) const {
  std::string nom;
  for (std::size_t i = 0; i < conversation_id.size() && nom.size() < 80;) {
    const auto c = static_cast<unsigned char>(conversation_id[i]);
    const bool permis = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
    nom += permis ? static_cast<char>(c) : '_';
    // A character of several bytes is one character: one "_" for all of them.
    ++i;
    while (i < conversation_id.size() && (static_cast<unsigned char>(conversation_id[i]) & 0xC0) == 0x80) ++i;
  }
  return dossier / (nom + ".json");
}

// Takes no lock, and must not: the actions call it while executer_avec holds verrou_, and a
// std::mutex cannot be locked twice by one thread.
JsonOrdonne GrilleDExigences::lire_grille(const std::string& conversation_id) const {
  return grille_lue(commun::lire_fichier_entier(fichier_de(conversation_id), OCTETS_MAX_D_UNE_GRILLE))
      .value_or(JsonOrdonne::array());
}

// Declares for reading each document that the items cite; the set gives one target per file,
// however many items quote it. A call without items declares none.
std::vector<kernel::Cible> GrilleDExigences::cibles_avec(const kernel::Arguments& a) const {
  std::set<std::string> fichiers;
  for (const auto& item : a.objets("items"))
    if (!item.texte("file").empty()) fichiers.insert(item.texte("file"));
  std::vector<kernel::Cible> cibles;
  for (const auto& f : fichiers) cibles.push_back({.chemin = f, .niveau = kernel::Niveau::LECTURE});
  return cibles;
}

// The lock covers the reading, the change and the writing. Without it, two calls at once could
// both start from the same grid, and the second write would lose the first one's entries. The
// schema admits only three actions, so what is neither "add" nor "link" is "view".
ResultatOutil GrilleDExigences::executer_avec(const kernel::Arguments& a, const kernel::ContexteOutil& contexte) {
  std::lock_guard verrou(verrou_);
  const std::string& action = a.texte("action");
  if (action == "add") return ajouter(a, contexte.conversation_id);
  if (action == "link") return rattacher(a, contexte.conversation_id);
  return voir(contexte.conversation_id);
}

// To be called with verrou_ held. Replaces the whole file with the grid given, so the caller must
// pass all the requirements and not only the new ones.
commun::Resultat<void> GrilleDExigences::ecrire_grille(const std::string& conversation_id, const JsonOrdonne& grille) {
  const fs::path fichier = fichier_de(conversation_id);
  // A file that is there but not a grid of ours is set aside under a dated
  // name before the new grid replaces it; a missing file is simply created.
  const auto lu = commun::lire_fichier_entier(fichier, OCTETS_MAX_D_UNE_GRILLE);
  if (lu.etat != commun::EtatDuFichier::ABSENT && !grille_lue(lu)) {
    auto cote = commun::mettre_de_cote(fichier);
    // If the foreign file cannot be set aside, nothing is written and it stays where it was.
    if (!cote.ok()) return cote.erreur();
  }
  // The wrapping key is the one grille_lue looks for; a bare list would be taken for a foreign
  // file at the next call.
  JsonOrdonne objet = JsonOrdonne::object();
  objet["exigences"] = grille;
  // Keys are left unsorted, so each entry keeps the order in which ajouter filled it, "id" first.
  const std::string texte =
      commun::ecrire_json(objet, commun::FormeJson{.trier_les_cles = false, .espaces = true, .indentation = 1});
  return commun::ecrire_atomiquement(fichier, texte, commun::AppelsFichier::du_systeme(),
                                     commun::NomTemporaire{fichier.stem().string() + ".", ".tmp"},
                                     commun::Droits::PRIVES);
}

// Judges each item alone: an accepted one joins the grid in memory, a refused one leaves a
// sentence in refus, and neither stops the others. The file is written once, after the loop. The
// call succeeds even when every item is refused; the text then gives the reasons.
ResultatOutil GrilleDExigences::ajouter(const kernel::Arguments& a, const std::string& conversation_id) {
  const auto items = a.objets("items");
  if (items.empty()) return refus_de("requirements add : items est vide.");
  JsonOrdonne grille = lire_grille(conversation_id);
  std::vector<std::string> nouveaux;
  std::vector<std::string> refus;
  for (const auto& item : items) {
    const std::string& texte = item.texte("text");
    const std::string debut(commun::premiers_points(texte, 60));
    // Tested at each item because the grid grows within the loop: with 298 stored and 5 valid
    // items, two are added and three refused.
    if (grille.size() >= EXIGENCES_MAX) {
      refus.push_back("« " + debut + " » refusée : la grille compte déjà " + std::to_string(EXIGENCES_MAX) + " exigences");
      continue;
    }
    const std::string& fichier = item.texte("file");
    const std::string& citation = item.texte("quote");
    const std::int64_t page = item.entier("page");
    const std::string nom = domain::nom_du_fichier(fichier);
    std::optional<std::string> raison;
    // Measured without the surrounding blanks, so padding cannot bring a short quotation up to the
    // minimum. It comes before the reading, so a bad length costs no opening of the document.
    const std::size_t longueur = domain::caracteres(domain::sans_blancs_autour(citation));
    if (longueur < CITATION_MIN || longueur > CITATION_MAX) {
      raison = "citation de " + std::to_string(longueur) + " caractères (de " + std::to_string(CITATION_MIN) + " à " +
               std::to_string(CITATION_MAX) + ")";
    } else {
      knowledge::Pages pages;
      bool lue = true;
      // Whatever the reader throws refuses this item only.
      try {
        pages = lecteur_->pages(fichier);
      } catch (const std::exception&) {
        lue = false;
      }
      if (!lue) {
        // The order of the tests matters: the page is compared with the page count before it is
        // asked for. The schema already guarantees at least 1, so only the upper bound is tested
        // here; page 12 of 12 passes, page 13 is refused.
        raison = "pièce introuvable ou illisible : " + fichier;
      } else if (page > static_cast<std::int64_t>(pages.size())) {
        raison = nom + " n'a que " + std::to_string(pages.size()) + " page(s)";
      } else if (!citation_dans(citation, pages.page(static_cast<int>(page)))) {
        raison = "citation introuvable page " + std::to_string(page) + " de " + nom;
        // Looks for the first page that does hold the quotation, to name it in the refusal. The
        // item stays refused all the same: the page is not corrected on the caller's behalf.
        std::optional<std::size_t> ailleurs;
        for (std::size_t k = 0; k < pages.size() && !ailleurs; ++k)
          if (citation_dans(citation, pages[k])) ailleurs = k + 1;
        *raison += ailleurs ? " (elle se lit page " + std::to_string(*ailleurs) + ")"
                            : std::string(" ; relis la page et recopie mot pour mot");
      }
    }
    if (raison) {
      refus.push_back("« " + debut + " » refusée : " + *raison);
      continue;
    }
    // The identifier is the entry's rank: after 4 entries the next is "E05". This stays unique
    // because no action removes an entry; one that did would need another way of numbering.
    const std::string id = identifiant_d_exigence(grille.size() + 1);
    JsonOrdonne exigence = JsonOrdonne::object();
    exigence["id"] = id;
    exigence["text"] = texte;
    exigence["file"] = fichier;
    exigence["page"] = page;
    exigence["quote"] = citation;
    exigence["criterion"] = item.texte("criterion");
    exigence["weight"] = item.texte("weight");
    exigence["kind"] = item.texte("kind");
    // Null until rattacher fills it; voir counts a null section as missing.
    exigence["section"] = nullptr;
    grille.push_back(std::move(exigence));
    nouveaux.push_back(id);
  }
  // When nothing was accepted, the file is left untouched. If the write fails, the whole call is
  // refused, so no identifier is announced that the file does not hold.
  if (!nouveaux.empty()) {
    if (auto ecrit = ecrire_grille(conversation_id, grille); !ecrit.ok())
      return refus_de("requirements add : la grille n'a pas pu être écrite (" + ecrit.erreur().message + ").");
  }
  std::string reponse = std::to_string(nouveaux.size()) + " exigence(s) ajoutée(s)";
  if (!nouveaux.empty()) reponse += " : " + commun::joindre(nouveaux, ", ");
  reponse += ".";
  for (const auto& r : refus) reponse += "\n" + r;
  // Given the whole grid, so the reminder also covers documents cited by earlier calls.
  reponse += pages_a_relire(grille);
  return ResultatOutil{.ok = true, .contenu = std::move(reponse), .mutation = true};
}

// Finds the entry by identifier, sets its section and writes the whole grid back. Linking an entry
// again replaces its former section.
ResultatOutil GrilleDExigences::rattacher(const kernel::Arguments& a, const std::string& conversation_id) {
  const auto id = a.texte_optionnel("id");
  const auto section = a.texte_optionnel("section");
  JsonOrdonne grille = lire_grille(conversation_id);
  // A title made only of blanks becomes empty and is refused below, so this action cannot clear a
  // section.
  const std::string propre = section ? std::string(domain::sans_blancs_autour(*section)) : std::string();
  // Without an identifier the test fails for each entry and the search ends at grille.end(). Past
  // the refusal, id is therefore known to be present, and *id can be read.
  auto trouvee = std::find_if(grille.begin(), grille.end(), [&](const JsonOrdonne& e) {
    return id && e.is_object() && e.value("id", std::string()) == *id;
  });
  if (trouvee == grille.end() || propre.empty())
    return refus_de("requirements link : exigence " + id.value_or("(sans identifiant)") + " inconnue, ou section vide.");
  (*trouvee)["section"] = propre;
  if (auto ecrit = ecrire_grille(conversation_id, grille); !ecrit.ok())
    return refus_de("requirements link : la grille n'a pas pu être écrite (" + ecrit.erreur().message + ").");
  return ResultatOutil{.ok = true, .contenu = *id + " → " + propre, .mutation = true};
}

ResultatOutil GrilleDExigences::voir(const std::string& conversation_id) {
  const JsonOrdonne grille = lire_grille(conversation_id);
  // Gives both answers of this method the same marks: success, and no change made.
  const auto lu = [](const ResultatOutil& r) {
    ResultatOutil sortie = r;
    sortie.ok = true;
    sortie.mutation = false;
    sortie.tiers = true;
    return sortie;
  };
  if (grille.empty()) return lu({.contenu = "Aucune exigence dans la grille de cette conversation."});
  const auto sans_section =
      std::count_if(grille.begin(), grille.end(), [](const JsonOrdonne& e) { return !e.contains("section") || e["section"].is_null(); });
  std::vector<std::string> lignes{"[grille — " + std::to_string(grille.size()) + " exigence(s), " +
                                  std::to_string(sans_section) + " sans section]"};
  for (const auto& e : grille) {
    // A missing, null or non-text field reads as an empty text, so an entry with gaps still gets
    // its line. This is also how a null section comes out as "→ sans section".
    const auto champ = [&](const char* cle) {
      const auto it = e.find(cle);
      return it != e.end() && it->is_string() ? it->get<std::string>() : std::string();
    };
    std::string ligne = champ("id");
    if (champ("kind") == "form") ligne += " [forme]";
    ligne += " " + champ("text");
    // The weight is shown only beside a criterion.
    if (!champ("criterion").empty())
      ligne += " (" + champ("criterion") + (champ("weight").empty() ? "" : ", " + champ("weight")) + ")";
    const auto page = e.find("page");
    ligne += " — " + domain::nom_du_fichier(champ("file")) + " p. " +
             (page != e.end() && page->is_number_integer() ? std::to_string(page->get<std::int64_t>()) : "?") + " ";
    ligne += champ("section").empty() ? "→ sans section" : "→ " + champ("section");
    lignes.push_back(std::move(ligne));
  }
  return lu({.contenu = commun::joindre(lignes, "\n") + pages_a_relire(grille)});
}

// Groups the cited pages by document, then reads each document again and lists its pages of
// obligations that no requirement cites. If they are pages 3 and 8 and the grid cites page 3, page
// 8 is listed.
std::string GrilleDExigences::pages_a_relire(const JsonOrdonne& grille) {
  // Keeps the documents in the order of their first citation, which the map, sorted by path, would
  // lose.
  std::vector<std::string> documents;
  std::map<std::string, std::set<int>> citees;
  for (const auto& e : grille) {
    if (!e.is_object() || !e.contains("file") || !e["file"].is_string()) continue;
    const std::string fichier = e["file"].get<std::string>();
    if (std::find(documents.begin(), documents.end(), fichier) == documents.end()) documents.push_back(fichier);
    if (e.contains("page") && e["page"].is_number_integer()) citees[fichier].insert(e["page"].get<int>());
  }
  std::vector<std::string> lignes;
  for (const auto& fichier : documents) {
    knowledge::Pages pages;
    try {
      pages = lecteur_->pages(fichier);
    } catch (const std::exception&) {
      // This is only a reminder, so a document that can no longer be read is left out without
      // failing the call.
      continue;
    }
    // A document cited without a usable page has no entry in citees yet; the brackets create an
    // empty set for it.
    const auto sans = knowledge::pages_d_obligations_sans_exigence(pages, citees[fichier]);
    if (!sans.empty()) lignes.push_back("- " + domain::nom_du_fichier(fichier) + " p. " + liste_de_pages(sans));
  }
  // Empty when there is nothing to say, and otherwise starting with a line break, so callers
  // append it without a test.
  if (lignes.empty()) return "";
  return "\nPages qui imposent une obligation (« doit », « devra », un délai…) et d'où aucune exigence n'est tirée : "
         "relis-les et ajoute ce qui concerne le mémoire.\n" +
         commun::joindre(lignes, "\n");
}

}  // namespace orvalin::tools::adapters
