#include "tenders/adapters/lecture_bordereau.hpp"

#include <toml++/toml.h>

#include "commun/commun.hpp"
#include "knowledge/knowledge.hpp"
#include "tenders/domain/chiffrer.hpp"

namespace orvalin::tenders::adapters {

namespace fs = std::filesystem;
using domain::chiffrage::ArticleDeGrille;
using domain::chiffrage::Bordereau;
using domain::chiffrage::BordereauIllisible;
using domain::chiffrage::Decimal;
using domain::chiffrage::Grille;
using domain::chiffrage::GrilleIllisible;

namespace {

// A grid is a short text file; anything larger is not one.
constexpr std::size_t OCTETS_MAX_D_UNE_GRILLE = 4u << 20;

[[noreturn]] void grille_illisible(const std::string& ou, const std::string& quoi) {
  throw GrilleIllisible("grille de prix : " + ou + " " + quoi);
}

// A number, or a text that reads as one ("12,5" included); absent when the
// key is missing.
std::optional<Decimal> decimal_de(const toml::node* n, const std::string& ou) {
  if (!n) return std::nullopt;
  if (const auto* i = n->as_integer()) return Decimal(i->get());
  if (const auto* f = n->as_floating_point()) {
    if (auto d = Decimal::du_double(f->get())) return d;
    grille_illisible(ou, "n'est pas un nombre fini");
  }
  if (const auto* s = n->as_string())
    if (auto d = domain::chiffrage::nombre_de_cellule(s->get())) return d;
  grille_illisible(ou, "n'est pas un nombre");
}

std::optional<std::string> texte_du_noeud(const toml::node* n, const std::string& ou) {
  if (!n) return std::nullopt;
  if (const auto* s = n->as_string()) return s->get();
  grille_illisible(ou, "doit être un texte");
}

const toml::table* table_de(const toml::table& racine, std::string_view cle) {
  const toml::node* n = racine.get(cle);
  if (!n) return nullptr;
  if (const auto* t = n->as_table()) return t;
  grille_illisible("[" + std::string(cle) + "]", "doit être une table");
}

std::string sans_blancs(std::string texte) {
  const auto debut = texte.find_first_not_of(" \t\r\n");
  if (debut == std::string::npos) return {};
  return texte.substr(debut, texte.find_last_not_of(" \t\r\n") - debut + 1);
}

ArticleDeGrille article_de(const toml::node& n, std::size_t rang) {
  const std::string ou = "l'article n° " + std::to_string(rang);
  const auto* t = n.as_table();
  if (!t) grille_illisible(ou, "doit être une table [[articles]]");
  ArticleDeGrille a;
  a.code = sans_blancs(texte_du_noeud(t->get("code"), ou + " (code)").value_or(""));
  if (a.code.empty()) grille_illisible(ou, "n'a pas de « code »");
  const std::string ici = "l'article " + a.code;
  a.unite = sans_blancs(texte_du_noeud(t->get("unite"), ici + " (unite)").value_or(""));
  if (a.unite.empty()) grille_illisible(ici, "n'a pas d'« unite »");
  a.libelle = sans_blancs(texte_du_noeud(t->get("libelle"), ici + " (libelle)").value_or(""));
  a.prix_ht = decimal_de(t->get("prix_ht"), "« prix_ht » de " + ici);
  a.temps_h = decimal_de(t->get("temps_h"), "« temps_h » de " + ici);
  a.fournitures_ht = decimal_de(t->get("fournitures_ht"), "« fournitures_ht » de " + ici);
  a.taux_pct = decimal_de(t->get("taux_pct"), "« taux_pct » de " + ici);
  return a;
}

}  // namespace

Bordereau lire_bordereau(const fs::path& chemin, const std::optional<std::string>& feuille) {
  try {
    const knowledge::Classeur classeur(chemin, knowledge::FormeDesNombres::PAGE);
    const auto titres = classeur.titres();
    if (titres.empty()) throw BordereauIllisible("le classeur du bordereau n'a aucune feuille de calcul");
    std::size_t index = classeur.feuille_active().value_or(0);
    if (feuille) {
      const auto trouvee = std::find(titres.begin(), titres.end(), *feuille);
      if (trouvee == titres.end()) throw BordereauIllisible("feuille « " + *feuille + " » absente du bordereau");
      index = static_cast<std::size_t>(trouvee - titres.begin());
    }
    std::vector<domain::chiffrage::RangeeLue> rangees;
    classeur.parcourir_rangees(index, [&](std::int64_t rangee, std::vector<std::string>& cellules) {
      rangees.push_back({static_cast<int>(rangee), std::move(cellules)});
      return true;
    });
    return domain::chiffrage::bordereau_depuis(titres[index], rangees);
  } catch (const knowledge::ArchiveIllisible& e) {
    throw BordereauIllisible("le bordereau n'est pas un classeur .xlsx lisible (" + std::string(e.what()) + ")");
  }
}

Grille lire_grille(const fs::path& chemin) {
  const commun::FichierLu fichier = commun::lire_fichier_entier(chemin, OCTETS_MAX_D_UNE_GRILLE);
  if (fichier.etat == commun::EtatDuFichier::ABSENT)
    throw fs::filesystem_error("grille de prix introuvable", chemin, std::make_error_code(std::errc::no_such_file_or_directory));
  if (fichier.etat == commun::EtatDuFichier::ILLISIBLE)
    throw GrilleIllisible("grille de prix illisible : " + chemin.filename().string() + " (" + fichier.raison + ")");
  toml::table racine;
  try {
    racine = toml::parse(fichier.contenu, chemin.string());
  } catch (const toml::parse_error& e) {
    throw GrilleIllisible("grille de prix illisible : " + chemin.filename().string() + " n'est pas un TOML valide (ligne " +
                          std::to_string(e.source().begin.line) + " : " + std::string(e.description()) + ")");
  }

  Grille grille;
  grille.nom = chemin.stem().string();
  if (const auto* g = table_de(racine, "grille")) {
    if (const auto nom = texte_du_noeud(g->get("nom"), "« nom »"); nom && !sans_blancs(*nom).empty())
      grille.nom = sans_blancs(*nom);
    if (const toml::node* f = g->get("fictive")) {
      const auto* b = f->as_boolean();
      if (!b) grille_illisible("« fictive »", "doit valoir true ou false");
      grille.fictive = b->get();
    }
    // Absent means the usual rate; an explicit 0 is a firm exempt from VAT.
    if (const auto tva = decimal_de(g->get("taux_tva"), "« taux_tva »")) grille.taux_tva = *tva;
    grille.taux_horaire_ht = decimal_de(g->get("taux_horaire_ht"), "« taux_horaire_ht »");
    if (const auto c = decimal_de(g->get("coefficient_frais_marge"), "« coefficient_frais_marge »"); c && !c->est_nul())
      grille.coefficient = *c;
  }
  if (const auto* d = table_de(racine, "devis")) {
    if (const toml::node* v = d->get("validite_jours")) {
      std::optional<std::int64_t> jours;
      if (const auto* i = v->as_integer()) jours = i->get();
      else if (const auto* f = v->as_floating_point())
        if (const auto lu = Decimal::du_double(f->get()); lu && *lu == lu->arrondi(0)) jours = lu->en_entier();
      if (!jours || *jours < 0 || *jours > 36'500)
        grille_illisible("« validite_jours »", "doit être un nombre entier de jours");
      grille.validite_jours = static_cast<int>(*jours);
    }
    grille.conditions_de_paiement =
        sans_blancs(texte_du_noeud(d->get("conditions_de_paiement"), "« conditions_de_paiement »").value_or(""));
  }
  if (const toml::node* articles = racine.get("articles")) {
    const auto* liste = articles->as_array();
    if (!liste) grille_illisible("« articles »", "doit être une liste de tables [[articles]]");
    std::size_t rang = 0;
    for (const auto& n : *liste) grille.articles.push_back(article_de(n, ++rang));
  }
  if (const auto* correspondances = table_de(racine, "correspondances"))
    for (const auto& [cle, valeur] : *correspondances) {
      const std::string code(cle.str());
      grille.correspondances[code] =
          sans_blancs(*texte_du_noeud(&valeur, "la correspondance « " + code + " »"));
    }
  return grille;
}

}  // namespace orvalin::tenders::adapters
