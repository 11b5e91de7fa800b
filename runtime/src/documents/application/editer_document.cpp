/*
 * Carries out one action on a stored document, chosen by the action argument. The workshop gives
 * back the composition, the export and the style kept for the path; the content actions build a
 * changed composition or style from them and hand it to the workshop's produire with the old
 * composition. The two viewing actions return text and stop there, while move shifts the files on
 * disk and then tells the workshop their new path. The approval targets are worked out beforehand
 * on the same stored data, by replaying a source edit without rendering it.
 */
#include "documents/application/editer_document.hpp"

#include <stdexcept>
#include <string_view>
#include <utility>

#include "documents/adapters/deplacement.hpp"
#include "documents/application/creer_document.hpp"
#include "documents/application/gardes_d_edition.hpp"
#include "documents/domain/composition_acceptee.hpp"
#include "documents/domain/source_json.hpp"
#include "documents/domain/traduction.hpp"

namespace orvalin::documents::application {

namespace fs = std::filesystem;
using commun::Json;
using commun::JsonOrdonne;
using kernel::Cible;
using kernel::Niveau;
using kernel::ResultatOutil;

namespace {

// The schema accepts these names alone. A name added here also needs its branch in executer_avec,
// otherwise it falls through to changer_un_bloc.
const std::vector<std::string> ACTIONS{"view",           "source",       "edit",      "replace_block",
                                       "insert_block",   "remove_block", "set_style", "move"};

kernel::Modele declarer_les_arguments_d_edition() {
  using namespace kernel;
  // Only path and action are required, because what else is needed depends on the action;
  // executer_avec and its helpers check that and answer with a message naming the missing
  // argument. replace_all defaults to false, so it is read without a presence test.
  return modele("ArgsEditer")
      .champ("path", texte().description("Chemin absolu du PDF produit par create_document."))
      .champ("action", enumere(ACTIONS))
      .champ("index", entier().min(0).optionnel().description("Rang du bloc visé (0 = premier)."))
      .champ("block",
             domain::bloc_accepte().optionnel().description("Le bloc à mettre (replace_block, insert_block)."))
      .champ("style", objet(style_accepte()).optionnel().description("La mise en page à appliquer (set_style)."))
      .champ("destination",
             texte().optionnel().description("move : le nouveau chemin absolu du PDF (son DOCX le suit)."))
      .champ("old_string", texte().optionnel().description(
                               "edit : l'extrait exact de la source à remplacer (unique, sauf replace_all)."))
      .champ("new_string", texte().optionnel().description("edit : le texte qui le remplace."))
      .champ("replace_all", booleen().optionnel(false).description("edit : remplacer chaque occurrence."));
}

// Text shown to the model that calls the tool: a change in what an action accepts or does has to
// be carried over here as well.
constexpr std::string_view DESCRIPTION =
    "Modifie un document produit par create_document. source montre sa source : une ligne JSON pour le titre, une "
    "pour la mise en page (page de garde, photo, logo, couleur, sommaire…), puis un bloc par ligne ; edit y remplace "
    "old_string par new_string (correspondance exacte et unique, ou replace_all) : retoucher un texte, renommer un "
    "terme partout, retirer, déplacer ou ajouter un bloc en remplaçant sa ligne, changer la mise en page. Aussi, "
    "bloc par bloc : view (le plan des blocs), replace_block, insert_block (avant le rang donné, ou à la fin), "
    "remove_block ; set_style (mise en page, dont la page de garde : sa photo et son logo se posent par set_style, "
    "jamais par un bloc image) ; move (déplace le PDF et son DOCX vers destination, le document reste modifiable "
    "là). Le PDF est rendu à nouveau.";

// The files a layout reads and embeds.
constexpr std::string_view FICHIERS_DU_STYLE[] = {"logo", "photo", "police", "police_titres"};

ResultatOutil lecture(std::string contenu) {
  // mutation is false because view and source leave the document as it was.
  ResultatOutil r;
  r.ok = true;
  r.contenu = std::move(contenu);
  r.mutation = false;
  return r;
}

// The production's report, the note of the replaced block first.
ResultatOutil precede(ResultatOutil resultat, const std::optional<std::string>& note) {
  // A failed production keeps its own message alone: the note tells of a change that did not take
  // place.
  if (resultat.ok && note) resultat.contenu = *note + "\n" + resultat.contenu;
  return resultat;
}

// The file values of an edited layout that differ from the stored one: only
// what the edit brings in needs reading again.
Json fichiers_nouveaux(const domain::StyleDocument& avant, const domain::StyleDocument& apres) {
  // Both styles are compared in their dictionary form, field by field. With logo a.png before, and
  // logo a.png plus photo b.png after, the result is {"photo": "b.png"}. A field the edit drops
  // adds nothing, since no file has to be read for it.
  const Json dict_avant(avant.vers_dict());
  const Json dict_apres(apres.vers_dict());
  Json nouveaux = Json::object();
  for (const std::string_view champ : FICHIERS_DU_STYLE) {
    const auto it = dict_apres.find(champ);
    if (it == dict_apres.end()) continue;
    const auto ancien = dict_avant.find(champ);
    if (ancien == dict_avant.end() || *ancien != *it) nouveaux[std::string(champ)] = *it;
  }
  return nouveaux;
}

}  // namespace

const kernel::Modele& args_editer() {
  // Built at the first call, then shared. That call must not come from the static initialization
  // of another source file, where ACTIONS might not be constructed yet.
  static const kernel::Modele m = declarer_les_arguments_d_edition();
  return m;
}

// The workshop pointer must not be null, as the methods dereference it untested. The default mover
// forwards to the real file move; deplacer passes it on to deplacer_ensemble.
EditerDocument::EditerDocument(std::shared_ptr<Atelier> atelier)
    : OutilGenerique("edit_document", std::string(DESCRIPTION), kernel::Effet::ECRITURE, args_editer()),
      atelier_(std::move(atelier)),
      deplaceur_([](const fs::path& source, const fs::path& destination) {
        return adapters::deplacer_un_fichier(source, destination);
      }) {}

std::vector<Cible> EditerDocument::cibles(const Json& arguments) const {
  const auto lus = lire(arguments);
  // Arguments that do not fit the schema give no target at all.
  if (!lus) return {};
  const fs::path chemin = atelier_->chemin_du_document(lus->texte("path"));
  const std::string action = lus->texte("action");
  // A move writes at two places, so both paths are targets. It is settled before the stored
  // composition is looked up, which it does not need.
  if (action == "move")
    return {Cible{chemin.string(), Niveau::ECRITURE},
            Cible{lus->texte_optionnel("destination").value_or(""), Niveau::ECRITURE}};
  auto composition = atelier_->composition_de(chemin);
  auto export_ = atelier_->export_de(chemin);
  // A path the workshop does not know still yields its own write target; executer_avec then
  // refuses the call.
  if (!composition || !export_) return {Cible{chemin.string(), Niveau::ECRITURE}};

  // Stays empty unless the call changes the layout: set_style puts in the whole request, edit only
  // the file fields that differ.
  Json style = Json::object();
  if (action == "set_style" && lus->present("style")) style = lus->json("style");
  // A source edit may bring in images and layout files: its targets are those
  // of the document it would produce.
  if (action == "edit" && lus->present("old_string") && lus->present("new_string")) {
    if (auto ancien_style = atelier_->style_de(chemin)) {
      // Same conversion, replacement and parsing as editer_la_source, so the targets match the
      // document that the edit would give. If the replacement or the parsing fails, the stored
      // composition and the empty style are kept, and the error is reported when the call is
      // executed.
      const auto remplace = domain::remplacer(domain::vers_source(*composition, *ancien_style),
                                              lus->texte("old_string"), lus->texte("new_string"),
                                              lus->booleen("replace_all"));
      if (remplace)
        if (auto relu = domain::depuis_source(*remplace, *ancien_style)) {
          style = fichiers_nouveaux(*ancien_style, relu->second);
          composition = std::move(relu->first);
        }
    }
  }
  // The block is appended whatever its index, since this copy only serves to gather targets and is
  // never rendered. For replace_block, the block about to be replaced therefore remains in the
  // list too.
  Json schema(domain::composition_vers_dict(*composition));
  if (const auto it = arguments.find("block"); it != arguments.end() && it->is_object())
    schema["blocks"].push_back(*it);
  // The workshop renders untraced: cited files are not read, so not asked for.
  return cibles_de_production(chemin.string(), *export_, schema, style, false);
}

ResultatOutil EditerDocument::executer_avec(const kernel::Arguments& arguments, const kernel::ContexteOutil& contexte) {
  const fs::path chemin = atelier_->chemin_du_document(arguments.texte("path"));
  const std::string action = arguments.texte("action");

  auto composition = atelier_->composition_de(chemin);
  auto export_ = atelier_->export_de(chemin);
  auto style = atelier_->style_de(chemin);
  // All three records are needed, even for an action that uses only some of them, so the
  // dereferences below hold for every branch.
  if (!composition || !export_ || !style) return echec(chemin.string() + " n'a pas été produit par create_document.");

  if (action == "move") return deplacer(chemin, arguments, *export_);
  if (action == "source") return lecture(domain::vers_source(*composition, *style));
  if (action == "edit") return editer_la_source(chemin, arguments, *composition, *export_, *style, contexte);
  if (action == "view") {
    std::string plan = composition->titre;
    // Ranks start at 0 like the index argument, so a number read in the plan can be passed back as
    // it stands: the third block's line starts with "2 : ".
    for (std::size_t i = 0; i < composition->blocs.size(); ++i)
      plan += "\n" + std::to_string(i) + " : " + std::string(domain::genre_de(composition->blocs[i])) + " — " +
              apercu(composition->blocs[i]);
    return lecture(std::move(plan));
  }

  if (action == "set_style") {
    if (!arguments.present("style")) return echec("set_style exige style.");
    const Json demande = arguments.json("style");
    const domain::StyleDocument nouveau = domain::StyleDocument::depuis(valeurs(demande), *style);
    if (auto refus = refus_apres_le_changement(composition->blocs, composition->blocs, action)) return echec(*refus);
    // The composition is passed twice, as the new content and as the previous one, because only
    // the layout changes.
    return avec_les_polices_ecartees(
        atelier_->produire(*composition, chemin, *export_, contexte, nouveau, *composition), demande);
  }

  // Parsed only for the two actions that take a block; with remove_block, a block sent by mistake
  // is ignored. When none is given, the empty value goes on to changer_un_bloc.
  std::optional<domain::Bloc> bloc;
  if (arguments.present("block") && (action == "replace_block" || action == "insert_block")) {
    auto lu = domain::bloc_depuis(arguments.json("block"));
    if (!lu) return echec(lu.erreur().texte);
    bloc = std::move(*lu);
  }
  // Of the declared actions, only replace_block, insert_block and remove_block reach this point.
  auto change = changer_un_bloc(composition->blocs, action, arguments.entier_optionnel("index"), bloc,
                                caracteres_ecrits);
  if (!change) return echec(change.erreur());
  // The title and the style carry over unchanged; block actions touch only the list of blocks.
  const domain::Composition nouvelle{composition->titre, std::move(change->blocs)};
  return precede(atelier_->produire(nouvelle, chemin, *export_, contexte, *style, *composition), change->note);
}

ResultatOutil EditerDocument::editer_la_source(const fs::path& chemin, const kernel::Arguments& arguments,
                                               const domain::Composition& composition,
                                               const std::optional<std::string>& export_,
                                               const domain::StyleDocument& style,
                                               const kernel::ContexteOutil& contexte) {
  const auto ancien = arguments.texte_optionnel("old_string");
  const auto nouveau = arguments.texte_optionnel("new_string");
  if (!ancien || !nouveau) return echec("edit exige old_string et new_string.");
  // Generated again from the stored data exactly as the source action does, so an extract copied
  // from that output can match character for character.
  const std::string source = domain::vers_source(composition, style);
  const auto remplace = domain::remplacer(source, *ancien, *nouveau, arguments.booleen("replace_all"));
  if (!remplace) return echec(remplace.erreur().texte + ". Le document reste tel quel.");
  // Every refusal up to the guard below returns before produire is called, which is what lets the
  // messages say that the document stays as it is.
  auto relu = domain::depuis_source(*remplace, style);
  if (!relu) return echec(relu.erreur().texte + ". Le document reste tel quel.");
  // These are references into relu, which must outlive the production.
  auto& [apres, style_relu] = *relu;
  if (auto refus = refus_de_la_source(composition.blocs, apres.blocs)) return echec(*refus);
  const auto retires = domain::blocs_retires(composition.blocs, apres.blocs);
  auto produit = atelier_->produire(apres, chemin, export_, contexte, style_relu, composition);
  // Occurrences are counted in the old source, because the new one may no longer contain
  // old_string: a term replaced three times through replace_all would count as 0 afterwards.
  return precede(std::move(produit),
                 ligne_du_remplacement(occurrences(source, *ancien), retires, caracteres_ecrits));
}

ResultatOutil EditerDocument::deplacer(const fs::path& chemin, const kernel::Arguments& arguments,
                                       const std::optional<std::string>& export_) {
  const auto destination = arguments.texte_optionnel("destination");
  if (!destination || !chemin_de_pdf(*destination))
    return echec("move exige destination, un chemin absolu en .pdf.");
  if (auto refus = refus_du_nom(*destination)) return echec("Document non déplacé : " + *refus + ".");

  const fs::path vers(*destination);
  // Pairs of source and destination, the PDF first. The DOCX joins only if the document is
  // exported to it and the file is still there, so a deleted DOCX does not block the move of the
  // PDF.
  std::vector<std::pair<fs::path, fs::path>> paires{{chemin, vers}};
  std::error_code ec;
  if (export_ == "docx" && fs::exists(jumeau_docx(chemin), ec))
    paires.emplace_back(jumeau_docx(chemin), jumeau_docx(vers));

  // Both destinations are examined before refusing, so the message names every occupied path.
  // symlink_status looks at the link itself: a link whose target is gone still counts as occupied.
  // A document moved onto its own existing path is refused here as well.
  std::vector<std::string> deja;
  for (const auto& [de, a] : paires)
    if (fs::exists(fs::symlink_status(a, ec))) deja.push_back(a.string());
  if (!deja.empty()) return echec(commun::joindre(deja, ", ") + " existe déjà ; rien n'est déplacé.");

  fs::create_directories(vers.parent_path());  // a failure leaves the tool
  auto deplace = adapters::deplacer_ensemble(paires, deplaceur_);
  if (!deplace) {
    // A move the system refuses is something the user can solve by closing the file, so it becomes
    // an ordinary failed result; any other error is thrown.
    if (deplace.erreur().code != adapters::DEPLACEMENT_REFUSE)
      throw std::runtime_error(deplace.erreur().message);  // the engine reports it
    return echec(chemin.filename().string() +
                 " est ouvert dans une autre application (Word, Acrobat…) ; le système refuse de le déplacer. Dis "
                 "à l'utilisateur de le fermer, puis recommence.");
  }
  // Comes after the files have moved: done earlier, a failed move would leave the workshop
  // pointing at a path without its PDF.
  atelier_->deplacer(chemin, vers);

  // The message is built from this list before the list is moved into the result; in the other
  // order it would name no path.
  std::vector<std::string> destinations;
  for (const auto& paire : paires) destinations.push_back(paire.second.string());
  ResultatOutil r;
  r.ok = true;
  r.contenu = "Document déplacé : " + commun::joindre(destinations, " et ") + ". Il se modifie désormais à ce chemin.";
  r.mutation = true;
  r.fichiers_produits = std::move(destinations);
  return r;
}

}  // namespace orvalin::documents::application
