/*
 * Keeps the user's layouts in one JSON file and resolves references to them or to the shipped
 * templates. Nothing is cached between calls: each operation takes verrou_, rereads the file with
 * lire, and a change edits that content in memory before ecrire replaces the whole file
 * atomically. A missing file, or a damaged one once copied aside, is replaced by a starting
 * document with a single layout. When the file cannot be read or copied, Contenu::illisible is
 * filled, reads answer from memory and writes are refused. Failures leave as ErreurDeMiseEnPage,
 * except in style_par_defaut, which falls back.
 */
#include "documents/application/depot_des_mises_en_page.hpp"

#include <chrono>
#include <set>
#include <system_error>
#include <utility>

#include "documents/domain/composition.hpp"
#include "knowledge/knowledge.hpp"

namespace orvalin::documents::application {

namespace fs = std::filesystem;
using commun::JsonOrdonne;
using domain::ErreurDeMiseEnPage;
using domain::MiseEnPageEnregistree;
using domain::StyleDocument;

namespace {

auto journal() { return commun::journal("orvalin.documents"); }

const std::string REFERENCE_STANDARD = std::string(domain::PREFIXE_MODELE) + std::string(domain::MODELE_PAR_DEFAUT);
const std::string REFERENCE_ANCIENNE =
    std::string(domain::PREFIXE_MODELE) + std::string(domain::ANCIEN_MODELE_PAR_DEFAUT);
// Drawing an identifier already in the file again this many times means the
// random source is broken, not unlucky.
constexpr int TIRAGES_MAX = 64;

// Gives the fallback both when the key is missing and when its value is not a string, so a file
// edited by hand with "name": 12 still reads without an exception.
std::string texte_de(const JsonOrdonne& element, const char* cle, std::string_view sinon = {}) {
  const auto it = element.find(cle);
  return it != element.end() && it->is_string() ? it->get<std::string>() : std::string(sinon);
}

// The saved layouts of the file; an element that is not an object is left out
// of everything and stays in the file as it is.
template <typename Faire>
void pour_chaque_element(const JsonOrdonne& donnees, Faire&& faire) {
  // The key must exist, since at() throws otherwise; lire only returns content that has a
  // "layouts" array. The rank passed on is the position in the whole array, skipped elements
  // included: for [object, 5, object] the ranks are 0 and 2, so it can index or erase directly.
  const auto& elements = donnees.at("layouts");
  for (std::size_t rang = 0; rang < elements.size(); ++rang)
    if (elements[rang].is_object()) faire(elements[rang], rang);
}

// Reads one element tolerantly: a missing name becomes the starting name and a missing or
// malformed style becomes the default one, so one odd entry does not block the others.
MiseEnPageEnregistree enregistrement(const JsonOrdonne& element) {
  const auto style = element.find("style");
  return MiseEnPageEnregistree{
      .id = texte_de(element, "id"),
      .nom = texte_de(element, "name", domain::NOM_DE_DEPART),
      .style = style != element.end() && style->is_object() ? StyleDocument::depuis(*style) : StyleDocument{},
      .cree = texte_de(element, "created"),
      .modifie = texte_de(element, "updated"),
  };
}

// Colons are not allowed in Windows file names, so a time such as 12:30:05 becomes 12-30-05.
std::string date_pour_un_nom() {
  std::string date = commun::horodatage_utc(std::chrono::system_clock::now());
  for (char& c : date)
    if (c == ':') c = '-';
  return date;
}

bool existe(const fs::path& chemin) {
  // symlink_status does not follow links, so a link whose target is gone still counts as taken. A
  // missing path may show up as an error code or as the not_found type, and both read as absent.
  std::error_code erreur;
  const auto etat = fs::symlink_status(chemin, erreur);
  // A path whose state cannot be told is taken as there: it is never written over.
  return erreur ? erreur != std::errc::no_such_file_or_directory : etat.type() != fs::file_type::not_found;
}

// Every failure of an operation comes out as the store's own refusal.
template <typename Faire>
auto garde(Faire&& faire) -> decltype(faire()) {
  // The store's own errors pass through unchanged so their precise message survives and nested
  // calls do not wrap them twice; other standard exceptions, such as a JSON type error, are turned
  // into one.
  try {
    return faire();
  } catch (const ErreurDeMiseEnPage&) {
    throw;
  } catch (const std::exception& e) {
    throw ErreurDeMiseEnPage(std::string("Les mises en page n'ont pas pu être lues ou changées (") + e.what() +
                             "). Réessayez ; rien n'a été modifié.");
  }
}

}  // namespace

std::string heure_utc_a_la_seconde() { return commun::horodatage_utc_a_la_seconde(std::chrono::system_clock::now()); }

std::string identifiant_de_mise_en_page() { return "mp-" + commun::hex_aleatoire(4); }

DepotDesMisesEnPage::DepotDesMisesEnPage(fs::path fichier, StyleHerite herite, Horodateur horloge,
                                         CatalogueDeModeles catalogue, TirageDIdentifiant tirage)
    : fichier_(std::move(fichier)),
      herite_(std::move(herite)),
      horloge_(std::move(horloge)),
      catalogue_(std::move(catalogue)),
      tirage_(std::move(tirage)) {}

// --- The file ---------------------------------------------------------------

DepotDesMisesEnPage::Contenu DepotDesMisesEnPage::lire() {
  // Reads the file afresh and always returns usable data, in one of four ways: valid content as it
  // is, a starting document written at once when the file is absent, the same kept in memory when
  // the file is unreadable, or written after a copy when the content is damaged. Because it may
  // write, operations that only read need the lock too.
  Contenu contenu;
  const commun::FichierLu lu = commun::lire_fichier_entier(fichier_, TAILLE_MAX_DES_MISES_EN_PAGE);
  if (lu.etat == commun::EtatDuFichier::ABSENT) {
    contenu.donnees = migration(JsonOrdonne::object());
    try {
      ecrire(contenu);
    } catch (const ErreurDeMiseEnPage& e) {
      // The migration still answers from memory; the next access writes it again.
      journal()->warn("mises en page non enregistrées : {}", e.what());
    }
    return contenu;
  }
  if (lu.etat == commun::EtatDuFichier::ILLISIBLE || !knowledge::est_utf8(lu.contenu)) {
    // A filled reason is what makes ecrire refuse. The file may be intact but held by another
    // program, so it must not be replaced by the starting document.
    contenu.illisible = lu.etat == commun::EtatDuFichier::ILLISIBLE ? lu.raison : "texte qui n'est pas de l'UTF-8";
    journal()->warn("mises en page illisibles : {} ({})", fichier_.string(), contenu.illisible);
    contenu.donnees = migration(JsonOrdonne::object());
    return contenu;
  }
  auto objet = commun::lire_json_ordonne(lu.contenu);
  // Valid JSON is not enough: without an object holding a "layouts" array, the content is treated
  // as damaged, since the rest of the class indexes that array unchecked.
  if (objet.ok() && objet->is_object()) {
    const auto layouts = objet->find("layouts");
    if (layouts != objet->end() && layouts->is_array()) {
      contenu.donnees = std::move(objet).valeur();
      return contenu;
    }
  }
  // The copy must be made before the file is replaced. If it fails, illisible is set and the write
  // below is skipped, leaving the damaged original where it is.
  mettre_de_cote_la_copie(lu.contenu, contenu);
  contenu.donnees = migration(JsonOrdonne::object());
  if (contenu.illisible.empty()) {
    try {
      ecrire(contenu);
    } catch (const ErreurDeMiseEnPage& e) {
      journal()->warn("mises en page non enregistrées : {}", e.what());
    }
  }
  return contenu;
}

void DepotDesMisesEnPage::mettre_de_cote_la_copie(const std::string& texte, Contenu& contenu) {
  // The copy is the only trace of the user's earlier layouts: an earlier copy
  // is kept, and a later one gets a dated name of its own.
  fs::path copie = fichier_.parent_path() / (fichier_.stem().string() + ".illisible.json");
  if (existe(copie)) {
    const std::string date = copie.string() + ".abime-" + date_pour_un_nom();
    copie = date;
    // Numbering starts at 2 because the dated name without a suffix is the first: a second copy
    // with the same date ends in "-2", a third in "-3".
    for (int rang = 2; existe(copie); ++rang) copie = date + "-" + std::to_string(rang);
  }
  const auto ecrit = commun::ecrire_atomiquement(copie, texte, commun::AppelsFichier::du_systeme(), std::nullopt,
                                                 commun::Droits::PRIVES);
  if (!ecrit.ok()) {
    contenu.illisible = "il est abîmé et sa copie n'a pas pu être faite : " + ecrit.erreur().message;
    journal()->warn("mises en page illisibles : {} ({})", fichier_.string(), contenu.illisible);
    return;
  }
  journal()->warn("mises en page illisibles : {} abîmé, copié sous {} et remplacé", fichier_.string(),
                  copie.filename().string());
}

void DepotDesMisesEnPage::ecrire(const Contenu& contenu) {
  if (!contenu.illisible.empty())
    throw ErreurDeMiseEnPage(
        "Le fichier des mises en page " + fichier_.string() + " est illisible (" + contenu.illisible +
        ") : rien n'a été modifié. Fermez le programme qui le tient ou réparez-le, puis réessayez.");
  // Key order is kept rather than sorted, so fields this code does not know stay in place when the
  // file is rewritten.
  const std::string texte =
      commun::ecrire_json(contenu.donnees,
                          commun::FormeJson{.trier_les_cles = false, .espaces = true, .indentation = 1}) +
      "\n";
  const commun::NomTemporaire temporaire{fichier_.stem().string() + ".", ".tmp"};
  const auto ecrit = commun::ecrire_atomiquement(fichier_, texte, commun::AppelsFichier::du_systeme(), temporaire,
                                                 commun::Droits::PRIVES);
  if (!ecrit.ok())
    throw ErreurDeMiseEnPage("Les mises en page n'ont pas pu être enregistrées dans " + fichier_.string() + " (" +
                             ecrit.erreur().message + ") : rien n'a été modifié.");
}

// Builds the starting document: one layout carrying the style inherited from the settings, set as
// the default. A settings reader that is absent, throws or returns something other than an object
// gives the default style, so a fault there does not prevent the store from opening.
JsonOrdonne DepotDesMisesEnPage::migration(const JsonOrdonne& existant) {
  std::optional<JsonOrdonne> herite;
  try {
    if (herite_) herite = herite_();
  } catch (const std::exception& e) {
    journal()->warn("style des réglages illisible : {}", e.what());
  }
  const StyleDocument style = herite && herite->is_object() ? StyleDocument::depuis(*herite) : StyleDocument{};
  const std::string id = nouvel_identifiant(existant);
  const std::string maintenant = horloge_();
  JsonOrdonne element = JsonOrdonne::object();
  element["id"] = id;
  element["name"] = domain::NOM_DE_DEPART;
  element["style"] = style.vers_dict();
  element["created"] = maintenant;
  element["updated"] = maintenant;
  JsonOrdonne donnees = JsonOrdonne::object();
  donnees["version"] = 1;
  donnees["default"] = id;
  donnees["layouts"] = JsonOrdonne::array({std::move(element)});
  return donnees;
}

// Draws until an identifier is free among those of the given content. Content without "layouts",
// as in the migration, has none taken, so the first draw is accepted.
std::string DepotDesMisesEnPage::nouvel_identifiant(const JsonOrdonne& donnees) {
  std::set<std::string> pris;
  if (donnees.contains("layouts"))
    pour_chaque_element(donnees, [&](const JsonOrdonne& e, std::size_t) { pris.insert(texte_de(e, "id")); });
  for (int essai = 0; essai < TIRAGES_MAX; ++essai) {
    std::string id = tirage_();
    if (!pris.contains(id)) return id;
    journal()->warn("identifiant de mise en page tiré deux fois : {}", id);
  }
  throw ErreurDeMiseEnPage("Aucun identifiant libre n'a pu être tiré pour la mise en page : réessayez.");
}

// --- Templates and references ----------------------------------------------

const adapters::Modeles& DepotDesMisesEnPage::modeles() {
  try {
    return catalogue_();
  } catch (const std::exception& e) {
    throw ErreurDeMiseEnPage(std::string("Les modèles Orvalin sont illisibles (") + e.what() +
                             ") : réinstallez Orvalin.");
  }
}

// The pointer refers into the catalogue returned by modeles(), so it is valid only as long as that
// catalogue lives; null means the identifier is unknown.
const domain::Theme* DepotDesMisesEnPage::modele(std::string_view id) {
  for (const auto& [identifiant, theme] : modeles())
    if (identifiant == id) return &theme;
  return nullptr;
}

// Resolves a reference in a fixed order: a prefixed template, an exact identifier, a name in any
// case, then a template by its bare identifier or its name. The user's layouts come before bare
// template names, so a layout named like a template wins, and the prefix is the way to reach the
// template. The result has a rank only for a saved layout.
DepotDesMisesEnPage::Trouve DepotDesMisesEnPage::trouver_dans(const JsonOrdonne& donnees, std::string_view reference) {
  const std::string r(domain::sans_blancs_autour(reference));
  if (domain::est_un_modele(r)) {
    const std::string id = r.substr(domain::PREFIXE_MODELE.size());
    if (modele(id) == nullptr) throw ErreurDeMiseEnPage("Modèle Orvalin inconnu : " + id + ".");
    return {r, std::nullopt};
  }
  std::optional<Trouve> trouve;
  // An empty reference must not match an element that lacks an identifier, since texte_de gives an
  // empty string for it.
  if (!r.empty())
    pour_chaque_element(donnees, [&](const JsonOrdonne& e, std::size_t rang) {
      if (!trouve && texte_de(e, "id") == r) trouve = Trouve{r, rang};
    });
  const std::string plie = domain::sans_casse(r);
  pour_chaque_element(donnees, [&](const JsonOrdonne& e, std::size_t rang) {
    // The test on trouve keeps an identifier match ahead of a name match, and the first of two
    // equal names ahead of the second.
    if (!trouve && domain::sans_casse(texte_de(e, "name", domain::NOM_DE_DEPART)) == plie)
      trouve = Trouve{texte_de(e, "id"), rang};
  });
  if (trouve) return *trouve;
  for (const auto& [id, theme] : modeles())
    if (id == plie || domain::sans_casse(theme.nom) == plie)
      return {std::string(domain::PREFIXE_MODELE) + id, std::nullopt};
  std::vector<std::string> noms;
  pour_chaque_element(donnees, [&](const JsonOrdonne& e, std::size_t) {
    noms.push_back("« " + texte_de(e, "name", domain::NOM_DE_DEPART) + " »");
  });
  throw ErreurDeMiseEnPage("Mise en page introuvable : « " + r + " ». Les vôtres : " +
                           (noms.empty() ? std::string("aucune") : commun::joindre(noms, ", ")) + ".");
}

// Gives a default that can be resolved, whatever the file says: a missing value, the former
// standard template, a deleted layout or an unknown template all give the current standard. The
// file itself is not corrected.
std::string DepotDesMisesEnPage::defaut_de(const JsonOrdonne& donnees) {
  const std::string stocke = texte_de(donnees, "default");
  if (stocke == REFERENCE_ANCIENNE || stocke.empty()) return REFERENCE_STANDARD;
  bool enregistre = false;
  pour_chaque_element(donnees, [&](const JsonOrdonne& e, std::size_t) { enregistre |= texte_de(e, "id") == stocke; });
  if (enregistre) return stocke;
  if (domain::est_un_modele(stocke)) {
    // An unreadable catalogue must not make the default unavailable, so the error is logged and
    // the standard reference returned.
    try {
      if (modele(std::string_view(stocke).substr(domain::PREFIXE_MODELE.size())) != nullptr) return stocke;
    } catch (const ErreurDeMiseEnPage& e) {
      journal()->warn("mise en page par défaut lue comme le modèle standard : {}", e.what());
    }
  }
  return REFERENCE_STANDARD;
}

// A template gives a style that is default but for its modele; a saved layout gives its stored
// style. The rank is valid only for the very content it was found in.
StyleDocument DepotDesMisesEnPage::style_dans(const JsonOrdonne& donnees, const Trouve& trouve) {
  if (trouve.rang) return enregistrement(donnees.at("layouts")[*trouve.rang]).style;
  StyleDocument style;
  style.modele = trouve.reference.substr(domain::PREFIXE_MODELE.size());
  return style;
}

std::string DepotDesMisesEnPage::nom_dans(const JsonOrdonne& donnees, const Trouve& trouve) {
  if (trouve.rang) return enregistrement(donnees.at("layouts")[*trouve.rang]).nom;
  const domain::Theme* theme = modele(std::string_view(trouve.reference).substr(domain::PREFIXE_MODELE.size()));
  return theme != nullptr ? theme->nom : trouve.reference;
}

// Called before a change is prepared, so an unreadable file is reported as such rather than as a
// layout that cannot be found in the starting document.
void DepotDesMisesEnPage::exiger_inscriptible(const Contenu& contenu) {
  if (!contenu.illisible.empty()) ecrire(contenu);  // refuses, naming the file
}

// --- Reading operations -----------------------------------------------------

std::vector<MiseEnPageEnregistree> DepotDesMisesEnPage::lister() {
  return garde([&] {
    std::lock_guard verrou(verrou_);
    const Contenu contenu = lire();
    std::vector<MiseEnPageEnregistree> liste;
    pour_chaque_element(contenu.donnees,
                        [&](const JsonOrdonne& e, std::size_t) { liste.push_back(enregistrement(e)); });
    return liste;
  });
}

std::string DepotDesMisesEnPage::defaut() {
  return garde([&] {
    std::lock_guard verrou(verrou_);
    return defaut_de(lire().donnees);
  });
}

// The one reading that does not pass the store's errors on: a document can still be produced with
// the default style when the file or the catalogue fails.
StyleDocument DepotDesMisesEnPage::style_par_defaut() {
  StyleDocument style;
  try {
    style = garde([&] {
      std::lock_guard verrou(verrou_);
      const Contenu contenu = lire();
      return style_dans(contenu.donnees, trouver_dans(contenu.donnees, defaut_de(contenu.donnees)));
    });
  } catch (const ErreurDeMiseEnPage& e) {
    journal()->warn("mise en page par défaut introuvable, style par défaut : {}", e.what());
  }
  // Covers a saved layout that still names the former standard template inside its style, which
  // defaut_de does not see because it looks only at the reference.
  if (style.modele == domain::ANCIEN_MODELE_PAR_DEFAUT) style.modele = std::string(domain::MODELE_PAR_DEFAUT);
  return style;
}

std::string DepotDesMisesEnPage::trouver(std::string_view reference) {
  return garde([&] {
    std::lock_guard verrou(verrou_);
    return trouver_dans(lire().donnees, reference).reference;
  });
}

StyleDocument DepotDesMisesEnPage::style_de(std::string_view reference) {
  return garde([&] {
    std::lock_guard verrou(verrou_);
    const Contenu contenu = lire();
    return style_dans(contenu.donnees, trouver_dans(contenu.donnees, reference));
  });
}

std::string DepotDesMisesEnPage::nom_de(std::string_view reference) {
  return garde([&] {
    std::lock_guard verrou(verrou_);
    const Contenu contenu = lire();
    return nom_dans(contenu.donnees, trouver_dans(contenu.donnees, reference));
  });
}

// --- Changes ----------------------------------------------------------------

MiseEnPageEnregistree DepotDesMisesEnPage::creer(std::string_view nom, const StyleDocument& style) {
  return garde([&] {
    // The name is checked before the file is read, so an invalid one is refused without touching
    // the disk.
    const std::string propre = domain::nom_valide(nom);
    std::lock_guard verrou(verrou_);
    Contenu contenu = lire();
    exiger_inscriptible(contenu);
    std::set<std::string> pris;
    pour_chaque_element(contenu.donnees, [&](const JsonOrdonne& e, std::size_t) {
      pris.insert(domain::sans_casse(texte_de(e, "name")));
    });
    const std::string maintenant = horloge_();
    JsonOrdonne element = JsonOrdonne::object();
    element["id"] = nouvel_identifiant(contenu.donnees);
    // Taken names are compared without case, and a name already in use is replaced by a free one
    // instead of being refused, unlike in renommer.
    element["name"] = domain::nom_libre(propre, pris);
    element["style"] = style.vers_dict();
    element["created"] = maintenant;
    element["updated"] = maintenant;
    // Must be read before the next line, which moves the element away.
    MiseEnPageEnregistree cree = enregistrement(element);
    contenu.donnees["layouts"].push_back(std::move(element));
    ecrire(contenu);
    return cree;
  });
}

// The common path of modifier and renommer: find, apply the change, stamp the time, write. An
// exception thrown by the change leaves the file as it was, since only the copy in memory has been
// touched. It has no garde of its own, so callers must supply one.
MiseEnPageEnregistree DepotDesMisesEnPage::changer(std::string_view reference, const Changement& changement) {
  std::lock_guard verrou(verrou_);
  Contenu contenu = lire();
  exiger_inscriptible(contenu);
  const Trouve trouve = trouver_dans(contenu.donnees, reference);
  // No rank means a shipped template, which is read-only.
  if (!trouve.rang) throw ErreurDeMiseEnPage(std::string(domain::LECTURE_SEULE));
  changement(contenu.donnees, *trouve.rang);
  JsonOrdonne& element = contenu.donnees["layouts"][*trouve.rang];
  element["updated"] = horloge_();
  MiseEnPageEnregistree change = enregistrement(element);
  ecrire(contenu);
  return change;
}

MiseEnPageEnregistree DepotDesMisesEnPage::modifier(std::string_view reference, const JsonOrdonne& changements) {
  return garde([&] {
    return changer(reference, [&](JsonOrdonne& donnees, std::size_t rang) {
      JsonOrdonne& element = donnees["layouts"][rang];
      const StyleDocument base = enregistrement(element).style;
      // The changes are read over the stored style as their base, then the full result is stored.
      element["style"] = StyleDocument::depuis(changements, base).vers_dict();
    });
  });
}

MiseEnPageEnregistree DepotDesMisesEnPage::renommer(std::string_view reference, std::string_view nom) {
  return garde([&] {
    const std::string propre = domain::nom_valide(nom);
    const std::string plie = domain::sans_casse(propre);
    return changer(reference, [&](JsonOrdonne& donnees, std::size_t rang) {
      pour_chaque_element(donnees, [&](const JsonOrdonne& e, std::size_t autre) {
        const std::string nom_stocke = texte_de(e, "name", domain::NOM_DE_DEPART);
        // The layout's own rank is skipped, so changing only the case of its name, from "Rapport"
        // to "RAPPORT", is accepted, while the same folded name elsewhere is refused.
        if (autre != rang && domain::sans_casse(nom_stocke) == plie)
          throw ErreurDeMiseEnPage("Une mise en page « " + nom_stocke + " » existe déjà.");
      });
      donnees["layouts"][rang]["name"] = propre;
    });
  });
}

MiseEnPageEnregistree DepotDesMisesEnPage::dupliquer(std::string_view reference,
                                                     const std::optional<std::string>& nom) {
  return garde([&] {
    std::lock_guard verrou(verrou_);
    const Contenu contenu = lire();
    const Trouve trouve = trouver_dans(contenu.donnees, reference);
    // Without a given name, a saved "Rapport" gives "Rapport (copie)" and a template of that name
    // "Rapport (personnalisé)".
    const std::string nom_de_la_copie =
        nom ? *nom : nom_dans(contenu.donnees, trouve) + (trouve.rang ? " (copie)" : " (personnalisé)");
    // creer takes verrou_ again on the same thread, so the mutex has to be recursive; holding it
    // here keeps another thread from changing the file between the two reads.
    return creer(nom_de_la_copie, style_dans(contenu.donnees, trouve));
  });
}

MiseEnPageEnregistree DepotDesMisesEnPage::supprimer(std::string_view reference) {
  return garde([&] {
    std::lock_guard verrou(verrou_);
    Contenu contenu = lire();
    exiger_inscriptible(contenu);
    const Trouve trouve = trouver_dans(contenu.donnees, reference);
    if (!trouve.rang) throw ErreurDeMiseEnPage(std::string(domain::LECTURE_SEULE));
    auto& elements = contenu.donnees["layouts"];
    // The record and the stored default are both read before the erase, which invalidates the
    // reference to the element.
    MiseEnPageEnregistree supprime = enregistrement(elements[*trouve.rang]);
    const std::string stocke = texte_de(contenu.donnees, "default");
    elements.erase(elements.begin() + static_cast<std::ptrdiff_t>(*trouve.rang));
    // The default moves to the standard template when its layout goes. The empty check keeps an
    // element without an identifier from matching a missing default.
    if (!supprime.id.empty() && stocke == supprime.id) contenu.donnees["default"] = REFERENCE_STANDARD;
    ecrire(contenu);
    return supprime;
  });
}

std::string DepotDesMisesEnPage::definir_par_defaut(std::string_view reference) {
  return garde([&] {
    std::lock_guard verrou(verrou_);
    Contenu contenu = lire();
    exiger_inscriptible(contenu);
    // What is stored is the resolved reference, not the text received: a layout given by name is
    // kept by its identifier, so a later rename does not break the default.
    const std::string id = trouver_dans(contenu.donnees, reference).reference;
    contenu.donnees["default"] = id;
    ecrire(contenu);
    return id;
  });
}

StyleDocument DepotDesMisesEnPage::modifier_le_defaut(const JsonOrdonne& changements) {
  return garde([&] {
    std::lock_guard verrou(verrou_);
    std::string reference = defaut();
    // A template cannot be edited, so it is first copied into a saved layout that becomes the
    // default, and the changes go to that copy. The identifier links the steps because creer may
    // have given the copy another name.
    if (domain::est_un_modele(reference)) {
      const MiseEnPageEnregistree copie = creer(domain::NOM_DE_DEPART, style_de(reference));
      reference = definir_par_defaut(copie.id);
    }
    return modifier(reference, changements).style;
  });
}

}  // namespace orvalin::documents::application
