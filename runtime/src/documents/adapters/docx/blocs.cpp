#include "documents/adapters/docx/blocs.hpp"

#include <algorithm>
#include <type_traits>

#include "documents/adapters/cadre_de_page.hpp"
#include "documents/domain/donnees_affichees.hpp"
#include "documents/domain/typographie.hpp"

namespace orvalin::documents::adapters::docx {

void textes(ExportEnCours& ex, Noeud conteneur, const std::vector<domain::Bloc>& blocs, const domain::Theme&) {
  for (const auto& bloc : blocs) {
    std::visit(
        [&](const auto& b) {
          using T = std::decay_t<decltype(b)>;
          if constexpr (std::is_same_v<T, domain::Paragraphe>) {
            paragraphe_de(ex.paquet, conteneur, b.texte);
          } else if constexpr (std::is_same_v<T, domain::Liste>) {
            for (const auto& element : b.elements)
              paragraphe_de(ex.paquet, conteneur, domain::attaque_en_gras(element),
                            b.numerotee ? "List Number" : "List Bullet");
          } else if constexpr (std::is_same_v<T, domain::Encadre>) {
            if (!b.titre.empty()) paragraphe_de(ex.paquet, conteneur, b.titre);
            paragraphe_de(ex.paquet, conteneur, b.texte);
          } else if constexpr (std::is_same_v<T, domain::Citation>) {
            paragraphe_de(ex.paquet, conteneur, b.texte);
            if (!b.auteur.empty()) paragraphe_de(ex.paquet, conteneur, b.auteur);
          }
        },
        bloc);
  }
}

Noeud tableau_du_theme(ExportEnCours& ex, Noeud conteneur, const std::vector<std::vector<std::string>>& lignes,
                       const domain::Theme& theme, const OptionsDeTableau&) {
  std::size_t colonnes_ = 1;
  for (const auto& l : lignes) colonnes_ = std::max(colonnes_, l.size());
  const double largeur = largeur_utile(theme) / static_cast<double>(colonnes_);
  Noeud tbl = tableau(ex.paquet, conteneur, std::vector<double>(colonnes_, largeur));
  for (const auto& l : lignes) {
    Noeud tr = rangee(tbl);
    for (std::size_t c = 0; c < colonnes_; ++c) {
      Noeud tc = cellule(tr, largeur);
      texte(premier_paragraphe(tc), c < l.size() ? l[c] : std::string());
    }
  }
  return tbl;
}

void source(ExportEnCours& ex, Noeud conteneur, std::string_view texte_, const domain::Theme&, bool centree) {
  Noeud p = paragraphe_de(ex.paquet, conteneur, texte_);
  if (centree) alignement(p, "center");
}

void chiffres_cles(ExportEnCours& ex, Noeud conteneur, const domain::ChiffresCles& chiffres,
                   const domain::Theme& theme) {
  std::vector<std::vector<std::string>> lignes(2);
  for (const auto& [valeur, libelle] : chiffres.chiffres) {
    lignes[0].push_back(valeur);
    lignes[1].push_back(libelle);
  }
  if (!chiffres.chiffres.empty()) tableau_du_theme(ex, conteneur, lignes, theme, {.entete = false});
}

void colonnes(ExportEnCours& ex, Noeud conteneur, const domain::Colonnes& colonnes_, const domain::Theme& theme) {
  std::vector<std::vector<std::string>> lignes(1);
  for (const auto& c : colonnes_.cellules) lignes[0].push_back(c.titre + "\n" + c.texte + c.valeur);
  if (!colonnes_.cellules.empty()) tableau_du_theme(ex, conteneur, lignes, theme, {.entete = false});
}

void grille(ExportEnCours& ex, const domain::GrilleRendue& grille_, const domain::Theme& theme) {
  for (const auto& r : grille_.rangees)
    for (const auto& c : r.cases) {
      for (const auto& b : c)
        if (domain::est_une_figure(b)) ++ex.figure;
        else if (domain::est_un_tableau_titre(b)) ++ex.tableau;
      textes(ex, ex.paquet.corps(), c, theme);
    }
}

void tete_de_lettre(ExportEnCours& ex, const domain::TeteDeLettre& tete, const domain::Theme&) {
  for (const auto* t : {&tete.expediteur, &tete.destinataire, &tete.lieu_date})
    if (!t->empty()) paragraphe_de(ex.paquet, ex.paquet.corps(), *t);
}

void signatures(ExportEnCours& ex, const domain::Signatures& signatures_, const domain::Theme&) {
  if (!signatures_.formule.empty()) paragraphe_de(ex.paquet, ex.paquet.corps(), signatures_.formule);
  for (const auto& s : signatures_.signataires) paragraphe_de(ex.paquet, ex.paquet.corps(), s);
}

}  // namespace orvalin::documents::adapters::docx
