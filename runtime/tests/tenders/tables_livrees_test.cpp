// The shipped commune and platform tables as the checks read them: every
// fault names its file and key, and the shipped files have none.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "commun/commun.hpp"
#include "tenders/tenders.hpp"

namespace {

using namespace orvalin::tenders;
using Codes = std::vector<std::string>;

std::string contenu(const std::filesystem::path& chemin) {
  const auto lu = orvalin::commun::lire_fichier_entier(chemin, 64u << 20);
  EXPECT_EQ(lu.etat, orvalin::commun::EtatDuFichier::LU) << chemin;
  return lu.contenu;
}

std::string lignes(const std::vector<std::string>& defauts) {
  std::string t;
  for (const auto& d : defauts) t += d + "\n";
  return t;
}

// One fault expected, naming the file and the key.
struct Cas {
  std::string json;
  std::string cle;
};

using Controle = std::vector<std::string> (*)(std::string_view, std::string_view);

// Each case's table has exactly one fault, whose text begins with the case's key.
void un_defaut_par_cas(Controle controle, const char* fichier, const std::vector<Cas>& cas) {
  for (const auto& [json, cle] : cas) {
    const auto defauts = controle(json, fichier);
    ASSERT_EQ(defauts.size(), 1u) << json << "\n" << lignes(defauts);
    EXPECT_EQ(defauts[0].rfind(cle, 0), 0u) << defauts[0];
  }
}

TEST(TablesLivrees, un_defaut_des_communes_nomme_le_fichier_et_la_cle) {
  const std::vector<Cas> cas = {
      {R"({"departements": {"38": ["grenoble", "Saint-Égrève"]}})", "communes.json : departements.38[1] : « Saint-Égrève »"},
      {R"({"departements": {"38": ["l isle d abeau", "pont  de claix"]}})", "communes.json : departements.38[1]"},
      {R"({"departements": {"975": ["saint pierre"]}})", "communes.json : departements.975 : département hors des 101"},
      {R"({"departements": {"20": ["ajaccio"]}})", "communes.json : departements.20 : département hors des 101"},
      {R"({"departements": {"2A": "ajaccio"}})", "communes.json : departements.2A : pas une liste"},
      {R"({"departements": {"74": [12]}})", "communes.json : departements.74[0] : pas un texte"},
      {R"({"communes": {}})", "communes.json : departements : objet absent"},
      {"{", "communes.json : pas du JSON"},
  };
  un_defaut_par_cas(defauts_des_communes, "communes.json", cas);
  EXPECT_TRUE(defauts_des_communes(R"({"departements": {"2A": ["ajaccio"], "974": ["saint denis"]}})", "c").empty());
}

TEST(TablesLivrees, un_defaut_des_plateformes_nomme_le_fichier_et_la_cle) {
  const std::vector<Cas> cas = {
      {R"({"atexo": [{"hote": "a.fr"}, {"nom": "sans hôte"}]})", "plateformes.json : atexo[1].hote : absent"},
      {R"({"safetender": [{"hote": "", "couverture": ["11"]}]})", "plateformes.json : safetender[0].hote : absent"},
      {R"({"atexo": [{"hote": "a.fr", "verification": {"date": "20/12/2026", "statut": "vivant"}}]})",
       "plateformes.json : atexo[0] (a.fr).verification.date : \"20/12/2026\" ne commence pas par une date ISO"},
      {R"({"atexo": [{"hote": "a.fr", "verification": {"date": "2026-02-30T10:00:00Z"}}]})",
       "plateformes.json : atexo[0] (a.fr).verification.date"},
      // The loader would take a short date as no check at all; the table must not hold one.
      {R"({"atexo": [{"hote": "a.fr", "verification": {"date": "2026"}}]})", "plateformes.json : atexo[0] (a.fr).verification.date"},
      {R"({"atexo": [{"hote": "a.fr", "verification": {"statut": "vivant"}}]})",
       "plateformes.json : atexo[0] (a.fr).verification.date : absente"},
      {R"({"atexo": [{"hote": "a.fr", "verification": {"date": "2026-12-20", "plus_recent": "hier"}}]})",
       "plateformes.json : atexo[0] (a.fr).verification.plus_recent"},
      {R"({"atexo": [{"hote": "a.fr", "couverture": ["38", "20"]}]})",
       "plateformes.json : atexo[0] (a.fr).couverture[1] : \"20\" n'est pas un des 101 départements"},
      {R"({"atexo": [{"hote": "a.fr", "couverture": "régionale"}]})", "plateformes.json : atexo[0] (a.fr).couverture : ni « nationale »"},
      {R"({"bannis": "x.fr"})", "plateformes.json : bannis : pas une liste"},
      {R"({"atexo": {}})", "plateformes.json : atexo : pas une liste"},
      {"[]", "plateformes.json : pas un objet"},
  };
  un_defaut_par_cas(defauts_des_plateformes, "plateformes.json", cas);
  EXPECT_TRUE(defauts_des_plateformes(
                  R"({"bannis": [], "atexo": [{"hote": "a.fr", "couverture": "nationale",
                      "verification": {"date": "2026-12-20T04:00:00+00:00", "statut": "vivant", "plus_recent": "2026-12-19"}}]})",
                  "p")
                  .empty());
}

TEST(TablesLivrees, les_communes_livrees_sont_normalisees_dans_les_101_departements) {
  const std::string texte = contenu(chemin_des_communes());
  const auto defauts = defauts_des_communes(texte, "communes.json");
  EXPECT_TRUE(defauts.empty()) << lignes(defauts);
  const auto json = orvalin::commun::Json::parse(texte);
  EXPECT_EQ(json["departements"].size(), DEPARTEMENTS.size());
  std::size_t noms = 0;
  for (const auto& [code, liste] : json["departements"].items()) noms += liste.size();
  EXPECT_GT(noms, 37'000u);
}

TEST(TablesLivrees, les_plateformes_livrees_sont_sans_defaut_et_dans_la_forme_que_la_verification_ecrit) {
  const std::string texte = contenu(chemin_des_plateformes());
  const auto defauts = defauts_des_plateformes(texte, "plateformes.json");
  EXPECT_TRUE(defauts.empty()) << lignes(defauts);
  // A maintainer's check rewrites the file: only its verifications may change.
  const auto ordonne = orvalin::commun::lire_json_ordonne(texte);
  ASSERT_TRUE(ordonne.ok());
  EXPECT_EQ(orvalin::commun::ecrire_json(*ordonne, orvalin::commun::FormeJson::stockee()) + "\n", texte);
  const auto& table = table_des_plateformes();
  ASSERT_TRUE(table.ok()) << table.erreur().message;
  bool atexo = false, safetender = false;
  for (const auto& p : table->plateformes()) {
    (p.famille == "atexo" ? atexo : safetender) = true;
    EXPECT_FALSE(p.releve.empty()) << p.hote;
  }
  EXPECT_TRUE(atexo && safetender);
}

TEST(TablesLivrees, saint_denis_est_en_seine_saint_denis_et_a_la_reunion) {
  const auto& communes = table_des_communes();
  ASSERT_TRUE(communes.ok()) << communes.erreur().message;
  const std::vector<std::pair<std::string, Codes>> cas = {
      {"Réhabilitation du groupe scolaire de Saint-Denis", {"93", "974"}},
      {"SAINT DENIS - réfection des façades de la médiathèque", {"93", "974"}},
      {"Saint-Ouen-sur-Seine : voirie", {"93"}},
      {"Vœuil-et-Giget : toiture de l'église", {"16"}},
      {"Voeuil et Giget : toiture de l'église", {"16"}},  // « oe » as titles are typed
  };
  for (const auto& [titre, attendu] : cas)
    EXPECT_EQ(communes->communes_citees(titre, {"75", "93", "16", "974"}), attendu) << titre;
}

}  // namespace
