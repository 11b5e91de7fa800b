// The drafting tool: the code runs the method over the grid and the model
// writes each section in short passes; the material port serves the company's
// facts and produces the document.

#include "kernel/redaction/rediger.hpp"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "kernel/application/rappel_de_langue.hpp"
#include "kernel/redaction/choix.hpp"
#include "kernel/redaction/libre.hpp"
#include "kernel/redaction/section.hpp"
#include "kernel/redaction/section_bibliotheque.hpp"
#include "kernel/redaction/textes.hpp"

namespace orvalin::kernel::redaction {

namespace outil_rediger {
namespace {

using commun::Json;
using commun::JsonOrdonne;

// The model reads this text through spec(). It asks for a single call once the grid is filled,
// because executer writes the whole document in one run and stops at once on an empty grid.
constexpr std::string_view DESCRIPTION =
    "Rédige et produit le livrable de ta fiche (PDF et DOCX) selon son plan, section par section, depuis la "
    "grille d'exigences de la conversation et le profil de l'entreprise : un seul appel, quand la grille est "
    "relevée. Le système écrit chaque section en pas courts, pose la page de garde et le sommaire, et te rend "
    "le chemin, le nombre de pages et ce qui reste à relire.";

constexpr std::string_view GRILLE_VIDE =
    "rediger : la grille d'exigences est vide ; relève-la d'abord (requirements), puis rappelle.";
// Returned as a failure when the sections yield no block, before anything is handed to the
// material port.
constexpr std::string_view RIEN_A_ECRIRE = "rediger : aucune section à écrire (rien que des écartées).";

constexpr std::string_view REDACTION = "rédaction";
constexpr std::string_view VERIFICATION = "vérification";

// The four properties, in the order the model is shown them.
const std::vector<std::pair<std::string_view, std::string_view>>& proprietes() {
  // Both spec() and valider() read this list, so a property added here is shown to the model and
  // accepted together. The views point at literals and the list is static, so the returned
  // reference stays valid.
  static const std::vector<std::pair<std::string_view, std::string_view>> liste = {
      {"path", "Chemin absolu du PDF à produire (.pdf), dans le dossier des documents."},
      {"title", "Titre du document (ex. « Mémoire technique »)."},
      {"subtitle", "Objet du marché et lot, tels que le RC les nomme."},
      {"recipient", "L'acheteur, destinataire du document."},
  };
  return liste;
}

// The argument's text, "" when it is absent or not a text.
std::string argument(const Json& arguments, std::string_view cle) {
  if (!arguments.is_object()) return {};
  const auto it = arguments.find(std::string(cle));
  return it != arguments.end() && it->is_string() ? it->get<std::string>() : std::string();
}

bool chemin_de_pdf(const Json& arguments) {
  if (!arguments.is_object()) return false;
  const auto it = arguments.find("path");
  if (it == arguments.end() || !it->is_string()) return false;
  const std::string chemin = it->get<std::string>();
  // The length test protects the substr below, whose start would wrap round for a path under four
  // characters. What counts as absolute follows the platform's own path rules.
  if (!std::filesystem::path(chemin).is_absolute() || chemin.size() < 4) return false;
  std::string fin = chemin.substr(chemin.size() - 4);
  // The ending is compared in lower case, so "/d/Memoire.PDF" is accepted. tolower needs the
  // unsigned char, since a negative char is undefined for it.
  std::transform(fin.begin(), fin.end(), fin.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return fin == ".pdf";
}

// Gives "E1, E2" for two ids and "" for none; the callers test for an empty list first so that no
// bare label is printed.
std::string joints(const std::vector<std::string>& ids) {
  std::string s;
  for (const auto& id : ids) s += (s.empty() ? "" : ", ") + id;
  return s;
}

std::vector<std::string> ids_de(const std::vector<Exigence>& exigences) {
  std::vector<std::string> ids;
  for (const auto& e : exigences) ids.push_back(e.id);
  return ids;
}

// The distinct image paths among the blocks, in order.
std::vector<std::string> images_de(const Blocs& blocs) {
  std::vector<std::string> chemins;
  for (const auto& b : blocs) {
    if (type_du_bloc(b) != "image") continue;
    const auto it = b.find("path");
    if (it == b.end() || !it->is_string()) continue;
    const std::string chemin = it->get<std::string>();
    // A path is kept once, at its first appearance. The size of this list moves the figure number
    // in executer, so dropping the test would change the numbering.
    if (std::find(chemins.begin(), chemins.end(), chemin) == chemins.end()) chemins.push_back(chemin);
  }
  return chemins;
}

// The tender contexts over the text and quote of every grid record.
std::set<std::string> contextes_de_la_grille(const JsonOrdonne& grille) {
  std::vector<std::string> textes;
  if (grille.is_array())
    for (const auto& r : grille) {
      // Records that are not tables, and fields that are absent or not texts, are passed over: a
      // partly filled grid still gives its contexts.
      if (!r.is_object()) continue;
      for (const char* cle : {"text", "quote"})
        if (const auto it = r.find(cle); it != r.end() && it->is_string()) textes.push_back(it->get<std::string>());
    }
  return contextes_du_dce(textes);
}

}  // namespace
}  // namespace outil_rediger

// The section gets a child of the run's stop, so that its own limit can end it while the loop in
// executer, which tests the run's stop, goes on to the next heading.
SuiviDeSection::SuiviDeSection(const application::ContexteOutil& contexte, std::int64_t rang, std::int64_t total,
                               std::string titre, std::int64_t passes_max)
    : contexte_(contexte),
      rang_(rang),
      total_(total),
      titre_(std::move(titre)),
      passes_max_(passes_max),
      arret_(contexte.arret.enfant()) {}

void SuiviDeSection::annoncer(std::string_view phase) {
  // Many passes share one phase, so progress is sent only when the phase changes. The phase is
  // recorded even when the context has no progress callback.
  if (phase == phase_) return;
  phase_ = std::string(phase);
  if (contexte_.avancer)
    contexte_.avancer(rang_, total_,
                      "Section " + std::to_string(rang_) + " sur " + std::to_string(total_) + " : " + titre_ +
                          " — " + phase_);
}

void SuiviDeSection::passe(const Passe& passe) {
  ++passes_;
  // The prefix of the pass's name alone decides the phase: "d-" shows the verification, any other
  // name the drafting.
  annoncer(passe.nom.starts_with("d-") ? outil_rediger::VERIFICATION : outil_rediger::REDACTION);
  // Once stopped, every further pass of the section returns at once and its fallbacks end it.
  if (passes_ >= passes_max_ && !arret_.est_leve()) {
    bornee_ = true;
    arret_.lever();
  }
}

// The callback holds this object by its address: the tracker must stay in place for as long as a
// pass may call it. In executer it lives for one turn of the loop, around the drafting call.
SurPasse SuiviDeSection::sur_passe() {
  return [this](const Passe& p) { passe(p); };
}

// Members are initialised in the order of their declaration, not of this list: llm_ must come
// before options_, which moves from the parameter its reminder is read from, and plan_ before
// consignes_, which is copied through it. The plan must not be null.
Rediger::Rediger(std::shared_ptr<application::PortLLM> llm, std::shared_ptr<const PlanDeRedaction> plan,
                 std::shared_ptr<const MatiereDeRedaction> matiere, OptionsDeRediger options)
    : llm_(application::avec_rappel_de_langue(std::move(llm), options.rappel_de_langue)),
      plan_(std::move(plan)),
      matiere_(std::move(matiere)),
      options_(std::move(options)),
      consignes_(plan_->consignes) {
  // Reads the member, since the parameter has been moved from. The line goes into this tool's own
  // copy of the templates, so other holders of the shared plan don't see it; a blank line adds
  // nothing.
  const std::string langue = rogne(options_.ligne_de_langue);
  if (!langue.empty()) consignes_.systeme += "\n\n" + langue;
}

application::SpecOutil Rediger::spec() const {
  commun::JsonOrdonne proprietes = commun::JsonOrdonne::object();
  // The braces hold pairs that start with a text, which the JSON library turns into an object. The
  // ordered type keeps the properties in the order of the list.
  for (const auto& [cle, description] : outil_rediger::proprietes())
    proprietes[std::string(cle)] = {{"type", "string"}, {"description", std::string(description)}};
  commun::JsonOrdonne parametres = commun::JsonOrdonne::object();
  parametres["type"] = "object";
  parametres["properties"] = std::move(proprietes);
  // Three plain texts make an array, not an object. This list must agree with valider, which
  // refuses a call lacking one of them; recipient stays optional.
  parametres["required"] = {"path", "title", "subtitle"};
  parametres["additionalProperties"] = false;
  return application::SpecOutil{.nom = std::string(REDIGER),
                                .description = std::string(outil_rediger::DESCRIPTION),
                                .parametres = std::move(parametres),
                                .effet = domain::Effet::ECRITURE};
}

// Returns the first problem found, or nothing when the call can run. The path comes first because
// its check also proves that the arguments are an object, which the lookups and the key() calls
// below rely on.
std::optional<std::string> Rediger::valider(const commun::Json& arguments) const {
  if (!outil_rediger::chemin_de_pdf(arguments)) return "path : un chemin absolu qui finit par .pdf est attendu";
  for (const char* cle : {"title", "subtitle"}) {
    const auto it = arguments.find(cle);
    // A title or subtitle of blanks counts as missing. The subtitle does more than fill the cover:
    // executer chooses the frame from it when the user's trade gives none.
    if (it == arguments.end() || !it->is_string() || rogne(it->get<std::string>()).empty())
      return std::string(cle) + " : un texte est attendu";
  }
  // The schema allows no other property.
  const auto& connues = outil_rediger::proprietes();
  for (auto it = arguments.begin(); it != arguments.end(); ++it)
    if (std::none_of(connues.begin(), connues.end(), [&](const auto& p) { return p.first == it.key(); }))
      return it.key() + " : propriété inconnue";
  return std::nullopt;
}

// Declares both files of the deliverable as write targets: "/d/memo.pdf" also gives
// "/d/memo.docx". Without a usable path there is no target, and valider is the one to report it.
std::vector<application::Cible> Rediger::cibles(const commun::Json& arguments) const {
  const std::string chemin = outil_rediger::argument(arguments, "path");
  if (chemin.empty()) return {};
  return {application::Cible{.chemin = chemin, .niveau = domain::Niveau::ECRITURE},
          application::Cible{.chemin = std::filesystem::path(chemin).replace_extension(".docx").string(),
                             .niveau = domain::Niveau::ECRITURE}};
}

// Gives no reason of its own, whatever the arguments; the writing is declared through the effect
// in spec() and the targets in cibles().
std::optional<std::string> Rediger::raison_d_accord(const commun::Json&, const application::ContexteOutil&) const {
  return std::nullopt;
}

application::ResultatOutil Rediger::executer(const commun::Json& arguments, const application::ContexteOutil& contexte) {
  using namespace outil_rediger;
  const std::string chemin = argument(arguments, "path");
  const std::string titre = argument(arguments, "title");
  const std::string sous_titre = argument(arguments, "subtitle");
  const std::string destinataire = argument(arguments, "recipient");
  const PlanDeRedaction& plan = *plan_;

  // 1. The requirements.
  const commun::JsonOrdonne grille = matiere_->grille(contexte.conversation_id);
  const std::vector<Exigence> exigences = exigences_de_la_grille(grille);
  if (exigences.empty()) return application::ResultatOutil{.ok = false, .contenu = std::string(GRILLE_VIDE)};

  // 2. The frame: the user's trade when the plan has its frame, else the subtitle's.
  const Trame* trame = nullptr;
  // Each step may fail on its own: no callback, no trade, or a trade without a frame in the plan.
  // All three leave trame null and fall to the choice by subtitle, which may also find none; the
  // code below tests for that.
  if (options_.corps)
    if (const auto corps = options_.corps())
      for (const auto& t : plan.trames)
        if (t.id == *corps) {
          trame = &t;
          break;
        }
  if (!trame) trame = choisir_trame(sous_titre, plan.trames);

  // 3. The plan of the document.
  const PlanDuDocument document = attirer(affecter(exigences, plan.rubriques), plan.rubriques, trame);

  // 4. The material, read once.
  const RolesDuProfil roles = matiere_->roles();
  const std::vector<std::string> faits = matiere_->faits();
  // Not const, unlike the facts: photos placed by a section are removed before the next one is
  // written.
  std::vector<Photo> photos = matiere_->photos();

  // 5. The headings to write.
  auto ecartee = [&](const std::string& t) {
    return std::any_of(plan.rubriques.begin(), plan.rubriques.end(),
                       [&](const Rubrique& r) { return r.titre == t && r.ecartee; });
  };
  // The pointers lead into document, which is const and outlives the loop. Headings without
  // requirements and those set aside are left out, so total counts only sections to write and the
  // progress reads "Section 2 sur 5" correctly.
  std::vector<const std::pair<std::string, std::vector<Exigence>>*> a_ecrire;
  for (const auto& entree : document)
    if (!entree.second.empty() && !ecartee(entree.first)) a_ecrire.push_back(&entree);
  const auto total = static_cast<std::int64_t>(a_ecrire.size());
  const domain::Capacites capacites = options_.capacites ? options_.capacites() : domain::CAPACITES_LOCALES;
  // The free route needs both a model whose capacities call for it and its template in the card.
  // Without the template, even a cloud model takes one of the guided routes.
  const bool cloud = mode_de_redaction(capacites) == MODE_CLOUD && !consignes_.rediger_libre.empty();
  std::int64_t figure = 1;

  // The pointer is never null: no frame, or a frame without library files, leaves it on this empty
  // library, so the code below tests empty() alone.
  static const Bibliotheque bibliotheque_vide;
  const Bibliotheque* bibliotheque = &bibliotheque_vide;
  if (trame)
    if (const auto it = plan.bibliotheque.find(trame->id); it != plan.bibliotheque.end()) bibliotheque = &it->second;
  // The seed depends only on the path and the subtitle, so a rerun with the same two gives the
  // drafting calls the same seed.
  const std::string graine = chemin + "|" + sous_titre;
  // What only the frame's section needs, read when it comes.
  std::optional<Registre> registre;
  std::optional<std::set<std::string>> contextes;
  std::optional<std::vector<LigneDeMoyens>> moyens;
  // The three readers below ask the source at first use and then return the kept value. A run
  // without the frame's section never calls them, and the references they return last until
  // executer ends.
  auto registre_de_la_trame = [&]() -> const Registre& {
    if (!registre) registre = matiere_->emplacements(contexte.conversation_id, destinataire,
                                                     emplacements_demandes(*bibliotheque), sous_titre);
    return *registre;
  };
  auto contextes_du_lot = [&]() -> const std::set<std::string>& {
    if (!contextes) contextes = contextes_de_la_grille(grille);
    return *contextes;
  };
  auto moyens_du_profil = [&]() -> const std::vector<LigneDeMoyens>& {
    if (!moyens) moyens = matiere_->moyens();
    return *moyens;
  };
  std::string profil;
  // Facts become one list in a single text: two facts give "- a\n- b", with no line break at the
  // end.
  for (const auto& f : faits) profil += (profil.empty() ? "- " : "\n- ") + f;

  std::vector<SectionDuDocument> sections;
  std::vector<std::string> bornees;
  std::vector<std::string> non_couvertes;
  std::vector<std::string> hors_section;

  // 6. One section per heading, while the run is not stopped.
  for (std::size_t i = 0; i < a_ecrire.size(); ++i) {
    // A stop of the run ends the loop, not the method: sections already written still go on to the
    // production below.
    if (contexte.arret.est_leve()) break;
    const std::string& rubrique = a_ecrire[i]->first;
    const std::vector<Exigence>& siennes = a_ecrire[i]->second;
    SuiviDeSection suivi(contexte, static_cast<std::int64_t>(i) + 1, total, rubrique, options_.passes_max);
    suivi.annoncer(REDACTION);
    const bool de_la_trame = trame && trame->section == rubrique;
    SectionRedigee section;
    // Three routes, in this order: free writing for the frame's section on the cloud path; choice
    // in the library when that section has one and the template exists; the general passes for
    // every other heading.
    if (de_la_trame && cloud) {
      // The requirements are spread over the frame's points before writing, since the free route
      // takes them as notes per point. Those that fit no point come back in hors_section and are
      // named in the result.
      const Affectation affectation = affecter_aux_points(
          *llm_, trame->points, siennes,
          OptionsDAffectation{.consignes = consignes_, .arret = suivi.arret(), .hors_section = trame->hors_section,
                              .sur_passe = suivi.sur_passe()});
      std::vector<Lien> liens;
      if (const auto it = plan.liens.find(trame->id); it != plan.liens.end()) liens = it->second;
      const SectionLibre libre = rediger_section_libre(
          *llm_, rubrique,
          OptionsLibres{.trame = trame->points,
                        .notes = affectation.par_point,
                        .bibliotheque = *bibliotheque,
                        .emplacements = registre_de_la_trame(),
                        .contextes = contextes_du_lot(),
                        .systeme = consignes_.systeme,
                        .consigne = consignes_.rediger_libre,
                        .arret = suivi.arret(),
                        .moyens = moyens_du_profil(),
                        .graine = graine,
                        .sur_passe = suivi.sur_passe(),
                        .liens = std::move(liens),
                        .pertinence = filtre_de_pertinence(*trame),
                        .roles = trame->roles_des_pieces,
                        .lot = sous_titre});
      section.blocs = libre.blocs();
      section.passes = libre.passes;
      section.hors_section = ids_de(affectation.hors_section);
      section.avertissements = avertissements_du_dce(siennes, registre_de_la_trame(), sous_titre);
    } else if (de_la_trame && !bibliotheque->empty() && !consignes_.choisir.empty()) {
      section = rediger_section_de_bibliotheque(
          *llm_, rubrique, siennes,
          OptionsDeBibliotheque{.trame = trame->points,
                                .bibliotheque = *bibliotheque,
                                .emplacements = registre_de_la_trame(),
                                .contextes = contextes_du_lot(),
                                .consignes = consignes_,
                                .arret = suivi.arret(),
                                .hors_section = trame->hors_section,
                                .graine = graine,
                                .photos = photos,
                                .figure = figure,
                                .faits = faits,
                                .exclusifs = roles.exclusifs,
                                .sur_passe = suivi.sur_passe(),
                                .moyens = moyens_du_profil(),
                                .sans_engagement = trame->sans_engagement,
                                .types_d_engagement = plan.engagements,
                                .pertinence = filtre_de_pertinence(*trame),
                                .lot = sous_titre});
    } else {
      OptionsDeSection options{.profil = profil,
                               .photos = photos,
                               .consignes = consignes_,
                               .arret = suivi.arret(),
                               .figure = figure,
                               .sur_passe = suivi.sur_passe(),
                               .roles = roles.texte,
                               .exclusifs = roles.exclusifs,
                               .faits = faits};
      // The frame's section lands here when neither earlier route applies; it still follows the
      // frame's points. Other headings get no frame.
      if (de_la_trame) {
        options.trame = trame->points;
        options.hors_section = trame->hors_section;
      }
      section = rediger_section(*llm_, rubrique, siennes, options);
    }

    // 7. What the section leaves to the next ones and to the result.
    if (suivi.bornee()) bornees.push_back(rubrique);
    non_couvertes.insert(non_couvertes.end(), section.non_couvertes.begin(), section.non_couvertes.end());
    hors_section.insert(hors_section.end(), section.hors_section.begin(), section.hors_section.end());
    const std::vector<std::string> placees = images_de(section.blocs);
    // If a section starts at figure 1 and places two distinct images, the next one starts at 3.
    // This must follow each section, as the number is passed to the drafting calls.
    figure += static_cast<std::int64_t>(placees.size());
    // A photo is matched by its path and withdrawn once placed, so a later section is not offered
    // it again.
    std::erase_if(photos, [&](const Photo& p) {
      return std::find(placees.begin(), placees.end(), p.chemin) != placees.end();
    });
    // The blocks are moved out here, so anything read from them, such as the image list above, has
    // to come first.
    sections.push_back(SectionDuDocument{.blocs = std::move(section.blocs), .de_la_trame = de_la_trame});
  }

  // 8. One means table in the whole document.
  const Blocs blocs = un_seul_tableau_des_moyens(sections);
  if (blocs.empty()) return application::ResultatOutil{.ok = false, .contenu = std::string(RIEN_A_ECRIRE)};

  // 9. The cover and the production.
  commun::JsonOrdonne couverture = commun::JsonOrdonne::object();
  couverture["emetteur"] = matiere_->emetteur();
  couverture["sous_titre"] = sous_titre;
  // The key is left out for a blank recipient, rather than written with an empty value.
  if (!rogne(destinataire).empty()) couverture["destinataire"] = destinataire;
  const application::ResultatOutil production = matiere_->produire(contexte, chemin, titre, blocs, couverture);

  // 10. The result lines.
  std::vector<std::string> lignes{production.contenu};
  if (trame) lignes.push_back("Trame de méthode : " + trame->nom + ".");
  std::vector<std::string> clauses;
  // Goes through the whole document rather than a_ecrire, which has already dropped the headings
  // set aside. Their requirements are written nowhere, so the user is given their ids.
  for (const auto& [t, siennes] : document)
    if (ecartee(t))
      for (const auto& e : siennes) clauses.push_back(e.id);
  if (!clauses.empty())
    lignes.push_back("Clauses administratives sans section (à vérifier par l'utilisateur) : " + joints(clauses) + ".");
  if (!non_couvertes.empty()) lignes.push_back("Complétées après vérification : " + joints(non_couvertes) + ".");
  if (!hors_section.empty()) lignes.push_back("Renvoyées hors de leur section : " + joints(hors_section) + ".");
  // The warnings here cover every requirement of the grid, not those of one section, and use a
  // registry asked with no placeholder names. They go in the tool's answer, not in the document,
  // which is already produced.
  for (const auto& a : avertissements_du_dce(
           exigences, matiere_->emplacements(contexte.conversation_id, destinataire, {}, sous_titre), sous_titre))
    lignes.push_back("À signaler à l'utilisateur (hors du mémoire) : " + a);
  for (const auto& b : bornees)
    lignes.push_back("Section « " + b + " » : borne de " + std::to_string(options_.passes_max) +
                     " passes atteinte, section arrêtée là (à relire et compléter).");
  std::string contenu;
  for (const auto& l : lignes) contenu += (contenu.empty() ? "" : "\n") + l;

  application::ResultatOutil resultat;
  resultat.ok = production.ok;
  resultat.contenu = std::move(contenu);
  // A successful production always counts as a change. After a failure its own answer is kept,
  // since it may know whether something was written before it failed.
  resultat.mutation = production.ok ? std::optional<bool>(true) : production.mutation;
  resultat.fichiers_produits = production.fichiers_produits;
  resultat.provenance = production.provenance;
  return resultat;
}

}  // namespace orvalin::kernel::redaction
