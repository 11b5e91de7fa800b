// Measuring the text-like layers and the readable-colour rules.
#include "video/adapters/moteur/moteur.hpp"

#include <stdexcept>

namespace orvalin::video::adapters {
namespace {
[[noreturn]] void manque(const char* quoi) { throw std::logic_error(std::string("pas encore construit : ") + quoi); }
}  // namespace

const RoleDeTexte& role_de_texte(std::string_view) { manque("role_de_texte"); }
double contraste_min(std::string_view) { manque("contraste_min"); }
bool a_un_contraste_min(std::string_view) { manque("a_un_contraste_min"); }
double chiffre_par_colonnes(int) { manque("chiffre_par_colonnes"); }
int libelle_par_colonnes(int) { manque("libelle_par_colonnes"); }
std::string entree_par_role(std::string_view) { manque("entree_par_role"); }
std::optional<Element> Moteur::mesurer(const domain::Calque&, double, double, const std::string&, double) { manque("mesurer"); }
std::optional<Element> Moteur::mesurer_texte(const domain::Calque&, double, double, const std::string&, double) { manque("mesurer_texte"); }
std::optional<std::string> Moteur::traitement(const domain::Calque&) const { manque("traitement"); }
Image Moteur::trace_du_titre(const std::string&, int, int) const { manque("trace_du_titre"); }
void Moteur::surligner(Element&, const std::string&, const std::string&, const std::vector<PlaceDuMot>&, const std::string&) const { manque("surligner"); }
std::optional<Element> Moteur::mesurer_chiffre(const domain::Calque&, double, double, int) { manque("mesurer_chiffre"); }
int Moteur::hauteur_valeur(const Element&) const { manque("hauteur_valeur"); }
std::optional<Element> Moteur::mesurer_appel(const domain::Calque&, double, double) { manque("mesurer_appel"); }
std::optional<Element> Moteur::mesurer_contact(const domain::Calque&, double, double) { manque("mesurer_contact"); }
std::optional<Element> Moteur::mesurer_graphique(const domain::Calque&, double, double, double) { manque("mesurer_graphique"); }
std::string Moteur::nombre(double, const domain::Calque&) const { manque("nombre"); }
std::string Moteur::valeur(const domain::Calque&, double) const { manque("valeur"); }
Rgb Moteur::lisible(Rgb, const std::string&) const { manque("lisible"); }
Rgb Moteur::plus_lisible(Rgb) const { manque("plus_lisible"); }
Rgb Moteur::lisible_parmi(const std::vector<Rgb>&, Rgb, const std::string&) const { manque("lisible_parmi"); }

}  // namespace orvalin::video::adapters

