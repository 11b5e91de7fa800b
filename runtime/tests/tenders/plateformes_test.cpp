/*
 * Exercises the table of tender platforms: parsing from JSON, banned hosts, the choice of
 * platforms for a zone and the address of their feeds. Most tests parse one in-memory table, while
 * the disk tests go through the loaders, which keep one result per path for the life of the
 * process. Failures come back as values with a message, so tests check `ok()` before reading
 * either side. The last test loads the tables delivered with the program.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "tenders/tenders.hpp"

namespace {

using namespace orvalin::tenders;
namespace fs = std::filesystem;
using Hotes = std::vector<std::string>;

// Order matters: tests reach platforms by index. Of the eight entries, the last atexo one sits
// under a banned domain and is dropped, so index 1 is alpes, 3 the one with a short date, 5 the
// one with an unknown coverage word and 6 the safetender portal. Adding an entry shifts these
// indexes and the counts of 7.
const char* const TABLE = R"({
  "bannis": ["interdit.example", "Mauvais.Example."],
  "atexo": [
    {"hote": "National.Example.fr", "couverture": "nationale",
     "verification": {"date": "2026-03-01T10:00:00+01:00", "statut": "vivant", "items": 40, "plus_recent": "2026-02-28"}},
    {"hote": "alpes.example.fr", "nom": "Alpes", "couverture": ["38", "73"], "alias": ["Www.Alpes.Example.fr"],
     "taille_max_octets": 1000, "verification": {"date": "2026-03-01", "statut": "vivant"}},
    {"hote": "mort.example.fr", "couverture": ["38"], "verification": {"date": "2026-03-01", "statut": "mort"}},
    {"hote": "sans-date.example.fr", "couverture": ["38"], "verification": {"date": "2026", "statut": "vivant"}},
    {"hote": "vide.example.fr", "couverture": [], "verification": {"date": "2026-03-01", "statut": "vivant"}},
    {"hote": "bizarre.example.fr", "couverture": "régionale", "verification": {"date": "2026-03-01", "statut": "vivant"}},
    {"hote": "sous.interdit.example", "couverture": "nationale", "verification": {"date": "2026-03-01", "statut": "vivant"}}
  ],
  "safetender": [
    {"hote": "portail.example.fr", "couverture": ["74"], "verification": {"date": "2026-03-01", "statut": "vivant"}}
  ]
})";

// Uses EXPECT because an ASSERT can only appear in a function returning void. The error message is
// read only on failure, since a good result has none.
TableDesPlateformes table() {
  auto t = TableDesPlateformes::depuis_json(TABLE);
  EXPECT_TRUE(t.ok()) << (t.ok() ? "" : t.erreur().message);
  return std::move(t).valeur();
}

Hotes hotes(const std::vector<Plateforme>& p) {
  Hotes h;
  for (const auto& x : p) h.push_back(x.hote);
  return h;
}

// Hosts and aliases are lower-cased on reading. Aliases do not count in `hotes()`, whose 7 names
// are those of the platforms kept.
TEST(VeillePlateformes, lecture_de_la_table) {
  const auto t = table();
  EXPECT_EQ(hotes(t.plateformes()), (Hotes{"national.example.fr", "alpes.example.fr", "mort.example.fr",
                                           "sans-date.example.fr", "vide.example.fr", "bizarre.example.fr",
                                           "portail.example.fr"}));
  EXPECT_EQ(t.hotes().size(), 7u);
  EXPECT_EQ(t.hotes().count("sous.interdit.example"), 0u);
  const Plateforme& alpes = t.plateformes()[1];
  EXPECT_EQ(alpes.nom, "Alpes");
  EXPECT_EQ(alpes.famille, "atexo");
  EXPECT_EQ(alpes.alias, Hotes{"www.alpes.example.fr"});
  EXPECT_EQ(alpes.taille_max_octets, 1000);
  EXPECT_EQ(t.plateformes()[0].nom, "national.example.fr");  // the host when no name
  EXPECT_EQ(t.plateformes()[0].verification->items, 40);
  EXPECT_FALSE(t.plateformes()[3].verification.has_value());  // a date under 10 characters
  // A coverage that is neither a list nor "nationale" does not reject the platform: it stays in
  // the table but covers no department.
  EXPECT_TRUE(t.plateformes()[5].couverture.empty());
  EXPECT_FALSE(t.plateformes()[5].nationale);
  EXPECT_EQ(t.plateformes()[6].famille, "safetender");
}

// A ban ignores case and a final dot, in the table as in the question, and extends to subdomains.
// It matches on whole labels: "pasinterdit.example" ends with the same letters as a banned host
// but is not below it.
TEST(VeillePlateformes, hotes_bannis) {
  const auto t = table();
  const std::vector<std::pair<std::string, bool>> cas = {
      {"interdit.example", true},      {"INTERDIT.example.", true}, {"a.b.interdit.example", true},
      {"mauvais.example", true},       {"pasinterdit.example", false}, {"interdit.example.fr", false},
      {"alpes.example.fr", false},     {"", false}};
  for (const auto& [h, banni] : cas) EXPECT_EQ(t.banni(h), banni) << h;
}

// For department 38, four atexo platforms list it or are national, but the dead one and the one
// without a usable check date are left out, leaving two. One shared department is enough to match,
// as with 38 and 74 for the safetender portal.
TEST(VeillePlateformes, plateformes_pour_une_zone) {
  const auto t = table();
  EXPECT_EQ(hotes(t.pour_la_zone("atexo", {"38"})), (Hotes{"national.example.fr", "alpes.example.fr"}));
  EXPECT_EQ(hotes(t.pour_la_zone("atexo", {"75"})), Hotes{"national.example.fr"});
  EXPECT_EQ(hotes(t.pour_la_zone("atexo", {})), Hotes{});  // not even the national one
  EXPECT_EQ(hotes(t.pour_la_zone("safetender", {"38", "74"})), Hotes{"portail.example.fr"});
  EXPECT_EQ(hotes(t.pour_la_zone("safetender", {"38"})), Hotes{});
}

TEST(VeillePlateformes, adresses_des_flux) {
  const auto t = table();
  const auto atexo = adresse_du_flux(t.plateformes()[1]);
  EXPECT_EQ(atexo.adresse, "https://alpes.example.fr/rss.xml");
  EXPECT_TRUE(atexo.parametres.empty());
  // The offset only shows in the safetender address, where 200 becomes `first`; the page size
  // stays at 100. The atexo feed is a fixed file without parameters.
  const auto safe = adresse_du_flux(t.plateformes()[6], 200);
  EXPECT_EQ(safe.adresse, "https://portail.example.fr/tenderlink-rest/tenderlink/supplier_tender/search/");
  EXPECT_EQ(safe.parametres, (std::vector<std::pair<std::string, std::string>>{{"first", "200"}, {"limit", "100"}}));
}

// Structural mistakes fail the whole table, with a reason. So do dates that are long enough but
// unreadable, such as month 13, whereas the 4-character "2026" of the shared table only costs its
// platform the verification.
TEST(VeillePlateformes, une_table_illisible_est_une_erreur_qui_dit_pourquoi) {
  const std::vector<std::pair<std::string, std::string>> cas = {
      {"pas du json", "n'est pas du JSON"},
      {"[]", "n'est pas un objet"},
      {R"({"atexo": {}})", "« atexo » n'est pas une liste"},
      {R"({"atexo": [{"nom": "sans hôte"}]})", "plateforme sans « hote »"},
      {R"({"atexo": [{"hote": "x.fr", "verification": {"date": "2026-13-45T00", "statut": "vivant"}}]})", "date illisible"},
      {R"({"atexo": [{"hote": "x.fr", "verification": {"date": "2026-01-01", "plus_recent": "hier, vers midi"}}]})",
       "date illisible"},
  };
  for (const auto& [json, raison] : cas) {
    const auto t = TableDesPlateformes::depuis_json(json);
    ASSERT_FALSE(t.ok()) << json;
    EXPECT_NE(t.erreur().message.find(raison), std::string::npos) << t.erreur().message;
  }
}

// The folder name holds the process id and the test name, so parallel runs never share files. It
// matters for the cache too: with a path used by one test only, no test receives a table loaded by
// another.
class VeilleTablesSurDisque : public ::testing::Test {
 protected:
  void SetUp() override {
    dossier_ = fs::temp_directory_path() / ("veille-tables-" + std::to_string(::getpid()) + "-" +
                                            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::create_directories(dossier_);
  }
  void TearDown() override { fs::remove_all(dossier_); }
  // The stream is a temporary that closes at the end of the statement, so the content is on disk
  // before the path is returned.
  fs::path ecrire(const std::string& nom, const std::string& contenu) {
    std::ofstream(dossier_ / nom, std::ios::binary) << contenu;
    return dossier_ / nom;
  }
  fs::path dossier_;
};

// A missing file and a damaged one both give an error value rather than an exception, and the
// message tells which case it is or names the file.
TEST_F(VeilleTablesSurDisque, table_absente_ou_abimee_sans_arreter_personne) {
  const auto& absente = table_des_plateformes(dossier_ / "plateformes.json");
  ASSERT_FALSE(absente.ok());
  EXPECT_NE(absente.erreur().message.find("absente"), std::string::npos);
  const auto& abimee = table_des_plateformes(ecrire("abimee.json", "{\"atexo\": [{]"));
  ASSERT_FALSE(abimee.ok());
  EXPECT_NE(abimee.erreur().message.find("abimee.json"), std::string::npos);
  EXPECT_FALSE(table_des_communes(dossier_ / "communes.json").ok());
}

// The file is overwritten with an empty table between the two calls. Getting the same address and
// still 7 platforms shows that the second call did not read the disk again.
TEST_F(VeilleTablesSurDisque, lue_une_fois_par_chemin) {
  const fs::path chemin = ecrire("plateformes.json", TABLE);
  const auto& premiere = table_des_plateformes(chemin);
  ASSERT_TRUE(premiere.ok());
  ecrire("plateformes.json", "{}");
  const auto& seconde = table_des_plateformes(chemin);
  EXPECT_EQ(&premiere, &seconde);
  EXPECT_EQ(seconde->plateformes().size(), 7u);
}

TEST(VeillePlateformes, les_tables_livrees_se_lisent) {
  const auto& plateformes = table_des_plateformes();
  ASSERT_TRUE(plateformes.ok()) << plateformes.erreur().message;
  EXPECT_FALSE(plateformes->plateformes().empty());
  for (const auto& p : plateformes->plateformes())
    for (const auto& c : p.couverture) EXPECT_NE(departement(c), nullptr) << p.hote << " " << c;
  const auto& communes = table_des_communes();
  ASSERT_TRUE(communes.ok()) << communes.erreur().message;
  // The commune is found in the title and resolved to its department, and only 38 of the two
  // candidates comes back.
  EXPECT_EQ(communes->communes_citees("Réfection de la mairie de Saint-Martin-d'Hères", {"73", "38"}),
            std::vector<std::string>{"38"});
}

}  // namespace
