// The capabilities that gather a guided video's material, each played over a
// state filled as the earlier steps would have, on small folders made here.
#include "video/adapters/guide/matiere_du_guide.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <vips/vips8>

#include <algorithm>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "agents/agents.hpp"
#include "kernel/kernel.hpp"
#include "support/dossier_temporaire.hpp"
#include "support/llm_scripte.hpp"
#include "tools/tools.hpp"
#include "video/adapters/guide/capacites_video.hpp"
#include "video/adapters/guide/serie_video.hpp"
#include "video/video.hpp"

namespace {

namespace fs = std::filesystem;
namespace guide = orvalin::video::adapters::guide;
namespace kernel = orvalin::kernel;
using orvalin::commun::Json;
using orvalin::commun::JsonOrdonne;
using orvalin::tests::DossierTemporaire;
using orvalin::tests::ecrire_fichier;
using F = kernel::Domaine::Famille;
using Inventaire = orvalin::spaces::Inventaire;

// The domain of the material over `options`, and the calls the interpreter
// makes to it: a control's values are merged into the state as it merges them.
struct Matiere {
  guide::OptionsDesCapacites options{};
  kernel::Domaine domaine{};

  // Leaves the domain without capabilities; only the constructor below registers them, and
  // matiere() goes through it even with default options.
  Matiere() = default;
  // The member is passed on, not the parameter, which has been moved from by then.
  explicit Matiere(guide::OptionsDesCapacites o) : options(std::move(o)) {
    guide::ajouter_la_matiere(domaine, options);
  }

  // Merges the returned values over those of the state: a key that comes back replaces the old one
  // and the others stay. This happens for a refusal too, but not when the control throws, since
  // nothing has been returned yet.
  kernel::Verdict controler(kernel::Etat& etat, const std::string& nom) const {
    kernel::Verdict v = domaine.capacite<F::CONTROLES>(nom)(etat);
    for (auto it = v.valeurs.begin(); it != v.valeurs.end(); ++it) etat.valeurs[it.key()] = it.value();
    return v;
  }
  std::string source(const kernel::Etat& etat, const std::string& nom) const {
    return domaine.capacite<F::SOURCES>(nom)(etat);
  }
  bool condition(const kernel::Etat& etat, const std::string& nom) const {
    return domaine.capacite<F::CONDITIONS>(nom)(etat);
  }
  // Takes the alternative of the schema variant that is built from the state; std::get throws if
  // the capability holds the other kind.
  JsonOrdonne schema(const kernel::Etat& etat, const std::string& nom) const {
    return std::get<1>(domaine.capacite<F::SCHEMAS>(nom))(etat);
  }
  std::vector<kernel::Element> liste(const kernel::Etat& etat, const std::string& nom) const {
    return domaine.capacite<F::LISTES>(nom)(etat);
  }
  // Plays a reading on one element that has only its value set, the path. An empty answer stands
  // for a model that gave none.
  JsonOrdonne lire(const kernel::Etat& etat, const std::string& nom, const std::string& chemin,
                   const std::optional<JsonOrdonne>& reponse) const {
    kernel::Element e;
    e.valeur = chemin;
    return domaine.capacite<F::LECTURES>(nom)(etat, e, reponse);
  }
};

Matiere matiere(guide::OptionsDesCapacites options = {}) { return Matiere(std::move(options)); }

// A state for tests that skip "video.arguments": it sets by hand the folder which that control
// would have worked out.
kernel::Etat etat_local(const fs::path& dossier) {
  kernel::Etat etat;
  etat.capacites.local = true;
  etat.valeurs["demandes"] = JsonOrdonne::array();
  etat.valeurs["dossier"] = dossier.string();
  return etat;
}

// The state before the first step: it has the call's arguments but no "dossier", so
// "video.arguments" must run before a capability that needs the folder.
kernel::Etat appel(const fs::path& video, const Json& photos = Json::array(), std::string conversation = "c-1") {
  kernel::Etat etat;
  etat.capacites.local = true;
  etat.arguments = {{"path", video.string()}, {"photos", photos}};
  etat.contexte.conversation_id = std::move(conversation);
  etat.valeurs["demandes"] = JsonOrdonne::array();
  return etat;
}

std::vector<std::string> valeurs_des(const std::vector<kernel::Element>& elements) {
  std::vector<std::string> v;
  for (const auto& e : elements) v.push_back(e.valeur.get<std::string>());
  return v;
}

std::vector<std::string> textes(const JsonOrdonne& liste) {
  std::vector<std::string> v;
  for (const auto& e : liste) v.push_back(e.get<std::string>());
  return v;
}

// --- Arguments, working folder and specialisation ---------------------------------

TEST(MatiereDuGuide, les_arguments_sont_stricts_et_bornes) {
  struct Cas {
    Json arguments;
    bool valide;
  };
  // The last row has nine photos, one above the limit of eight; the row before it has a field the
  // schema does not know.
  const std::vector<Cas> cas = {
      {{{"path", "/p/v.mp4"}}, true},
      {{{"path", "/p/v.mp4"}, {"photos", {"/p/a.jpg"}}}, true},
      {Json::object(), false},
      {{{"path", 3}}, false},
      {{{"path", "/p/v.mp4"}, {"photos", "/p/a.jpg"}}, false},
      {{{"path", "/p/v.mp4"}, {"style", "bold"}}, false},
      {{{"path", "/p/v.mp4"}, {"photos", Json(std::vector<std::string>(9, "/p/a.jpg"))}}, false},
  };
  // valider returns an error or nothing, hence the negation: having no value means valid.
  for (const auto& c : cas)
    EXPECT_EQ(!guide::ArgsFaire().valider(c.arguments).has_value(), c.valide) << c.arguments.dump();
}

TEST(MatiereDuGuide, les_photos_citees_qui_existent_sont_gardees_dans_l_ordre_et_le_dossier_n_est_pas_explore) {
  DossierTemporaire d;
  ecrire_fichier(d / "b.jpg", "b");
  ecrire_fichier(d / "a.jpg", "a");
  const auto m = matiere();
  // b is cited before a, with a missing file between them. The result must be b then a, which
  // neither sorting nor keeping the missing path would give.
  kernel::Etat etat =
      appel(d / "film.mp4", {(d / "b.jpg").string(), (d / "absente.jpg").string(), (d / "a.jpg").string()});

  EXPECT_TRUE(m.controler(etat, "video.arguments").ok);

  EXPECT_EQ(etat.valeurs["video"], (d / "film.mp4").string());
  EXPECT_EQ(etat.valeurs["dossier"], d.chemin().string());
  // The composition lies beside the video under the same stem: film.mp4 gives film.json.
  EXPECT_EQ(etat.valeurs["composition_chemin"], (d / "film.json").string());
  EXPECT_EQ(textes(etat.valeurs["citees"]), (std::vector<std::string>{(d / "b.jpg").string(), (d / "a.jpg").string()}));
  // The folder has no data file; the key is then written as null.
  EXPECT_TRUE(etat.valeurs["tableau"].is_null());
  // Cited photos that exist are matter enough, so the folder need not be explored.
  EXPECT_FALSE(m.condition(etat, "video.a_explorer"));
  EXPECT_EQ(valeurs_des(m.liste(etat, "video.photos")), textes(etat.valeurs["citees"]));
}

TEST(MatiereDuGuide, une_video_du_dossier_partage_travaille_dans_un_dossier_prive_de_sa_conversation) {
  DossierTemporaire d;
  const fs::path partage = d / "Documents";
  const fs::path prives = d / "prive" / "conversations";
  fs::create_directories(partage);
  guide::OptionsDesCapacites o;
  // The private folder is used only if both options are set and the video lies in the shared
  // folder; the end of the test drops these conditions one at a time.
  o.dossier_partage = partage;
  o.dossier_des_conversations = prives;
  const auto m = matiere(o);

  // The slash in the conversation id must not create a folder level: "c/42" becomes the single
  // name "c_42".
  kernel::Etat etat = appel(partage / "film.mp4", Json::array(), "c/42");
  m.controler(etat, "video.arguments");
  EXPECT_EQ(etat.valeurs["dossier"], (prives / "c_42").string());
  struct stat st {};
  ASSERT_EQ(::stat((prives / "c_42").c_str(), &st), 0);
  // The mask keeps the permission bits alone. 0700 leaves the folder to its owner, and the parent
  // folder checked below must have the same mode.
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  ASSERT_EQ(::stat(prives.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  // The video itself still goes where the call asked.
  EXPECT_EQ(etat.valeurs["video"], (partage / "film.mp4").string());

  // Any other folder is the video's own; and so is the shared one when the
  // runtime gives no private folder.
  kernel::Etat ailleurs = appel(d / "chantier" / "film.mp4");
  // The folder "chantier" is not created by the test: the working folder follows from the video's
  // path alone.
  m.controler(ailleurs, "video.arguments");
  EXPECT_EQ(ailleurs.valeurs["dossier"], (d / "chantier").string());
  EXPECT_EQ(guide::dossier_de_travail(partage, partage, "c/42", {}), partage);
  // An empty id still needs a folder name, so a fixed one is used.
  EXPECT_EQ(guide::nom_de_conversation(""), "conversation");
  // Replacement works byte by byte: the space gives one "_", the slash another, and "é", two bytes
  // in UTF-8, gives two. Digits, "-" and "_" are kept, hence "a_b___-_9".
  EXPECT_EQ(guide::nom_de_conversation("a b/é-_9"), "a_b___-_9");
}

TEST(MatiereDuGuide, un_lien_plante_a_la_place_du_dossier_de_la_conversation_est_refuse) {
  DossierTemporaire d;
  const fs::path partage = d / "Documents";
  const fs::path prives = d / "conversations";
  const fs::path piege = d / "piege";
  fs::create_directories(partage);
  fs::create_directories(prives);
  // The link's target holds a series and a data table, so following the link would leave traces in
  // the state that the test can look for.
  ecrire_fichier(piege / "serie.json", R"({"episodes": [{"video": "vole.mp4"}]})");
  ecrire_fichier(piege / "chiffres.csv", "mois,ventes\n2024-01,10\n2024-02,12\n2024-03,15\n");
  fs::create_directory_symlink(piege, prives / "c_42");
  guide::OptionsDesCapacites o;
  o.dossier_partage = partage;
  o.dossier_des_conversations = prives;
  const auto m = matiere(o);

  kernel::Etat etat = appel(partage / "film.mp4", Json::array(), "c/42");
  // The control must throw rather than return a refusal: controler then merges nothing, and
  // neither "dossier" nor "tableau" enters the state.
  EXPECT_THROW(m.controler(etat, "video.arguments"), std::runtime_error);
  EXPECT_FALSE(etat.valeurs.contains("dossier"));
  EXPECT_FALSE(etat.valeurs.contains("tableau"));

  // The private folder itself a link: refused too.
  const fs::path prives_lien = d / "conversations-lien";
  fs::create_directory_symlink(piege, prives_lien);
  EXPECT_THROW(guide::dossier_de_travail(partage, partage, "c", prives_lien), std::runtime_error);
  // The refusal comes before a folder is created, so nothing appears behind the link.
  EXPECT_FALSE(fs::exists(piege / "c"));
}

TEST(MatiereDuGuide, la_specialisation_retenue_est_celle_de_la_fiche_sinon_sa_specialisation_par_defaut) {
  orvalin::agents::FicheAgent fiche;
  // The default is the second entry, so that falling back on the first one would be noticed.
  fiche.specialisations = {{.id = "infographie"}, {.id = "animation", .defaut = true}};
  struct Cas {
    std::optional<std::string> choix;
    std::string attendue;
  };
  // A choice the card does not know, such as "motion", is treated like no choice at all: both give
  // the default.
  const std::vector<Cas> cas = {
      {"infographie", "infographie"}, {"animation", "animation"}, {"motion", "animation"}, {std::nullopt, "animation"}};
  for (const auto& c : cas)
    EXPECT_EQ(guide::specialisation_retenue(fiche, c.choix), c.attendue) << c.choix.value_or("-");
  // A card without specialisations gives motion design, even though "animation" was asked for.
  EXPECT_EQ(guide::specialisation_retenue(orvalin::agents::FicheAgent{}, "animation"), guide::MOTION_DESIGN);

  kernel::Etat etat;
  etat.valeurs["specialisation"] = "motion_design";
  EXPECT_TRUE(matiere().condition(etat, "video.motion_design"));
  etat.valeurs["specialisation"] = "animation";
  EXPECT_FALSE(matiere().condition(etat, "video.motion_design"));
}

// --- Photos -----------------------------------------------------------------------

// A large photo is decoded reduced for the model, yet shown at the full
// prepared size: never below COTE_MAX on its long side, whatever its
// orientation; a photo already smaller is shown as it is.
TEST(MatiereDuGuide, une_grande_photo_est_montree_au_modele_a_la_taille_preparee) {
  // The image library must be started before the first image is made below.
  ASSERT_TRUE(orvalin::tools::adapters::initialiser_les_images());
  DossierTemporaire d;
  struct Cas {
    const char* nom;
    int largeur, hauteur, vue_largeur, vue_hauteur;
  };
  // The long side comes down to 1568 and the other follows in proportion: 2200 × 1568 / 3300 is
  // 1045.3, shown as 1045. The third photo is exactly twice the target, so 3136 × 2352 halves to
  // 1568 × 1176. The last one is under the limit and must not be enlarged.
  const Cas cas[] = {{"paysage.jpg", 3300, 2200, 1568, 1045},
                     {"portrait.jpg", 2200, 3300, 1045, 1568},
                     {"juste.jpg", 3136, 2352, 1568, 1176},
                     {"petite.jpg", 1000, 800, 1000, 800}};
  // black() only gives the size; new_from_image fills it with one colour, and the cast brings the
  // values to the 8 bits that a JPEG stores.
  for (const auto& c : cas)
    vips::VImage::black(c.largeur, c.hauteur, vips::VImage::option()->set("bands", 3))
        .new_from_image(std::vector<double>{90, 140, 200})
        .cast(VIPS_FORMAT_UCHAR)
        .jpegsave((d / c.nom).c_str());
  const auto m = matiere();
  kernel::Etat etat = appel(d / "film.mp4");
  m.controler(etat, "video.arguments");
  const auto photos = m.liste(etat, "video.photos");
  ASSERT_EQ(photos.size(), std::size(cas));
  for (const auto& photo : photos) {
    const std::string chemin = photo.valeur.get<std::string>();
    // Each element is matched to its row by path, so the test does not depend on the order of the
    // list.
    const auto c = std::find_if(std::begin(cas), std::end(cas),
                                [&](const Cas& x) { return chemin == (d / x.nom).string(); });
    ASSERT_NE(c, std::end(cas)) << chemin;
    // Decoding happens in this call; listing the photos has not opened them.
    const auto vues = photo.images();
    ASSERT_EQ(vues.size(), 1U) << c->nom;
    EXPECT_EQ(vues[0].mime, "image/jpeg") << c->nom;
    EXPECT_EQ(vues[0].source, chemin);
    EXPECT_EQ(vues[0].largeur, c->vue_largeur) << c->nom;
    EXPECT_EQ(vues[0].hauteur, c->vue_hauteur) << c->nom;
  }
}

TEST(MatiereDuGuide, sans_photo_citee_les_huit_premieres_de_la_racine_servent_sans_exploration) {
  DossierTemporaire d;
  // Nine photos, one more than are used, and the fifth has an upper-case extension that must still
  // count.
  for (int i = 1; i <= 9; ++i) ecrire_fichier(d / ("p" + std::to_string(i) + (i == 5 ? ".JPG" : ".png")), "x");
  ecrire_fichier(d / "notes.txt", "x");
  // p0.png would sort before p1 if subfolders were searched; its absence from the result shows
  // that only the root is read.
  ecrire_fichier(d / "sous" / "p0.png", "x");
  const auto m = matiere();
  kernel::Etat etat = appel(d / "film.mp4");
  m.controler(etat, "video.arguments");

  // Photos at the root are enough to do without exploring.
  EXPECT_FALSE(m.condition(etat, "video.a_explorer"));
  const auto photos = m.liste(etat, "video.photos");
  std::vector<std::string> attendues;
  for (int i = 1; i <= 8; ++i)
    attendues.push_back((d / ("p" + std::to_string(i) + (i == 5 ? ".JPG" : ".png"))).string());
  EXPECT_EQ(valeurs_des(photos), attendues);
  // Nothing is opened before the model looks: these files are no images.
  ASSERT_TRUE(photos[0].images);
  EXPECT_THROW(photos[0].images(), std::runtime_error);

  // The photos of a chosen image folder come before the root's.
  etat.valeurs["choisies"] = JsonOrdonne::array({(d / "sous" / "p0.png").string()});
  EXPECT_EQ(valeurs_des(m.liste(etat, "video.photos")), (std::vector<std::string>{(d / "sous" / "p0.png").string()}));

  // The folder is emptied while the state stays the same, so the condition must answer from what
  // is on disk now.
  fs::remove_all(d.chemin());
  fs::create_directories(d.chemin());
  EXPECT_TRUE(m.condition(etat, "video.a_explorer"));
  // A folder that does not exist gives an empty list, not an exception.
  EXPECT_TRUE(guide::photos_a_la_racine(d / "absent").empty());
}

TEST(MatiereDuGuide, la_lecture_d_une_photo_fixe_son_role_et_sa_legende) {
  const auto m = matiere();
  const kernel::Etat etat;
  const std::string photo = "/chantier/facade-renovee.jpg";
  const std::string du_fichier = orvalin::video::legende_du_fichier(photo);
  // Without a caption drawn from the file name, the fallback rows below would prove nothing.
  ASSERT_FALSE(du_fichier.empty());
  const std::string longue = "Une façade entièrement rénovée avec enduit chaux et menuiseries bois neuves";
  struct Cas {
    std::optional<JsonOrdonne> reponse;
    std::string legende;
    std::string role;
  };
  // An unknown or missing role becomes "detail". A blurred photo is set to "discard" whatever its
  // role, except a screen, which keeps its own; a missing "sharp" counts as sharp. A missing
  // caption, an answer that is no object and no answer at all fall back on the file name, and a
  // long caption is cut between two words.
  const std::vector<Cas> cas = {
      {JsonOrdonne{{"caption", "Façade finie"}, {"role", "result"}, {"sharp", true}}, "Façade finie", "result"},
      {JsonOrdonne{{"caption", "Façade"}, {"role", "panorama"}, {"sharp", true}}, "Façade", "detail"},
      {JsonOrdonne{{"caption", "Façade"}}, "Façade", "detail"},
      {JsonOrdonne{{"caption", "Appli"}, {"role", "screen"}, {"sharp", false}}, "Appli", "screen"},
      {JsonOrdonne{{"caption", "Équipe"}, {"role", "team"}, {"sharp", false}}, "Équipe", "discard"},
      {JsonOrdonne{{"role", "after"}, {"sharp", true}}, du_fichier, "after"},
      {JsonOrdonne{{"caption", longue}, {"role", "after"}}, "Une façade entièrement rénovée avec enduit chaux et",
       "after"},
      {JsonOrdonne("pas un objet"), du_fichier, "detail"},
      {std::nullopt, du_fichier, "detail"},
  };
  for (const auto& c : cas) {
    const auto lue = guide::PhotoLue::depuis(m.lire(etat, "video.photo_lue", photo, c.reponse));
    EXPECT_EQ(lue, (guide::PhotoLue{photo, c.legende, c.role})) << (c.reponse ? c.reponse->dump() : "null");
  }
  // The reading without sight ignores the answer it is given: "team" is offered and "detail" comes
  // out.
  EXPECT_EQ(guide::PhotoLue::depuis(m.lire(etat, "video.photo_sans_vue", photo, JsonOrdonne{{"role", "team"}})),
            (guide::PhotoLue{photo, du_fichier, "detail"}));
}

// The edit order goes by role: before, then detail, then after, then screen. Photos of the same
// role keep their incoming order, so fin.jpg stays ahead of mur.jpg. Discarded photos are left
// out.
TEST(MatiereDuGuide, les_photos_retenues_suivent_l_ordre_du_montage_et_le_logo_est_mis_a_part) {
  const auto m = matiere();
  kernel::Etat etat;
  JsonOrdonne photos = JsonOrdonne::array();
  for (const auto& p : std::vector<guide::PhotoLue>{{"/d/fin.jpg", "Après", "after"},
                                                    {"/d/debut.jpg", "Avant", "before"},
                                                    {"/d/appli.png", "", "screen"},
                                                    {"/d/Logo-Atelier.png", "Logo", "discard"},
                                                    {"/d/floue.jpg", "Floue", "discard"},
                                                    {"/d/joint.jpg", "Joint", "detail"},
                                                    {"/d/logo2.png", "Autre logo", "result"},
                                                    {"/d/mur.jpg", "Mur", "after"}})
    photos.push_back(p.json());
  etat.valeurs["photos"] = photos;

  EXPECT_TRUE(m.controler(etat, "video.retenues").ok);

  std::vector<std::string> ordre;
  for (const auto& r : etat.valeurs["retenues"]) ordre.push_back(guide::PhotoLue::depuis(r).chemin);
  EXPECT_EQ(ordre,
            (std::vector<std::string>{"/d/debut.jpg", "/d/joint.jpg", "/d/fin.jpg", "/d/mur.jpg", "/d/appli.png"}));
  // A logo is recognised by its file name, even when its role is "discard". The first one is kept,
  // and logo2.png is left out of the edit although its role is "result".
  EXPECT_EQ(etat.valeurs["logo_du_dossier"], "/d/Logo-Atelier.png");
  // The brief keeps the empty caption as it is, whereas the numbered list below shows the file
  // name in its place.
  EXPECT_EQ(etat.valeurs["photos_du_brief"][4],
            (JsonOrdonne{{"path", "/d/appli.png"}, {"caption", ""}, {"screen", true}}));
  EXPECT_EQ(etat.valeurs["photos_du_brief"][0]["screen"], false);
  EXPECT_EQ(m.source(etat, "video.photos_du_montage"),
            "## Photos (in edit order)\n1. Avant\n2. Joint\n3. Après\n4. Mur\n5. appli.png");

  // Only a discarded photo is left. The control must overwrite the logo of the previous run with
  // null, and the source then says that there is no photo instead of giving an empty list.
  etat.valeurs["photos"] = JsonOrdonne::array({guide::PhotoLue{"/d/floue.jpg", "", "discard"}.json()});
  m.controler(etat, "video.retenues");
  EXPECT_TRUE(etat.valeurs["logo_du_dossier"].is_null());
  EXPECT_EQ(m.source(etat, "video.photos_du_montage"), "## Photos\nNone: pick a kind that needs no photo.");
}

// --- Exploration ------------------------------------------------------------------

// A folder with a README line, three documents, a profile document, an image
// folder, a music folder and a brand colour, and its inventory.
struct Chantier {
  DossierTemporaire d;
  Inventaire inv;

  Chantier() {
    // The comment runs over a line break and sits between two lines of text; reading must give
    // "Rénovation énergétique" and "Isolation par l'extérieur." and nothing in between.
    ecrire_fichier(d / "docs" / "offre.md",
                   "Rénovation énergétique\n<!-- brouillon\nà revoir -->Isolation par l'extérieur.");
    // Once the comment and the spaces are removed nothing is left, which makes this the document
    // that reading has to drop.
    ecrire_fichier(d / "docs" / "vide.md", "  <!-- rien -->  \n");
    ecrire_fichier(d / "docs" / "equipe.txt", "L'équipe\nQuatre compagnons.");
    ecrire_fichier(d / "profil" / "presentation.md", "Présentation de l'entreprise");
    ecrire_fichier(d / "photos" / "vrac" / "b.jpg", "x");
    ecrire_fichier(d / "photos" / "vrac" / "a.png", "x");
    // Lies one level below the image folder, so it must not be among that folder's photos.
    ecrire_fichier(d / "photos" / "vrac" / "plus" / "c.png", "x");
    ecrire_fichier(d / "son" / "b.mp3", "x");
    ecrire_fichier(d / "son" / "a.wav", "x");
    // Sorts before both sound files, so taking the first file of the folder without looking at its
    // type would give this one.
    ecrire_fichier(d / "son" / "0-lisez-moi.txt", "x");
    // The inventory is written by hand, not scanned. It must be kept in step with the files above,
    // because the capabilities open the paths it gives.
    inv.dossier = d.chemin().string();
    inv.readme = "Atelier Dupont, menuiserie\n\nDepuis 1990.";
    inv.couleurs = {"#1A2B3C", "#FFFFFF"};
    inv.images = {{"I1", "photos/vrac", 2, {"a.png", "b.jpg"}}};
    inv.musiques = {{"M1", "son", 2, {"a.wav", "b.mp3"}, ""}};
    inv.logos = {{"L1", "logo.png"}};
    // The profile's document is marked by the last field and has an absolute path; the others are
    // relative to the folder.
    inv.documents = {{"D1", (d / "profil" / "presentation.md").string(), "Présentation", true},
                     {"D2", "docs/vide.md", "", false},
                     {"D3", "docs/offre.md", "Rénovation énergétique", false},
                     {"D4", "docs/equipe.txt", "L'équipe", false}};
  }

  // The lambda holds its own copy of the inventory, so a change to inv counts only if it is made
  // before this call.
  guide::OptionsDesCapacites options() const {
    guide::OptionsDesCapacites o;
    o.inventaire = [i = inv](const fs::path&) { return std::optional<Inventaire>(i); };
    return o;
  }
};

TEST(MatiereDuGuide, l_exploration_garde_un_inventaire_qui_montre_quelque_chose) {
  Chantier c;
  const auto m = matiere(c.options());
  kernel::Etat etat = etat_local(c.d.chemin());
  // Before the exploration the state has no inventory at all; the condition must be false and the
  // source empty, without an exception.
  EXPECT_FALSE(m.condition(etat, "video.a_explore"));
  EXPECT_EQ(m.source(etat, "video.trouve"), "");

  m.controler(etat, "video.explorer");
  EXPECT_TRUE(m.condition(etat, "video.a_explore"));
  EXPECT_TRUE(m.condition(etat, "video.a_des_documents"));
  ASSERT_TRUE(guide::inventaire_de_l_etat(etat));
  // Reading the inventory back from the state and writing it again must give the same JSON, which
  // shows that the round trip loses none of it.
  EXPECT_EQ(guide::json_de_l_inventaire(*guide::inventaire_de_l_etat(etat)), guide::json_de_l_inventaire(c.inv));
  EXPECT_EQ(m.source(etat, "video.trouve"),
            std::string(guide::INVENTAIRE) + "\n" + c.inv.texte(guide::INVENTAIRE_LOCAL));
  // The profile is read when the source is asked for, so the same state gives the text with the
  // other bound as soon as local changes.
  etat.capacites.local = false;
  EXPECT_EQ(m.source(etat, "video.trouve"), std::string(guide::INVENTAIRE) + "\n" + c.inv.texte(guide::INVENTAIRE_HUB));

  // Colours alone, or no inventory at all, show nothing.
  Inventaire couleurs;
  // This inventory has a folder and a colour but no image, sound, logo, document or readme.
  couleurs.dossier = c.inv.dossier;
  couleurs.couleurs = {"#123456"};
  for (const auto& reponse : {std::optional<Inventaire>(couleurs), std::optional<Inventaire>()}) {
    guide::OptionsDesCapacites o;
    o.inventaire = [reponse](const fs::path&) { return reponse; };
    kernel::Etat e = etat_local(c.d.chemin());
    matiere(o).controler(e, "video.explorer");
    // The control writes null, and both conditions read that as nothing found.
    EXPECT_TRUE(e.valeurs["inventaire"].is_null());
    EXPECT_FALSE(matiere(o).condition(e, "video.a_explore"));
    EXPECT_FALSE(matiere(o).condition(e, "video.a_des_documents"));
  }
}

TEST(MatiereDuGuide, la_lecture_prend_les_ids_connus_sans_doublon_sinon_les_deux_premiers_hors_profil) {
  Chantier c;
  const auto m = matiere(c.options());
  kernel::Etat etat = etat_local(c.d.chemin());
  m.controler(etat, "video.explorer");

  const JsonOrdonne schema = m.schema(etat, "video.lecture");
  EXPECT_EQ(schema["title"], "reading");
  EXPECT_EQ(schema["properties"]["read"]["maxItems"], 3);
  // The model can name only ids that the inventory holds, the profile's document included.
  EXPECT_EQ(schema["properties"]["read"]["items"]["enum"], (JsonOrdonne{"D1", "D2", "D3", "D4"}));
  EXPECT_EQ(schema["properties"]["reason"]["maxLength"], 120);

  struct Cas {
    JsonOrdonne lecture;
    std::vector<std::pair<std::string, std::string>> lus;
  };
  // In the first row the unknown D9 and the second D3 are both dropped, leaving one document. In
  // the second row D1 is read because it was asked for by name; the profile's document is left out
  // of the fallback only.
  const std::vector<Cas> cas = {
      {{{"read", {"D3", "D9", "D3"}}}, {{"docs/offre.md", "Rénovation énergétique\nIsolation par l'extérieur."}}},
      {{{"read", {"D4", "D1"}}},
       {{"docs/equipe.txt", "L'équipe\nQuatre compagnons."},
        {(c.d / "profil" / "presentation.md").string(), "Présentation de l'entreprise"}}},
      // Nothing known: the first two documents that are not the profile's;
      // the empty one is then left out.
      {{{"read", {"D9"}}}, {{"docs/offre.md", "Rénovation énergétique\nIsolation par l'extérieur."}}},
      {{{"read", "D3"}}, {{"docs/offre.md", "Rénovation énergétique\nIsolation par l'extérieur."}}},
  };
  // The state is the same for all rows: each run has to replace the documents of the one before.
  for (const auto& k : cas) {
    etat.valeurs["lecture"] = k.lecture;
    EXPECT_TRUE(m.controler(etat, "video.lire").ok);
    EXPECT_EQ(guide::documents_lus(etat), k.lus) << k.lecture.dump();
  }
  // With no reading in the state the fallback applies as well: D2 and D3 are taken, and D2, empty
  // once its comment is gone, is dropped.
  etat.valeurs.erase("lecture");
  m.controler(etat, "video.lire");
  EXPECT_EQ(guide::documents_lus(etat).size(), 1u);

  // D4 is asked for before D3 and must stay first; the order is the reading's, not the
  // inventory's.
  etat.valeurs["lecture"] = {{"read", {"D4", "D3"}}};
  m.controler(etat, "video.lire");
  EXPECT_EQ(m.source(etat, "video.lus"),
            std::string(guide::LUS) + "\n\n" + kernel::donnee_citee("L'équipe\nQuatre compagnons.", "docs/equipe.txt") +
                "\n\n" + kernel::donnee_citee("Rénovation énergétique\nIsolation par l'extérieur.", "docs/offre.md"));
  // With nothing read the heading goes too, so the prompt does not announce an empty section.
  etat.valeurs["lus"] = JsonOrdonne::array();
  EXPECT_EQ(m.source(etat, "video.lus"), "");
}

TEST(MatiereDuGuide, un_long_document_est_lu_sur_le_double_de_sa_borne_et_coupe_au_mot) {
  DossierTemporaire d;
  std::string long_texte;
  while (long_texte.size() < 10000) long_texte += "mot" + std::to_string(long_texte.size() % 7) + " ";
  // Exactly 10,000 characters, past the 8,000 that are read, so the text has to be cut.
  long_texte.resize(10000);
  ecrire_fichier(d / "long.md", long_texte);
  const std::string lu = guide::texte_du_document(d / "long.md", guide::LU_LOCAL);
  // Asserted because the next line subtracts the marker's length from the text's, and sizes are
  // unsigned.
  ASSERT_TRUE(lu.ends_with(" [… coupé]"));
  const std::string corps = lu.substr(0, lu.size() - std::string(" [… coupé]").size());
  EXPECT_LE(corps.size(), guide::LU_LOCAL);
  EXPECT_EQ(corps, long_texte.substr(0, corps.size()));
  // The body is a prefix of the source and the next character there is a space, so the cut fell
  // between two words.
  EXPECT_EQ(long_texte[corps.size()], ' ');

  // A comment of 5,000 characters after the first 1,000: with only 8,000
  // characters read, what is left stays within the bound, and whole.
  const std::string debut(1000, 'a');
  // 4 characters for the opening, 4,993 inside and 3 for the closing make 5,000.
  const std::string commentaire = "<!--" + std::string(4993, 'c') + "-->";
  std::string suite;
  for (int i = 0; suite.size() < 4000; ++i) suite += "b" + std::to_string(i % 10) + " ";
  ecrire_fichier(d / "commente.md", debut + commentaire + suite);
  // Of the 8,000 characters read, 1,000 are the start and 5,000 the comment, which leaves 2,000 of
  // the rest. The result has 3,000 characters, under the bound of 4,000, so no cut marker is
  // added.
  EXPECT_EQ(guide::texte_du_document(d / "commente.md", guide::LU_LOCAL), debut + suite.substr(0, 2000));

  // Past the bound in characters, not in bytes.
  std::string accents;
  // "été " is 4 characters but 6 bytes, so the text has 10,000 characters in 15,000 bytes.
  for (int i = 0; i < 2500; ++i) accents += "été ";
  ecrire_fichier(d / "accents.md", accents);
  const std::string lu_accents = guide::texte_du_document(d / "accents.md", guide::LU_LOCAL);
  // 999 times 4 characters plus the last 3 make 3,999, the most whole words that fit in 4,000. In
  // bytes this is 5,999, so a bound counted in bytes would have cut much earlier.
  EXPECT_EQ(lu_accents, accents.substr(0, std::string("été ").size() * 999 + std::string("été").size()) + " [… coupé]");

  // The lone E9 byte is not valid UTF-8 and becomes one replacement character; the well-formed "è"
  // after it stays.
  ecrire_fichier(d / "abime.txt", std::string("caf\xE9 cr\xC3\xA8me"));
  EXPECT_EQ(guide::texte_du_document(d / "abime.txt", guide::LU_LOCAL), "caf\uFFFD crème");
  // A missing file reads as an empty text, which is handled like an empty document.
  EXPECT_EQ(guide::texte_du_document(d / "absent.md", guide::LU_LOCAL), "");
}

TEST(MatiereDuGuide, le_choix_applique_dossier_d_images_musique_et_couleur_connus) {
  Chantier c;
  const auto m = matiere(c.options());
  const std::string vrac = (c.d / "photos/vrac").string();
  struct Cas {
    std::string specialisation;
    std::optional<JsonOrdonne> choix;
    JsonOrdonne images;
    std::vector<std::string> choisies;
  };
  // The folder's own images in name order, without the one in its subfolder.
  const std::vector<std::string> photos_de_vrac{(c.d / "photos/vrac/a.png").string(),
                                                (c.d / "photos/vrac/b.jpg").string()};
  // For "photo" the first image folder serves even when the model gave no choice or an id of
  // another kind, as L1 is. For "motion_design" the same folder is refused, even when chosen,
  // because nothing here names it as the subject.
  const std::vector<Cas> cas = {
      {"photo", JsonOrdonne{{"images", "I1"}}, vrac, photos_de_vrac},
      {"photo", std::nullopt, vrac, photos_de_vrac},
      {"photo", JsonOrdonne{{"images", "L1"}}, vrac, photos_de_vrac},
      {"motion_design", JsonOrdonne{{"images", "I1"}}, nullptr, {}},
      {"motion_design", std::nullopt, nullptr, {}},
  };
  for (const auto& k : cas) {
    kernel::Etat etat = etat_local(c.d.chemin());
    m.controler(etat, "video.explorer");
    etat.valeurs["specialisation"] = k.specialisation;
    // Without a choice the key is left out of the state, which the control must accept.
    if (k.choix) etat.valeurs["choix"] = *k.choix;
    EXPECT_TRUE(m.controler(etat, "video.choisis").ok);
    EXPECT_EQ(etat.valeurs["servi"]["images"], k.images) << k.specialisation << (k.choix ? k.choix->dump() : "");
    EXPECT_EQ(textes(etat.valeurs["choisies"]), k.choisies);
  }

  kernel::Etat etat = etat_local(c.d.chemin());
  m.controler(etat, "video.explorer");
  // No specialisation is set, and the empty images choice still ends on the first folder. The
  // colour is well formed but not in the inventory, so it must come out as null.
  etat.valeurs["choix"] = {
      {"reason", "."}, {"images", ""}, {"logo", "L1"}, {"music", "M1"}, {"brand_color", "#abcdef"}};
  m.controler(etat, "video.choisis");
  // The ids have become absolute paths, and the music folder has become its first sound file, past
  // the text file that sorts before it.
  EXPECT_EQ(etat.valeurs["servi"], (JsonOrdonne{{"readme", true},
                                                {"images", vrac},
                                                {"logo", (c.d / "logo.png").string()},
                                                {"music", (c.d / "son/a.wav").string()},
                                                {"brand_color", nullptr}}));
  // L7 does not exist and I1 is an image folder, so logo and music come out null. The colour
  // matches whatever its case and is returned as the inventory writes it.
  etat.valeurs["choix"] = {{"logo", "L7"}, {"music", "I1"}, {"brand_color", "#1a2b3c"}};
  m.controler(etat, "video.choisis");
  EXPECT_TRUE(etat.valeurs["servi"]["logo"].is_null());
  EXPECT_TRUE(etat.valeurs["servi"]["music"].is_null());
  EXPECT_EQ(etat.valeurs["servi"]["brand_color"], "#1A2B3C");

  const JsonOrdonne schema = m.schema(etat, "video.choix");
  EXPECT_EQ(schema["title"], "choice");
  EXPECT_EQ(schema["required"], (JsonOrdonne{"reason", "images", "logo", "music", "brand_color"}));
  // The field is required, so the empty string is the way for the model to choose none.
  EXPECT_EQ(schema["properties"]["images"]["enum"], (JsonOrdonne{"I1", ""}));
  EXPECT_EQ(schema["properties"]["brand_color"]["enum"], (JsonOrdonne{"#1A2B3C", "#FFFFFF", ""}));
}

TEST(MatiereDuGuide, en_motion_design_un_dossier_d_images_n_est_garde_que_s_il_nomme_le_sujet) {
  Chantier c;
  struct Cas {
    std::string readme;
    std::optional<JsonOrdonne> profil;
    std::string document;
    bool garde;
  };
  // Only the first line of the readme counts, so "vrac" on its second line does not keep the
  // folder. The company name of the profile and the text of a document that was read count too,
  // whatever their case.
  const std::vector<Cas> cas = {
      {"Atelier Dupont, menuiserie", std::nullopt, "", false},
      {"Le Vrac du coin\nAtelier", std::nullopt, "", true},
      {"Atelier\nLe vrac", std::nullopt, "", false},
      {"", JsonOrdonne{{"identite", {{"raison_sociale", "VRAC SARL"}}}}, "", true},
      {"", std::nullopt, "Épicerie en vrac", true},
  };
  for (const auto& k : cas) {
    // Must come before options(), which copies the inventory.
    c.inv.readme = k.readme;
    auto o = c.options();
    o.profil = [p = k.profil] { return p; };
    const auto m = matiere(o);
    kernel::Etat etat = etat_local(c.d.chemin());
    m.controler(etat, "video.explorer");
    etat.valeurs["specialisation"] = "motion_design";
    etat.valeurs["choix"] = {{"images", "I1"}};
    if (!k.document.empty())
      etat.valeurs["lus"] = JsonOrdonne::array({JsonOrdonne::array({"docs/offre.md", k.document})});
    m.controler(etat, "video.choisis");
    EXPECT_EQ(!etat.valeurs["servi"]["images"].is_null(), k.garde) << k.readme << k.document;
    EXPECT_EQ(etat.valeurs["choisies"].size(), k.garde ? 2u : 0u);
  }
}

TEST(MatiereDuGuide, les_mots_du_sujet_sont_des_lettres_sans_accents_d_au_moins_quatre) {
  // Short words go: "Le", "du", "l", and "Été", which has only three letters. The number goes
  // because it has no letters, the underscore separates words, and the second "vrac" is dropped as
  // a duplicate.
  EXPECT_EQ(guide::mots_du_sujet({"Le Vrac_du coin 2024 : l'Été", "VRAC et Éléments"}),
            (std::vector<std::string>{"vrac", "coin", "elements"}));
  // The digit ends the word, so "Vrac2" names "vrac"; whole words are compared, so "vracs" below
  // does not.
  EXPECT_TRUE(guide::nomme_le_sujet("photos/Vrac2", {"vrac"}));
  EXPECT_TRUE(guide::nomme_le_sujet("images/été", {"ete"}));
  EXPECT_FALSE(guide::nomme_le_sujet("photos/vracs", {"vrac"}));
}

TEST(MatiereDuGuide, la_matiere_manque_sans_images_logo_readme_document_ni_profil) {
  Chantier c;
  // The inventory's text is part of the expected refusal, so the readme is emptied in both places.
  c.inv.readme.clear();
  struct Cas {
    std::optional<JsonOrdonne> profil;
    JsonOrdonne servi;
    bool documents;
    bool passe;
  };
  // Music and a colour are present on purpose: neither counts as matter for a video.
  const JsonOrdonne rien{
      {"readme", false}, {"images", nullptr}, {"logo", nullptr}, {"music", "/m.mp3"}, {"brand_color", "#FFFFFF"}};
  // A profile is enough even when its identity is empty: what counts is that there is one.
  const std::vector<Cas> cas = {
      {std::nullopt, rien, false, false},
      {JsonOrdonne{{"identite", JsonOrdonne::object()}}, rien, false, true},
      {std::nullopt, rien, true, true},
      {std::nullopt, JsonOrdonne{{"readme", true}}, false, true},
      {std::nullopt, JsonOrdonne{{"logo", "/l.png"}}, false, true},
      {std::nullopt, JsonOrdonne{{"images", "/photos"}}, false, true},
  };
  for (const auto& k : cas) {
    auto o = c.options();
    o.profil = [p = k.profil] { return p; };
    const auto m = matiere(o);
    kernel::Etat etat = etat_local(c.d.chemin());
    m.controler(etat, "video.explorer");
    // Written by hand in place of the "video.choisis" step, so that each kind of matter can be
    // tried alone.
    etat.valeurs["servi"] = k.servi;
    if (k.documents) etat.valeurs["lus"] = JsonOrdonne::array({JsonOrdonne::array({"a.md", "Texte"})});
    const kernel::Verdict v = m.controler(etat, "video.matiere");
    EXPECT_EQ(v.ok, k.passe) << k.servi.dump();
    if (!k.passe) {
      // The refusal shows what was found between the reason and what is missing, so the user can
      // see what the folder lacks.
      EXPECT_EQ(v.motif, std::string(guide::MATIERE_INSUFFISANTE) + "\n" + c.inv.texte(guide::INVENTAIRE_LOCAL) + "\n" +
                             std::string(guide::IL_MANQUE));
    }
  }
  kernel::Etat sans_servi = etat_local(c.d.chemin());
  // Without "servi" the control throws instead of refusing: "video.choisis" has to run first.
  EXPECT_THROW(matiere(c.options()).controler(sans_servi, "video.matiere"), std::runtime_error);
}

// --- Data file --------------------------------------------------------------------

TEST(MatiereDuGuide, sans_fichier_de_donnees_la_colonne_offre_un_tiret_et_rien_n_est_stocke) {
  DossierTemporaire d;
  // A usable table, but in a subfolder; only the folder's root is searched for data.
  ecrire_fichier(d / "sous" / "ventes.csv", "mois,ventes\n2024-01,10\n2024-02,12\n");
  const auto m = matiere();
  kernel::Etat etat = appel(d / "film.mp4");
  m.controler(etat, "video.arguments");
  EXPECT_FALSE(m.condition(etat, "video.a_des_donnees"));
  EXPECT_EQ(m.source(etat, "video.tableau"), "");
  const JsonOrdonne schema = m.schema(etat, "video.colonne");
  EXPECT_EQ(schema["title"], "data_column");
  // With no column to offer, the list of choices still holds "-", so the model has a valid answer.
  EXPECT_EQ(schema["properties"]["column"]["enum"], (JsonOrdonne{"-"}));
  EXPECT_EQ(schema["properties"]["measures"]["maxLength"], 40);
  etat.valeurs["colonne"] = {{"column", "-"}, {"measures", "ventes"}};
  const kernel::Verdict v = m.controler(etat, "video.donnees");
  EXPECT_TRUE(v.ok);
  // The control accepts and returns no value, so the state gets no series and the source for it
  // stays empty.
  EXPECT_TRUE(v.valeurs.empty());
  EXPECT_EQ(m.source(etat, "video.donnees_lues"), "");
}

TEST(MatiereDuGuide, le_fichier_de_donnees_est_lu_une_fois_et_donne_la_serie_de_la_colonne_choisie) {
  DossierTemporaire d;
  // This file holds no table; C.csv is the one that must be kept.
  ecrire_fichier(d / "b.csv", "pas un tableau\n");
  ecrire_fichier(d / "C.csv",
                 "mois;ventes;clients;ville\n2024-01;10;3;Lyon\n2024-02;12;4;Lyon\n2024-03;15;4;Nantes\n"
                 "2024-04;14;5;Lyon\n");
  const auto m = matiere();
  kernel::Etat etat = appel(d / "film.mp4");
  m.controler(etat, "video.arguments");
  // Kept in the state: the file is not read again.
  fs::remove(d / "C.csv");
  EXPECT_TRUE(m.condition(etat, "video.a_des_donnees"));
  // The source shows the header and the first three rows only, out of four, with commas whatever
  // separator the file uses.
  EXPECT_EQ(m.source(etat, "video.tableau"), std::string(guide::TABLEAU) +
                                                 "\nC.csv: columns mois, ventes, clients, ville\n"
                                                 "2024-01, 10, 3, Lyon\n2024-02, 12, 4, Lyon\n2024-03, 15, 4, Nantes");
  // mois holds dates and ville holds text, so neither can be a series and only the two numeric
  // columns are offered.
  EXPECT_EQ(m.schema(etat, "video.colonne")["properties"]["column"]["enum"], (JsonOrdonne{"ventes", "clients"}));

  // A column that was not offered leaves the state as it was, without a refusal.
  etat.valeurs["colonne"] = {{"column", "ville"}};
  EXPECT_TRUE(m.controler(etat, "video.donnees").valeurs.empty());
  etat.valeurs["colonne"] = {{"column", "ventes"}, {"measures", "Chiffre d'affaires mensuel en milliers d'euros HT"}};
  m.controler(etat, "video.donnees");
  const auto tableau = guide::tableau_de_l_etat(etat);
  ASSERT_TRUE(tableau);
  const auto serie = orvalin::video::series::serie_de(*tableau, "ventes");
  ASSERT_TRUE(serie);
  // The series in the state must be the one computed from the whole table, the fourth row
  // included, although the model saw three.
  EXPECT_EQ(guide::serie_de_l_etat(etat), serie);
  // Cut at 40 characters, here inside "d'euros": the bound of the schema is applied again to what
  // the model answered.
  EXPECT_EQ(etat.valeurs["mesure"], "Chiffre d'affaires mensuel en milliers d");
  // The file is gone by now; its path serves the summary only as a name.
  const std::string resume = orvalin::video::series::resume_de_la_serie((d / "C.csv").string(), *serie);
  EXPECT_EQ(etat.valeurs["resume_des_donnees"], resume);
  EXPECT_EQ(m.source(etat, "video.donnees_lues"), std::string(guide::DONNEES) + "\n" + resume);
}

// --- Earlier episodes -------------------------------------------------------------

TEST(MatiereDuGuide, les_episodes_ne_servent_que_quand_la_demande_parle_d_une_serie) {
  DossierTemporaire d;
  // Seven episodes, two more than are served, so the oldest ones must be left out.
  for (int i = 1; i <= 7; ++i)
    ASSERT_TRUE(guide::noter_l_episode(d.chemin(), d / ("ep" + std::to_string(i) + ".mp4"),
                                       JsonOrdonne{{"title", "Épisode " + std::to_string(i)}}));
  const auto m = matiere();
  kernel::Etat etat = etat_local(d.chemin());
  // Replaces the requests in the shared state, then asks for the source again, so each use stands
  // alone.
  const auto avec = [&](std::vector<std::string> demandes) {
    etat.valeurs["demandes"] = demandes;
    return m.source(etat, "video.episodes");
  };
  // One request that speaks of a series is enough, whatever its place in the list, its capitals or
  // its accents.
  const std::string servis = avec({"Bonjour", "Fais la prochaine vidéo de la SÉRIE"});
  const auto episodes = guide::episodes_de_la_serie(d.chemin());
  std::string attendu(guide::EPISODES);
  // Indices 2 to 6 are the last five, ep3 to ep7, still from oldest to newest.
  for (std::size_t i = 2; i < 7; ++i)
    attendu += "\n" + orvalin::commun::ecrire_json(episodes[i], orvalin::commun::FormeJson::lisible());
  EXPECT_EQ(servis, attendu);
  // The video is noted by its file name, without the folder.
  EXPECT_NE(servis.find("{\"video\": \"ep7.mp4\", \"date\": "), std::string::npos) << servis;
  EXPECT_NE(servis.find("\"title\": \"Épisode 7\"}"), std::string::npos) << servis;
  for (const std::string demande : {"la suite", "next episode", "a sequel please", "serie", "épisodes 3"})
    EXPECT_FALSE(avec({demande}).empty()) << demande;
  // Whole words are compared: "suites", "poursuite" and "seriesque" only contain a word that
  // counts.
  for (const std::string demande : {"une vidéo du chantier", "les suites du projet", "la poursuite", "seriesque"})
    EXPECT_EQ(avec({demande}), "") << demande;

  DossierTemporaire vide;
  etat.valeurs["dossier"] = vide.chemin().string();
  // The request speaks of a series, but this folder has no episode, so no heading is served
  // either.
  EXPECT_EQ(avec({"la suite"}), "");
}

// --- The photos played by the interpreter ------------------------------------------

// A 4 × 4 orange PNG.
const std::string PNG(
    "\x89\x50\x4e\x47\x0d\x0a\x1a\x0a\x00\x00\x00\x0d\x49\x48\x44\x52\x00\x00\x00\x04\x00\x00\x00\x04\x08\x02\x00\x00"
    "\x00\x26\x93\x09\x29\x00\x00\x00\x10\x49\x44\x41\x54\x78\x9c\x63\xf8\xdf\xc0\x00\x47\x0c\xc4\x71\x00\x7e\xa2\x17"
    "\xf1\x5d\xa1\x60\x05\x00\x00\x00\x00\x49\x45\x4e\x44\xae\x42\x60\x82",
    73);

// Plays the photo steps through the real interpreter instead of calling the capabilities by hand,
// to show that they fit together: the list feeds the readings, and these feed the edit order.
struct DerouleDesPhotos {
  std::shared_ptr<orvalin::soutien::PortLLMScripte> llm = std::make_shared<orvalin::soutien::PortLLMScripte>();
  DossierTemporaire d;

  // The photos must be written to d before this call. The last step needs the model but makes no
  // call here: the test without sight expects none in all.
  kernel::Etat jouer(bool vision) {
    const JsonOrdonne table{{"nom", "make_video"}, {"description", "Fait une vidéo."}, {"arguments", "video.faire"}};
    const JsonOrdonne pas = JsonOrdonne::array(
        {{{"type", "controler"}, {"nom", "arguments"}, {"capacite", "video.arguments"}},
         {{"type", "par_element"},
          {"nom", "photos"},
          {"sur", "video.photos"},
          {"sinon", "video.photo_sans_vue"},
          {"pas", {{"type", "extraire"}, {"nom", "photo"}, {"schema", "video.photo"}, {"lecture", "video.photo_lue"}}}},
         {{"type", "controler"}, {"nom", "retenues"}, {"capacite", "video.retenues"}},
         {{"type", "matiere"}, {"nom", "montage"}, {"matiere", {"video.photos_du_montage"}}},
         {{"type", "outils"}, {"nom", "rendre"}, {"outils", {"note"}}, {"consigne", "Dis ce qui est fait."}}});
    auto deroule = kernel::deroule_depuis(table, pas);
    // The first test catches a flow that could not be read, the second a reading that gave none;
    // the flow is moved out below, so both must hold.
    if (!deroule || !deroule->has_value()) throw std::runtime_error("déroulé illisible");
    kernel::Domaine domaine;
    guide::ajouter_la_matiere(domaine, {});
    kernel::OptionsDInterprete options;
    // Copies the local profile and changes only sight, which decides between looking at a photo
    // and the "sinon" reading.
    options.capacites = [vision] {
      auto c = kernel::CAPACITES_LOCALES;
      c.vision = vision;
      return c;
    };
    const kernel::Interprete interprete(std::move(**deroule), std::move(domaine), llm, std::move(options));
    kernel::ContexteOutil contexte;
    contexte.conversation_id = "c-1";
    return interprete.jouer(Json{{"path", (d / "film.mp4").string()}}, contexte);
  }
};

TEST(MatiereDuGuide, sans_vue_les_photos_prennent_la_legende_de_leur_fichier_sans_appel_au_modele) {
  DerouleDesPhotos banc;
  ecrire_fichier(banc.d / "facade-finie.png", PNG);
  ecrire_fichier(banc.d / "IMG_0042.png", PNG);
  const kernel::Etat etat = banc.jouer(false);

  ASSERT_FALSE(etat.echec) << *etat.echec;
  // The script holds no answer, and none may be needed: without sight the file names do all the
  // work.
  EXPECT_EQ(banc.llm->nombre_d_appels(), 0u);
  const std::string legende = orvalin::video::legende_du_fichier("facade-finie.png");
  // IMG_0042.png comes first because a capital sorts before "f". A camera's name gives no caption,
  // so the edit list below shows the file name instead.
  EXPECT_EQ(etat.valeurs["photos"],
            (JsonOrdonne{guide::PhotoLue{(banc.d / "IMG_0042.png").string(), "", "detail"}.json(),
                         guide::PhotoLue{(banc.d / "facade-finie.png").string(), legende, "detail"}.json()}));
  EXPECT_EQ(etat.valeurs["montage"], "## Photos (in edit order)\n1. IMG_0042.png\n2. " + legende);
}

TEST(MatiereDuGuide, le_modele_qui_voit_regarde_chaque_photo_et_le_montage_suit_ses_roles) {
  DerouleDesPhotos banc;
  ecrire_fichier(banc.d / "a.png", PNG);
  ecrire_fichier(banc.d / "b.png", PNG);
  // Answers are used in the order of the calls: the first is for a.png, the second for b.png.
  banc.llm->repondre(R"({"caption": "Façade finie", "role": "after", "sharp": true})")
      .repondre(R"({"caption": "Mur fissuré", "role": "before", "sharp": true})");
  const kernel::Etat etat = banc.jouer(true);

  ASSERT_FALSE(etat.echec) << *etat.echec;
  const auto requetes = banc.llm->requetes();
  ASSERT_EQ(requetes.size(), 2u);
  for (std::size_t i = 0; i < 2; ++i) {
    // Each photo is a request of its own with a single message, so one photo's reading does not
    // see the other's.
    ASSERT_EQ(requetes[i].messages.size(), 1u);
    ASSERT_EQ(requetes[i].messages[0].images.size(), 1u);
    EXPECT_EQ(requetes[i].messages[0].images[0].source, (banc.d / (i == 0 ? "a.png" : "b.png")).string());
    // The files are PNGs, but the model gets the prepared view, which is a JPEG.
    EXPECT_EQ(requetes[i].messages[0].images[0].mime, "image/jpeg");
  }
  // b.png was looked at second but has the role "before", so it opens the edit: the roles decide,
  // not the order of reading.
  EXPECT_EQ(etat.valeurs["montage"], "## Photos (in edit order)\n1. Mur fissuré\n2. Façade finie");
}

}  // namespace
