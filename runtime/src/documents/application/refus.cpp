#include "documents/application/refus.hpp"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <filesystem>
#include <set>
#include <system_error>

#include "commun/commun.hpp"
#include "documents/adapters/cadre_de_page.hpp"
#include "documents/adapters/images.hpp"
#include "documents/domain/donnees_affichees.hpp"
#include "knowledge/knowledge.hpp"
#include "tools/tools.hpp"

namespace orvalin::documents::application {

namespace {

namespace fs = std::filesystem;
using commun::Motif;
using domain::Bloc;
using domain::Composition;

// A number of a cell: grouped thousands (blank, no-break or narrow no-break
// space) or plain digits, with an optional decimal part.
constexpr std::string_view NOMBRE = "\\d{1,3}(?:[ \\x{00A0}\\x{202F}]\\d{3})+(?:[.,]\\d+)?|\\d+(?:[.,]\\d+)?";

const Motif& motif_nombre() {
  static const Motif m{NOMBRE};
  return m;
}

const Motif& motif_signe() {
  static const Motif m{"(?:([+\\x{2212}-])\\s*)?(" + std::string(NOMBRE) + ")"};
  return m;
}

const Motif& motif_estimation() {
  static const Motif m{"(?i)[≈~]|\\b(?:estim|hypoth|prévision|prevision|approx|environ|forecast|assum)"};
  return m;
}

const Motif& motif_annee() {
  static const Motif m{"(?<!\\d)\\d{4}(?!\\d)"};
  return m;
}

std::string_view extrait(std::string_view texte, std::size_t debut, std::size_t fin) {
  return texte.substr(debut, fin - debut);
}

// The value of a number as the cell writes it.
std::optional<double> valeur_ecrite(std::string_view surface) {
  std::string chiffres;
  for (std::size_t i = 0; i < surface.size(); ++i) {
    const char c = surface[i];
    if (c == ',')
      chiffres += '.';
    else if ((c >= '0' && c <= '9') || c == '.')
      chiffres += c;
    // blanks and the bytes of the no-break spaces are dropped
  }
  double v = 0;
  const auto [fin, erreur] = std::from_chars(chiffres.data(), chiffres.data() + chiffres.size(), v);
  if (erreur != std::errc() || fin != chiffres.data() + chiffres.size()) return std::nullopt;
  return v;
}

bool estimation(std::string_view texte) { return motif_estimation().trouve_dans(texte); }

std::string remplir(std::string_view modele, std::string_view quoi, std::string_view nombres) {
  std::string texte(modele);
  for (const auto& [cle, valeur] : {std::pair{std::string_view("{quoi}"), quoi}, std::pair{std::string_view("{nombres}"), nombres}}) {
    const auto i = texte.find(cle);
    if (i != std::string::npos) texte.replace(i, cle.size(), valeur);
  }
  return texte;
}

std::string entre_guillemets(const std::vector<std::string>& textes, std::string_view separateur) {
  std::vector<std::string> cites;
  cites.reserve(textes.size());
  for (const auto& t : textes) cites.push_back("« " + t + " »");
  return commun::joindre(cites, separateur);
}

// True when the block stands, unchanged, in the previous composition.
bool repris(const Bloc& bloc, const std::optional<Composition>& avant) {
  return avant && std::find(avant->blocs.begin(), avant->blocs.end(), bloc) != avant->blocs.end();
}

std::string legende_courte(std::string_view legende) { return commun::tronquer_utf8(legende, 60); }

std::string absolu(const std::string& chemin) {
  std::error_code e;
  const fs::path p = fs::absolute(fs::path(chemin), e);
  return (e ? fs::path(chemin) : p).lexically_normal().string();
}

// A file that does not open as an image. An image too large to decode opens:
// it is not dropped here, the renderer leaves it out and logs it.
bool illisible(const domain::Image& image) {
  const auto ouverte = adapters::ouvrir_image(fs::path(image.chemin));
  return !ouverte.ok() && adapters::erreurs_d_image(ouverte.erreur()) &&
         !adapters::ImageTropGrande::est(ouverte.erreur());
}

// The thread's texts that do not come from the model; without a thread, the
// conversation's sources.
std::vector<std::string> textes_hors_modele_ou_sources(const kernel::ContexteOutil& contexte) {
  const kernel::Fil fil = contexte.fil();
  std::vector<std::string> textes;
  if (fil.empty()) {
    std::string sources = contexte.sources();
    if (!sources.empty()) textes.push_back(std::move(sources));
    return textes;
  }
  for (const auto& [du_modele, texte] : fil)
    if (!du_modele) textes.push_back(texte);
  return textes;
}

std::vector<std::string> cellules_de(const domain::Tableau& tableau) {
  std::vector<std::string> cellules;
  for (const auto& ligne : tableau.lignes) cellules.insert(cellules.end(), ligne.begin(), ligne.end());
  return cellules;
}

// The figure's refusal, the first that applies.
std::optional<std::string> refus_du_dessin(const domain::Dessin& dessin, const kernel::ContexteOutil& contexte,
                                           const VerificationDesFigures& figures) {
  const std::string nom = "dessin « " + legende_courte(dessin.legende) + " »";
  if (contexte.local)
    return nom +
           " : en local, aucun SVG écrit à la main (ADR 0116) ; donne un schéma en nœuds et liens (diagram), un "
           "graphique (chart) ou une image (create_image)";
  if (auto defaut = figures.defaut_du_svg(dessin.svg)) return nom + " : SVG refusé, " + *defaut;
  const auto faits = tools::faits_absents_du_fil(commun::joindre(figures.textes_du_svg(dessin.svg), "\n"), contexte);
  if (!faits.empty()) return nom + " : " + entre_guillemets(faits, ", ") + " absent(s) des sources. Retire-le";
  if (auto erreur = figures.erreur_du_dessin(dessin, contexte)) return nom + " : SVG non rendu (" + *erreur + ")";
  return std::nullopt;
}

std::optional<std::string> refus_du_schema(const domain::Schema& schema, const kernel::ContexteOutil& contexte,
                                           const domain::Theme& theme, double largeur,
                                           const VerificationDesFigures& figures) {
  const std::string nom = "schéma « " + legende_courte(schema.legende) + " »";
  if (contexte.local && !schema.mermaid.empty())
    return nom +
           " : en local, donne le schéma en nœuds (nodes) et liens (links), sans le champ mermaid ; le code écrit "
           "le Mermaid et le met en page";
  std::vector<std::string> textes{schema.mermaid};
  for (const auto& n : schema.noeuds) textes.push_back(n.libelle);
  for (const auto& l : schema.liens) textes.push_back(l.libelle);
  const auto faits = tools::faits_absents_du_fil(commun::joindre(textes, "\n"), contexte);
  if (!faits.empty())
    return nom + " : " + entre_guillemets(faits, ", ") +
           " absent(s) de la demande, des fichiers lus et du Profil. Retire-le, ou demande-le à l'utilisateur";
  const RenduVerifie rendu = figures.rendu_du_schema(schema, theme, largeur, contexte);
  if (rendu.erreur) {
    if (!schema.mermaid.empty())
      return nom + " : Mermaid refuse ce code (" + commun::tronquer_utf8(*rendu.erreur, 300) +
             "). Corrige-le, ou donne nodes et links";
    return nom + " : " + *rendu.erreur + ". Remplace-le par une liste ou un tableau";
  }
  if (!rendu.lisible)
    return nom +
           " : trop grand pour rester lisible une fois posé dans la page (texte sous 7 pt). Scinde-le en deux "
           "schémas, ou raccourcis les libellés";
  return std::nullopt;
}

// The sources a value may come from: without a thread, the conversation's
// sources; otherwise the thread's texts not from the model up to the first
// model text for which `ecrit` holds. The thread is read once by the caller for
// all the values it judges.
std::string avant_dans(const kernel::Fil& fil, const kernel::ContexteOutil& contexte,
                       const std::function<bool(std::string_view)>& ecrit) {
  if (fil.empty()) return contexte.sources();
  std::vector<std::string> avant;
  for (const auto& [du_modele, texte] : fil) {
    if (!du_modele)
      avant.push_back(texte);
    else if (ecrit(texte))
      break;
  }
  return commun::joindre(avant, "\n");
}

std::vector<std::string> absents_dans(const domain::Tableau& tableau, const kernel::Fil& fil,
                                      const kernel::ContexteOutil& contexte) {
  if (std::any_of(tableau.colonnes.begin(), tableau.colonnes.end(), [](const auto& c) { return estimation(c); }))
    return {};
  std::set<std::string> calcules;
  for (std::size_t i = 0; i < tableau.lignes.size(); ++i) {
    const auto& ligne = tableau.lignes[i];
    const bool estimee = std::any_of(ligne.begin(), ligne.end(), [](const auto& c) { return estimation(c); });
    for (std::size_t j = 0; j < ligne.size(); ++j)
      for (const auto& surface : kernel::nombres_sans_source(ligne[j], "")) {
        if (estimee) {
          calcules.insert(surface);
          continue;
        }
        const auto valeurs = nombres_de(surface);
        if (!valeurs.empty() && calcule_dans_la_ligne(valeurs.front(), tableau, i, j)) calcules.insert(surface);
      }
  }
  std::vector<std::string> absents;
  for (const auto& surface : kernel::nombres_sans_source(commun::joindre(cellules_de(tableau), "\n"), "")) {
    if (calcules.contains(surface)) continue;
    const auto ecrit = [&surface](std::string_view texte) { return kernel::nombres_sans_source(surface, texte).empty(); };
    if (!kernel::nombres_sans_source(surface, avant_dans(fil, contexte, ecrit)).empty()) absents.push_back(surface);
  }
  return absents;
}

template <typename T>
void ajouter_distinct(std::vector<T>& liste, T valeur) {
  if (std::find(liste.begin(), liste.end(), valeur) == liste.end()) liste.push_back(std::move(valeur));
}

}  // namespace

// --- Figures not yet checked -------------------------------------------------

std::optional<std::string> FiguresNonVerifiees::defaut_du_svg(std::string_view) const { return std::nullopt; }

std::vector<std::string> FiguresNonVerifiees::textes_du_svg(std::string_view svg) const {
  std::vector<std::string> textes;
  const std::string texte = tools::texte_du_html(svg);
  std::size_t debut = 0;
  while (debut <= texte.size()) {
    const std::size_t fin = std::min(texte.find('\n', debut), texte.size());
    const auto ligne = domain::sans_blancs_autour(extrait(texte, debut, fin));
    if (!ligne.empty()) textes.emplace_back(ligne);
    debut = fin + 1;
  }
  return textes;
}

std::optional<std::string> FiguresNonVerifiees::erreur_du_dessin(const domain::Dessin&,
                                                                  const kernel::ContexteOutil&) const {
  return std::nullopt;
}

RenduVerifie FiguresNonVerifiees::rendu_du_schema(const domain::Schema&, const domain::Theme&, double,
                                                  const kernel::ContexteOutil&) const {
  return {};
}

// --- What the rules are built from -------------------------------------------


std::string plie(std::string_view texte) {
  static const Motif ponctuation{"[^\\w\\s]"};
  static const Motif blancs{"\\s+"};
  const auto blanc = [](const commun::Correspondance&) { return std::string(" "); };
  const std::string replie = blancs.remplacer(ponctuation.remplacer(knowledge::sans_accents(texte), blanc), blanc);
  return std::string(domain::sans_blancs_autour(replie));
}

std::vector<double> nombres_de(std::string_view cellule) {
  std::vector<double> valeurs;
  for (const auto& c : motif_nombre().toutes(cellule))
    if (auto v = valeur_ecrite(extrait(cellule, c.debut, c.fin))) valeurs.push_back(*v);
  return valeurs;
}

std::optional<double> signe_de(std::string_view cellule) {
  const auto c = motif_signe().premiere(cellule);
  if (!c) return std::nullopt;
  const auto& [debut, fin] = *c->groupes[1];
  auto v = valeur_ecrite(extrait(cellule, debut, fin));
  if (!v) return std::nullopt;
  if (c->groupes[0] && extrait(cellule, c->groupes[0]->first, c->groupes[0]->second) != "+") *v = -*v;
  return v;
}

bool calcule_dans_la_ligne(double valeur, const domain::Tableau& tableau, std::size_t ligne, std::size_t colonne) {
  const auto& cellules = tableau.lignes.at(ligne);
  // A product of two numbers of another cell of the row.
  for (std::size_t j = 0; j < cellules.size(); ++j) {
    if (j == colonne) continue;
    const auto n = nombres_de(cellules[j]);
    for (std::size_t a = 0; a < n.size(); ++a)
      for (std::size_t b = a + 1; b < n.size(); ++b)
        if (std::abs(n[a] * n[b] - valeur) <= 0.5) return true;
  }
  // The sum of the column above the last row.
  if (tableau.lignes.size() >= 3 && ligne + 1 == tableau.lignes.size()) {
    double somme = 0;
    bool complete = true;
    for (std::size_t i = 0; i < ligne && complete; ++i) {
      if (colonne >= tableau.lignes[i].size()) continue;
      const auto n = nombres_de(tableau.lignes[i][colonne]);
      if (n.empty())
        complete = false;
      else
        somme += n.front();
    }
    if (complete && std::abs(somme - valeur) <= 0.5) return true;
  }
  // A difference of two signed numbers of the row, at the precision the cell is written to.
  static const Motif decimales{"[.,](\\d+)"};
  double pas = 1;
  if (const auto d = decimales.premiere(cellules.at(colonne)))
    pas = std::pow(10.0, -static_cast<double>(d->groupes[0]->second - d->groupes[0]->first));
  std::vector<double> signes;
  for (std::size_t j = 0; j < cellules.size(); ++j)
    if (j != colonne)
      if (auto s = signe_de(cellules[j])) signes.push_back(*s);
  for (std::size_t a = 0; a < signes.size(); ++a)
    for (std::size_t b = a + 1; b < signes.size(); ++b)
      if (std::abs(std::abs(signes[a] - signes[b]) - valeur) <= pas + 0.000000001) return true;
  return false;
}

std::vector<std::string> absents_du_tableau(const domain::Tableau& tableau, const kernel::ContexteOutil& contexte) {
  return absents_dans(tableau, contexte.fil(), contexte);
}

bool annee_lue(std::string_view annee, std::string_view texte) {
  for (std::size_t i = texte.find(annee); i != std::string_view::npos; i = texte.find(annee, i + 1)) {
    const bool chiffre_avant = i > 0 && texte[i - 1] >= '0' && texte[i - 1] <= '9';
    const std::size_t apres = i + annee.size();
    const bool chiffre_apres = apres < texte.size() && texte[apres] >= '0' && texte[apres] <= '9';
    if (!chiffre_avant && !chiffre_apres) return true;
  }
  return false;
}

// --- Clean-ups ---------------------------------------------------------------

std::pair<Composition, std::vector<std::string>> sans_images_illisibles(Composition composition) {
  std::vector<std::string> chemins;
  std::erase_if(composition.blocs, [&chemins](const Bloc& bloc) {
    const auto* image = std::get_if<domain::Image>(&bloc);
    if (image == nullptr || !illisible(*image)) return false;
    chemins.push_back(image->chemin);
    return true;
  });
  return {std::move(composition), std::move(chemins)};
}

std::vector<std::string> images_illisibles(const Composition& composition) {
  std::vector<std::string> chemins;
  for (const auto& bloc : composition.blocs)
    if (const auto* image = std::get_if<domain::Image>(&bloc); image != nullptr && illisible(*image))
      chemins.push_back(image->chemin);
  return chemins;
}

std::string rapport_des_images_tombees(const std::vector<std::string>& chemins,
                                       const std::function<bool(const std::string&)>& lisible) {
  std::vector<std::string> phrases{"Image introuvable ou illisible, bloc retiré du document : " +
                                   commun::joindre(chemins, ", ") + "."};
  std::vector<std::string> dossiers;
  for (const auto& chemin : chemins) ajouter_distinct(dossiers, fs::path(chemin).parent_path().string());
  for (const auto& dossier : dossiers) {
    std::error_code e;
    if (dossier.empty() || !fs::is_directory(dossier, e) || !lisible(dossier)) continue;
    std::vector<std::string> noms;
    for (fs::directory_iterator it(dossier, e), fin; !e && it != fin; it.increment(e)) {
      std::string suffixe = it->path().extension().string();
      std::transform(suffixe.begin(), suffixe.end(), suffixe.begin(), [](unsigned char c) { return std::tolower(c); });
      if (suffixe == ".png" || suffixe == ".jpg" || suffixe == ".jpeg" || suffixe == ".svg")
        noms.push_back(it->path().filename().string());
    }
    std::sort(noms.begin(), noms.end());
    if (noms.size() > IMAGES_PROPOSEES) noms.resize(IMAGES_PROPOSEES);
    phrases.push_back("Images de " + dossier + " : " + (noms.empty() ? std::string("aucune") : commun::joindre(noms, ", ")) +
                      ".");
  }
  phrases.emplace_back("Pour la remettre : le bon chemin, par edit_document (insert_block).");
  return commun::joindre(phrases, " ");
}

std::pair<Composition, std::vector<std::string>> sans_rappels_absents_du_fil(Composition composition,
                                                                              const kernel::ContexteOutil& contexte) {
  std::vector<std::string> effaces;
  const auto textes = textes_hors_modele_ou_sources(contexte);
  // Nothing to judge against (a change asked outside a run): every reminder stays.
  if (textes.empty()) return {std::move(composition), std::move(effaces)};
  std::vector<std::string> plies;
  plies.reserve(textes.size());
  for (const auto& t : textes) plies.push_back(plie(t));
  for (auto& bloc : composition.blocs) {
    auto* titre = std::get_if<domain::Titre>(&bloc);
    if (titre == nullptr || titre->rappel.empty()) continue;
    const std::string rappel = plie(titre->rappel);
    if (std::any_of(plies.begin(), plies.end(), [&rappel](const auto& p) { return p.find(rappel) != std::string::npos; }))
      continue;
    effaces.push_back(std::move(titre->rappel));
    titre->rappel.clear();
  }
  return {std::move(composition), std::move(effaces)};
}

Composition sans_premier_titre_redit(Composition composition) {
  if (composition.blocs.empty()) return composition;
  const auto* titre = std::get_if<domain::Titre>(&composition.blocs.front());
  if (titre == nullptr) return composition;
  const std::string texte = plie(titre->texte);
  if (!texte.empty() && plie(composition.titre).starts_with(texte)) composition.blocs.erase(composition.blocs.begin());
  return composition;
}

// --- Refusals ----------------------------------------------------------------

std::vector<std::string> refus_d_images(const Composition& composition) {
  std::vector<std::string> sans_legende;
  std::vector<std::string> vus;
  std::vector<std::string> repetees;
  for (const auto& bloc : composition.blocs) {
    const auto* image = std::get_if<domain::Image>(&bloc);
    if (image == nullptr) continue;
    const std::string nom = fs::path(image->chemin).filename().string();
    if (commun::longueur_utf8(domain::sans_blancs_autour(image->legende)) < LEGENDE_MIN) sans_legende.push_back(nom);
    const std::string cle = absolu(image->chemin);
    if (std::find(vus.begin(), vus.end(), cle) != vus.end())
      ajouter_distinct(repetees, nom);
    else
      vus.push_back(cle);
  }
  std::vector<std::string> refus;
  if (!sans_legende.empty())
    refus.push_back("image sans légende : " + commun::joindre(sans_legende, ", ") +
                    ". Chaque image porte une légende qui dit ce qu'elle montre et ce qu'elle prouve pour la section "
                    "(le numéro « Figure N » est posé par le système)");
  if (!repetees.empty()) {
    std::sort(repetees.begin(), repetees.end());
    refus.push_back("une image ne figure qu'une seule fois dans un document : " + commun::joindre(repetees, ", "));
  }
  return refus;
}

std::vector<std::string> refus_des_figures(const Composition& composition, const kernel::ContexteOutil& contexte,
                                           const std::optional<Composition>& avant, const domain::Theme& theme,
                                           const VerificationDesFigures& figures) {
  std::vector<std::string> refus;
  std::optional<double> largeur;
  for (const auto& bloc : composition.blocs) {
    if (repris(bloc, avant)) continue;
    std::optional<std::string> raison;
    if (const auto* dessin = std::get_if<domain::Dessin>(&bloc)) {
      raison = refus_du_dessin(*dessin, contexte, figures);
    } else if (const auto* schema = std::get_if<domain::Schema>(&bloc)) {
      if (!largeur) largeur = adapters::largeur_utile(theme);
      raison = refus_du_schema(*schema, contexte, theme, *largeur, figures);
    }
    if (raison) refus.push_back(std::move(*raison));
  }
  return refus;
}

std::vector<std::string> nombres_sans_source_des_blocs(const Composition& composition,
                                                       const kernel::ContexteOutil& contexte,
                                                       const std::optional<Composition>& avant) {
  const kernel::Fil fil = contexte.fil();
  // Every table is judged, so that a chart may rest on a fully sourced one.
  std::vector<std::vector<std::string>> absents(composition.blocs.size());
  std::vector<double> valeurs_des_tableaux;
  for (std::size_t i = 0; i < composition.blocs.size(); ++i) {
    const auto* tableau = std::get_if<domain::Tableau>(&composition.blocs[i]);
    if (tableau == nullptr) continue;
    absents[i] = absents_dans(*tableau, fil, contexte);
    if (!absents[i].empty()) continue;
    for (const auto& cellule : cellules_de(*tableau))
      for (double v : nombres_de(cellule)) valeurs_des_tableaux.push_back(v);
  }
  const auto dans_un_tableau = [&valeurs_des_tableaux](double v) {
    return std::any_of(valeurs_des_tableaux.begin(), valeurs_des_tableaux.end(),
                       [v](double t) { return std::abs(t - v) < 1e-9; });
  };

  std::vector<std::string> refus;
  for (std::size_t i = 0; i < composition.blocs.size(); ++i) {
    const Bloc& bloc = composition.blocs[i];
    if (repris(bloc, avant)) continue;
    if (const auto* graphique = std::get_if<domain::Graphique>(&bloc)) {
      std::vector<double> valeurs;
      for (const auto& serie : graphique->series)
        for (double v : serie.valeurs) ajouter_distinct(valeurs, v);
      std::vector<std::string> manquants;
      for (double v : valeurs) {
        if (dans_un_tableau(v)) continue;
        const auto ecrit = [v](std::string_view texte) { return kernel::valeur_sourcee(v, texte); };
        if (!kernel::valeur_sourcee(v, avant_dans(fil, contexte, ecrit))) manquants.push_back(domain::nombre_fr(v));
      }
      if (!manquants.empty())
        refus.push_back(remplir(SANS_SOURCE_GRAPHIQUE, legende_courte(graphique->legende), commun::joindre(manquants, ", ")));
    } else if (const auto* frise = std::get_if<domain::Frise>(&bloc)) {
      std::vector<std::string> dates;
      for (const auto& e : frise->evenements) dates.push_back(e.date);
      const std::string texte = commun::joindre(dates, " ");
      std::vector<std::string> annees;
      for (const auto& c : motif_annee().toutes(texte)) ajouter_distinct(annees, std::string(extrait(texte, c.debut, c.fin)));
      std::vector<std::string> manquantes;
      for (const auto& annee : annees) {
        const auto ecrit = [&annee](std::string_view t) { return annee_lue(annee, t); };
        if (!annee_lue(annee, avant_dans(fil, contexte, ecrit))) manquantes.push_back(annee);
      }
      if (!manquantes.empty())
        refus.push_back(remplir(SANS_SOURCE_FRISE, legende_courte(frise->legende), commun::joindre(manquantes, ", ")));
    } else if (const auto* tableau = std::get_if<domain::Tableau>(&bloc); tableau != nullptr && !absents[i].empty()) {
      refus.push_back(remplir(SANS_SOURCE_TABLEAU, commun::tronquer_utf8(commun::joindre(tableau->colonnes, " | "), 60),
                              commun::joindre(absents[i], ", ")));
    }
  }
  return refus;
}

// --- Further defects -----------------------------------------------------------

std::vector<std::string> sans_source(const Composition& composition) {
  std::vector<std::string> defauts;
  int numero = 0;
  bool sans_titre = false;
  bool sans_source_de_donnees = false;
  for (const auto& bloc : composition.blocs) {
    if (domain::est_une_figure(bloc)) {
      ++numero;
      std::optional<std::string_view> source;
      if (const auto* g = std::get_if<domain::Graphique>(&bloc)) source = g->source;
      if (const auto* g = std::get_if<domain::Gantt>(&bloc)) source = g->source;
      if (source && domain::sans_blancs_autour(*source).empty())
        defauts.push_back("Figure " + std::to_string(numero) +
                          " sans source : dis d'où viennent ses chiffres (source : la pièce comme un lecteur la nomme, "
                          "la page), jamais le nom du fichier.");
    }
    if (const auto* t = std::get_if<domain::Tableau>(&bloc); t != nullptr && t->lignes.size() >= LIGNES_D_UN_TABLEAU_DE_DONNEES) {
      sans_titre = sans_titre || domain::sans_blancs_autour(t->titre).empty();
      sans_source_de_donnees = sans_source_de_donnees || domain::sans_blancs_autour(t->source).empty();
    }
  }
  if (sans_titre)
    defauts.emplace_back("Tableau sans titre : donne-lui un caption (« Tableau N — » est ajouté par le code).");
  if (sans_source_de_donnees)
    defauts.emplace_back("Tableau sans source : dis d'où viennent ses données (source), jamais le nom du fichier.");
  return defauts;
}

std::vector<std::string> defauts_du_genre(const Composition& composition, const domain::StyleDocument& style,
                                          const ChampsManquants& champs_manquants) {
  std::vector<std::string> defauts;
  if (style.genre.empty()) return defauts;
  if (const auto champs = champs_manquants(style.genre, style.cartouche); !champs.empty())
    defauts.push_back("Cartouche incomplet pour le genre " + style.genre + " : " + commun::joindre(champs, ", ") +
                      " (masthead). Remplis-les d'après le dossier, la demande ou le Profil (l'émetteur d'une note : "
                      "l'organisation ou le service de l'utilisateur), sinon écris « [à compléter] » : la ligne ne "
                      "s'affiche pas (ADR 0145).");
  if (style.genre == "dashboard") {
    const bool compare = std::any_of(composition.blocs.begin(), composition.blocs.end(), [](const Bloc& bloc) {
      const auto* chiffres = std::get_if<domain::ChiffresCles>(&bloc);
      return chiffres != nullptr && std::any_of(chiffres->comparaisons.begin(), chiffres->comparaisons.end(),
                                                [](const auto& c) { return !domain::sans_blancs_autour(c).empty(); });
    });
    if (!compare)
      defauts.emplace_back(
          "Tableau de bord sans bandeau comparé : un bloc key_figures en tête, chaque chiffre avec sa comparison "
          "(cible, budget ou N−1, d'après le dossier) et son status (ok, watch, alert).");
  }
  return defauts;
}

}  // namespace orvalin::documents::application
