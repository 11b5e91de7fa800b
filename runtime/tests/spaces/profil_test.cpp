// The company profile: strict validation, dated sections, the text and start
// context served to the model, the pieces folder, and the store's care never
// to write over a profile it could not read.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "commun/commun.hpp"
#include "spaces/spaces.hpp"
#include "support/attente.hpp"
#include "support/dossier_temporaire.hpp"

namespace orvalin {
namespace {

namespace fs = std::filesystem;
using commun::Json;
using spaces::DepotProfil;

// A 3 × 2 PNG header (the size is all the start context reads).
std::string png(std::uint32_t largeur, std::uint32_t hauteur) {
  // The explicit length is needed because the literal contains NUL bytes, where a plain C string
  // would end. Signature (8), chunk length (4) and IHDR (4) make 16 bytes, so the width starts at
  // offset 16 and the height at 20.
  std::string o("\x89PNG\r\n\x1a\n\0\0\0\x0dIHDR", 16);
  // Both sizes are written big-endian, highest byte first: 1200 is 0x04B0 and becomes 00 00 04 B0.
  for (std::uint32_t v : {largeur, hauteur})
    for (int k = 3; k >= 0; --k) o += static_cast<char>((v >> (8 * k)) & 0xFF);
  // Bit depth 8, colour type 2 and three zero bytes complete the 13 (0x0d) bytes announced for the
  // header: 4 + 4 + 5. No checksum or pixel data follows, so a full decoder would reject this
  // file.
  o += std::string("\x08\x02\0\0\0", 5);
  return o;
}

// A JPEG whose frame header follows a metadata segment.
std::string jpeg(int largeur, int hauteur) {
  std::string o("\xFF\xD8", 2);
  // The segment length 6 counts its own two bytes plus "Exif", and a reader has to jump by it to
  // reach the frame header. The literal is split in two because the E of Exif is a hex digit and
  // would be taken into the \x06 escape.
  o += std::string("\xFF\xE1\x00\x06" "Exif", 8);
  o += std::string("\xFF\xC0\x00\x11\x08", 5);
  // A JPEG frame header stores the height before the width, the reverse of PNG, two bytes each
  // with the high byte first: 640 is 0x0280 and becomes 02 80.
  o += static_cast<char>(hauteur >> 8);
  o += static_cast<char>(hauteur & 0xFF);
  o += static_cast<char>(largeur >> 8);
  o += static_cast<char>(largeur & 0xFF);
  // Padding up to the declared frame length of 17 (0x11): 2 for the length itself, 1 for the
  // precision, 4 for the sizes and these 10.
  o += std::string(10, '\0');
  return o;
}

// Finds the copies set aside for a damaged file by prefix, since the rest of the name varies. The
// folder must exist, because directory_iterator throws on a missing one.
std::vector<fs::path> abimes_dans(const fs::path& dossier, const std::string& nom) {
  std::vector<fs::path> trouves;
  for (const auto& e : fs::directory_iterator(dossier))
    if (e.path().filename().string().starts_with(nom + ".abime-")) trouves.push_back(e.path());
  return trouves;
}

TEST(ProfilValidation, refuse_chaque_entree_invalide_avec_sa_raison) {
  Json habilitations = Json::array();
  // One entry over the limit of 200, each with its required intitule, so the count is the one
  // thing wrong.
  for (int i = 0; i < 201; ++i) habilitations.push_back({{"intitule", "H" + std::to_string(i)}});
  struct Cas {
    Json donnees;
    std::string message;
  };
  // Each message gives the path to the fault with dots and zero-based indexes, as in
  // habilitations.0.intitule. Faults are gathered and not stopped at the first, but at most five
  // are shown: the last case has six unknown fields and f is left out.
  const std::vector<Cas> cas = {
      {{{"identite", {{"siren", "123"}}}}, "profil refusé — champ inconnu : identite.siren"},
      {{{"habilitations", Json::array({{{"personne", "Marc"}}})}}, "profil refusé — habilitations.0.intitule : champ requis"},
      {{{"habilitations", habilitations}}, "profil refusé — habilitations : au plus 200 éléments"},
      {{{"effectifs", {{"total", -1}}}}, "profil refusé — effectifs.total : doit être positif ou nul"},
      {{{"effectifs", {{"total", "douze"}}}}, "profil refusé — effectifs.total : nombre entier attendu"},
      {{{"equipe_affectee", {{"detail", std::string(2001, 'x')}}}},
       "profil refusé — equipe_affectee.detail : au plus 2000 caractères"},
      {{{"produits", "béton"}}, "profil refusé — produits : liste attendue"},
      {Json::array(), "profil refusé — profil : objet attendu"},
      {{{"a", 1}, {"b", 1}, {"c", 1}, {"d", 1}, {"e", 1}, {"f", 1}},
       "profil refusé — champ inconnu : a ; champ inconnu : b ; champ inconnu : c ; champ inconnu : d ; champ inconnu : e"},
  };
  for (const auto& c : cas) {
    try {
      spaces::valider(c.donnees);
      // Reached when valider returns normally. Without it a wrongly accepted entry would pass
      // unseen, since the comparison sits in the catch.
      ADD_FAILURE() << "accepté : " << c.donnees.dump();
    } catch (const spaces::ProfilInvalide& e) {
      EXPECT_EQ(e.what(), c.message) << c.donnees.dump();
    }
  }
}

TEST(ProfilValidation, la_forme_json_suit_le_modele_et_omet_l_equipe_absente) {
  const auto profil = spaces::valider(Json{{"identite", {{"raison_sociale", "Maçonnerie Martin"}}}});
  const auto forme = spaces::en_json(profil);
  EXPECT_FALSE(forme.contains("equipe_affectee"));
  // The keys are compared as a list, so their order counts too. Sections that were not given still
  // appear with defaults, an empty string for siret and null for total; equipe_affectee is the one
  // left out.
  std::vector<std::string> cles;
  for (const auto& [cle, _] : forme.items()) cles.push_back(cle);
  EXPECT_EQ(cles, (std::vector<std::string>{"version", "identite", "effectifs", "habilitations", "chiffres",
                                            "qualifications", "assurances", "moyens_materiels", "produits", "methodes",
                                            "qse_rse", "references", "descriptions", "mis_a_jour"}));
  EXPECT_EQ(forme["identite"]["siret"], "");
  EXPECT_TRUE(forme["effectifs"]["total"].is_null());
}

TEST(ProfilTexte, ecrit_les_sections_remplies_avec_leur_date) {
  // Empty and zero are kept apart: the blank zone_intervention and the blank product leave no
  // line, while a total of 0 is written. Of the three sections just identite has a date, so the
  // other headings go without.
  const auto profil = spaces::valider(Json{
      {"identite", {{"raison_sociale", "Maçonnerie Martin"}, {"zone_intervention", ""}}},
      {"effectifs", {{"total", 0}, {"personnes", Json::array({{{"role", "chef d'équipe"}, {"nom", "Paul"}}})}}},
      {"produits", Json::array({"Weber", ""})},
      {"mis_a_jour", {{"identite", "2026-03-02"}}}});
  EXPECT_EQ(spaces::texte_du_profil(profil),
            "## Identité (mis à jour le 2026-03-02)\n"
            "- raison sociale : Maçonnerie Martin\n"
            "\n"
            "## Effectifs et encadrement\n"
            "- total : 0\n"
            "- personnes :\n"
            "  - role : chef d'équipe ; nom : Paul\n"
            "\n"
            "## Produits et fournisseurs\n"
            "- Weber");
  EXPECT_FALSE(spaces::est_vide(profil));
  // Fields that are present but blank still make an empty profile.
  EXPECT_TRUE(spaces::est_vide(spaces::valider(Json{{"identite", {{"siret", ""}}}, {"produits", Json::array({""})}})));
}

class DepotProfilTest : public ::testing::Test {
 protected:
  fs::path dossier() const { return tmp_ / "profil"; }
  fs::path fichier() const { return dossier() / "profil.json"; }
  // tmp_ has to stay declared before depot_: members are built in declaration order and depot_'s
  // initialiser uses tmp_. Destruction runs in reverse, so the store goes before its folder.
  tests::DossierTemporaire tmp_;
  DepotProfil depot_{tmp_ / "profil"};
};

TEST_F(DepotProfilTest, date_les_sections_changees_et_garde_les_autres) {
  depot_.ecrire(Json{{"identite", {{"raison_sociale", "Martin"}}}, {"assurances", Json::array({{{"nature", "RC"}}})},
                     {"produits", Json::array({"Weber"})}},
                "2026-01-10");
  // A write replaces the whole profile and compares it with the stored one by section. identite is
  // unchanged and keeps 2026-01-10, assurances changed and takes 2026-02-20, and produits is gone
  // along with its date. The caller's own mis_a_jour and version are ignored.
  const auto ecrit = depot_.ecrire(Json{{"identite", {{"raison_sociale", "Martin"}}},
                                        {"assurances", Json::array({{{"nature", "décennale"}}})},
                                        {"mis_a_jour", {{"identite", "1999-01-01"}}},
                                        {"version", 7}},
                                   "2026-02-20");
  EXPECT_EQ(ecrit["mis_a_jour"], (commun::JsonOrdonne{{"identite", "2026-01-10"}, {"assurances", "2026-02-20"}}));
  EXPECT_EQ(ecrit["version"], 1);
  EXPECT_EQ(depot_.lire(), ecrit);
  // The file: one space of indentation, non-ASCII as itself.
  const std::string texte = tests::lire_fichier(fichier());
  EXPECT_NE(texte.find("\n \"version\": 1"), std::string::npos) << texte;
  EXPECT_NE(texte.find("décennale"), std::string::npos);
  // The profile is readable and writable by its owner alone; masking with all makes a stray group
  // or other bit fail the comparison.
  EXPECT_EQ(fs::status(fichier()).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
}

TEST_F(DepotProfilTest, un_profil_trop_volumineux_ou_invalide_ne_change_rien) {
  depot_.ecrire(Json{{"methodes", Json::array({"Enduit à la chaux"})}}, "2026-01-10");
  const std::string avant = tests::lire_fichier(fichier());
  Json gros = Json::array();
  // 300 strings of 1000 letters come to 300,000 bytes, past 256 Ko whether a Ko counts 1000 or
  // 1024. The refusal is about the total, not about the number or length of the items.
  for (int i = 0; i < 300; ++i) gros.push_back(std::string(1000, 'a'));
  try {
    depot_.ecrire(Json{{"methodes", gros}});
    ADD_FAILURE() << "accepté";
  } catch (const spaces::ProfilInvalide& e) {
    EXPECT_STREQ(e.what(), "profil refusé — trop volumineux (plus de 256 Ko)");
  }
  EXPECT_THROW(depot_.ecrire(Json{{"identite", {{"siren", "1"}}}}), spaces::ProfilInvalide);
  EXPECT_EQ(tests::lire_fichier(fichier()), avant);
}

TEST_F(DepotProfilTest, un_fichier_abime_se_lit_vide_et_n_est_jamais_ecrase) {
  // Two kinds of damage: text that does not parse, and valid JSON that fails validation on the
  // unknown field siren. Both must be treated alike. Each pass gets its own folder so that the
  // set-aside copies are counted separately.
  for (const std::string& abime : {std::string("{pas du json"), std::string("{\"identite\": {\"siren\": \"1\"}}")}) {
    tests::DossierTemporaire tmp;
    DepotProfil depot(tmp / "profil");
    tests::ecrire_fichier(tmp / "profil" / "profil.json", abime);
    tests::ecrire_fichier(tmp / "profil" / "pieces" / "photo.png", png(4, 3));
    EXPECT_TRUE(spaces::est_vide(depot.profil()));
    // A background description pass writes nothing over it.
    int appels = 0;
    EXPECT_TRUE(depot.decrire_images([&](const auto&) {
                  ++appels;
                  return std::map<std::string, std::string>{{"photo.png", "Une façade"}};
                }).empty());
    // photo.png has no description, so there was work to do; the describer is still not called,
    // because its result could not be stored without losing the damaged file.
    EXPECT_EQ(appels, 0);
    EXPECT_EQ(tests::lire_fichier(tmp / "profil" / "profil.json"), abime);
    // The user's own write sets it aside once, under a dated name, then writes.
    depot.ecrire(Json{{"methodes", Json::array({"Chaux"})}}, "2026-04-01");
    const auto de_cote = abimes_dans(tmp / "profil", "profil.json");
    ASSERT_EQ(de_cote.size(), 1u);
    EXPECT_EQ(tests::lire_fichier(de_cote[0]), abime);
    // By now profil.json is valid again, so a second write replaces it directly and the number of
    // set-aside copies stays at one.
    depot.ecrire(Json{{"methodes", Json::array({"Chaux", "Plâtre"})}}, "2026-04-02");
    EXPECT_EQ(abimes_dans(tmp / "profil", "profil.json").size(), 1u);
  }
}

TEST_F(DepotProfilTest, decrire_images_garde_les_descriptions_de_l_utilisateur_et_fusionne_sous_le_verrou) {
  depot_.ecrire(Json{{"descriptions", {{"facade.png", "Façade rénovée"}, {"vide.jpg", "  "}}}}, "2026-01-10");
  for (const char* nom : {"facade.png", "vide.jpg", "chantier.jpeg"})
    tests::ecrire_fichier(depot_.dossier_des_pieces() / nom, png(2, 2));
  tests::ecrire_fichier(depot_.dossier_des_pieces() / "devis.pdf", "%PDF");

  std::vector<std::string> demandes;
  // The describer writes to the same store while decrire_images is running, so the store's lock
  // must not be held across this call: with an ordinary mutex the nested ecrire would block
  // forever. The results are therefore checked against the profile as it stands after the call.
  const auto decrits = depot_.decrire_images([&](const std::vector<fs::path>& chemins) {
    for (const auto& c : chemins) demandes.push_back(c.filename().string());
    // Meanwhile the user describes one of them: the user's word wins.
    depot_.ecrire(Json{{"descriptions", {{"facade.png", "Façade rénovée"}, {"vide.jpg", "Échafaudage"}}}},
                  "2026-01-11");
    return std::map<std::string, std::string>{
        {"chantier.jpeg", "Un chantier"}, {"vide.jpg", "Autre"}, {"facade.png", "Autre"}};
  });
  // facade.png is already described and devis.pdf is not an image, so neither is asked for. The
  // two spaces stored for vide.jpg count as no description.
  EXPECT_EQ(demandes, (std::vector<std::string>{"chantier.jpeg", "vide.jpg"}));
  // Three descriptions come back and one is kept: vide.jpg was described by the user in the
  // meantime, and facade.png had its text from the start.
  EXPECT_EQ(decrits, (std::vector<std::string>{"chantier.jpeg"}));
  const auto descriptions = depot_.profil().descriptions();
  EXPECT_EQ(descriptions.at("facade.png"), "Façade rénovée");
  EXPECT_EQ(descriptions.at("vide.jpg"), "Échafaudage");
  EXPECT_EQ(descriptions.at("chantier.jpeg"), "Un chantier");

  // Nothing described: nothing written.
  const auto avant = fs::last_write_time(fichier());
  const std::string texte = tests::lire_fichier(fichier());
  // Gives the describer an image to work on, so the empty result below comes from its empty answer
  // and not from a lack of images.
  tests::ecrire_fichier(depot_.dossier_des_pieces() / "neuve.png", png(2, 2));
  EXPECT_TRUE(depot_.decrire_images([](const auto&) { return std::map<std::string, std::string>{}; }).empty());
  EXPECT_EQ(tests::lire_fichier(fichier()), texte);
  EXPECT_EQ(fs::last_write_time(fichier()), avant);
}

TEST_F(DepotProfilTest, ajouter_pieces_refuse_dans_l_ordre_et_remplace_par_renommage) {
  const fs::path sources = tmp_ / "sources";
  fs::create_directories(sources / "dossier");
  tests::ecrire_fichier(sources / "kbis.pdf", "kbis v1");
  {
    std::ofstream gros(sources / "gros.mp4", std::ios::binary);
    // Seeking to 60,000,000 and writing one byte passes the 50 Mo limit without producing 60 MB of
    // data.
    gros.seekp(60 * 1000 * 1000);
    gros.put('x');
  }
  // Opening a named pipe for reading normally blocks until a writer appears, so it has to be
  // refused by its type before a copy is tried.
  ASSERT_EQ(::mkfifo((sources / "tube").c_str(), 0600), 0);
  fs::create_symlink(sources / "kbis.pdf", sources / "lien.pdf");

  const auto refus = depot_.ajouter_pieces({(sources / "dossier").string(), (sources / "absent.pdf").string(),
                                            (sources / "gros.mp4").string(), (sources / "tube").string(),
                                            (sources / "kbis.pdf").string()});
  // Refusals come back in the order the sources were given, one message each, and do not stop the
  // batch: kbis.pdf is last in the list and is still copied. Its modification time is carried over
  // with it.
  EXPECT_EQ(refus, (std::vector<std::string>{"dossier : c'est un dossier ; ouvrez-le et déposez les fichiers eux-mêmes",
                                             "absent.pdf : fichier introuvable",
                                             "gros.mp4 : trop volumineux (plus de 50 Mo)",
                                             "tube : fichier introuvable"}));
  EXPECT_EQ(tests::lire_fichier(depot_.dossier_des_pieces() / "kbis.pdf"), "kbis v1");
  EXPECT_EQ(fs::last_write_time(depot_.dossier_des_pieces() / "kbis.pdf"), fs::last_write_time(sources / "kbis.pdf"));

  // A second version replaces the first through a rename: a reader holding the
  // old file keeps reading it whole.
  std::ifstream ancien(depot_.dossier_des_pieces() / "kbis.pdf");
  tests::ecrire_fichier(sources / "kbis.pdf", "kbis v2");
  EXPECT_TRUE(depot_.ajouter_pieces({(sources / "kbis.pdf").string()}).empty());
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(ancien), {}), "kbis v1");
  EXPECT_EQ(tests::lire_fichier(depot_.dossier_des_pieces() / "kbis.pdf"), "kbis v2");

  // A failed copy leaves the earlier piece whole and no temporary file behind.
  fs::permissions(sources / "kbis.pdf", fs::perms::none);
  // Root can read the file whatever its mode, so the failure is checked just where removing the
  // permissions really blocks reading.
  if (::access((sources / "kbis.pdf").c_str(), R_OK) != 0) {
    const auto echec = depot_.ajouter_pieces({(sources / "kbis.pdf").string()});
    ASSERT_EQ(echec.size(), 1u);
    EXPECT_TRUE(echec[0].starts_with("kbis.pdf : copie impossible (")) << echec[0];
    EXPECT_EQ(tests::lire_fichier(depot_.dossier_des_pieces() / "kbis.pdf"), "kbis v2");
  }
  fs::permissions(sources / "kbis.pdf", fs::perms::owner_all);
  std::vector<std::string> noms;
  for (const auto& e : fs::directory_iterator(depot_.dossier_des_pieces())) noms.push_back(e.path().filename());
  // The exact listing also catches a temporary file left by the replacement or by the failed copy.
  EXPECT_EQ(noms, std::vector<std::string>{"kbis.pdf"});
}

TEST_F(DepotProfilTest, cinq_cents_pieces_au_plus_sauf_pour_remplacer) {
  fs::create_directories(depot_.dossier_des_pieces());
  for (int i = 0; i < 500; ++i) tests::ecrire_fichier(depot_.dossier_des_pieces() / ("p" + std::to_string(i) + ".txt"), "x");
  tests::ecrire_fichier(tmp_ / "p7.txt", "nouvelle");
  tests::ecrire_fichier(tmp_ / "p900.txt", "de trop");
  // The folder is already at its limit of 500. p7.txt replaces a piece of the same name and leaves
  // the count unchanged, while p900.txt would be the 501st and is refused.
  EXPECT_EQ(depot_.ajouter_pieces({(tmp_ / "p7.txt").string(), (tmp_ / "p900.txt").string()}),
            std::vector<std::string>{"p900.txt : le dossier compte déjà 500 pièces"});
  EXPECT_EQ(tests::lire_fichier(depot_.dossier_des_pieces() / "p7.txt"), "nouvelle");
  EXPECT_EQ(depot_.pieces().size(), 500u);
}

TEST_F(DepotProfilTest, retirer_piece_ne_sort_jamais_du_dossier_des_pieces) {
  depot_.ecrire(Json{{"methodes", Json::array({"Chaux"})}}, "2026-01-10");
  tests::ecrire_fichier(depot_.dossier_des_pieces() / "kbis.pdf", "k");
  fs::create_directories(depot_.dossier_des_pieces() / "sous");
  tests::ecrire_fichier(tmp_ / "dehors.txt", "d");
  fs::create_symlink(tmp_ / "dehors.txt", depot_.dossier_des_pieces() / "lien.txt");
  // Each name tries another way out or a wrong target: a climb to a real file, the parent, the
  // folder itself, a subfolder, a missing file, a link and an absolute path. The last matters
  // because joining an absolute path with fs::path's / discards the folder on the left.
  for (const std::string nom : {"../profil.json", "..", "", "sous", "absent.pdf", "lien.txt", "/etc/passwd"})
    EXPECT_FALSE(depot_.retirer_piece(nom)) << nom;
  // A false return is not enough: the profile and the link's target must also still be there.
  EXPECT_TRUE(fs::exists(fichier()));
  EXPECT_TRUE(fs::exists(tmp_ / "dehors.txt"));
  EXPECT_TRUE(depot_.retirer_piece("kbis.pdf"));
  EXPECT_FALSE(fs::exists(depot_.dossier_des_pieces() / "kbis.pdf"));
}

TEST_F(DepotProfilTest, pieces_propres_puis_fichiers_de_l_espace_sans_doublon) {
  tests::ecrire_fichier(depot_.dossier_des_pieces() / "b.pdf", "b");
  tests::ecrire_fichier(depot_.dossier_des_pieces() / "A.pdf", "a");
  tests::ecrire_fichier(tmp_ / "commun.docx", "c");
  // basculer takes the folder and a function supplying the space's files. Of the four returned
  // here one is added: b.pdf is already among the pieces, absent.txt does not exist and the last
  // is a folder.
  depot_.basculer(dossier(), [&] {
    return std::vector<fs::path>{tmp_ / "commun.docx", depot_.dossier_des_pieces() / "b.pdf", tmp_ / "absent.txt",
                                 tmp_.chemin()};
  });
  std::vector<std::string> noms;
  for (const auto& p : depot_.pieces()) noms.push_back(p.name);
  EXPECT_EQ(noms, (std::vector<std::string>{"A.pdf", "b.pdf", "commun.docx"}));
}

TEST_F(DepotProfilTest, contexte_de_depart_avis_ou_profil_cite_avec_ses_pieces) {
  // The context goes through three stages here: nothing at all gives the advisory, a single file
  // is enough for the cited profile, and then a filled section and images join it.
  auto contexte = spaces::contexte_du_profil(depot_);
  ASSERT_EQ(contexte.size(), 1u);
  EXPECT_TRUE(contexte[0].texte.starts_with("Aucun profil d'entreprise n'est rempli dans l'app"));

  // No filled section but one file: the files' heading, not the advisory.
  tests::ecrire_fichier(depot_.dossier_des_pieces() / "kbis.pdf", "k");
  contexte = spaces::contexte_du_profil(depot_);
  EXPECT_TRUE(contexte[0].texte.starts_with("Profil de l'entreprise, rempli par l'utilisateur dans l'app :\n<donnee_citee"))
      << contexte[0].texte;
  EXPECT_NE(contexte[0].texte.find("## Pièces de l'entreprise"), std::string::npos);

  depot_.ecrire(Json{{"identite", {{"raison_sociale", "Martin"}}}, {"descriptions", {{"facade.png", " Façade "}}}},
                "2026-05-04");
  tests::ecrire_fichier(depot_.dossier_des_pieces() / "facade.png", png(1200, 800));
  // These files cover the forms a line can take: size with description, size without one, an image
  // with no readable header, and kbis.pdf, which is not an image and gets its path alone. The
  // stored " Façade " is trimmed.
  tests::ecrire_fichier(depot_.dossier_des_pieces() / "toit.jpg", jpeg(640, 480));
  tests::ecrire_fichier(depot_.dossier_des_pieces() / "casse.png", "rien");
  const std::string texte = spaces::contexte_du_profil(depot_)[0].texte;
  const std::string p = depot_.dossier_des_pieces().string();
  EXPECT_NE(texte.find("## Identité (mis à jour le 2026-05-04)\n- raison sociale : Martin"), std::string::npos) << texte;
  EXPECT_NE(texte.find("- " + p + "/casse.png — image illisible\n- " + p + "/facade.png — image 1200 × 800 px — « Façade »\n- " +
                       p + "/kbis.pdf\n- " + p + "/toit.jpg — image 640 × 480 px — sans description"),
            std::string::npos)
      << texte;
  EXPECT_TRUE(contexte[0].contexte);
  // Just images with a description are returned, so toit.jpg and casse.png are missing even though
  // they are listed as pieces.
  EXPECT_EQ(spaces::images_decrites(depot_),
            (std::vector<std::pair<std::string, std::string>>{{p + "/facade.png", "Façade"}}));
}

TEST(FilDeLegendes, une_passe_a_la_fois_et_une_seule_en_attente) {
  std::mutex verrou;
  std::condition_variable signal;
  bool liberee = false;
  std::atomic<int> en_cours{0};
  std::atomic<int> chevauchements{0};
  std::atomic<int> debut{0};
  tests::Sonnette sonnette;
  // The pass blocks until the test releases it, which holds it open while more requests arrive.
  // Entering with the counter already above zero is recorded as an overlap. fil is declared after
  // everything its pass captures, so it is destroyed first.
  spaces::FilDeLegendes fil([&](const std::function<bool()>&) {
    if (++en_cours > 1) ++chevauchements;
    ++debut;
    sonnette.sonner();
    std::unique_lock v(verrou);
    // liberee stays true once set, so the first pass waits here and the second goes straight
    // through.
    signal.wait(v, [&] { return liberee; });
    --en_cours;
  });
  fil.demander();
  // The first pass must have begun before the 20 requests are made; otherwise some could merge
  // with the first one and the total would no longer be certain.
  ASSERT_TRUE(sonnette.attendre_que([&] { return debut.load() == 1; }));
  for (int i = 0; i < 20; ++i) fil.demander();  // during the pass: one more queued
  {
    // The flag changes under the mutex so that the waiting pass cannot check it, miss the
    // notification and then sleep for good.
    std::lock_guard v(verrou);
    liberee = true;
  }
  signal.notify_all();
  // The 20 requests collapse into one waiting pass: 1 running + 1 queued = 2. The count is checked
  // again after the stop to show that none was left over.
  ASSERT_TRUE(tests::sonder_jusqu_a([&] { return fil.passes_faites() == 2; }));
  EXPECT_EQ(chevauchements.load(), 0);
  EXPECT_TRUE(fil.arreter(std::chrono::steady_clock::now() + std::chrono::seconds(30)));
  EXPECT_EQ(fil.passes_faites(), 2);
}

TEST(FilDeLegendes, l_arret_interrompt_la_passe_entre_deux_images) {
  std::atomic<int> images{0};
  tests::Porte commencee;
  spaces::FilDeLegendes fil([&](const std::function<bool()>& arrete) {
    commencee.ouvrir();
    // Stopping is cooperative: the pass ends when it asks arrete() and gets true, so a real pass
    // has to ask between images for the stop to meet its deadline.
    while (!arrete()) {
      ++images;
      std::this_thread::yield();
    }
  });
  fil.demander();
  // Without this wait the stop could come before the pass begins, and the count of 1 below would
  // not be assured. An interrupted pass still counts as done.
  ASSERT_TRUE(commencee.attendre());
  EXPECT_TRUE(fil.arreter(std::chrono::steady_clock::now() + std::chrono::seconds(30)));
  fil.demander();  // after the stop: nothing
  EXPECT_EQ(fil.passes_faites(), 1);
}

}  // namespace
}  // namespace orvalin
