/*
 * Exercises the settings object against a real JSON file in a temporary folder. The tests
 * typically store raw text, build the settings on that path, then compare the getters or the file
 * parsed again from disk. Reads fall back to a default value by value, while writes merge one
 * change into what is stored and keep the rest. The system language comes from an injected
 * function and the layouts from an optional store, replaced here by a recording fake, so neither
 * depends on the machine.
 */
#include <gtest/gtest.h>

#include <thread>

#include "api/api.hpp"
#include "support/capture_du_journal.hpp"
#include "support/dossier_temporaire.hpp"

namespace orvalin::api {
namespace {

using commun::Json;
using langues::Langue;

// Parses the file without going through the settings object; comparing parsed values ignores
// indentation and key order.
Json lu(const std::filesystem::path& chemin) { return commun::lire_json(tests::lire_fichier(chemin)).valeur(); }

// The folder starts empty, so a test that does not call stocker begins with no settings file at
// all.
class ReglagesTest : public ::testing::Test {
 protected:
  std::filesystem::path chemin() const { return dossier / "reglages.json"; }
  // Each call builds a new object on the same path, so whatever carries over from one to the next
  // went through the file. By default the system speaks French and there is no layout store.
  Reglages reglages(LangueDuSysteme systeme = [] { return std::optional<Langue>(Langue::FR); },
                    std::shared_ptr<MagasinDeMisesEnPage> magasin = nullptr) const {
    return Reglages(chemin(), std::move(systeme), std::move(magasin));
  }
  void stocker(const std::string& contenu) const { tests::ecrire_fichier(chemin(), contenu); }

  tests::DossierTemporaire dossier;
};

// The answer language has no choice of its own, so it follows the interface, which itself follows
// the system: fr for both, with different sources.
TEST_F(ReglagesTest, sans_fichier_chaque_valeur_prend_son_defaut) {
  auto r = reglages();
  EXPECT_EQ(r.modele(), "gpt-5.6-luna");
  EXPECT_EQ(r.effort(), "low");
  EXPECT_EQ(r.mode(), "copilot");
  EXPECT_FALSE(r.autopilote());
  // A member without choices gives an empty optional, not the default model, so callers can tell
  // the two apart.
  EXPECT_FALSE(r.choix_de_l_agent("m1").modele);
  EXPECT_EQ(r.choix_propres("m1"), Json::object());
  EXPECT_EQ(r.langues(), Json({{"interface", "fr"},
                               {"interface_source", "system"},
                               {"output", "fr"},
                               {"output_source", "interface"},
                               {"system", "fr"},
                               {"available", {"fr", "en"}}}));
  EXPECT_FALSE(std::filesystem::exists(chemin())) << "une lecture n'écrit rien";
}

TEST_F(ReglagesTest, un_fichier_abime_est_mis_de_cote_une_fois_avant_d_etre_remplace) {
  // Two of these are valid JSON that is not an object and one is a truncated object; all three
  // count as damaged.
  for (const std::string contenu : {"[\"gpt-5-mini\"]", "{\"modele\": \"gpt-5-mini\"", "42"}) {
    // A new folder per content keeps the count of set-aside files from adding up across the cases.
    tests::DossierTemporaire ici;
    const auto fichier = ici.chemin() / "reglages.json";
    tests::ecrire_fichier(fichier, contenu);
    Reglages r(fichier, [] { return std::optional<Langue>(Langue::FR); });
    r.changer("effort", "high");
    // The first write has already replaced the damaged file with a valid one, so this second write
    // must set nothing aside: one copy, not two.
    r.changer("mode", "autopilot");
    std::vector<std::filesystem::path> de_cote;
    for (const auto& e : std::filesystem::directory_iterator(ici.chemin()))
      if (e.path().filename().string().starts_with("reglages.json.abime-")) de_cote.push_back(e.path());
    ASSERT_EQ(de_cote.size(), 1u) << contenu;
    EXPECT_EQ(tests::lire_fichier(de_cote[0]), contenu) << "le contenu de l'utilisateur est gardé tel quel";
    EXPECT_EQ(lu(fichier), Json({{"effort", "high"}, {"mode", "autopilot"}})) << contenu;
  }
  // A missing file is never a damaged one: nothing is set aside.
  reglages().changer("effort", "high");
  for (const auto& e : std::filesystem::directory_iterator(dossier.chemin()))
    EXPECT_FALSE(e.path().filename().string().starts_with("reglages.json.abime-"));
}

TEST_F(ReglagesTest, un_fichier_abime_ou_des_valeurs_invalides_donnent_les_defauts) {
  // The first seven are damaged as a whole, including invalid UTF-8. The last two are sound
  // objects whose values have the wrong type, an unknown name or the wrong case: "AUTOPILOT" is
  // not "autopilot".
  const std::vector<std::string> contenus{
      "",   "{",  "[]", "42", "\"texte\"", "null", "\xff\xfe{}",
      R"({"modele": 3, "effort": "extreme", "mode": "AUTOPILOT"})",
      R"({"modele": "gpt-4", "effort": null, "mode": ["autopilot"]})",
  };
  for (const auto& contenu : contenus) {
    stocker(contenu);
    auto r = reglages();
    EXPECT_EQ(r.modele(), "gpt-5.6-luna") << contenu;
    EXPECT_EQ(r.effort(), "low") << contenu;
    EXPECT_EQ(r.mode(), "copilot") << contenu;
  }
  // A folder where the file should be: unreadable, read as empty.
  std::filesystem::remove(chemin());
  // The file had to be removed first, because a directory cannot be created over it.
  std::filesystem::create_directories(chemin());
  EXPECT_EQ(reglages().modele(), "gpt-5.6-luna");
}

TEST_F(ReglagesTest, les_valeurs_valides_sont_lues_y_compris_le_modele_local) {
  stocker(R"({"modele": "local", "effort": "high", "mode": "autopilot"})");
  auto r = reglages();
  EXPECT_EQ(r.modele(), "local");
  EXPECT_EQ(r.effort(), "high");
  EXPECT_TRUE(r.autopilote());
}

TEST_F(ReglagesTest, une_ecriture_garde_les_cles_inconnues_en_utf8_indente_d_un_espace) {
  stocker(R"({"inconnue": {"liste": [1, 2]}, "note": "été", "modele": "gpt-5-mini"})");
  auto r = reglages();
  r.changer("effort", "medium");
  const std::string texte = tests::lire_fichier(chemin());
  // Checked on the raw text, since parsing would hide an accent written as an escape sequence. The
  // next check pins the one-space indentation in the same way.
  EXPECT_NE(texte.find("été"), std::string::npos) << texte;
  EXPECT_NE(texte.find("\n \"effort\": \"medium\""), std::string::npos) << texte;
  EXPECT_EQ(lu(chemin()),
            Json({{"inconnue", {{"liste", {1, 2}}}}, {"note", "été"}, {"modele", "gpt-5-mini"}, {"effort", "medium"}}));
  // Nothing but the settings file is left in the folder.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dossier.chemin()), {}), 1);
}

// The model can be read by eye before the break, yet it is not recovered: a damaged file counts as
// empty, so the new file holds the mode alone.
TEST_F(ReglagesTest, une_ecriture_sur_un_fichier_abime_ne_garde_que_la_cle_ecrite) {
  stocker(R"({"modele": "local", )");
  reglages().changer("mode", "autopilot");
  EXPECT_EQ(lu(chemin()), Json({{"mode", "autopilot"}}));
}

TEST_F(ReglagesTest, des_ecritures_simultanees_ne_se_perdent_pas) {
  auto r = reglages();
  constexpr int FILS = 8;
  constexpr int ECRITURES = 8;
  std::vector<std::thread> fils;
  for (int f = 0; f < FILS; ++f) {
    // The threads share one settings object, and f is copied because the loop goes on changing it.
    // Every key is distinct, so one write overwriting another would leave a key missing.
    fils.emplace_back([&r, f] {
      for (int i = 0; i < ECRITURES; ++i) r.changer("cle-" + std::to_string(f) + "-" + std::to_string(i), i);
    });
  }
  // Readers meanwhile never see a half-written file.
  for (int i = 0; i < 50; ++i) EXPECT_EQ(r.modele(), "gpt-5.6-luna");
  for (auto& f : fils) f.join();
  // Eight threads with eight writes each must leave 64 keys; a lost update would give fewer.
  EXPECT_EQ(lu(chemin()).size(), static_cast<std::size_t>(FILS * ECRITURES));
}

// An invalid value costs only its own field: m1 keeps its local model despite the unknown effort,
// and m2 keeps its effort despite the refused model.
TEST_F(ReglagesTest, chaque_choix_d_un_membre_est_lu_a_part) {
  stocker(R"({"agents": {
      "m1": {"model": "local", "effort": "extreme", "trade": "", "color": "", "shape": "etoile"},
      "m2": {"model": "gpt-4", "effort": "high", "trade": "plomberie", "color": "#12ab34", "shape": "tele"},
      "m3": "pas un objet"}})");
  auto r = reglages();
  EXPECT_EQ(r.choix_de_l_agent("m1").modele, "local");
  EXPECT_FALSE(r.choix_de_l_agent("m1").effort);
  EXPECT_FALSE(r.corps_de_l_agent("m1"));
  EXPECT_FALSE(r.couleur_de_l_agent("m1"));
  EXPECT_FALSE(r.forme_de_l_agent("m1"));

  EXPECT_FALSE(r.choix_de_l_agent("m2").modele);
  EXPECT_EQ(r.choix_de_l_agent("m2").effort, "high");
  EXPECT_EQ(r.corps_de_l_agent("m2"), "plomberie");
  EXPECT_EQ(r.couleur_de_l_agent("m2"), "#12ab34");
  EXPECT_EQ(r.forme_de_l_agent("m2"), "tele");

  EXPECT_FALSE(r.choix_de_l_agent("m3").effort);
  // An entry that is not an object is handed out as an empty object, so callers need not test its
  // type.
  EXPECT_EQ(r.choix_propres("m3"), Json::object());
  EXPECT_EQ(r.choix_propres("m1")["shape"], "etoile") << "la copie garde ce qui est stocké";

  // The same object sees the rewritten file, so the choices are read again on each request. A list
  // in place of the agents object gives no choice.
  stocker(R"({"agents": ["m1"]})");
  EXPECT_FALSE(r.choix_de_l_agent("m1").modele);
}

TEST_F(ReglagesTest, les_choix_d_un_membre_se_fusionnent_et_null_rend_la_valeur_du_poste) {
  stocker(R"({"agents": {"m1": {"model": "local", "vieux": null}, "m2": {"effort": "high"}}, "mode": "autopilot"})");
  auto r = reglages();
  // An empty optional removes the key. The old null entry goes with it, which leaves m1 as an
  // empty object.
  r.changer_choix_de_l_agent("m1", {{"model", std::nullopt}});
  EXPECT_EQ(lu(chemin())["agents"]["m1"], Json::object());
  // The unknown key is dropped while the colour and shape are stored. The next call removes the
  // shape and adds the effort, so the colour and effort remain.
  r.changer_choix_de_l_agent("m1", {{"color", "#ff0000"}, {"shape", "cube"}, {"inconnu", "x"}});
  r.changer_choix_de_l_agent("m1", {{"shape", std::nullopt}, {"effort", "medium"}});
  const Json fichier = lu(chemin());
  EXPECT_EQ(fichier["agents"]["m1"], Json({{"color", "#ff0000"}, {"effort", "medium"}}));
  EXPECT_EQ(fichier["agents"]["m2"], Json({{"effort", "high"}}));
  EXPECT_EQ(fichier["mode"], "autopilot");
}

TEST_F(ReglagesTest, oublier_un_membre_n_ecrit_que_s_il_avait_des_choix) {
  auto r = reglages();
  // Nothing is stored for this member, so forgetting it must not even create the file.
  r.oublier_l_agent("m1");
  EXPECT_FALSE(std::filesystem::exists(chemin()));
  r.changer_choix_de_l_agent("m1", {{"trade", "electricite"}});
  r.changer_choix_de_l_agent("m2", {{"trade", "maconnerie"}});
  r.oublier_l_agent("m1");
  // The whole entry of m1 is gone, not just emptied, and m2 is untouched.
  EXPECT_EQ(lu(chemin())["agents"], Json({{"m2", {{"trade", "maconnerie"}}}}));
}

TEST_F(ReglagesTest, les_langues_suivent_les_regles_de_resolution) {
  auto r = reglages([] { return std::optional<Langue>(Langue::FR); });
  r.changer_langues({{"interface", "en_GB.UTF-8"}, {"output", "fr-CA"}});
  // Regional forms are reduced to a shipped language: en_GB.UTF-8 gives EN and fr-CA gives FR. The
  // last field is the system language.
  EXPECT_EQ(r.resolues(), (langues::Langues{Langue::EN, "user", Langue::FR, "user", Langue::FR}));

  // Only the answer language goes back to following the interface.
  r.changer_langues({{"output", nullptr}});
  // The null erased the key, and the interface is stored as it was given, not in its reduced form.
  // The output then resolves to English, like the interface.
  EXPECT_EQ(lu(chemin())["langue"], Json({{"interface", "en_GB.UTF-8"}}));
  EXPECT_EQ(r.langue_de_sortie(), Langue::EN);
  EXPECT_EQ(r.langues()["output_source"], "interface");

  // A language that is not shipped is no choice; an absent field changes nothing.
  r.changer_langues({{"interface", "de-DE"}});
  r.changer_langues(Json::object());
  // The unshipped language is still stored; it is ignored at resolution, which falls back to the
  // system's French.
  EXPECT_EQ(lu(chemin())["langue"], Json({{"interface", "de-DE"}}));
  EXPECT_EQ(r.resolues().interface, Langue::FR);
  EXPECT_EQ(r.resolues().source_interface, "system");
}

TEST_F(ReglagesTest, une_langue_du_systeme_illisible_est_journalisee_et_l_anglais_vaut) {
  // The capture must be in place before the languages are resolved, or the log line would be
  // missed.
  soutien::CaptureDuJournal capture;
  auto r = reglages([]() -> std::optional<Langue> { throw std::runtime_error("locale cassée"); });
  // The exception must not escape: the system language stays empty and English takes over for the
  // interface.
  const auto l = r.resolues();
  EXPECT_EQ(l.interface, Langue::EN);
  EXPECT_FALSE(l.systeme);
  EXPECT_EQ(capture.combien_contiennent("langue du système illisible"), 1u);
}

TEST_F(ReglagesTest, la_reponse_settings_sans_magasin_de_mises_en_page_est_conforme_au_contrat) {
  // An odd font and an unknown key are stored on purpose: the event must still satisfy the
  // contract.
  stocker(R"({"style": {"police": "n'importe quoi", "inconnue": 1}})");
  auto r = reglages();
  Json evenement = r.mise_en_page();
  evenement["type"] = "settings";
  evenement["command_id"] = "c-1";
  evenement["agent"] = {{"name", "Orvalin"}, {"welcome", "Bonjour"}};
  evenement["language"] = r.langues();
  auto ligne = ecrire_evenement(evenement, 0);
  EXPECT_TRUE(ligne.ok()) << ligne.erreur().texte();
  try {
    r.changer_mise_en_page({{"couleur", "#000000"}});
    FAIL() << "sans magasin de mises en page, set_style est refusé";
  } catch (const ErreurDeCommande& e) {
    EXPECT_EQ(e.code, CodeErreur::invalid_command);
    // Finding the text at position 0 means the message starts with it; the rest of the wording is
    // left free.
    EXPECT_EQ(e.message.rfind("ce runtime ne", 0), 0u) << e.message;
  }
}

// A layout store that records what it is asked.
class MagasinFactice final : public MagasinDeMisesEnPage {
 public:
  Champs style_par_defaut() override { return style; }
  Champs polices() override { return Json::array({"Inter"}); }
  Champs gabarits() override { return Json::array(); }
  // Merges key by key, so a new colour joins the existing modele instead of replacing the whole
  // style.
  void changer_le_defaut(const Champs& champs) override { style.update(champs); }
  Champs apercu(const Champs&) override { return {{"pages", Json::array()}, {"suggested_colors", Json::array()}}; }
  // Records the action before answering, so an empty list proves that a command was refused before
  // reaching the store.
  Champs gerer(const Champs& commande) override {
    actions.push_back(commande.value("action", ""));
    return {{"layouts", Json::array()}, {"default_id", "m1"}, {"changed_id", nullptr}};
  }
  Json style = {{"modele", "sobre"}};
  std::vector<std::string> actions;
};

TEST_F(ReglagesTest, les_mises_en_page_refusent_avant_tout_changement_et_recopient_le_style) {
  auto magasin = std::make_shared<MagasinFactice>();
  auto r = reglages([] { return std::optional<Langue>(); }, magasin);
  // Turns the outcome into text: the refusal's message, or "accepté" when nothing was thrown,
  // which matches none of the expected messages.
  auto refus = [&](const Json& commande) -> std::string {
    try {
      r.gerer_les_mises_en_page(commande);
    } catch (const ErreurDeCommande& e) {
      EXPECT_EQ(e.code, CodeErreur::invalid_command);
      return e.message;
    }
    return "accepté";
  };
  EXPECT_EQ(refus({{"action", "rename"}, {"name", "Devis"}}), "La mise en page visée manque (layout_id).");
  // A bare relative path and a path to an absent file get the same refusal.
  EXPECT_EQ(refus({{"action", "copy"}, {"path", "devis.docx"}}), "copy : le document à copier est introuvable (path).");
  EXPECT_EQ(refus({{"action", "copy"}, {"path", (dossier / "absent.docx").string()}}),
            "copy : le document à copier est introuvable (path).");
  EXPECT_TRUE(magasin->actions.empty());
  EXPECT_FALSE(std::filesystem::exists(chemin())) << "un refus n'écrit rien";

  r.gerer_les_mises_en_page({{"action", "list"}});
  EXPECT_FALSE(std::filesystem::exists(chemin()));
  r.changer_mise_en_page({{"couleur", "#224488"}});
  // The file receives the store's full default after the change, not just the field that was sent:
  // modele is there beside the new colour.
  EXPECT_EQ(lu(chemin())["style"], Json({{"modele", "sobre"}, {"couleur", "#224488"}}));
  EXPECT_EQ(r.mise_en_page()["fonts"], Json::array({"Inter"}));
}

}  // namespace
}  // namespace orvalin::api
