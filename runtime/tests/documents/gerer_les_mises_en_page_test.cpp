// manage_layouts over a real store and workshop in a temporary folder: each
// action's answer and refusal, the approvals it asks, the files it declares,
// the copy of a Word file's layout, a document laid out again, and the gallery.
#include "documents/application/gerer_les_mises_en_page.hpp"

#include <algorithm>
#include <filesystem>
#include <map>
#include <set>
#include <sstream>
#include <memory>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "commun/commun.hpp"
#include "documents/adapters/moteur_en_processus.hpp"
#include "documents/documents_d_essai.hpp"
#include "documents/docx_d_essai.hpp"
#include "documents/moteur_qui_delegue.hpp"
#include "support/capture_du_journal.hpp"
#include "support/dossier_temporaire.hpp"

namespace orvalin::documents::application {
namespace {

namespace fs = std::filesystem;
using commun::Json;
using commun::JsonOrdonne;
using domain::Composition;
using domain::StyleDocument;
using tests::DocxDEssai;
using tests::DossierTemporaire;
using tests::ecrire_fichier;
using tests::lire_fichier;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::StartsWith;

// A measure that answers what it was given, whatever the file holds.
class MesureDEssai final : public MesureDeMiseEnPage {
 public:
  // Lets a case state which fonts and margins were measured without building a Word file that has
  // them.
  explicit MesureDEssai(domain::copie::Mesures mesures) : mesures_(std::move(mesures)) {}
  commun::Resultat<domain::copie::Mesures> mesurer(const fs::path&) override { return mesures_; }

 private:
  domain::copie::Mesures mesures_;
};

// The apply case compares this whole composition with the one read back from the workshop, so both
// headings and both texts have to survive a new rendering.
Composition rapport() {
  return {"Rapport de chantier",
          {domain::Titre{"Contexte", 1}, domain::Paragraphe{"Le chantier commence lundi 3 mars."},
           domain::Titre{"Planning", 1}, domain::Paragraphe{"Fondations en mars, puis élévation."}}};
}

// Gives lines such as "lecture /d/r.pdf" in the order the targets were declared, so ElementsAre
// checks the order as well as the access level.
std::vector<std::string> lignes(const std::vector<kernel::Cible>& cibles) {
  std::vector<std::string> r;
  for (const auto& c : cibles) r.push_back(std::string(kernel::domain::code_de_niveau(c.niveau)) + " " + c.chemin);
  return r;
}

// getline drops the line feeds and adds no empty last line for a final one, while a blank line in
// the middle would count. The sizes asserted on the result are thus the numbers of lines in the
// answer.
std::vector<std::string> en_lignes(const std::string& texte) {
  std::vector<std::string> r;
  std::istringstream flux(texte);
  for (std::string ligne; std::getline(flux, ligne);) r.push_back(ligne);
  return r;
}

// A store, a workshop and the tool wired together over one temporary folder. A case calls the
// tool, then checks its answer against depot or atelier directly, since the tool works on the same
// two objects.
struct BancDesMisesEnPage : ::testing::Test {
  // Declared first and so destroyed last: the tool, the workshop and the store are released before
  // the folder object.
  DossierTemporaire dossier;
  std::shared_ptr<DepotDesMisesEnPage> depot;
  std::shared_ptr<Atelier> atelier;
  std::unique_ptr<GererLesMisesEnPage> outil;
  kernel::ContexteOutil contexte;
  // The (step, total) pairs reported through contexte, in order of arrival; anything run with that
  // context adds to them.
  std::vector<std::pair<std::int64_t, std::int64_t>> etapes;
  fs::path pdf;

  void SetUp() override {
    // The callback hands back no JSON, and the store still begins with one layout, "Ma mise en
    // page".
    depot = std::make_shared<DepotDesMisesEnPage>(dossier / "mises_en_page.json",
                                                  [] { return std::optional<JsonOrdonne>(); });
    OptionsDeLAtelier options;
    // The closure holds its own shared pointer, so the store lives as long as it does. The default
    // style is read when the closure is called, not fixed here.
    options.style_par_defaut = [d = depot] { return d->style_par_defaut(); };
    options.docx = std::make_shared<DocxDEssai>();
    atelier = std::make_shared<Atelier>(dossier / "etat", options);
    outil = std::make_unique<GererLesMisesEnPage>(depot, atelier);
    contexte.conversation_id = "conversation";
    contexte.run_id = "run";
    // Keeps the numbers and drops the message. The lambda points back to this fixture, which owns
    // contexte and so outlives it.
    contexte.avancer = [this](std::int64_t etape, std::int64_t total, const std::string&) {
      etapes.emplace_back(etape, total);
    };
    // Only a path for now: a case that needs the document has the workshop produce it there.
    pdf = dossier / "documents" / "rapport.pdf";
    // Cases that read the store's file before calling the tool need it to be on disk already.
    depot->lister();  // the first access writes the migrated file
  }

  // Runs validation, then executes whatever it answered: a rejected call is recorded as a test
  // failure but does not stop here. The refusals compared through this helper are therefore those
  // of executer, not of valider.
  kernel::ResultatOutil appeler(const Json& arguments) {
    if (const auto refus = outil->valider(arguments)) ADD_FAILURE() << *refus;
    return outil->executer(arguments, contexte);
  }

  // The raw text, so two equal reads mean that nothing in the stored layouts has changed.
  std::string fichier_du_depot() const { return lire_fichier(dossier / "mises_en_page.json"); }

  // The identifier of the saved layout of that name.
  std::string id_de(const std::string& nom) const {
    // Compares names exactly, case included, unlike the tool's own lookup.
    for (const auto& m : depot->lister())
      if (m.nom == nom) return m.id;
    // A marker instead of an error: a missing layout then shows up as this word in the failed
    // comparison.
    return "(absente)";
  }

  // The first built-in template of the catalogue, as (identifier, name).
  std::pair<std::string, std::string> premier_modele() const {
    // Taking the name from the catalogue keeps the cases independent of what the first template is
    // called. The catalogue must hold at least one entry.
    const auto& [id, theme] = depot->catalogue().front();
    return {id, theme.nom};
  }
};

// --- What the model is offered ----------------------------------------------

TEST(SpecDeGererLesMisesEnPage, offre_son_nom_son_effet_ses_champs_et_refuse_une_cle_inconnue) {
  // Builds its own tool outside the fixture, since only the description and the validation are
  // looked at and nothing is executed.
  DossierTemporaire d;
  const auto depot = std::make_shared<DepotDesMisesEnPage>(d / "m.json", [] { return std::optional<JsonOrdonne>(); });
  const GererLesMisesEnPage outil(depot, std::make_shared<Atelier>(d / "etat"));
  const auto spec = outil.spec();
  EXPECT_EQ(spec.nom, "manage_layouts");
  EXPECT_EQ(spec.effet, kernel::Effet::ECRITURE);
  EXPECT_THAT(spec.description, StartsWith("Les mises en page enregistrées de l'utilisateur et les modèles Orvalin "
                                           "(lecture seule). list : la galerie ; create (name, depuis layout,"));
  EXPECT_THAT(spec.description, HasSubstr("; delete (l'utilisateur donne son accord) ; set_default (celle de tous"));
  EXPECT_THAT(spec.description, ::testing::EndsWith("et dit ce qui n'est pas repris)."));
  // ElementsAre fixes the order in which the fields are offered as well as their names.
  EXPECT_THAT(args_mises_en_page().champs(),
              ElementsAre("action", "layout", "name", "style", "from_document", "path"));
  const auto& p = spec.parametres["properties"];
  EXPECT_EQ(p["name"]["description"], "create, duplicate : le nom ; rename : le nouveau nom.");
  EXPECT_EQ(p["style"]["description"], "create, update : ce qui change (seulement ce que l'utilisateur demande).");
  EXPECT_EQ(p["from_document"]["description"],
            "create : chemin absolu d'un PDF produit dont on reprend la mise en page.");
  EXPECT_THAT(p["layout"]["description"].get<std::string>(),
              StartsWith("La mise en page visée : son nom, son identifiant (mp-…) ou un modèle Orvalin"));
  EXPECT_THAT(p["path"]["description"].get<std::string>(), StartsWith("apply : chemin absolu du PDF produit"));

  // The action alone is enough for list. The three calls after it are rejected at validation: an
  // unknown field, an unknown action, and an unknown key inside style.
  EXPECT_EQ(outil.valider(Json{{"action", "list"}}), std::nullopt);
  EXPECT_NE(outil.valider(Json{{"action", "list"}, {"couleur", "#112233"}}), std::nullopt);
  EXPECT_NE(outil.valider(Json{{"action", "export"}}), std::nullopt);
  EXPECT_NE(outil.valider(Json{{"action", "update"}, {"layout", "x"}, {"style", {{"inconnue", 1}}}}), std::nullopt);
}

// --- Refusals that write nothing ---------------------------------------------

TEST_F(BancDesMisesEnPage, un_argument_requis_qui_manque_est_refuse_et_rien_n_est_ecrit) {
  // One stored layout has to exist, so that the rows naming it fail for the field they lack and
  // not for an unknown layout.
  ASSERT_EQ(depot->lister().size(), 1u);  // "Ma mise en page", migrated
  const std::string avant = fichier_du_depot();
  // quoi is the middle of the sentence. With a field in parentheses, that field is missing;
  // without one, it is the layout itself. rename with neither reports the layout first, so layout
  // is checked before name. Strings made only of spaces or tabs count as missing, and for copy a
  // layout does not stand in for the path.
  const struct {
    Json arguments;
    std::string quoi;
  } cas[] = {
      {{{"action", "rename"}}, "rename"},
      {{{"action", "rename"}, {"layout", "Ma mise en page"}}, "rename (name)"},
      {{{"action", "rename"}, {"layout", "Ma mise en page"}, {"name", "  "}}, "rename (name)"},
      {{{"action", "copy"}}, "copy (path)"},
      {{{"action", "copy"}, {"layout", "Ma mise en page"}, {"path", " "}}, "copy (path)"},
      {{{"action", "apply"}, {"path", "/d/r.pdf"}}, "apply"},
      {{{"action", "apply"}, {"layout", "Ma mise en page"}}, "apply (path)"},
      {{{"action", "update"}, {"style", {{"couleur", "#112233"}}}}, "update"},
      {{{"action", "delete"}, {"layout", " \t "}}, "delete"},
      {{{"action", "duplicate"}}, "duplicate"},
      {{{"action", "set_default"}}, "set_default"},
  };
  for (const auto& c : cas) {
    const auto r = appeler(c.arguments);
    EXPECT_FALSE(r.ok) << c.arguments.dump();
    EXPECT_EQ(r.contenu, "manage_layouts : " + c.quoi + " : la mise en page visée manque (layout).")
        << c.arguments.dump();
  }
  // Read once after the whole table: a change made by one of the rows would show here.
  EXPECT_EQ(fichier_du_depot(), avant);
}

TEST_F(BancDesMisesEnPage, update_sans_changement_est_refuse) {
  const std::string avant = fichier_du_depot();
  // Three ways of asking for no change: style left out (the null entry), an empty object, and keys
  // that are all null. The last shows that null means "not given" here and does not clear the
  // colour or the logo.
  for (const Json& style : {Json(nullptr), Json::object(), Json{{"couleur", nullptr}, {"logo", nullptr}}}) {
    Json arguments{{"action", "update"}, {"layout", "Ma mise en page"}};
    if (!style.is_null()) arguments["style"] = style;
    const auto r = appeler(arguments);
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.contenu, "manage_layouts : update exige style (ce qui change).") << arguments.dump();
  }
  EXPECT_EQ(fichier_du_depot(), avant);
}

// --- Approvals -------------------------------------------------------------------

TEST_F(BancDesMisesEnPage, update_ecrase_apres_accord_et_garde_ce_qui_ne_change_pas) {
  // Sets a font that the update does not mention. Finding Georgia afterwards shows that the new
  // values are laid over the stored style and do not replace it whole.
  depot->modifier(id_de("Ma mise en page"), JsonOrdonne{{"police", "Georgia"}});
  // The name is typed in another case and the answers quote the stored spelling. The colour is
  // given in lower case and read back as "#1A2B3C".
  const Json arguments{{"action", "update"}, {"layout", "ma MISE en page"}, {"style", {{"couleur", "#1a2b3c"}}}};
  // raison_d_accord only supplies the words to show the user. The call below succeeds with no
  // approval passed in, so asking first is up to whoever runs the tool.
  EXPECT_EQ(outil->raison_d_accord(arguments, contexte), "écraser la mise en page enregistrée « Ma mise en page »");
  const auto r = appeler(arguments);
  ASSERT_TRUE(r.ok) << r.contenu;
  EXPECT_EQ(r.contenu, "Mise en page « Ma mise en page » enregistrée.");
  // mutation tells a call that changed something from one that only read: true here, false for
  // list further down.
  EXPECT_EQ(r.mutation, true);
  const StyleDocument style = depot->style_de("Ma mise en page");
  EXPECT_EQ(style.couleur, "#1A2B3C");
  EXPECT_EQ(style.police, "Georgia");
  // Only delete and update ask.
  for (const char* action : {"rename", "duplicate", "set_default", "list", "create"})
    EXPECT_EQ(outil->raison_d_accord(Json{{"action", action}, {"layout", "Ma mise en page"}, {"name", "B"}}, contexte),
              std::nullopt)
        << action;
}

TEST_F(BancDesMisesEnPage, update_et_delete_d_un_modele_demandent_l_accord_puis_refusent_la_lecture_seule) {
  const auto [id, nom] = premier_modele();
  const std::string avant = fichier_du_depot();
  // The same template by its prefixed identifier and by its plain name; both resolve, and the
  // question quotes the name in both cases.
  for (const std::string& reference : {"modele:" + id, nom}) {
    const Json update{{"action", "update"}, {"layout", reference}, {"style", {{"couleur", "#112233"}}}};
    const Json suppression{{"action", "delete"}, {"layout", reference}};
    // The question is produced even though the action is bound to be refused: the reference is
    // resolved here, and the read-only rule is applied only by executer.
    EXPECT_EQ(outil->raison_d_accord(update, contexte), "écraser la mise en page enregistrée « " + nom + " »");
    EXPECT_EQ(outil->raison_d_accord(suppression, contexte), "supprimer définitivement la mise en page « " + nom + " »");
    for (const Json& arguments : {update, suppression}) {
      const auto r = appeler(arguments);
      EXPECT_FALSE(r.ok);
      EXPECT_EQ(r.contenu, "manage_layouts : " + std::string(domain::LECTURE_SEULE)) << arguments.dump();
    }
  }
  EXPECT_EQ(fichier_du_depot(), avant);
}

TEST_F(BancDesMisesEnPage, delete_d_un_nom_inconnu_ne_demande_rien_et_donne_la_phrase_du_depot) {
  const Json arguments{{"action", "delete"}, {"layout", "Fantôme"}};
  // With no layout found there is nothing to ask about, so the call goes straight to executer,
  // whose refusal lists the names that do exist.
  EXPECT_EQ(outil->raison_d_accord(arguments, contexte), std::nullopt);
  const auto r = appeler(arguments);
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.contenu, "manage_layouts : Mise en page introuvable : « Fantôme ». Les vôtres : « Ma mise en page ».");
  EXPECT_EQ(depot->lister().size(), 1u);

  // The same action on a name that exists: it asks, then deletes. The only layout left can go too,
  // and the store ends up empty.
  const Json supprimer{{"action", "delete"}, {"layout", "Ma mise en page"}};
  EXPECT_EQ(outil->raison_d_accord(supprimer, contexte),
            "supprimer définitivement la mise en page « Ma mise en page »");
  EXPECT_EQ(appeler(supprimer).contenu, "Mise en page « Ma mise en page » supprimée.");
  EXPECT_THAT(depot->lister(), IsEmpty());
}

// --- Create, rename, duplicate, set_default, list -------------------------------

TEST_F(BancDesMisesEnPage, create_sans_rien_part_du_defaut_et_le_second_prend_un_numero) {
  // Gives the default layout a colour and a density of its own, so a create that ignored the
  // default would be noticed.
  depot->modifier(id_de("Ma mise en page"), JsonOrdonne{{"couleur", "#204060"}, {"densite", "compacte"}});
  const auto premier = appeler({{"action", "create"}});
  ASSERT_TRUE(premier.ok) << premier.contenu;
  const std::string id = id_de("Nouvelle mise en page");
  EXPECT_EQ(premier.contenu, "Mise en page « Nouvelle mise en page » créée (" + id + ").");
  // With no source, name or style given, the new layout has the whole default style.
  EXPECT_EQ(depot->style_de(id), depot->style_par_defaut());
  // The style given is laid over the default: marge_haut comes from the call and densite stays
  // "compacte". The usual name is already taken, hence the "(2)".
  const auto second = appeler({{"action", "create"}, {"style", {{"marge_haut", 3.0}}}});
  const std::string id2 = id_de("Nouvelle mise en page (2)");
  EXPECT_EQ(second.contenu, "Mise en page « Nouvelle mise en page (2) » créée (" + id2 + ").");
  EXPECT_EQ(depot->style_de(id2).marge_haut, 3.0);
  EXPECT_EQ(depot->style_de(id2).densite, "compacte");
  // From a template, named.
  const auto [modele, nom] = premier_modele();
  // Starting from a template, the new layout records the template's identifier and leaves couleur
  // unset: the default's "#204060" must not slip in.
  const auto troisieme = appeler({{"action", "create"}, {"layout", "modele:" + modele}, {"name", "Chantiers"}});
  ASSERT_TRUE(troisieme.ok) << troisieme.contenu;
  EXPECT_EQ(depot->style_de("Chantiers").modele, modele);
  EXPECT_EQ(depot->style_de("Chantiers").couleur, std::nullopt);
}

TEST_F(BancDesMisesEnPage, create_depuis_un_document_prend_son_style_et_refuse_un_pdf_non_produit) {
  const fs::path etranger = dossier / "documents" / "etranger.pdf";
  // Beginning like a PDF is not enough: the workshop did not produce this file, so there is no
  // style to take from it and no layout is created.
  ecrire_fichier(etranger, "%PDF-1.4 pas de nous");
  const auto refus = appeler({{"action", "create"}, {"from_document", etranger.string()}});
  EXPECT_FALSE(refus.ok);
  EXPECT_EQ(refus.contenu, "manage_layouts : " + etranger.string() + " n'a pas été produit par create_document.");
  EXPECT_EQ(depot->lister().size(), 1u);

  StyleDocument note;
  // The kind and the recipient are set besides the colour, to show that the copy takes the
  // document's style beyond its look.
  note.genre = "note";
  note.couleur = "#336699";
  note.cartouche.destinataire = "Mairie de Lyon";
  // The document has to be produced before the call, since from_document accepts only what the
  // workshop made.
  ASSERT_TRUE(atelier->produire(rapport(), pdf, std::nullopt, contexte, note).ok);
  // A style in the same call is laid over the document's: Georgia is added while the colour, the
  // kind and the recipient stay.
  const auto r = appeler({{"action", "create"}, {"from_document", pdf.string()}, {"name", "D'après la note"},
                          {"style", {{"police", "Georgia"}}}});
  ASSERT_TRUE(r.ok) << r.contenu;
  const StyleDocument cree = depot->style_de("D'après la note");
  EXPECT_EQ(cree.couleur, "#336699");
  EXPECT_EQ(cree.police, "Georgia");
  EXPECT_EQ(cree.genre, "note");
  EXPECT_EQ(cree.cartouche.destinataire, "Mairie de Lyon");
}

TEST_F(BancDesMisesEnPage, rename_duplicate_et_set_default_repondent_chacun_par_sa_phrase) {
  // Spaces at both ends go and inner runs shrink to one: "  Devis   BTP " is answered as "Devis
  // BTP".
  const auto renomme = appeler({{"action", "rename"}, {"layout", "Ma mise en page"}, {"name", "  Devis   BTP "}});
  EXPECT_EQ(renomme.contenu, "« Ma mise en page » s'appelle maintenant « Devis BTP ».");
  const auto [modele, nom] = premier_modele();
  // No name is given, so the copy takes the template's name followed by "(personnalisé)". It gets
  // an identifier of its own, which set_default accepts and depot->defaut() then returns.
  const auto copie = appeler({{"action", "duplicate"}, {"layout", "modele:" + modele}});
  ASSERT_TRUE(copie.ok) << copie.contenu;
  const std::string id = id_de(nom + " (personnalisé)");
  EXPECT_EQ(copie.contenu, "Copie « " + nom + " (personnalisé) » créée (" + id + ").");
  const auto defaut = appeler({{"action", "set_default"}, {"layout", id}});
  EXPECT_EQ(defaut.contenu, "« " + nom + " (personnalisé) » est la mise en page des nouveaux documents.");
  EXPECT_EQ(depot->defaut(), id);
  // Copying a template does not open it to changes: renaming the template itself still meets the
  // read-only refusal.
  const auto renomme_modele = appeler({{"action", "rename"}, {"layout", "modele:" + modele}, {"name", "X"}});
  EXPECT_EQ(renomme_modele.contenu, "manage_layouts : " + std::string(domain::LECTURE_SEULE));
}

TEST_F(BancDesMisesEnPage, list_marque_une_seule_mise_en_page_par_defaut) {
  const auto compte = [](const std::string& texte) {
    std::size_t n = 0;
    // Restarting one character after each hit counts every mark once, since the mark cannot
    // overlap itself.
    for (std::size_t i = texte.find(" (par défaut)"); i != std::string::npos; i = texte.find(" (par défaut)", i + 1))
      ++n;
    return n;
  };
  // A second saved layout that is not the default, so the list has a saved line without the mark.
  depot->creer("Appels d'offres", StyleDocument{});
  const auto r = appeler({{"action", "list"}});
  ASSERT_TRUE(r.ok);
  EXPECT_EQ(r.mutation, false);
  const auto lignes_lues = en_lignes(r.contenu);
  const std::string ma = id_de("Ma mise en page");
  const std::string appels = id_de("Appels d'offres");
  // Four lines besides the templates: two headings and the two saved layouts.
  ASSERT_EQ(lignes_lues.size(), 4 + depot->catalogue().size());
  EXPECT_EQ(lignes_lues[0], "Vos mises en page :");
  EXPECT_EQ(lignes_lues[1], "- Ma mise en page (par défaut) — " + ma + " — modèle standard");
  EXPECT_EQ(lignes_lues[2], "- Appels d'offres — " + appels + " — modèle standard");
  EXPECT_EQ(lignes_lues[3], "Modèles Orvalin (lecture seule, à dupliquer pour les personnaliser) :");
  const auto [modele, nom] = premier_modele();
  EXPECT_EQ(lignes_lues[4], "- " + nom + " — modele:" + modele);
  EXPECT_EQ(compte(r.contenu), 1u);

  // The default passes to a template: the mark has to leave the saved layout's line and appear on
  // the template's, still only once. The line feed in the text searched for ties the match to the
  // start of a line.
  ASSERT_TRUE(appeler({{"action", "set_default"}, {"layout", "modele:" + modele}}).ok);
  const auto apres = appeler({{"action", "list"}});
  EXPECT_EQ(compte(apres.contenu), 1u);
  EXPECT_THAT(apres.contenu, HasSubstr("\n- " + nom + " (par défaut) — modele:" + modele));
}

// --- Copy ----------------------------------------------------------------------------

TEST_F(BancDesMisesEnPage, une_copie_sans_decision_ne_cree_rien) {
  const fs::path casse = dossier / "casse.docx";
  // A .docx is a zip archive, so this text cannot be opened as one. The three files exist under
  // extensions that lead to different readings: damaged Word, unsupported format, damaged PDF.
  ecrire_fichier(casse, "pas un zip");
  const fs::path odt = dossier / "charte.odt";
  ecrire_fichier(odt, "odt");
  const fs::path pdf_etranger = dossier / "charte.pdf";
  ecrire_fichier(pdf_etranger, "%PDF-1.4");
  const std::string avant = fichier_du_depot();
  // Only the beginning of the answer is compared, because the reader's own error follows
  // "illisible (". A file that exists but cannot be read is quoted by its file name; a missing
  // path and a folder are quoted in full, both as not found.
  const struct {
    fs::path chemin;
    std::string debut;
  } cas[] = {
      {casse, "manage_layouts : casse.docx : mise en page illisible (lu : casse.docx ; illisible ("},
      {odt, "manage_layouts : charte.odt : mise en page illisible (lu : charte.odt ; format non pris en charge)."},
      {pdf_etranger, "manage_layouts : charte.pdf : mise en page illisible (lu : charte.pdf ; illisible ("},
      {dossier / "absent.docx", "manage_layouts : " + (dossier / "absent.docx").string() + " : fichier introuvable."},
      {dossier.chemin(), "manage_layouts : " + dossier.chemin().string() + " : fichier introuvable."},
  };
  for (const auto& c : cas) {
    const auto r = appeler({{"action", "copy"}, {"path", c.chemin.string()}});
    EXPECT_FALSE(r.ok);
    EXPECT_THAT(r.contenu, StartsWith(c.debut)) << c.chemin;
  }
  // A failed reading must not leave a half-made layout in the store.
  EXPECT_EQ(fichier_du_depot(), avant);
}

TEST_F(BancDesMisesEnPage, la_copie_d_un_docx_aux_polices_connues_ne_dit_ni_police_ni_non_repris) {
  auto style = tests::style_word("Calibri");
  // The margins differ from each other and are set explicitly, which lets the answer show that
  // marge_gauche was read from the file.
  style.marge_gauche = 2.5;
  style.marge_droite = 3.0;
  const fs::path docx = dossier / "Offre type.docx";
  // A real Word file is written by the renderer and then read by the tool's own measure, so this
  // case goes through the reading that the next ones replace with fixed measures.
  ASSERT_TRUE(adapters::moteur_en_processus()
                  ->exporter_docx(tests::rapport_d_essai(2), style, {}, langues::Langue::FR, docx)
                  .ok());
  const Json arguments{{"action", "copy"}, {"path", docx.string()}};
  // The source file is declared for reading only, and copying asks for no approval because it adds
  // a layout without overwriting one.
  EXPECT_THAT(lignes(outil->cibles(arguments)), ElementsAre("lecture " + docx.string()));
  EXPECT_EQ(outil->raison_d_accord(arguments, contexte), std::nullopt);
  const std::string defaut = depot->defaut();

  const auto r = appeler(arguments);
  ASSERT_TRUE(r.ok) << r.contenu;
  const std::string id = id_de("Offre type (copie)");
  const auto lignes_lues = en_lignes(r.contenu);
  // No font had to be replaced and nothing was left out, so the two optional lines are absent.
  ASSERT_EQ(lignes_lues.size(), 2u) << r.contenu;
  EXPECT_EQ(lignes_lues[0], "Mise en page « Offre type (copie) » créée (" + id +
                                ") d'après Offre type.docx ; elle n'est pas par défaut (set_default pour l'utiliser).");
  EXPECT_THAT(lignes_lues[1], StartsWith("Repris : police Calibri, "));
  EXPECT_THAT(lignes_lues[1], HasSubstr("marge_gauche 2.5"));
  EXPECT_THAT(lignes_lues[1], ::testing::Not(HasSubstr("modele ")));
  EXPECT_THAT(lignes_lues[1], ::testing::EndsWith("."));
  EXPECT_EQ(depot->style_de(id).police, "Calibri");
  // The copy becomes one more layout and the default stays as it was, as the first line of the
  // answer says.
  EXPECT_EQ(depot->defaut(), defaut);
  // Exactly two reports, 1 of 2 then 2 of 2. The Word file was written without contexte, so these
  // pairs come from the tool alone.
  EXPECT_THAT(etapes, ElementsAre(std::pair<std::int64_t, std::int64_t>{1, 2},
                                  std::pair<std::int64_t, std::int64_t>{2, 2}));
}

TEST_F(BancDesMisesEnPage, la_copie_dit_les_polices_remplacees_et_ce_qui_n_est_pas_repris_sous_le_nom_donne) {
  domain::copie::Mesures mesures;
  mesures.format = "docx";
  mesures.police_corps = "Frutiger Next Pro";  // absent, a serif: the vocabulary's serif stands in
  mesures.indice_corps = "empattements";
  // A script face is not replaced by another font: the heading font is missing from the "Repris"
  // line and appears among the things not taken over.
  mesures.police_titres = "Brush Script MT";
  mesures.marge_gauche = 2.0;
  // Measured but impossible to express in a layout; the answer turns the code into "le texte
  // justifié".
  mesures.hors_vocabulaire = {"texte-justifie"};
  mesures.trace = {"lu : charte.docx (Word)"};
  // The fixed measure goes in the first slot, the one used for the .docx path of this case; the
  // second stays null. The store is the fixture's, so id_de finds the result.
  GererLesMisesEnPage outil_d_essai(depot, atelier, MesuresParFormat{std::make_shared<MesureDEssai>(mesures), nullptr});
  const fs::path docx = dossier / "charte.docx";
  // The content does not matter since the measure ignores it, but the file has to exist: a missing
  // path is refused as not found.
  ecrire_fichier(docx, "mesuré par l'essai");

  // Calls executer directly because appeler would go through the fixture's tool, which does not
  // have these measures.
  const auto r = outil_d_essai.executer(Json{{"action", "copy"}, {"path", docx.string()}, {"name", "Charte"}}, contexte);
  ASSERT_TRUE(r.ok) << r.contenu;
  const auto lignes_lues = en_lignes(r.contenu);
  // Creation, values taken, font replaced, things not taken: each kind of remark has its own line,
  // in this order.
  ASSERT_EQ(lignes_lues.size(), 4u) << r.contenu;
  EXPECT_THAT(lignes_lues[0], StartsWith("Mise en page « Charte » créée (" + id_de("Charte") + ") d'après charte.docx"));
  EXPECT_EQ(lignes_lues[1], "Repris : police Cambria, marge_gauche 2.0.");
  EXPECT_EQ(lignes_lues[2], "Police « Frutiger Next Pro » absente du poste : remplacée par Cambria.");
  EXPECT_EQ(lignes_lues[3],
            "Non repris (notre mise en page ne le dessine pas) : le texte justifié ; une police décorative ou "
            "manuscrite.");
}

// The renderer of this process, whose font finder keeps every font read as
// the file of a shipped face standing in for it.
class MoteurQuiRetientUnFichier final : public essais::MoteurQuiDelegue {
 public:
  explicit MoteurQuiRetientUnFichier(fs::path fichier) : fichier_(std::move(fichier)) {}
  // Whatever font is asked for, the answer points to the one file, so the layout ends up holding a
  // path where a family name would otherwise stand.
  commun::Resultat<adapters::PoliceRetenue> police_retenue(std::string_view nom,
                                                           std::optional<std::string_view>) override {
    return adapters::PoliceRetenue{std::string(nom), fichier_.string(), true, "empattements"};
  }

 private:
  fs::path fichier_;
};

TEST_F(BancDesMisesEnPage, une_police_retenue_par_son_fichier_se_montre_par_sa_famille) {
  const fs::path lora = adapters::dossier_des_polices_livrees() / "lora" / "Lora-Regular.ttf";
  // Stops here and prints the path if the shipped font is missing, instead of failing later on the
  // wording of an answer.
  ASSERT_TRUE(fs::is_regular_file(lora)) << lora;
  OptionsDeLAtelier options;
  options.moteur = std::make_shared<MoteurQuiRetientUnFichier>(lora);
  // A second workshop with the substitute renderer, over the same state folder. The tool built on
  // it still writes to the fixture's store, where the result is read back.
  const auto atelier_de_fichiers = std::make_shared<Atelier>(dossier / "etat", options);
  domain::copie::Mesures mesures;
  mesures.format = "docx";
  mesures.police_corps = "Charte Serif";
  mesures.trace = {"lu : charte.docx (Word)"};
  GererLesMisesEnPage outil_d_essai(depot, atelier_de_fichiers,
                                    MesuresParFormat{std::make_shared<MesureDEssai>(mesures), nullptr});
  const fs::path docx = dossier / "charte.docx";
  ecrire_fichier(docx, "mesuré par l'essai");

  const auto r = outil_d_essai.executer(Json{{"action", "copy"}, {"path", docx.string()}}, contexte);
  ASSERT_TRUE(r.ok) << r.contenu;
  // The store keeps the full path, while the answer below shows the family "Lora" both as the font
  // taken and as the replacement.
  EXPECT_EQ(depot->style_de("charte (copie)").police, lora.string());
  const auto lignes_lues = en_lignes(r.contenu);
  // Three lines here, since nothing was measured that a layout cannot hold.
  ASSERT_EQ(lignes_lues.size(), 3u) << r.contenu;
  EXPECT_EQ(lignes_lues[1], "Repris : police Lora.");
  EXPECT_EQ(lignes_lues[2], "Police « Charte Serif » absente du poste : remplacée par Lora.");
  // Without the renderer's font tables, the file's stem before its hyphen.
  MoteurQuiRetientUnFichier moteur(lora);
  // Naming the base class bypasses any override and runs its own version: the stem of
  // "/p/Marque-Bold.ttf" is "Marque-Bold", and the part before the hyphen is "Marque".
  EXPECT_EQ(moteur.MoteurDeRendu::famille_du_fichier("/p/Marque-Bold.ttf"), "Marque");
}

// --- Apply ------------------------------------------------------------------------------

TEST_F(BancDesMisesEnPage, apply_rend_le_document_a_nouveau_dans_le_style_complet_de_la_mise_en_page) {
  // The document starts with a plain style and a Word export. apply needs a document that already
  // exists, and the checks at the end show that its content and its export survive.
  ASSERT_TRUE(atelier->produire(rapport(), pdf, "docx", contexte, StyleDocument{}).ok);
  const std::string avant = lire_fichier(pdf);
  depot->creer("Compacte", StyleDocument::depuis(JsonOrdonne{
                                                 {"couleur", "#7a1f1f"}, {"densite", "compacte"}, {"marge_haut", 3.0}}));
  // The production above reported to the same list; emptying it leaves only the steps of apply.
  etapes.clear();
  const auto r = appeler({{"action", "apply"}, {"layout", "Compacte"}, {"path", pdf.string()}});
  ASSERT_TRUE(r.ok) << r.contenu;
  EXPECT_FALSE(etapes.empty());  // the workshop's production reports its steps
  // Read back from the workshop and not from the layout: the new style must be recorded with the
  // document, the colour now in upper case.
  const auto style = atelier->style_de(pdf);
  ASSERT_TRUE(style.ok());
  EXPECT_EQ(style->couleur, "#7A1F1F");
  EXPECT_EQ(style->densite, "compacte");
  EXPECT_EQ(style->marge_haut, 3.0);
  EXPECT_EQ(*atelier->composition_de(pdf), rapport());
  EXPECT_EQ(*atelier->export_de(pdf), std::optional<std::string>("docx"));
  // The composition is the same, so the difference in the file comes from the layout.
  EXPECT_NE(lire_fichier(pdf), avant);

  // The same refusal as for create: a PDF that the workshop did not produce cannot be laid out
  // again.
  const fs::path etranger = dossier / "documents" / "etranger.pdf";
  ecrire_fichier(etranger, "%PDF-1.4");
  const auto refus = appeler({{"action", "apply"}, {"layout", "Compacte"}, {"path", etranger.string()}});
  EXPECT_EQ(refus.contenu, "manage_layouts : " + etranger.string() + " n'a pas été produit par create_document.");
}

// --- Targets ---------------------------------------------------------------------------------

TEST_F(BancDesMisesEnPage, les_fichiers_d_une_mise_en_page_sont_declares_en_lecture) {
  // A font may be given as a file or as a family name. The path is declared as a file to read,
  // whereas "Georgia" names no file and adds nothing.
  const std::string police = (dossier / "charte" / "Marque-Regular.ttf").string();
  ecrire_fichier(police, "une police de la charte");
  const Json avec_fichiers{{"logo", "/charte/logo.png"}, {"photo", "/charte/chantier.jpg"}, {"police", police},
                           {"police_titres", "Georgia"}};
  // The order is fixed: logo, photo, then the font file. The two images do not have to exist to be
  // declared.
  EXPECT_THAT(lignes(outil->cibles(Json{{"action", "create"}, {"style", avec_fichiers}})),
              ElementsAre("lecture /charte/logo.png", "lecture /charte/chantier.jpg", "lecture " + police));
  EXPECT_THAT(lignes(outil->cibles(Json{{"action", "update"}, {"layout", "Ma mise en page"},
                                        {"style", {{"logo", "/charte/logo.png"}}}})),
              ElementsAre("lecture /charte/logo.png"));
  // The document and the logo share one path, which is declared once.
  EXPECT_THAT(lignes(outil->cibles(Json{{"action", "create"}, {"from_document", "/d/r.pdf"},
                                        {"style", {{"logo", "/d/r.pdf"}}}})),
              ElementsAre("lecture /d/r.pdf"));
  EXPECT_THAT(lignes(outil->cibles(Json{{"action", "rename"}, {"layout", "Ma mise en page"}, {"name", "X"}})),
              IsEmpty());
  EXPECT_THAT(lignes(outil->cibles(Json{{"action", "list"}})), IsEmpty());
  // A blank path counts as none, so nothing is declared, even though the layout named exists.
  for (const char* action : {"apply", "copy"})
    EXPECT_THAT(lignes(outil->cibles(Json{{"action", action}, {"layout", "Ma mise en page"}, {"path", " "}})),
                IsEmpty())
        << action;

  // apply: the document's own targets, then the stored layout's files.
  ASSERT_TRUE(atelier->produire(rapport(), pdf, "docx", contexte, StyleDocument{}).ok);
  // The export sits beside the PDF under the same stem. apply writes both again, so both are
  // declared for writing, ahead of the files the layout reads.
  const std::string docx = fs::path(pdf).replace_extension(".docx").string();
  depot->creer("Charte", StyleDocument::depuis(JsonOrdonne{{"logo", "/charte/logo.png"}, {"police", police}}));
  EXPECT_THAT(lignes(outil->cibles(Json{{"action", "apply"}, {"layout", "Charte"}, {"path", pdf.string()}})),
              ElementsAre("ecriture " + pdf.string(), "ecriture " + docx, "lecture /charte/logo.png",
                          "lecture " + police));
  // An unknown layout adds no files of its own, but the document's two files are still declared.
  EXPECT_THAT(lignes(outil->cibles(Json{{"action", "apply"}, {"layout", "Inconnue"}, {"path", pdf.string()}})),
              ElementsAre("ecriture " + pdf.string(), "ecriture " + docx));
}

// --- Gallery ---------------------------------------------------------------------------------

TEST_F(BancDesMisesEnPage, la_galerie_sans_mise_en_page_enregistree_ne_liste_que_les_modeles) {
  // Removes the only saved layout: the gallery is left with the catalogue, and the default falls
  // back to "modele:standard".
  depot->supprimer("Ma mise en page");
  const auto [echoue, nom] = premier_modele();
  Vignettes vignettes;
  // No saved layout remains to be drawn, so this maker has no reason to be called.
  vignettes.du_style = [](const StyleDocument&) -> std::string { throw std::logic_error("jamais appelée"); };
  // The copy has to be spelled out in the capture, because a structured binding cannot be captured
  // directly before C++20.
  vignettes.du_modele = [echoue = echoue](const std::string& id) -> std::string {
    // One template fails to draw. Its entry must stay in the gallery without a thumbnail and leave
    // one message in the log, while the others keep theirs.
    if (id == echoue) throw std::runtime_error("rendu impossible");
    return "png:" + id;
  };
  // Set up before the call, so that the message logged while the gallery is built is caught.
  soutien::CaptureDuJournal journal;
  const JsonOrdonne g = galerie(*depot, vignettes);

  EXPECT_EQ(g["default_id"], "modele:standard");
  const auto& elements = g["layouts"];
  ASSERT_EQ(elements.size(), depot->catalogue().size());
  int par_defaut = 0;
  for (std::size_t i = 0; i < elements.size(); ++i) {
    const auto& e = elements[i];
    // The comparison goes index by index, so the gallery must follow the catalogue's order.
    const auto& [id, theme] = depot->catalogue()[i];
    EXPECT_EQ(e["id"], "modele:" + id);
    EXPECT_EQ(e["name"], theme.nom);
    EXPECT_EQ(e["builtin"], true);
    EXPECT_EQ(e["description"], theme.description);
    EXPECT_EQ(e["style"]["modele"], id);
    // The dates belong to saved layouts only; a template carries a description instead.
    EXPECT_FALSE(e.contains("created") || e.contains("updated")) << id;
    par_defaut += e["default"].get<bool>() ? 1 : 0;
    if (id == echoue)
      EXPECT_FALSE(e.contains("thumbnail"));
    else
      EXPECT_EQ(e["thumbnail"], "png:" + id);
  }
  // Exactly one entry carries the default mark, whichever template that is.
  EXPECT_EQ(par_defaut, 1);
  EXPECT_EQ(journal.combien_contiennent("vignette de modele:" + echoue + " non rendue : rendu impossible"), 1u);
}

TEST_F(BancDesMisesEnPage, un_element_enregistre_de_la_galerie_porte_ses_cles_dans_l_ordre) {
  depot->modifier(id_de("Ma mise en page"), JsonOrdonne{{"densite", "aeree"}});
  Vignettes vignettes;
  // Returns the density it was handed, so "png:aeree" proves that the stored style reached the
  // maker. No maker is set for templates.
  vignettes.du_style = [](const StyleDocument& style) { return "png:" + style.densite.value_or("?"); };
  const JsonOrdonne g = galerie(*depot, vignettes);
  const auto& e = g["layouts"][0];
  std::vector<std::string> cles;
  // items() follows the object's own order, so the check below covers the position of the keys as
  // well as their names.
  for (const auto& [cle, valeur] : e.items()) cles.push_back(cle);
  EXPECT_THAT(cles, ElementsAre("id", "name", "builtin", "default", "style", "created", "updated", "thumbnail"));
  EXPECT_EQ(e["id"], id_de("Ma mise en page"));
  EXPECT_EQ(e["default"], true);
  EXPECT_EQ(e["style"]["densite"], "aeree");
  EXPECT_EQ(e["thumbnail"], "png:aeree");
  // Without a thumbnail maker, no element has one.
  const JsonOrdonne sans = galerie(*depot);
  for (const auto& element : sans["layouts"]) EXPECT_FALSE(element.contains("thumbnail"));
  // Saved layouts come first and there is only one, so index 1 is the first template. It has no
  // thumbnail key because its maker was left unset.
  const auto& modele = g["layouts"][1];
  std::vector<std::string> cles_du_modele;
  for (const auto& [cle, valeur] : modele.items()) cles_du_modele.push_back(cle);
  EXPECT_THAT(cles_du_modele, ElementsAre("id", "name", "builtin", "default", "style", "description"));
}

}  // namespace
}  // namespace orvalin::documents::application
