#pragma once
// The pages a flow is laid out on: frames, page templates and the callbacks
// that dress each page.

#include <functional>
#include <string>
#include <vector>

#include "documents/adapters/cadre_de_page.hpp"  // PADDING_DU_CADRE
#include "documents/adapters/canevas.hpp"

namespace orvalin::documents::adapters {

// Where the flow runs on a page (points, origin at the bottom left).
struct Cadre {
  std::string nom;
  double x = 0.0;
  double y = 0.0;
  double largeur = 0.0;
  double hauteur = 0.0;
  double retrait_haut = PADDING_DU_CADRE;
  double retrait_bas = PADDING_DU_CADRE;
  double retrait_gauche = 0.0;
  double retrait_droite = 0.0;
};

// A page being laid out, as its callbacks see it.
struct PageEnCours {
  int numero = 1;  // from 1, every page counted
  double largeur = 0.0;
  double hauteur = 0.0;
  std::string modele;  // the template's name
  // Drawn over the page's content at the end of the document, in order, once
  // the number of pages is known (the footer, the mentions).
  std::vector<std::function<void(Canevas&, int numero, int total)>> a_la_fin;
};

// Runs when a page begins: what it draws lies under the page's content.
using RappelDePage = std::function<void(Canevas&, PageEnCours&)>;

struct ModeleDePage {
  std::string nom;  // "garde", "une", "contenu"
  Cadre cadre;
  RappelDePage au_debut;  // may be empty
};

// Written into the file's information dictionary.
struct MetadonneesPdf {
  std::string titre;
  std::string auteur;
  std::string createur;
  std::string sujet;
  std::string mots_cles;
};

}  // namespace orvalin::documents::adapters
