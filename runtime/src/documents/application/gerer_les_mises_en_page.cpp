/*
 * Runs the manage_layouts tool, which lists, creates, changes, applies and copies page layouts,
 * and builds the gallery of layouts as JSON. Before a call runs, cibles_avec names the files it
 * will touch and raison_d_accord_avec says why the user must agree. executer_avec then sends it
 * through agir to the branch of its action. Layouts live in the store (depot_), while documents
 * are read and produced by the workshop (atelier_). Lower functions report a bad request by
 * throwing ErreurDeMiseEnPage, which executer_avec turns into a failed result. A copy measures a
 * Word or PDF file first and stores the layout only once something could be read from it.
 */
#include "documents/application/gerer_les_mises_en_page.hpp"

#include <algorithm>
#include <exception>
#include <filesystem>
#include <system_error>
#include <utility>

#include "documents/application/creer_document.hpp"
#include "documents/domain/composition.hpp"
#include "documents/domain/copie_de_mise_en_page.hpp"
#include "documents/domain/mises_en_page.hpp"

namespace orvalin::documents::application {

namespace fs = std::filesystem;
using commun::Json;
using commun::JsonOrdonne;
using domain::ErreurDeMiseEnPage;
using domain::StyleDocument;
using kernel::Cible;
using kernel::ResultatOutil;

namespace {

constexpr std::string_view NOM = "manage_layouts";

// The values the `action` argument accepts. A name added here needs its own branch in agir, which
// treats whatever remains at its end as apply.
const std::vector<std::string> ACTIONS{"list",   "create",      "update", "rename", "duplicate",
                                       "delete", "set_default", "apply",  "copy"};

constexpr std::string_view DESCRIPTION =
    "Les mises en page enregistrées de l'utilisateur et les modèles Orvalin (lecture seule). list : la galerie ; "
    "create (name, depuis layout, from_document ou la mise en page par défaut, avec style) ; update (style ; écrase, "
    "l'utilisateur donne son accord) ; rename ; duplicate (pour personnaliser un modèle Orvalin) ; delete "
    "(l'utilisateur donne son accord) ; set_default (celle de tous les nouveaux documents) ; apply (path : remet un "
    "document produit dans cette mise en page) ; copy (path : reprend la mise en page d'un Word ou d'un PDF dans une "
    "nouvelle mise en page, et dit ce qui n'est pas repris).";

constexpr std::string_view PAR_DEFAUT = " (par défaut)";

// The copy's "Repris" line leaves out what every style has.
constexpr std::string_view NON_REPRIS_D_OFFICE[] = {"modele", "numerotation", "format"};
// Style keys whose value may be the path of a font file; copier shows the family name instead of
// the path.
constexpr std::string_view POLICES[] = {"police", "police_titres"};

// The copy reports progress in two steps: the measure, then the store.
constexpr std::int64_t ETAPES_DE_LA_COPIE = 2;

auto journal() { return commun::journal("orvalin.documents"); }

// Apart from `action`, the arguments are optional in the schema, because what is required depends
// on the action. The schema gives this in its descriptions alone, so the methods below check it
// themselves.
kernel::Modele declarer_les_arguments() {
  using namespace kernel;
  return modele("ArgsMisesEnPage")
      .champ("action", enumere(ACTIONS))
      .champ("layout", texte().optionnel().description(
                           "La mise en page visée : son nom, son identifiant (mp-…) ou un modèle Orvalin "
                           "(modele:<id>). create : celle dont on part (sinon la mise en page par défaut)."))
      .champ("name", texte().optionnel().description("create, duplicate : le nom ; rename : le nouveau nom."))
      .champ("style", objet(style_accepte()).optionnel().description(
                          "create, update : ce qui change (seulement ce que l'utilisateur demande)."))
      .champ("from_document", texte().optionnel().description(
                                  "create : chemin absolu d'un PDF produit dont on reprend la mise en page."))
      .champ("path", texte().optionnel().description(
                         "apply : chemin absolu du PDF produit à remettre en page (rendu à nouveau) ; copy : chemin "
                         "absolu du document (.docx ou .pdf) dont on reprend la mise en page."));
}

// Results count as a change by default. A branch that just reads must pass false, as list does.
ResultatOutil reussite(std::string contenu, bool mutation = true) {
  ResultatOutil r;
  r.ok = true;
  r.contenu = std::move(contenu);
  r.mutation = mutation;
  return r;
}

// A required argument: a text that is not empty once trimmed.
std::optional<std::string> donne(const kernel::Arguments& arguments, std::string_view champ) {
  // Blanks are trimmed for the test only: the value comes back as the caller wrote it, with its
  // surrounding blanks.
  auto valeur = arguments.texte_optionnel(champ);
  if (!valeur || domain::sans_blancs_autour(*valeur).empty()) return std::nullopt;
  return valeur;
}

// Throws when donne finds nothing, so it belongs in code reached through executer_avec, which
// catches the exception.
std::string exige(const kernel::Arguments& arguments, std::string_view champ, const std::string& quoi) {
  if (auto valeur = donne(arguments, champ)) return *valeur;
  throw ErreurDeMiseEnPage(quoi + " : la mise en page visée manque (layout).");
}

// The changes of a call: the fields of `style` the model set.
JsonOrdonne changements(const kernel::Arguments& arguments) {
  // Without `style` this is an empty object rather than null, so update can test it with empty()
  // and create can lay it over its base unconditionally.
  return arguments.present("style") ? valeurs(arguments.json("style")) : JsonOrdonne::object();
}

std::string modele_du_catalogue(const std::string& id) { return std::string(domain::PREFIXE_MODELE) + id; }

// A thumbnail, or nothing when it is not drawn here or fails to render.
template <typename Dessiner, typename Sujet>
std::optional<std::string> vignette(const Dessiner& dessiner, const Sujet& sujet, const std::string& id) {
  // `dessiner` may be an empty callable, when thumbnails are not drawn at all. An exception while
  // drawing is logged and costs this one thumbnail, so a style that does not render leaves the
  // rest of the gallery intact.
  if (!dessiner) return std::nullopt;
  try {
    return dessiner(sujet);
  } catch (const std::exception& e) {
    journal()->warn("vignette de {} non rendue : {}", id, commun::phrase_d_exception(e));
    return std::nullopt;
  }
}

// Decides what the report of a copy leaves out. Null, false, 0, "", and an empty array or object
// count as empty, so a style field set to false or 0 is not listed.
bool vide(const JsonOrdonne& valeur) {
  if (valeur.is_null()) return true;
  if (valeur.is_boolean()) return !valeur.get<bool>();
  if (valeur.is_number()) return valeur.get<double>() == 0.0;
  if (valeur.is_string()) return valeur.get_ref<const std::string&>().empty();
  return valeur.empty();
}

}  // namespace

const kernel::Modele& args_mises_en_page() {
  // Built at the first call and kept until the program ends, so the returned reference stays valid
  // for its callers.
  static const kernel::Modele m = declarer_les_arguments();
  return m;
}

JsonOrdonne galerie(DepotDesMisesEnPage& depot, const Vignettes& vignettes) {
  // Read once, then compared with both groups. It can hold the id of a saved layout or the
  // prefixed reference of a catalogue model, which is why the second loop compares `reference` and
  // not the bare id.
  const std::string defaut = depot.defaut();
  JsonOrdonne elements = JsonOrdonne::array();
  for (const auto& enregistree : depot.lister()) {
    JsonOrdonne element = JsonOrdonne::object();
    element["id"] = enregistree.id;
    element["name"] = enregistree.nom;
    element["builtin"] = false;
    element["default"] = enregistree.id == defaut;
    element["style"] = enregistree.style.vers_dict();
    element["created"] = enregistree.cree;
    element["updated"] = enregistree.modifie;
    // The key is absent, not null, when there is no thumbnail.
    if (auto png = vignette(vignettes.du_style, enregistree.style, enregistree.id)) element["thumbnail"] = *png;
    elements.push_back(std::move(element));
  }
  for (const auto& [id, theme] : depot.catalogue()) {
    const std::string reference = modele_du_catalogue(id);
    // A catalogue entry has no stored style here: its style is a default one in which just the
    // model is set.
    StyleDocument style;
    style.modele = id;
    JsonOrdonne element = JsonOrdonne::object();
    element["id"] = reference;
    element["name"] = theme.nom;
    element["builtin"] = true;
    element["default"] = reference == defaut;
    element["style"] = style.vers_dict();
    element["description"] = theme.description;
    if (auto png = vignette(vignettes.du_modele, id, reference)) element["thumbnail"] = *png;
    elements.push_back(std::move(element));
  }
  JsonOrdonne resultat = JsonOrdonne::object();
  resultat["layouts"] = std::move(elements);
  resultat["default_id"] = defaut;
  return resultat;
}

GererLesMisesEnPage::GererLesMisesEnPage(std::shared_ptr<DepotDesMisesEnPage> depot, std::shared_ptr<Atelier> atelier,
                                         MesuresParFormat mesures)
    : OutilGenerique(std::string(NOM), std::string(DESCRIPTION), kernel::Effet::ECRITURE, args_mises_en_page()),
      depot_(std::move(depot)),
      atelier_(std::move(atelier)),
      mesures_(std::move(mesures)),
      edition_(std::make_shared<EditerDocument>(atelier_)) {}

// Collects the files a call will read or write, so that access can be decided before it runs. A
// file that execution touches without being named here would escape that decision, so a new
// argument holding a path must be added to both.
std::vector<Cible> GererLesMisesEnPage::cibles_avec(const kernel::Arguments& arguments) const {
  const std::string action = arguments.texte("action");
  // A blank path declares nothing: the execution answers that it is missing.
  const auto chemin = donne(arguments, "path");
  // A copy reads its source document and brings in no `style` argument, so the rest of the method
  // does not concern it.
  if (action == "copy" && chemin) return {Cible{*chemin, kernel::Niveau::LECTURE}};
  std::vector<Cible> cibles;
  // The files a layout names are embedded in the document the model then
  // reviews: they are read at the approval of the change that brings them in,
  // and of every production in that layout.
  Json style;
  if (action == "apply" && chemin) {
    // Applying a layout touches the document as a set_style edit does, so the targets are asked of
    // the editing tool instead of being worked out a second time.
    cibles = edition_->cibles(Json{{"path", *chemin}, {"action", "set_style"}});
    if (const auto reference = arguments.texte_optionnel("layout")) {
      try {
        style = Json(depot_->style_de(*reference).vers_dict());
      } catch (const ErreurDeMiseEnPage&) {
        // A layout that cannot be found is refused at execution.
      }
    }
  }
  if (action == "create")
    if (const auto document = donne(arguments, "from_document"))
      cibles.push_back(Cible{*document, kernel::Niveau::LECTURE});
  // For create and update the style comes from the call itself. For the other actions except
  // apply, `style` stays null.
  if ((action == "create" || action == "update") && arguments.present("style")) style = arguments.json("style");
  // A path already in the list is not added again, so the entry declared first keeps its access
  // level. The move comes after the comparison, which still needs the path.
  for (Cible& lu : cibles_du_style(style))
    if (std::none_of(cibles.begin(), cibles.end(), [&](const Cible& c) { return c.chemin == lu.chemin; }))
      cibles.push_back(std::move(lu));
  return cibles;
}

// Agreement is asked for the two actions that lose something stored: delete and update. The
// reference is resolved to the layout's name, so the user reads a name even when the call gave an
// identifier. Without a layout nothing is asked, since agir refuses such a call.
std::optional<std::string> GererLesMisesEnPage::raison_d_accord_avec(const kernel::Arguments& arguments,
                                                                     const kernel::ContexteOutil&) const {
  const std::string action = arguments.texte("action");
  const auto reference = arguments.texte_optionnel("layout");
  if ((action != "delete" && action != "update") || !reference) return std::nullopt;
  std::string nom;
  try {
    nom = depot_->nom_de(*reference);
  } catch (const ErreurDeMiseEnPage&) {
    return std::nullopt;  // the execution refuses it
  }
  if (action == "delete") return "supprimer définitivement la mise en page « " + nom + " »";
  return "écraser la mise en page enregistrée « " + nom + " »";
}

ResultatOutil GererLesMisesEnPage::executer_avec(const kernel::Arguments& arguments,
                                                 const kernel::ContexteOutil& contexte) {
  // Only ErreurDeMiseEnPage becomes an answer for the agent; other exceptions pass through to the
  // caller.
  try {
    return agir(arguments, contexte);
  } catch (const ErreurDeMiseEnPage& e) {
    return echec(e.what());
  }
}

ResultatOutil GererLesMisesEnPage::agir(const kernel::Arguments& arguments, const kernel::ContexteOutil& contexte) {
  const std::string action = arguments.texte("action");
  // These three actions come before the layout is resolved because they can do without one: list
  // and copy ignore it, and create has other bases to start from.
  if (action == "list") return reussite(liste(), false);
  if (action == "create") return creer(arguments);
  if (action == "copy") return copier(arguments, contexte);

  // From here on a layout is required. trouver resolves what the agent wrote, and the branches
  // below work on the reference it returns.
  const std::string reference = depot_->trouver(exige(arguments, "layout", action));
  if (action == "update") {
    const JsonOrdonne change = changements(arguments);
    // An empty set of changes is refused before the store is touched, so a call without `style`
    // cannot pass for a successful update.
    if (change.empty()) throw ErreurDeMiseEnPage("update exige style (ce qui change).");
    return reussite("Mise en page « " + depot_->modifier(reference, change).nom + " » enregistrée.");
  }
  if (action == "rename") {
    // Read before renommer runs; afterwards the store would give the new name, and the answer
    // needs both.
    const std::string ancien = depot_->nom_de(reference);
    const std::string nom = exige(arguments, "name", "rename (name)");
    return reussite("« " + ancien + " » s'appelle maintenant « " + depot_->renommer(reference, nom).nom + " ».");
  }
  if (action == "duplicate") {
    const auto copie = depot_->dupliquer(reference, arguments.texte_optionnel("name"));
    return reussite("Copie « " + copie.nom + " » créée (" + copie.id + ").");
  }
  if (action == "delete") return reussite("Mise en page « " + depot_->supprimer(reference).nom + " » supprimée.");
  if (action == "set_default") {
    const std::string id = depot_->definir_par_defaut(reference);
    return reussite("« " + depot_->nom_de(id) + " » est la mise en page des nouveaux documents.");
  }
  // The fallthrough for apply, the one action without a test of its own above.
  return appliquer(reference, arguments, contexte);
}

// The text counterpart of galerie for the agent, with saved layouts first and catalogue models
// after. Each line carries the identifier that can be passed back as `layout`, in its prefixed
// form for a model. The default is marked by the same comparison as in the gallery.
std::string GererLesMisesEnPage::liste() {
  const std::string defaut = depot_->defaut();
  const auto marque = [&](const std::string& id) { return std::string(id == defaut ? PAR_DEFAUT : ""); };
  std::vector<std::string> lignes{"Vos mises en page :"};
  for (const auto& enregistree : depot_->lister())
    lignes.push_back("- " + enregistree.nom + marque(enregistree.id) + " — " + enregistree.id + " — modèle " +
                     enregistree.style.modele);
  lignes.emplace_back("Modèles Orvalin (lecture seule, à dupliquer pour les personnaliser) :");
  for (const auto& [id, theme] : depot_->catalogue()) {
    const std::string reference = modele_du_catalogue(id);
    lignes.push_back("- " + theme.nom + marque(reference) + " — " + reference);
  }
  return commun::joindre(lignes, "\n");
}

ResultatOutil GererLesMisesEnPage::creer(const kernel::Arguments& arguments) {
  StyleDocument base;
  // The base is chosen in order of preference: from_document, then layout, then the default
  // layout. When both from_document and layout are given, layout is ignored.
  if (const auto document = donne(arguments, "from_document")) {
    auto style = atelier_->style_de(atelier_->chemin_du_document(*document));
    // The style is known for documents the workshop produced. For another PDF there is nothing to
    // start from, and copy is the action that measures a foreign file.
    if (!style) throw ErreurDeMiseEnPage(*document + " n'a pas été produit par create_document.");
    base = std::move(*style);
  } else if (const auto reference = donne(arguments, "layout")) {
    base = depot_->style_de(*reference);
  } else {
    base = depot_->style_par_defaut();
  }
  // The fields set in `style` are laid over the chosen base, so the agent sends just what differs.
  const StyleDocument style = StyleDocument::depuis(changements(arguments), base);
  const auto cree =
      depot_->creer(arguments.texte_optionnel("name").value_or(std::string(NOUVELLE_MISE_EN_PAGE)), style);
  return reussite("Mise en page « " + cree.nom + " » créée (" + cree.id + ").");
}

ResultatOutil GererLesMisesEnPage::appliquer(const std::string& reference, const kernel::Arguments& arguments,
                                             const kernel::ContexteOutil& contexte) {
  // The path is checked and resolved before anything is produced. The layout's style is looked up
  // in the final call, where a failure still becomes a refusal through executer_avec.
  const std::string chemin_donne = exige(arguments, "path", "apply (path)");
  const fs::path chemin = atelier_->chemin_du_document(chemin_donne);
  // Applying a layout renders the document again from its stored composition, to the export
  // recorded for it. Both are needed, and a file missing either one is refused.
  auto composition = atelier_->composition_de(chemin);
  auto export_ = atelier_->export_de(chemin);
  if (!composition || !export_) throw ErreurDeMiseEnPage(chemin_donne + " n'a pas été produit par create_document.");
  // The composition already produced is the previous version: what it held
  // is not refused again. The workshop reports each step of its production.
  return atelier_->produire(*composition, chemin, *export_, contexte, depot_->style_de(reference), *composition);
}

// A font value is either a family name, returned as it is, or the absolute path of a font file,
// for which the rendering engine gives the family. What counts as absolute follows the path rules
// of the running system.
std::string police_affichee(const std::string& valeur, MoteurDeRendu& moteur) {
  if (!kernel::est_absolu(valeur, kernel::dialecte_du_systeme())) return valeur;
  return moteur.famille_du_fichier(valeur);
}

domain::copie::Copie copie_decidee(const fs::path& chemin, const MesuresParFormat& mesures, MoteurDeRendu& moteur) {
  domain::copie::Copie copie = copier_la_mise_en_page(chemin, mesures, moteur);
  // The copy is judged by its trace: at least one line must start with "décidé", otherwise nothing
  // was settled and the file is refused. The prefix must match what copier_la_mise_en_page writes;
  // changing it on one side alone would refuse every copy.
  const bool decide = std::any_of(copie.trace.begin(), copie.trace.end(),
                                  [](const std::string& ligne) { return ligne.starts_with("décidé"); });
  if (!decide)
    throw ErreurDeMiseEnPage(commun::decoder_utf8(chemin.filename().string()) + " : mise en page illisible (" +
                             (copie.trace.empty() ? std::string() : copie.trace.back()) + ").");
  return copie;
}

std::string nom_de_la_copie(const fs::path& chemin, const std::optional<std::string>& nom) {
  // For a file rapport.docx without a given name, the layout is called "rapport (copie)". A given
  // name is used as it is, without the suffix.
  return nom.value_or(commun::decoder_utf8(chemin.stem().string()) + " (copie)");
}

ResultatOutil GererLesMisesEnPage::copier(const kernel::Arguments& arguments, const kernel::ContexteOutil& contexte) {
  const std::string chemin_donne = exige(arguments, "path", "copy (path)");
  const fs::path chemin(chemin_donne);
  std::error_code erreur;
  // The error_code overloads do not throw. A path that cannot be examined makes exists return
  // false and gets the same refusal as a missing file or a directory, instead of a filesystem
  // exception that executer_avec does not catch.
  if (!fs::exists(chemin, erreur) || fs::is_directory(chemin, erreur))
    throw ErreurDeMiseEnPage(chemin_donne + " : fichier introuvable.");
  // A file name is bytes: the answer is text.
  const std::string fichier = commun::decoder_utf8(chemin.filename().string());

  contexte.avancer(1, ETAPES_DE_LA_COPIE, "Lecture de la mise en page de " + fichier);
  // Dereferenced without a test: the workshop must have been given a rendering engine.
  MoteurDeRendu& moteur = *atelier_->options().moteur;
  // Measured before the store is called, so an unreadable document throws here and leaves no
  // layout behind.
  const domain::copie::Copie copie = copie_decidee(chemin, mesures_, moteur);

  contexte.avancer(2, ETAPES_DE_LA_COPIE, "Enregistrement de la mise en page");
  const auto cree = depot_->creer(nom_de_la_copie(chemin, arguments.texte_optionnel("name")), copie.style);

  std::vector<std::string> lignes{"Mise en page « " + cree.nom + " » créée (" + cree.id + ") d'après " + fichier +
                                  " ; elle n'est pas par défaut (set_default pour l'utiliser)."};
  std::vector<std::string> repris;
  const JsonOrdonne dict = copie.style.vers_dict();
  // Goes through the style actually stored and reports the fields that say something, leaving out
  // empty ones and those every style has.
  for (const auto& [cle, valeur] : dict.items()) {
    if (vide(valeur) || std::find(std::begin(NON_REPRIS_D_OFFICE), std::end(NON_REPRIS_D_OFFICE), cle) !=
                            std::end(NON_REPRIS_D_OFFICE))
      continue;
    // A string is taken raw, since writing it as JSON would put it in quotes. Numbers, booleans,
    // arrays and objects are written as JSON.
    std::string texte = valeur.is_string() ? valeur.get<std::string>() : commun::ecrire_json(valeur);
    if (std::find(std::begin(POLICES), std::end(POLICES), cle) != std::end(POLICES)) texte = police_affichee(texte, moteur);
    repris.push_back(cle + " " + texte);
  }
  lignes.push_back("Repris : " + commun::joindre(repris, ", ") + ".");
  // Names both the font read in the document and the one kept in its place, so the agent can tell
  // the user why the result looks different.
  for (const auto& [lue, retenue] : copie.polices_remplacees)
    lignes.push_back("Police « " + lue + " » absente du poste : remplacée par " + police_affichee(retenue, moteur) + ".");
  if (!copie.hors_vocabulaire.empty()) {
    std::vector<std::string> explications;
    // The copy holds keys for what it could not carry over; the answer shows the explanation of
    // each instead of the bare key.
    for (const std::string& cle : copie.hors_vocabulaire)
      explications.emplace_back(domain::copie::explication_de(cle));
    lignes.push_back("Non repris (notre mise en page ne le dessine pas) : " + commun::joindre(explications, " ; ") +
                     ".");
  }
  return reussite(commun::joindre(lignes, "\n"));
}

}  // namespace orvalin::documents::application
