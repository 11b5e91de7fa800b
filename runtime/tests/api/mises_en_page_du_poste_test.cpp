// The saved layouts as the settings serve them: the settings event, each
// gallery action answered by a `layouts` event the contract accepts, the
// settings file's `style` following the default, the reduction to the
// contract's style that erases nothing stored, and the copy of a document.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "api/api.hpp"
#include "api/poste/mises_en_page_du_poste.hpp"
#include "documents/documents.hpp"
#include "support/contexte_d_outil.hpp"
#include "support/dossier_temporaire.hpp"
#include "support/refus_de_commande.hpp"

namespace orvalin::api {
namespace {

namespace fs = std::filesystem;
using commun::Json;
using soutien::refus_de;
using ::testing::HasSubstr;
using ::testing::StartsWith;

// The event the front writes for these fields, checked against the contract.
void verifier_au_contrat(const std::string& type, const Champs& champs) {
  // The caller's fields are copied first because the runtime returns a bare body: the type and
  // command id belong to the event envelope and must not leak into the gallery the test goes on
  // using.
  Champs evenement = champs;
  evenement["type"] = type;
  evenement["command_id"] = "c-1";
  const auto ecrit = ecrire_evenement(evenement, 0);
  EXPECT_TRUE(ecrit.ok()) << type << " : " << (ecrit.ok() ? "" : ecrit.erreur().texte());
}

// The result points into the given gallery, so it is valid only while that object lives unchanged;
// a temporary gallery lasts to the end of the full expression. An unknown id gives nullptr.
const Champs* element(const Champs& galerie, const std::string& id) {
  for (const auto& e : galerie["layouts"])
    if (e["id"] == id) return &e;
  return nullptr;
}

// Members are built in declaration order and each one uses those above it: the folder must exist
// before canonical can resolve it, then come the depot, the store that wraps it and the settings
// that use the store.
class GalerieDuPoste : public ::testing::Test {
 protected:
  Champs gerer(const Champs& commande) { return reglages->gerer_les_mises_en_page(commande); }
  // Goes back through the settings file, so a test sees what was stored there and not what the
  // gallery answered.
  Json style_du_fichier() const { return reglages->lire()["style"]; }

  tests::DossierTemporaire d;
  fs::path racine = fs::canonical(d.chemin());
  fs::path chemin_des_reglages = racine / "reglages.json";
  // The callback holds its own copy of the path and reads the settings file when the depot calls
  // it, not while the fixture is being built.
  std::shared_ptr<documents::DepotDesMisesEnPage> depot = std::make_shared<documents::DepotDesMisesEnPage>(
      racine / "mises_en_page.json", [c = chemin_des_reglages] { return style_des_reglages(c); });
  std::shared_ptr<MisesEnPageDuPoste> magasin = std::make_shared<MisesEnPageDuPoste>(depot);
  // The system language is pinned to French so that the language fields do not depend on the
  // machine running the tests.
  std::shared_ptr<Reglages> reglages = std::make_shared<Reglages>(
      chemin_des_reglages, LangueDuSysteme([] { return std::optional<langues::Langue>(langues::Langue::FR); }), magasin);
};

TEST_F(GalerieDuPoste, les_reglages_portent_le_style_les_polices_et_les_neuf_modeles_au_contrat) {
  Champs champs = reglages->mise_en_page();
  ASSERT_EQ(champs["templates"].size(), 9U);
  // A missing thumbnail reads as the empty string, so it fails just like an empty one.
  for (const auto& modele : champs["templates"]) EXPECT_FALSE(modele.value("thumbnail", "").empty()) << modele["id"];
  EXPECT_EQ(champs["fonts"].size(), documents::POLICES.size());
  // The layout part of the settings lacks the agent and the language; the test adds both before
  // checking the whole event.
  champs["agent"] = Json{{"name", "Assistant"}, {"welcome", "Bonjour"}};
  champs["language"] = reglages->langues();
  verifier_au_contrat("settings", champs);
}

// The steps build on one another: the ids returned by the two creations are renamed, made default,
// updated and deleted further down.
TEST_F(GalerieDuPoste, chaque_action_repond_par_la_galerie_et_le_style_des_reglages_suit_le_defaut) {
  // The first access makes the user's own layout, the default.
  Champs g = gerer({{"action", "list"}});
  // Ten entries are the nine templates plus the layout just made for the user, which comes first.
  ASSERT_EQ(g["layouts"].size(), 10U);
  EXPECT_EQ(g["layouts"][0]["name"], "Ma mise en page");
  EXPECT_EQ(g["default_id"], g["layouts"][0]["id"]);
  EXPECT_TRUE(g["changed_id"].is_null());
  verifier_au_contrat("layouts", g);

  // Without a name the layout takes the stock one; the second unnamed creation below gets the
  // suffix (2), so names stay distinct.
  g = gerer({{"action", "create"}, {"style", {{"couleur", "#2E7A3C"}}}});
  const std::string premiere = g["changed_id"];
  ASSERT_NE(element(g, premiere), nullptr);
  EXPECT_EQ((*element(g, premiere))["name"], "Nouvelle mise en page");
  EXPECT_EQ((*element(g, premiere))["style"]["couleur"], "#2E7A3C");
  verifier_au_contrat("layouts", g);
  const std::string seconde = gerer({{"action", "create"}})["changed_id"];
  EXPECT_EQ((*element(gerer({{"action", "list"}}), seconde))["name"], "Nouvelle mise en page (2)");

  g = gerer({{"action", "rename"}, {"layout_id", premiere}, {"name", "Chantier"}});
  EXPECT_EQ(g["changed_id"], premiere);
  EXPECT_EQ((*element(g, premiere))["name"], "Chantier");
  // The target is given by name here, and changed_id shows that it was resolved to the id of the
  // first layout.
  g = gerer({{"action", "set_default"}, {"layout_id", "Chantier"}});
  EXPECT_EQ(g["changed_id"], premiere);
  EXPECT_EQ(g["default_id"], premiere);
  EXPECT_EQ(style_du_fichier()["couleur"], "#2E7A3C");
  // The updated layout is now the default, so its new colour must reach the settings file too:
  // #2E7A3C becomes #123456.
  g = gerer({{"action", "update"}, {"layout_id", premiere}, {"style", {{"couleur", "#123456"}}}});
  EXPECT_EQ(style_du_fichier()["couleur"], "#123456");
  // The template id is read from the old gallery before the answer replaces it. Duplicating a
  // template must give a new id.
  g = gerer({{"action", "duplicate"}, {"layout_id", "modele:" + std::string((*element(g, premiere))["style"]["modele"])}});
  EXPECT_NE(g["changed_id"], premiere);
  g = gerer({{"action", "delete"}, {"layout_id", seconde}});
  // A deletion leaves no layout to point at, so changed_id is null as it is for a plain list.
  EXPECT_TRUE(g["changed_id"].is_null());
  EXPECT_EQ(element(g, seconde), nullptr);
  verifier_au_contrat("layouts", g);
}

TEST_F(GalerieDuPoste, les_refus_du_magasin_sont_des_commandes_invalides_qui_ne_changent_rien) {
  (void)gerer({{"action", "create"}, {"name", "Chantier"}});
  // Taken after a creation, so the file exists and the byte comparison at the end covers real
  // content.
  const std::string avant = tests::lire_fichier(racine / "mises_en_page.json");
  // An empty debut means that the wording is not pinned: the code and a non-empty message are
  // still checked.
  struct Cas {
    Champs commande;
    std::string debut;
  };
  for (const Cas& cas : {
           Cas{{{"action", "rename"}, {"name", "X"}}, "La mise en page visée manque (layout_id)."},
           Cas{{{"action", "rename"}, {"layout_id", "Chantier"}}, ""},
           Cas{{{"action", "delete"}, {"layout_id", "Inconnue"}}, "Mise en page introuvable : « Inconnue »"},
           Cas{{{"action", "update"}, {"layout_id", "modele:inconnu"}, {"style", {{"couleur", "#000000"}}}}, ""},
           Cas{{{"action", "delete"}, {"layout_id", "modele:classique"}}, ""},
       }) {
    SCOPED_TRACE(cas.commande.dump());
    const auto refus = refus_de([&] { (void)gerer(cas.commande); });
    EXPECT_EQ(refus.code, CodeErreur::invalid_command);
    EXPECT_FALSE(refus.message.empty());
    if (!cas.debut.empty()) {
      EXPECT_THAT(refus.message, StartsWith(cas.debut));
    }
  }
  EXPECT_EQ(tests::lire_fichier(racine / "mises_en_page.json"), avant);
}

TEST_F(GalerieDuPoste, le_style_au_contrat_n_efface_rien_de_ce_qu_il_laisse_de_cote) {
  documents::StyleDocument style = documents::StyleDocument::depuis(
      commun::JsonOrdonne{{"couleur", "#1F4E79"}, {"densite", "compacte"}, {"genre", "letter"}});
  // Stored straight through the depot, since the density and genre are not part of the style the
  // contract carries.
  const std::string id = depot->creer("Lettres", style).id;
  (void)depot->definir_par_defaut(id);

  const Champs au_contrat = magasin->style_par_defaut();
  EXPECT_FALSE(au_contrat.contains("densite"));
  EXPECT_FALSE(au_contrat.contains("cartouche"));
  EXPECT_FALSE(au_contrat.contains("genre"));
  EXPECT_EQ(au_contrat["couleur"], "#1F4E79");
  verifier_au_contrat("layouts", gerer({{"action", "list"}}));

  // What the screen sends back is a change: the density and genre stay.
  (void)reglages->changer_mise_en_page({{"couleur", "#7A1F2E"}});
  EXPECT_EQ(magasin->style_complet().densite, std::optional<std::string>("compacte"));
  EXPECT_EQ(magasin->style_complet().genre, "letter");
  EXPECT_EQ(*magasin->style_complet().couleur, "#7A1F2E");
}

// A preview must render the new colour while both the stored default and the settings file stay as
// they were.
TEST_F(GalerieDuPoste, l_apercu_rend_le_style_change_sans_rien_enregistrer) {
  const Champs vu = reglages->apercu_de_mise_en_page({{"couleur", "#7A1F2E"}});
  ASSERT_FALSE(vu["pages"].empty());
  EXPECT_LE(vu["pages"].size(), 3U);
  EXPECT_TRUE(vu["suggested_colors"].is_array());
  verifier_au_contrat("style_preview", vu);
  EXPECT_NE(magasin->style_complet().couleur, std::optional<std::string>("#7A1F2E"));
  // The style may not be an object yet, and value() throws on anything else, so the type is tested
  // first.
  EXPECT_FALSE(style_du_fichier().is_object() && style_du_fichier().value("couleur", "") == "#7A1F2E");
}

TEST_F(GalerieDuPoste, la_copie_d_un_document_cree_une_mise_en_page_et_rend_compte) {
  const auto a = assembler(racine / "poste");
  const fs::path pdf = racine / "poste" / "Orvalin" / "Offre.pdf";
  // The tool is looked up by its name among those assembled; the assertion stops the test before a
  // null pointer is used.
  std::shared_ptr<kernel::Outil> creer;
  for (const auto& o : a->outils)
    if (o->spec().nom == "create_document") creer = o;
  ASSERT_TRUE(creer);
  const auto produit =
      creer->executer(Json{{"path", pdf.string()},
                           {"title", "Offre de maçonnerie"},
                           {"blocks", Json::array({{{"type", "paragraph"}, {"text", "Le lot 2 commence en mars."}}})}},
                      soutien::contexte_d_outil("conv-1", "run-1"));
  ASSERT_TRUE(produit.ok) << produit.contenu;

  Champs g = gerer({{"action", "copy"}, {"path", pdf.string()}});
  ASSERT_FALSE(g["changed_id"].is_null());
  // The default name comes from the file name without its extension: Offre.pdf gives "Offre
  // (copie)".
  EXPECT_EQ((*element(g, g["changed_id"]))["name"], "Offre (copie)");
  EXPECT_EQ(g["copy_report"]["source"], "Offre.pdf");
  EXPECT_FALSE(g["copy_report"]["original_page"].get<std::string>().empty());
  EXPECT_FALSE(g["copy_report"]["trace"].empty());
  verifier_au_contrat("layouts", g);

  // The copy relies on a .docx lying beside the PDF under the same stem. The path is copied
  // because replace_extension modifies its object. The report has no original page here, unlike
  // for the PDF.
  g = gerer({{"action", "copy"}, {"path", fs::path(pdf).replace_extension(".docx").string()}, {"name", "Word"}});
  EXPECT_EQ((*element(g, g["changed_id"]))["name"], "Word");
  EXPECT_TRUE(g["copy_report"]["original_page"].is_null());
  verifier_au_contrat("layouts", g);

  // This file exists, so it passes the lookup and is refused only when its layout is read. The
  // relative path after it gets the not-found message instead.
  const fs::path texte = racine / "notes.txt";
  tests::ecrire_fichier(texte, "des notes");
  const auto illisible = refus_de([&] { (void)gerer({{"action", "copy"}, {"path", texte.string()}}); });
  EXPECT_EQ(illisible.code, CodeErreur::invalid_command);
  EXPECT_EQ(illisible.message, "notes.txt : mise en page illisible (lu : notes.txt ; format non pris en charge).");
  const auto relatif = refus_de([&] { (void)gerer({{"action", "copy"}, {"path", "Offre.pdf"}}); });
  EXPECT_EQ(relatif.message, "copy : le document à copier est introuvable (path).");
}

TEST(StyleDesReglages, seul_un_objet_sous_style_est_herite) {
  tests::DossierTemporaire d;
  const fs::path chemin = d.chemin() / "reglages.json";
  EXPECT_FALSE(style_des_reglages(chemin));
  // Neither a non-object root, broken JSON, nor a style that is a string or an array is inherited;
  // each reads like the absent file above.
  for (const std::string texte : {"[]", "pas du json", R"({"style": "bleu"})", R"({"style": []})"}) {
    tests::ecrire_fichier(chemin, texte);
    EXPECT_FALSE(style_des_reglages(chemin)) << texte;
  }
  tests::ecrire_fichier(chemin, R"({"style": {"couleur": "#1F4E79"}})");
  ASSERT_TRUE(style_des_reglages(chemin));
  EXPECT_EQ((*style_des_reglages(chemin))["couleur"], "#1F4E79");
}

}  // namespace
}  // namespace orvalin::api
