/*
 * Turns layout commands from the interface into calls on the shared layout store and shapes the
 * answers for the contract. A change runs inside `au_magasin`, which turns the store's own errors
 * into command errors, and the commands taken by `gerer` then answer with the whole gallery as the
 * store holds it afterwards. Styles sent to the interface go through `style_au_contrat`, while
 * `style_complet` hands out the unreduced default. A preview merges its fields over the default
 * style without saving them.
 */
#include "api/poste/mises_en_page_du_poste.hpp"

#include <algorithm>
#include <array>
#include <string_view>
#include <utility>

#include "api/contrat/contrat_v1.hpp"
#include "documents/documents.hpp"
#include "knowledge/knowledge.hpp"

namespace orvalin::api {

namespace fs = std::filesystem;
using commun::Json;
using commun::JsonOrdonne;

namespace {

// The genres the contract's style carries; a produced document may hold others.
constexpr std::array<std::string_view, 6> GENRES_DU_CONTRAT{"report", "note", "sheet", "brochure", "slides", ""};

constexpr const char* NOUVELLE_MISE_EN_PAGE = "Nouvelle mise en page";

// Only `ErreurDeMiseEnPage` becomes a command error, with its message kept; any other exception
// passes through unchanged. The `auto` return drops references, so the caller receives a value.
template <typename F>
auto au_magasin(F&& operation) {
  try {
    return operation();
  } catch (const documents::ErreurDeMiseEnPage& e) {
    throw ErreurDeCommande::commande_invalide(e.what());
  }
}

// An absent field and one of another type both give nullopt, whereas an empty string counts as
// present. Callers choose their own fallback with `value_or`.
std::optional<std::string> texte_du_champ(const Champs& objet, const char* cle) {
  auto it = objet.find(cle);
  if (it == objet.end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
}

// The style fields a command set, as the store merges them.
JsonOrdonne changements(const Champs& commande) {
  auto style = commande.find("style");
  // A missing or mistyped `style` becomes an empty change, so an update without one merges nothing
  // into the stored style.
  if (style == commande.end() || !style->is_object()) return JsonOrdonne::object();
  return JsonOrdonne(*style);
}

}  // namespace

Champs style_au_contrat(Champs forme) {
  forme.erase("densite");
  forme.erase("cartouche");
  if (auto genre = forme.find("genre"); genre != forme.end()) {
    // The type is tested before `get`, which throws on a value that is not a string. "report" and
    // "" stay, while null or an unlisted word removes the key; a style with no genre stays without
    // one.
    const bool connu = genre->is_string() && std::find(GENRES_DU_CONTRAT.begin(), GENRES_DU_CONTRAT.end(),
                                                       genre->get<std::string>()) != GENRES_DU_CONTRAT.end();
    if (!connu) forme.erase(genre);
  }
  return forme;
}

Champs style_au_contrat(const documents::StyleDocument& style) { return style_au_contrat(Champs(style.vers_dict())); }

std::optional<JsonOrdonne> style_des_reglages(const fs::path& reglages) {
  // A settings object composed without a store reads the file and nothing else.
  const Json objet = Reglages(reglages, [] { return std::optional<langues::Langue>(); }).lire();
  auto style = objet.find("style");
  // A missing or malformed file reads as an empty object, so it ends here as well, as "no style".
  if (style == objet.end() || !style->is_object()) return std::nullopt;
  return JsonOrdonne(*style);
}

MisesEnPageDuPoste::MisesEnPageDuPoste(std::shared_ptr<documents::DepotDesMisesEnPage> depot)
    : MisesEnPageDuPoste(std::move(depot), documents::moteur_du_module()) {}

MisesEnPageDuPoste::MisesEnPageDuPoste(std::shared_ptr<documents::DepotDesMisesEnPage> depot,
                                       std::shared_ptr<documents::MoteurDeRendu> moteur)
    : depot_(std::move(depot)), moteur_(std::move(moteur)) {}

documents::StyleDocument MisesEnPageDuPoste::style_complet() { return depot_->style_par_defaut(); }

Champs MisesEnPageDuPoste::style_par_defaut() { return style_au_contrat(depot_->style_par_defaut()); }

Champs MisesEnPageDuPoste::polices() {
  Champs noms = Champs::array();
  for (const auto famille : documents::POLICES) noms.push_back(std::string(famille));
  return noms;
}

Champs MisesEnPageDuPoste::gabarits() { return Champs(documents::catalogue_des_modeles()); }

void MisesEnPageDuPoste::changer_le_defaut(const Champs& champs) {
  au_magasin([&] { return depot_->modifier_le_defaut(JsonOrdonne(champs)); });
}

Champs MisesEnPageDuPoste::apercu(const Champs& champs) {
  // The default style fills in what the command leaves out, so a command carrying a single field
  // still previews a complete style.
  const documents::StyleDocument style =
      documents::StyleDocument::depuis(JsonOrdonne(champs), depot_->style_par_defaut());
  const auto vu = documents::apercu_du_style(style);
  Champs pages = Champs::array();
  // PNG bytes cannot travel as JSON text, hence the base64.
  for (const auto& page : vu.pages)
    pages.push_back(Champs{{"width", page.largeur}, {"height", page.hauteur}, {"png", commun::base64(page.png)}});
  Champs couleurs = Champs::array();
  for (const auto& couleur : vu.couleurs_suggerees) couleurs.push_back(couleur);
  return Champs{{"pages", std::move(pages)}, {"suggested_colors", std::move(couleurs)}};
}

// Answers both `gerer` and `copier`. `changee` is the id of the layout the command touched, or
// null after a list or a delete, and `copy_report` appears only when a report is given.
Champs MisesEnPageDuPoste::galerie(const Champs& changee, Champs rapport) {
  const documents::Vignettes vignettes{
      .du_style = [](const documents::StyleDocument& style) { return documents::vignette_du_style(style); },
      .du_modele = [](const std::string& modele) { return documents::vignette_du_modele(modele); }};
  Champs g(documents::galerie(*depot_, vignettes));
  // Each style is moved out, reduced, then put back under the same key, so the density and title
  // block never reach the interface.
  for (auto& element : g["layouts"]) element["style"] = style_au_contrat(std::move(element["style"]));
  g["changed_id"] = changee;
  if (!rapport.is_null()) g["copy_report"] = std::move(rapport);
  return g;
}

Champs MisesEnPageDuPoste::gerer(const Champs& commande) {
  const std::string action = texte_du_champ(commande, "action").value_or("list");
  // A copy leaves early because it reads a path and adds a report to the gallery, which the other
  // actions do not.
  if (action == "copy") return copier(commande);
  const std::string visee = texte_du_champ(commande, "layout_id").value_or("");
  const std::optional<std::string> nom = texte_du_champ(commande, "name");
  Champs changee = nullptr;
  au_magasin([&] {
    if (action == "create") {
      // For a creation the target is optional: with a `layout_id` the new layout starts from that
      // one's style, without it from the default. The command's changes are then merged over that
      // base, so a bare "create" gives the default style under the name `NOUVELLE_MISE_EN_PAGE`.
      const documents::StyleDocument base = visee.empty() ? depot_->style_par_defaut() : depot_->style_de(visee);
      changee = depot_->creer(nom.value_or(NOUVELLE_MISE_EN_PAGE),
                              documents::StyleDocument::depuis(changements(commande), base))
                    .id;
    } else if (action == "update") {
      changee = depot_->modifier(visee, changements(commande)).id;
    } else if (action == "rename") {
      // A missing name reaches the store as an empty string here, but as nullopt for a duplicate,
      // which lets the store tell "no name given" from an empty one.
      changee = depot_->renommer(visee, nom.value_or("")).id;
    } else if (action == "duplicate") {
      changee = depot_->dupliquer(visee, nom).id;
    } else if (action == "delete") {
      (void)depot_->supprimer(visee);
    } else if (action == "set_default") {
      changee = depot_->definir_par_defaut(visee);
    }
    // The branches yield nothing, so a dummy value is returned to the wrapper. An action that
    // matches no branch, "list" included, arrives here with the store untouched and gets the plain
    // gallery.
    return 0;
  });
  return galerie(changee);
}

Champs MisesEnPageDuPoste::copier(const Champs& commande) {
  const fs::path chemin(texte_du_champ(commande, "path").value_or(""));
  // The document is read before the layout is created, so a reading that throws adds nothing to
  // the store. `lue.style` must also be used before `lue` is moved into the pair.
  const auto [copie, id] = au_magasin([&] {
    documents::Copie lue = documents::copie_decidee(chemin, documents::mesures_de_mise_en_page(), *moteur_);
    std::string creee = depot_->creer(documents::nom_de_la_copie(chemin, texte_du_champ(commande, "name")), lue.style).id;
    return std::pair{std::move(lue), std::move(creee)};
  });
  Champs remplacees = Champs::array();
  for (const auto& [lue, retenue] : copie.polices_remplacees)
    remplacees.push_back(Champs{{"read", lue}, {"used", documents::police_affichee(retenue, *moteur_)}});
  // The first page of a PDF beside the copy, so the user compares the two.
  Champs page = nullptr;
  // The page stays null for other kinds of document, and also when the PDF gives no image. The
  // layout is already stored by then, so a missing image does not undo the copy.
  if (documents::sorte_de_document(chemin) == documents::SorteDeDocument::PDF)
    if (auto images = knowledge::images_des_pages(chemin, documents::DPI_DE_L_APERCU, 1); images && !images->empty())
      page = commun::base64(images->front().png);
  // Only the file name is reported, without its folder.
  Champs rapport{{"source", commun::decoder_utf8(chemin.filename().string())},
                 {"not_kept", copie.hors_vocabulaire},
                 {"replaced_fonts", std::move(remplacees)},
                 {"original_page", std::move(page)},
                 {"trace", copie.trace}};
  return galerie(id, std::move(rapport));
}

}  // namespace orvalin::api
