// The proofs of a section: a paragraph, a table of means and a described
// photo, each kept only when the model's answer gives it in a usable form.

#include <algorithm>
#include <string>
#include <vector>

#include "commun/commun.hpp"
#include "kernel/redaction/pieces.hpp"
#include "kernel/redaction/section_passes.hpp"

namespace orvalin::kernel::redaction::section_detail {

namespace section_preuves {
namespace {

const commun::Motif& motif_des_figures() {
  // Matches the whole word only, so the verb in "ces points figurent au plan" does not make a
  // sentence count as citing a figure.
  static const commun::Motif motif(R"((?i)\bfigures?\b)");
  return motif;
}

// Photos are offered by file name and not by path; `preuves` looks up the model's choice by that
// same name.
std::string lignes_des_photos(const std::vector<Photo>& photos) {
  std::string lignes;
  for (const auto& p : photos) {
    if (!lignes.empty()) lignes += "\n";
    lignes += "- " + nom_de_fichier(p.chemin) + " : " + p.description;
  }
  return lignes.empty() ? std::string("(aucune)") : lignes;
}

// A missing member and one that is not text both read as "", so the caller has a single case to
// handle.
std::string texte_du_membre(const commun::JsonOrdonne& objet, const char* cle) {
  const auto m = objet.find(cle);
  return m != objet.end() && m->is_string() ? m->get<std::string>() : std::string();
}

// A table needs at least one column and one row with content; otherwise none is returned and the
// other proofs are unaffected.
std::optional<Bloc> tableau_lu(const commun::JsonOrdonne& reponse, const std::vector<RoleExclusif>& exclusifs) {
  const auto tableau = reponse.find("tableau");
  if (tableau == reponse.end() || !tableau->is_object()) return std::nullopt;
  std::vector<std::string> colonnes;
  if (const auto c = tableau->find("colonnes"); c != tableau->end() && c->is_array()) colonnes = textes_lus(*c);
  std::vector<std::vector<std::string>> lignes;
  if (const auto l = tableau->find("lignes"); l != tableau->end() && l->is_array() && !colonnes.empty()) {
    for (const auto& ligne_lue : *l) {
      if (!ligne_lue.is_array()) continue;
      std::vector<std::string> cellules;
      for (const auto& cellule : ligne_lue) {
        // Each row is fitted to the header: with 3 columns, a row of 5 cells loses its last 2 and
        // a row of 2 gains an empty one.
        if (cellules.size() >= colonnes.size()) break;
        cellules.push_back(cellule_en_texte(cellule));
      }
      // Blank rows are skipped, and so is an empty array, for which this test is also true.
      if (std::all_of(cellules.begin(), cellules.end(), [](const std::string& c) { return rogne(c).empty(); }))
        continue;
      cellules.resize(colonnes.size());
      lignes.push_back(ligne_de_moyens(std::move(cellules), exclusifs));
    }
  }
  if (colonnes.empty() || lignes.empty()) return std::nullopt;
  return bloc_tableau(colonnes, lignes);
}

}  // namespace
}  // namespace section_preuves

std::string cellule_en_texte(const commun::JsonOrdonne& cellule) {
  if (cellule.is_string()) return cellule.get<std::string>();
  if (cellule.is_null()) return {};
  // The parser keeps no number's spelling: its shortest form stands for it.
  return commun::ecrire_json(cellule, commun::FormeJson::lisible());
}

std::vector<std::string> ligne_de_moyens(std::vector<std::string> cellules, const std::vector<RoleExclusif>& exclusifs) {
  // A holder named anywhere in the row leaves the whole row unchanged; otherwise the name could be
  // written twice.
  for (const auto& cellule : cellules)
    for (const auto& role : exclusifs)
      if (!role.nom.empty() && cellule.find(role.nom) != std::string::npos) return cellules;
  for (auto& cellule : cellules) {
    const std::string forme = normaliser(cellule);
    for (const auto& role : exclusifs) {
      const std::string fonction = normaliser(role.fonction);
      // An empty function would be found in every cell, so it is passed over, as is a role without
      // a holder.
      if (role.nom.empty() || fonction.empty() || forme.find(fonction) == std::string::npos) continue;
      // For a function "Conducteur de travaux" held by X, a cell containing just that gives "X,
      // Conducteur de travaux" in the role's spelling, while a longer cell keeps its own words
      // after "X, ". Only the first matching cell is changed.
      cellule = forme == fonction ? role.nom + ", " + role.fonction : role.nom + ", " + cellule;
      return cellules;
    }
  }
  return cellules;
}

std::string sans_les_figures(std::string_view texte) {
  const auto& figure = section_preuves::motif_des_figures();
  std::vector<std::string> lignes;
  // The bound is inclusive so that the empty line after a final line feed is kept. On the last
  // line `fin` is the text's length, and `debut` then passes it and ends the loop.
  for (std::size_t debut = 0; debut <= texte.size();) {
    const std::size_t fin = std::min(texte.find('\n', debut), texte.size());
    const std::string_view ligne_lue = texte.substr(debut, fin - debut);
    debut = fin + 1;
    // A line without the word is copied untouched; only a line citing a figure is cut into
    // sentences and joined again with single blanks.
    if (!figure.trouve_dans(ligne_lue)) {
      lignes.emplace_back(ligne_lue);
      continue;
    }
    std::vector<std::string> gardees;
    for (auto& phrase : phrases_coupees(ligne_lue))
      if (!figure.trouve_dans(phrase)) gardees.push_back(std::move(phrase));
    // A line emptied of its sentences is left out: a blank line in its place
    // would split its paragraph in two.
    if (!gardees.empty()) lignes.push_back(commun::joindre(gardees, " "));
  }
  return commun::joindre(lignes, "\n");
}

// The image is settled before the paragraph, because the sentences citing a figure may stay only
// if an image is placed. The blocks come out as paragraph, table, image.
Blocs preuves(Atelier& atelier, const DemandeDePreuves& demande) {
  using namespace section_preuves;
  // These give the references below an object that outlives the call's expressions when the
  // request carries no list.
  static const std::vector<Photo> sans_photos;
  static const std::vector<RoleExclusif> sans_roles;
  const auto& photos = demande.photos != nullptr ? *demande.photos : sans_photos;
  const auto& exclusifs = demande.exclusifs != nullptr ? *demande.exclusifs : sans_roles;

  const std::string reponse = atelier.demander("c-preuves", atelier.consignes().preuves,
                                               {{"titre", std::string(demande.titre)},
                                                {"figure", std::to_string(demande.figure)},
                                                {"profil", std::string(demande.profil)},
                                                {"photos", lignes_des_photos(photos)}});
  const auto lu = premier_json(reponse);
  if (!lu || !lu->is_object()) {
    atelier.illisible();
    return {};
  }

  std::optional<Bloc> image;
  // The answer is reduced to a file name, so a full path from the model still finds its photo.
  const std::string nom_de_la_photo = nom_de_fichier(texte_du_membre(*lu, "photo"));
  const std::string legende = texte_propre(texte_du_membre(*lu, "legende"));
  // An image needs both a photo and a caption, must be one of the photos offered and must suit the
  // section's title and text. The path placed in the block comes from the list, not from the
  // answer.
  if (!nom_de_la_photo.empty() && !legende.empty()) {
    const auto photo = std::find_if(photos.begin(), photos.end(), [&](const Photo& p) {
      return nom_de_fichier(p.chemin) == nom_de_la_photo;
    });
    if (photo != photos.end() &&
        photo_utile(*photo, std::string(demande.titre) + "\n" + std::string(demande.texte_de_section)))
      image = bloc_image(photo->chemin, legende);
  }

  std::string paragraphe = texte_du_membre(*lu, "paragraphe");
  // With no image placed, a sentence such as "voir figure 2" would point to nothing.
  if (!image) paragraphe = sans_les_figures(paragraphe);
  Blocs blocs = blocs_du_texte(paragraphe);

  // With locked facts, the image stays only if a paragraph names it by its number, searched in
  // normalised text so that "Figure 2" also counts.
  if (image && demande.figure_citee_exigee) {
    const std::string citee = "figure " + std::to_string(demande.figure);
    const bool nommee = std::any_of(blocs.begin(), blocs.end(), [&](const Bloc& b) {
      if (type_du_bloc(b) != "paragraph") return false;
      const auto t = b.find("text");
      return t != b.end() && t->is_string() && normaliser(t->get<std::string>()).find(citee) != std::string::npos;
    });
    // The image goes; the sentences that cite a figure go with it, as when no
    // image was placed, or the text would send the reader to a missing figure.
    if (!nommee) {
      image.reset();
      blocs = blocs_du_texte(sans_les_figures(paragraphe));
    }
  }

  // The table does not depend on the image: it is added even when the photo was refused or
  // withdrawn.
  if (auto tableau = tableau_lu(*lu, exclusifs)) blocs.push_back(std::move(*tableau));
  if (image) blocs.push_back(std::move(*image));
  return blocs;
}

}  // namespace orvalin::kernel::redaction::section_detail
