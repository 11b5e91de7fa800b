#include "documents/adapters/mise_en_page/moteur.hpp"

#include <algorithm>
#include <deque>
#include <optional>
#include <utility>

#include "documents/adapters/mise_en_page/tenu.hpp"

namespace orvalin::documents::adapters {

namespace {

using commun::Erreur;
using commun::Resultat;

constexpr double TOLERANCE = 1e-6;
// Splits in a row without anything placed before the flow is judged stuck.
constexpr int COUPES_SANS_PLACEMENT_MAX = 10000;

Erreur impossible(std::string phrase) { return Erreur::de("mise_en_page_impossible", std::move(phrase)); }

bool est_une_rupture(const Element& e) {
  return dynamic_cast<const SautDePage*>(&e) || dynamic_cast<const SautConditionnel*>(&e) ||
         dynamic_cast<const ModeleSuivant*>(&e);
}

// The content of a keep-together group (the plain one, or the one that holds
// headings and titles to their tables); null for any other element.
const Elements* contenu_du_groupe(Element& e) {
  if (auto* g = dynamic_cast<GroupeTenu*>(&e)) return &g->contenu();
  if (auto* t = dynamic_cast<Tenu*>(&e)) return &t->contenu();
  return nullptr;
}

// Every table of contents of the flow, groups included.
void sommaires_de(const Elements& flux, std::vector<Sommaire*>& trouves) {
  for (const auto& e : flux) {
    if (auto* s = dynamic_cast<Sommaire*>(e.get())) trouves.push_back(s);
    if (const Elements* contenu = contenu_du_groupe(*e)) sommaires_de(*contenu, trouves);
  }
}

ModeleDePage modele_par_defaut(const OptionsDeMiseEnPage& o) {
  ModeleDePage m;
  m.nom = "contenu";
  m.cadre = {"corps", MARGE, MARGE_BAS, o.largeur_de_page - 2.0 * MARGE,
             o.hauteur_de_page - MARGE_HAUT - MARGE_BAS};
  return m;
}

struct PageTenue {
  PageEnCours page;
  std::optional<Canevas> dessin;  // none in a pass that only lays out
};

// What one pass leaves.
struct Passe {
  std::vector<PageTenue> pages;
  std::vector<EntreeDuSommaire> sommaire;
  std::map<std::string, int> pages_des_titres;
  std::map<std::string, std::vector<int>> pages_par_titre;
  std::map<int, std::vector<Nature>> ouvertures;
};

// A page's end callbacks drawn over it, once the number of pages is known.
void dessiner_la_fin(Canevas& pdf, const PageEnCours& page, int total) {
  for (const auto& a_la_fin : page.a_la_fin) {
    pdf.sauver();
    a_la_fin(pdf, page.numero, total);
    pdf.restaurer();
  }
}

// A held page painted into the PDF, then its end callbacks. The PDF keeps
// reading a page's recording until the page is written out, when the next one
// begins: the recording of the page before is let go only then (cairo would
// otherwise copy it whole).
void peindre_la_page(Canevas& pdf, std::vector<PageTenue>& pages, std::size_t i, int total) {
  PageTenue& tenue = pages[i];
  if (i > 0) {
    pdf.nouvelle_page(tenue.page.largeur, tenue.page.hauteur);
    pages[i - 1].dessin.reset();
  }
  if (tenue.dessin) pdf.rejouer(*tenue.dessin);
  dessiner_la_fin(pdf, tenue.page, total);
}

// One pass over the flow: it places the elements, and draws the pages only
// when asked (the pass to be painted). Each drawn page is recorded and held
// until the end; given the PDF and the number of pages the pass will end on,
// it draws each page straight into the PDF instead, which writes the page out
// as soon as the next one begins.
class Deroulement {
 public:
  Deroulement(const OptionsDeMiseEnPage& options, const std::vector<ModeleDePage>& modeles, int passe, bool dessiner,
              Canevas* pdf = nullptr, int total = 0)
      : options_(options),
        modeles_(modeles),
        passe_(passe),
        dessiner_(dessiner || pdf),
        pdf_(pdf),
        total_(total),
        modele_(&modeles.front()),
        suivant_(modele_) {}

  Resultat<Passe> derouler(const Elements& flux) {
    std::deque<ElementPtr> file(flux.begin(), flux.end());
    int coupes = 0;
    commencer_la_page();
    while (!file.empty()) {
      ElementPtr e = file.front();
      if (dynamic_cast<SautDePage*>(e.get())) {
        file.pop_front();
        if (page_ouverte_ && !page_vide_) finir_la_page();
        continue;
      }
      if (auto* m = dynamic_cast<ModeleSuivant*>(e.get())) {
        file.pop_front();
        const auto it = std::find_if(modeles_.begin(), modeles_.end(),
                                     [&](const ModeleDePage& modele) { return modele.nom == m->nom(); });
        if (it == modeles_.end())
          return impossible("La mise en page est impossible : aucun modèle de page ne s'appelle « " + m->nom() +
                            " ».");
        suivant_ = &*it;
        continue;
      }
      if (!page_ouverte_) commencer_la_page();
      if (auto* s = dynamic_cast<SautConditionnel*>(e.get())) {
        file.pop_front();
        if (!au_sommet_ && curseur_ - bas_ < s->hauteur() - TOLERANCE) finir_la_page();
        continue;
      }

      const double avant = au_sommet_ ? 0.0 : std::max(0.0, e->espace_avant() - apres_precedent_);
      const double reste = std::max(0.0, curseur_ - bas_ - avant);
      const Taille taille = e->envelopper(largeur_, reste);
      if (taille.hauteur <= reste + TOLERANCE) {
        file.pop_front();
        coupes = 0;
        // A group that fits is placed element by element, each one reported.
        if (const Elements* contenu = contenu_du_groupe(*e)) {
          file.insert(file.begin(), contenu->begin(), contenu->end());
          continue;
        }
        placer(*e, avant, taille.hauteur);
        continue;
      }
      Elements morceaux = e->couper(largeur_, reste);
      if (!morceaux.empty()) {
        if (++coupes > COUPES_SANS_PLACEMENT_MAX)
          return impossible("La mise en page est impossible : " + e->designation() +
                            " se coupe sans fin sans jamais tenir dans la page.");
        file.pop_front();
        file.insert(file.begin(), morceaux.begin(), morceaux.end());
        continue;
      }
      if (au_sommet_) {
        std::string refus = e->refus_de_coupe(largeur_, haut_ - bas_);
        if (refus.empty())
          refus = "La mise en page est impossible : " + e->designation() +
                  " ne tient pas dans une page vide et aucune coupe ne l'y fait tenir.";
        return impossible(std::move(refus));
      }
      finir_la_page();
    }
    if (page_ouverte_) finir_la_page();
    if (pdf_) finir_sur_le_pdf();
    return std::move(passe_faite_);
  }

 private:
  // The page drawn into the PDF ends: its state as it began, then its end
  // callbacks over it with the number of pages.
  void finir_sur_le_pdf() {
    pdf_->restaurer();
    dessiner_la_fin(*pdf_, passe_faite_.pages.back().page, total_);
  }
  // Where the current page is drawn: the PDF, its recording, or nowhere in a
  // pass that only lays out.
  Canevas* toile() {
    if (pdf_) return pdf_;
    auto& dessin = passe_faite_.pages.back().dessin;
    return dessin ? &*dessin : nullptr;
  }
  void commencer_la_page() {
    if (pdf_ && !passe_faite_.pages.empty()) {
      finir_sur_le_pdf();
      pdf_->nouvelle_page(options_.largeur_de_page, options_.hauteur_de_page);
    }
    modele_ = suivant_;
    PageEnCours page;
    page.numero = static_cast<int>(passe_faite_.pages.size()) + 1;
    page.largeur = options_.largeur_de_page;
    page.hauteur = options_.hauteur_de_page;
    page.modele = modele_->nom;
    if (options_.progression) options_.progression(passe_, page.numero);
    passe_faite_.pages.push_back({std::move(page), std::nullopt});
    auto& tenue = passe_faite_.pages.back();
    if (pdf_)
      pdf_->sauver();
    else if (dessiner_)
      tenue.dessin = Canevas::enregistrement(options_.largeur_de_page, options_.hauteur_de_page);
    if (Canevas* c = toile(); c && modele_->au_debut) modele_->au_debut(*c, tenue.page);
    const Cadre& c = modele_->cadre;
    gauche_ = c.x + c.retrait_gauche;
    largeur_ = std::max(0.0, c.largeur - c.retrait_gauche - c.retrait_droite);
    haut_ = c.y + c.hauteur - c.retrait_haut;
    bas_ = c.y + c.retrait_bas;
    curseur_ = haut_;
    apres_precedent_ = 0.0;
    au_sommet_ = true;
    page_vide_ = true;
    page_ouverte_ = true;
  }

  void finir_la_page() { page_ouverte_ = false; }

  void placer(Element& e, double avant, double hauteur) {
    const double y = curseur_ - avant - hauteur;
    auto& tenue = passe_faite_.pages.back();
    if (Canevas* c = toile()) e.dessiner(*c, gauche_, y);
    apres_precedent_ = e.espace_apres();
    curseur_ = std::max(bas_, y - apres_precedent_);
    au_sommet_ = false;
    page_vide_ = false;
    apres_l_element(e, tenue.page.numero);
  }

  // What the document keeps of each element placed: its page's openings and its heading.
  void apres_l_element(const Element& e, int numero) {
    auto& ouverture = passe_faite_.ouvertures[numero];
    for (const Nature n : e.natures()) {
      if (ouverture.size() >= OUVERTURE) break;
      ouverture.push_back(n);
    }
    if (ouverture.empty()) passe_faite_.ouvertures.erase(numero);
    if (const auto titre = e.titre()) {
      if (titre->niveau <= NIVEAUX_DU_SOMMAIRE)
        passe_faite_.sommaire.push_back({titre->niveau - 1, titre->texte, numero});
      passe_faite_.pages_des_titres[titre->texte] = numero;
      passe_faite_.pages_par_titre[titre->texte].push_back(numero);
    }
  }

  const OptionsDeMiseEnPage& options_;
  const std::vector<ModeleDePage>& modeles_;
  int passe_;
  bool dessiner_;
  Canevas* pdf_;
  int total_;
  const ModeleDePage* modele_;
  const ModeleDePage* suivant_;
  Passe passe_faite_;
  double gauche_ = 0.0, largeur_ = 0.0, haut_ = 0.0, bas_ = 0.0, curseur_ = 0.0;
  double apres_precedent_ = 0.0;
  bool au_sommet_ = true;
  bool page_vide_ = true;
  bool page_ouverte_ = false;
};

// The final pass painted: each held page replayed, then its end callbacks.
Resultat<std::string> peindre(std::vector<PageTenue>& pages, const MetadonneesPdf& metadonnees) {
  auto pdf = Canevas::pdf_en_memoire(pages.front().page.largeur, pages.front().page.hauteur);
  if (!pdf) return pdf.erreur();
  pdf->metadonnees(metadonnees);
  const int total = static_cast<int>(pages.size());
  for (std::size_t i = 0; i < pages.size(); ++i) peindre_la_page(*pdf, pages, i, total);
  return pdf->terminer_en_octets();
}

}  // namespace

Elements avec_les_suivants(const Elements& flux, const FabriqueDeGroupe& tenir_ensemble) {
  Elements sortie;
  Elements tenus;
  auto lacher = [&] {
    sortie.insert(sortie.end(), tenus.begin(), tenus.end());
    tenus.clear();
  };
  for (const auto& e : flux) {
    if (est_une_rupture(*e)) {
      lacher();
      sortie.push_back(e);
      continue;
    }
    tenus.push_back(e);
    if (e->avec_le_suivant()) continue;
    if (tenus.size() == 1) {
      lacher();
      continue;
    }
    sortie.push_back(tenir_ensemble ? tenir_ensemble(std::move(tenus)) : std::make_shared<GroupeTenu>(std::move(tenus)));
    tenus.clear();
  }
  lacher();
  return sortie;
}

Resultat<MiseEnPages> mettre_en_pages(const Elements& flux, const OptionsDeMiseEnPage& options) {
  const std::vector<ModeleDePage> modeles =
      options.modeles.empty() ? std::vector<ModeleDePage>{modele_par_defaut(options)} : options.modeles;
  const Elements places = avec_les_suivants(flux, options.tenir_ensemble);
  std::vector<Sommaire*> sommaires;
  sommaires_de(places, sommaires);

  const auto livrer = [](Passe& faite, std::string pdf, int passe) {
    MiseEnPages mise;
    mise.pdf = std::move(pdf);
    mise.pages = static_cast<int>(faite.pages.size());
    mise.pages_des_titres = std::move(faite.pages_des_titres);
    mise.pages_par_titre = std::move(faite.pages_par_titre);
    mise.ouvertures = std::move(faite.ouvertures);
    mise.sommaire = std::move(faite.sommaire);
    mise.passes = passe;
    return mise;
  };

  // Without a table of contents, one pass, drawn: every page is held until
  // the number of pages is known. With one, passes that only lay out until
  // the entries settle, then the same layout once more, drawn: the last pass
  // gave its number of pages, so each page is painted as soon as it is full.
  std::vector<EntreeDuSommaire> precedentes;
  bool stable = sommaires.empty();
  std::optional<int> total_connu;
  for (int passe = 1;; ++passe) {
    for (Sommaire* s : sommaires) s->entrees(precedentes);
    if (stable && total_connu) {
      auto pdf = Canevas::pdf_en_memoire(options.largeur_de_page, options.hauteur_de_page);
      if (!pdf) return pdf.erreur();
      pdf->metadonnees(options.metadonnees);
      auto faite = Deroulement(options, modeles, passe, true, &*pdf, *total_connu).derouler(places);
      if (!faite) return faite.erreur();
      // The same layout ends on the same page; anything else would leave a
      // wrong total in the footers, and the pass is drawn again, held whole.
      if (static_cast<int>(faite->pages.size()) == *total_connu) {
        auto octets = pdf->terminer_en_octets();
        if (!octets) return octets.erreur();
        return livrer(*faite, std::move(*octets), passe);
      }
    }
    auto faite = Deroulement(options, modeles, passe, stable).derouler(places);
    if (!faite) return faite.erreur();
    if (stable) {
      auto pdf = peindre(faite->pages, options.metadonnees);
      if (!pdf) return pdf.erreur();
      return livrer(*faite, std::move(*pdf), passe);
    }
    stable = faite->sommaire == precedentes;
    if (stable) {
      total_connu = static_cast<int>(faite->pages.size());
      continue;
    }
    if (passe >= options.passes_max)
      return impossible("La table des matières ne se stabilise pas : ses numéros de page changent encore après " +
                        std::to_string(passe) + " passes de mise en page.");
    precedentes = std::move(faite->sommaire);
  }
}

}  // namespace orvalin::documents::adapters
