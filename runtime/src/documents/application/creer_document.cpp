/*
 * Declares the arguments of `create_document`, checks a call, announces the files it touches and
 * carries it out. A call goes through valider first, which makes sure the path is usable;
 * cibles_avec then lists what an approval must cover, and executer_avec parses the blocks, merges
 * the style and hands both to the workshop. The text the model reads, in the field descriptions
 * and in description_offerte, is part of the behaviour: changing a sentence there changes how
 * documents get written.
 */
#include "documents/application/creer_document.hpp"

#include <string_view>
#include <utility>
#include <variant>

#include "documents/adapters/schemas.hpp"
#include "documents/domain/composition_acceptee.hpp"
#include "documents/domain/style.hpp"
#include "documents/domain/traduction.hpp"

namespace orvalin::documents::application {

using commun::Json;
using commun::JsonOrdonne;

namespace {

constexpr std::string_view NOM = "create_document";
constexpr std::string_view REFUS_DU_CHEMIN = "path : un chemin absolu qui finit par .pdf est attendu";

// The schema of the call. Only path, title and blocks are required, and blocks needs at least one
// item; the other fields are optional, so code that reads them must handle their absence.
kernel::Modele declarer_les_arguments() {
  // The accepted genres come from the domain's own list, so a genre added there is accepted here
  // at once; the description below names them by hand and has to be kept in step.
  std::vector<std::string> genres(domain::GENRES_DE_STYLE.begin(), domain::GENRES_DE_STYLE.end());
  return kernel::modele("ArgsCreer")
      .champ("path", kernel::texte().description("Chemin absolu du PDF à produire (.pdf)."))
      .champ("title", kernel::texte().description("Titre du document."))
      .champ("blocks",
             kernel::liste(domain::bloc_accepte()).min(1).description("Le contenu, bloc par bloc, dans l'ordre."))
      .champ("genre",
             kernel::enumere(std::move(genres))
                 .optionnel()
                 .description(
                     "Choisi d'après la demande et son lecteur. letter (courrier, mise en demeure, réponse : une "
                     "lettre, sans intertitres) ; note (note, consultation, synthèse : la réponse en tête) ; report "
                     "(rapport, étude, proposition) ; procedure (procédure, protocole, mode opératoire : étapes « qui, "
                     "quoi, quand ») ; contract (contrat, avenant, convention : titres « Article 1 — Objet ») ; "
                     "dashboard (tableau de bord, point d'avancement : une ou deux pages, chiffres clés comparés) ; "
                     "sheet (fiche, comparatif, programme) ; brochure (plaquette) ; slides (exposé, présentation)."))
      .champ("masthead",
             kernel::objet(en_tete_accepte())
                 .optionnel()
                 .description(
                     "Le cartouche, posé par le code selon le genre : lettre (sender, recipient, place, date, "
                     "send_mode, references, subject, salutation, closing, signature, enclosures) ; note (recipient, "
                     "sender, date, subject, references, distribution) ; report (sender, period, date) ; procedure "
                     "(subject, scope, version, date, author, reviewer, approver, review_date) ; contract (place, "
                     "date, copies, signatories) ; dashboard (scope, period, date). Chaque valeur lue dans le "
                     "dossier, la demande ou le Profil ; sinon « [à compléter] », qui ne s'affiche pas."))
      .champ("export", kernel::enumere({"docx"}).optionnel().description(
                           "Un export DOCX à côté du PDF, si l'utilisateur le demande."))
      .champ("style", kernel::objet(style_accepte()).optionnel().description(
                          "Mise en page de ce document, si elle diffère de celle de l'utilisateur."));
}

// What the model reads about the tool. Traced production is off in this
// workshop, so the description never asks for block sources.
std::string description_offerte(const OptionsDeLAtelier& options) {
  std::string d =
      "Produit un document PDF (et, sur demande, son export DOCX) à partir de blocs : titres, paragraphes, listes, "
      "tableaux, encadrés, citations, images, champs, chiffres clés (key_figures) et figures que le code dessine "
      "depuis tes données : graphiques (chart), plannings (gantt), frises datées (timeline), schémas (diagram : "
      "organigramme, flux) ; en ligne, dessins (drawing, SVG) ; cartes côte à côte (columns)."
      " Comme un professionnel : des nombres à comparer ou une évolution se montrent en graphique plutôt qu'en "
      "tableau, des étapes datées en planning ou en frise, une organisation ou une procédure en schéma ; chaque "
      "figure est citée par le texte (« figure N ») et peut se poser à côté de son texte (position left ou right)."
      " Compose la page comme un professionnel : une grille (grid) pose côte à côte, aux proportions voulues (ratios "
      "[3, 2]), un tableau et son graphique ou des encadrés inégaux ; un graphique compare à une référence (role "
      "reference : budget, cible, année précédente), met en avant ce dont parle le texte (highlight), montre ce qui "
      "fait passer d'un total à un autre (waterfall) ; une case de tableau dit une valeur, son explication va dans "
      "la note du tableau (note)."
      " Comme l'étalon, ouvre une puce ou un paragraphe de synthèse par une attaque en gras (« **Ce qui change.** … "
      "») et mets en gras le chiffre décisif : **…** est la seule marque du texte."
      " La forme suit le genre (genre : note, sheet, report, brochure, slides) ; la charte d'un dossier (couleurs, "
      "polices, logo) s'applique par style, jamais seulement décrite dans le texte."
      " Avant d'écrire, relève dans le dossier ce qui change la réponse (délais, limites, contraintes, "
      "contradictions) et ce qui manque : le document y répond."
      " Prends la période la plus récente et la règle en vigueur que le dossier donne ; un chiffre que ses données "
      "permettent de calculer se calcule."
      " Cite chaque source là où tu t'en sers, au niveau où le dossier la donne (article, clause, page, décision avec "
      "sa juridiction, sa date et son numéro, grade d'une recommandation).";
  // The folder is named only when the workshop has one configured; otherwise the model gets no
  // hint on where to write.
  if (options.dossier_des_documents)
    d += " Écris-le dans " + options.dossier_des_documents->string() +
         " (déjà accordé en écriture), jamais dans un dossier de pièces, sauf demande contraire de l'utilisateur.";
  return d;
}

}  // namespace

const kernel::Modele& args_creer() {
  // Built on the first call and kept for the life of the process, so the returned reference stays
  // valid.
  static const kernel::Modele m = declarer_les_arguments();
  return m;
}

// The base class is initialised before the member, so the description is read from the workshop
// before the pointer is moved away. The description is therefore fixed at construction, and later
// changes to the options do not reach it.
CreerDocument::CreerDocument(std::shared_ptr<Atelier> atelier)
    : OutilGenerique(std::string(NOM), description_offerte(atelier->options()), kernel::Effet::ECRITURE, args_creer()),
      atelier_(std::move(atelier)) {}

std::optional<std::string> CreerDocument::valider(const Json& arguments) const {
  // The schema check must come first: it guarantees that path is present and is a string, without
  // which the at() and get_ref below would throw instead of giving a refusal.
  if (auto refus = OutilGenerique::valider(arguments)) return refus;
  const auto& chemin = arguments.at("path").get_ref<const std::string&>();
  // The form of the path is judged before its file name, so a relative path or one ending in .txt
  // gets the general message, and refus_du_nom only sees absolute .pdf paths.
  if (!chemin_de_pdf(chemin)) return std::string(REFUS_DU_CHEMIN);
  if (auto refus = refus_du_nom(chemin)) return "path : " + *refus;
  return std::nullopt;
}

std::vector<kernel::Cible> CreerDocument::cibles_avec(const kernel::Arguments& arguments) const {
  auto export_ = arguments.texte_optionnel("export");
  // An export set by the workshop's options counts as if the call had asked for it, so the
  // approval also covers the DOCX twin. The last argument below is false because this tool does
  // not ask for block sources, so no cited file is listed.
  if (!export_) export_ = atelier().options().export_par_defaut;
  return cibles_de_production(arguments.texte("path"), export_, arguments.json(), arguments.json("style"), false);
}

kernel::ResultatOutil CreerDocument::executer_avec(const kernel::Arguments& arguments,
                                                   const kernel::ContexteOutil& contexte) {
  const Json composition{{"title", arguments.texte("title")}, {"blocks", arguments.json("blocks")}};
  // The schema has accepted the blocks, but the domain still has its own reading of them, which
  // can fail; its message goes back to the model as the result.
  auto lue = domain::composition_depuis(composition);
  if (!lue) {
    kernel::ResultatOutil refus;
    refus.contenu = lue.erreur().texte;
    // Nothing has been written at this point, so the refusal is not reported as a change.
    refus.mutation = false;
    return refus;
  }

  // The browser that renders diagrams and drawings starts while the
  // composition is checked and laid out, and loads Mermaid for a diagram.
  bool schema = false, dessin = false;
  for (const auto& b : lue->blocs) {
    schema = schema || std::holds_alternative<domain::Schema>(b);
    dessin = dessin || std::holds_alternative<domain::Dessin>(b);
  }
  // When both kinds are present only SCHEMAS is requested, since it starts the browser as well and
  // adds Mermaid; a composition with neither starts nothing here.
  if (schema) {
    adapters::preparer_les_rendus(adapters::RendusAttendus::SCHEMAS);
  } else if (dessin) {
    adapters::preparer_les_rendus(adapters::RendusAttendus::DESSINS);
  }

  JsonOrdonne valeurs_du_style = valeurs(arguments.json("style"));
  // The genre is set after the style values, so it replaces a genre the style may carry. Without
  // the argument it becomes "report", and the genre of the user's default layout is not used.
  valeurs_du_style["genre"] = arguments.texte_optionnel("genre").value_or("report");
  if (arguments.present("masthead")) valeurs_du_style["cartouche"] = valeurs(arguments.json("masthead"));
  // The values of this call are read over the user's default layout, which serves as the base.
  const domain::StyleDocument style = domain::StyleDocument::depuis(valeurs_du_style, atelier().style_par_defaut());

  auto resultat = atelier().produire(*lue, arguments.texte("path"), arguments.texte_optionnel("export"), contexte,
                                     style);
  // The note is built from the style of this call and not from the merged one, so it speaks only
  // of fonts requested here.
  return avec_les_polices_ecartees(std::move(resultat), arguments.json("style"));
}

}  // namespace orvalin::documents::application
