#pragma once
// A long site report as a firm writes one for a client: about fifty pages of
// chapters and sections, each with its introduction, paragraphs, lists and
// tables of measured quantities and prices, one table of 31 rows, and a few
// charts; with the run's thread that gave its numbers (the files read) and
// the model's call that wrote it. Shared by the number check's and the
// layout's tests and benchmarks.

#include <string>
#include <utility>
#include <vector>

#include "documents/domain/composition.hpp"
#include "kernel/kernel.hpp"

namespace orvalin::tests {

namespace detail_rapport_volumineux {

namespace d = documents::domain;

inline std::string texte_de_mots(const std::string& debut, int mots) {
  std::string t = debut;
  for (int i = 1; i < mots; ++i) t += i % 11 == 0 ? " du chantier." : (i % 3 == 0 ? " travaux" : " reprise");
  return t + ".";
}

// An amount written the French way, thousands grouped by a blank: 12 345,67.
inline std::string montant(long centimes) {
  std::string entier = std::to_string(centimes / 100);
  for (int i = static_cast<int>(entier.size()) - 3; i > 0; i -= 3) entier.insert(static_cast<std::size_t>(i), " ");
  const long reste = centimes % 100;
  return entier + "," + (reste < 10 ? "0" : "") + std::to_string(reste);
}

}  // namespace detail_rapport_volumineux

// The heading of a section, the first row of its table: texts found once in the PDF.
inline std::string code_de_poste(int n) {
  const std::string chiffres = std::to_string(n);
  return "P" + std::string(chiffres.size() < 3 ? 3 - chiffres.size() : 0, '0') + chiffres;
}
inline std::string titre_de_section(int n) { return "Metres du poste " + code_de_poste(n); }
inline std::string premiere_case(int n) { return code_de_poste(n) + "L01"; }

// A table of `lignes` rows of quantities and amounts, each amount distinct.
inline documents::domain::Tableau tableau_de_metres(int n, int lignes) {
  using namespace detail_rapport_volumineux;
  d::Tableau t;
  t.colonnes = {"Ouvrage", "Quantité", "Prix unitaire", "Montant HT"};
  for (int l = 1; l <= lignes; ++l) {
    const std::string rang = (l < 10 ? "0" : "") + std::to_string(l);
    const long pu = 1250 + 37L * n + 11L * l;
    const long quantite = 3 + (n * 7 + l * 5) % 90;
    t.lignes.push_back({code_de_poste(n) + "L" + rang, std::to_string(quantite) + " m²", montant(pu * 100 + 25),
                        montant(100L * 1000 * n + 997L * l + 13)});
  }
  t.titre = "Métrés du poste " + std::to_string(n);
  t.source = "Relevé de métrés du 12 mars, pièce 4";
  return t;
}

// Sections of a growing lead-in text, each then a heading, a short
// introduction and a 31-row table: the headings land all over the foot of the pages.
inline documents::domain::Composition sections_de_31_lignes() {
  namespace d = documents::domain;
  d::Composition c{"Métrés par poste", {}};
  for (int n = 1; n <= 14; ++n) {
    std::string amorce = "Le poste " + std::to_string(n);
    for (int m = 0; m < 25 + (n * 41) % 230; ++m) amorce += m % 10 == 9 ? " chantier." : " reprise";
    c.blocs.push_back(d::Paragraphe{amorce + "."});
    c.blocs.push_back(d::Titre{titre_de_section(n), 2});
    c.blocs.push_back(d::Paragraphe{"Le relevé du poste " + std::to_string(n) + " donne les quantités suivantes."});
    c.blocs.push_back(tableau_de_metres(n, 31));
  }
  return c;
}

// The report: 132 headings, 45 tables (the 23rd of 31 rows, the others of 4
// to 18), 4 charts, about 485 blocks in all.
inline documents::domain::Composition rapport_volumineux() {
  using namespace detail_rapport_volumineux;
  d::Composition c{"Diagnostic et programme de travaux — Résidence des Tilleuls", {}};
  auto& b = c.blocs;
  int tableaux = 0;
  int sections = 0;
  for (int chapitre = 1; chapitre <= 12; ++chapitre) {
    b.push_back(d::Titre{"Chapitre " + std::to_string(chapitre) + " du diagnostic", 1});
    b.push_back(d::Paragraphe{texte_de_mots("Ce chapitre " + std::to_string(chapitre), 70)});
    for (int s = 0; s < 10; ++s) {
      ++sections;
      const bool avec_tableau = sections % 8 == 0 || sections % 8 == 2 || sections % 8 == 5;
      b.push_back(d::Titre{avec_tableau ? titre_de_section(sections) : "Constat " + std::to_string(sections), 2});
      b.push_back(d::Paragraphe{texte_de_mots("Introduction " + std::to_string(sections), 18 + sections % 5)});
      if (avec_tableau) {
        ++tableaux;
        b.push_back(tableau_de_metres(sections, tableaux == 23 ? 31 : 4 + (sections * 5) % 15));
      }
      b.push_back(d::Paragraphe{texte_de_mots("Analyse " + std::to_string(sections), 60 + (sections * 13) % 50)});
      if (sections % 3 == 0) b.push_back(d::Liste{{"Reprise des enduits", "Traitement des fissures", "Contrôle final"}, false});
      if (sections % 30 == 5) {
        d::Graphique g;
        g.style = "bar";
        g.legende = "Montants par lot, chapitre " + std::to_string(chapitre);
        g.source = "Relevé de métrés du 12 mars";
        g.libelles = {"Lot 1", "Lot 2", "Lot 3", "Lot 4", "Lot 5"};
        g.series.push_back(d::Serie{.nom = "k€", .valeurs = {112.5 + chapitre, 98.25, 143.75, 87.5, 120.0 + chapitre}});
        b.push_back(g);
      }
    }
  }
  return c;
}

// The thread of the run that wrote the report: the request, the files read
// (every number of the tables and charts), then the model's call writing the
// whole document.
inline kernel::Fil fil_du_rapport(const documents::domain::Composition& rapport) {
  std::string lu = "read_file : releve_metres.csv\n";
  std::string ecrit = "create_document {\"title\": \"" + rapport.titre + "\", \"blocks\": [";
  for (const auto& bloc : rapport.blocs) {
    if (const auto* t = std::get_if<documents::domain::Tableau>(&bloc)) {
      ecrit += "{\"type\": \"table\", \"rows\": [";
      for (const auto& ligne : t->lignes) {
        for (const auto& cellule : ligne) {
          lu += cellule + ";";
          ecrit += "\"" + cellule + "\", ";
        }
        lu += "\n";
      }
      ecrit += "]}, ";
    } else if (const auto* g = std::get_if<documents::domain::Graphique>(&bloc)) {
      lu += "lots (k€) :";
      ecrit += "{\"type\": \"chart\", \"values\": [";
      for (double v : g->series.front().valeurs) {
        std::string texte = std::to_string(v);
        lu += " " + texte;
        ecrit += texte + ", ";
      }
      lu += "\n";
      ecrit += "]}, ";
    } else if (const auto* p = std::get_if<documents::domain::Paragraphe>(&bloc)) {
      ecrit += "{\"type\": \"paragraph\", \"text\": \"" + p->texte + "\"}, ";
    }
  }
  ecrit += "]}";
  return {{false, "Rédige le diagnostic de la résidence des Tilleuls d'après le relevé de métrés."},
          {true, "Je lis le relevé de métrés."},
          {false, std::move(lu)},
          {true, std::move(ecrit)}};
}

}  // namespace orvalin::tests
