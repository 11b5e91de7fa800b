#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "commun/commun.hpp"

namespace orvalin::commun {
namespace {

struct CasJson {
  const char* nom;
  Json valeur;
  const char* canonique;
  const char* empreinte;
};

TEST(Json, ecrit_chaque_forme_comme_attendu) {
  const double inf = std::numeric_limits<double>::infinity();
  const CasJson cas[] = {
      {"cles_triees_a_toute_profondeur", Json::parse(R"({"b":1,"a":{"d":[],"c":{}}})"),
       R"({"a":{"c":{},"d":[]},"b":1})", R"({"a": {"c": {}, "d": []}, "b": 1})"},
      {"accents_ecrits_tels_quels", Json{{"texte", "été à Noël — “ok”"}}, R"({"texte":"été à Noël — “ok”"})",
       R"({"texte": "été à Noël — “ok”"})"},
      {"controles_echappes", Json("a\"b\\c\b\f\n\r\t\x01\x1f\x7f"), R"("a\"b\\c\b\f\n\r\t\u0001\u001f)" "\x7f\"",
       R"("a\"b\\c\b\f\n\r\t\u0001\u001f)" "\x7f\""},
      {"decimal_entier_garde_sa_fraction", Json(2.0), "2.0", "2.0"},
      {"decimal_court", Json(0.1), "0.1", "0.1"},
      {"petit_exposant", Json(1e-05), "1e-05", "1e-05"},
      {"seuil_de_l_exposant_bas", Json(0.0001), "0.0001", "0.0001"},
      {"grand_exposant", Json(1e16), "1e+16", "1e+16"},
      {"sous_le_seuil_de_l_exposant", Json(1e15), "1000000000000000.0", "1000000000000000.0"},
      {"entier_sans_fraction", Json(42), "42", "42"},
      {"grand_entier", Json(std::numeric_limits<std::int64_t>::max()), "9223372036854775807", "9223372036854775807"},
      {"entier_negatif", Json(-7), "-7", "-7"},
      {"non_finis", Json::array({std::nan(""), inf, -inf}), "[NaN,Infinity,-Infinity]",
       "[NaN, Infinity, -Infinity]"},
      {"booleens_et_null", Json::array({true, false, nullptr}), "[true,false,null]", "[true, false, null]"},
      {"utf8_invalide_remplace", Json(std::string("a\xff" "b")), "\"a\xEF\xBF\xBD" "b\"", "\"a\xEF\xBF\xBD" "b\""},
  };
  for (const auto& c : cas) {
    SCOPED_TRACE(c.nom);
    EXPECT_EQ(ecrire_json(c.valeur, FormeJson::canonique()), c.canonique);
    EXPECT_EQ(ecrire_json(c.valeur, FormeJson::empreinte()), c.empreinte);
  }
}

TEST(Json, la_forme_compacte_garde_l_ordre_des_champs) {
  JsonOrdonne v;
  v["type"] = "pong";
  v["seq"] = 3;
  v["a"] = nullptr;
  EXPECT_EQ(ecrire_json(v, FormeJson::compacte()), R"({"type":"pong","seq":3,"a":null})");
  EXPECT_EQ(ecrire_json(v, FormeJson::canonique()), R"({"a":null,"seq":3,"type":"pong"})");
}

TEST(Json, la_forme_stockee_est_indentee_et_garde_les_accents) {
  JsonOrdonne v;
  v["version"] = 1;
  v["modèle"] = "local";
  v["liste"] = {1, 2};
  EXPECT_EQ(ecrire_json(v, FormeJson::stockee()),
            "{\n  \"version\": 1,\n  \"modèle\": \"local\",\n  \"liste\": [\n    1,\n    2\n  ]\n}");
}

TEST(Json, relit_les_non_finis_et_garde_le_genre_des_nombres) {
  const std::string texte = R"({"a":NaN,"b":[Infinity,-Infinity],"c":"NaN et Infinity","d":2.0,"e":2})";
  auto v = lire_json(texte);
  ASSERT_TRUE(v.ok());
  EXPECT_TRUE(std::isnan(v->at("a").get<double>()));
  EXPECT_EQ(v->at("b")[0].get<double>(), std::numeric_limits<double>::infinity());
  EXPECT_EQ(v->at("b")[1].get<double>(), -std::numeric_limits<double>::infinity());
  EXPECT_EQ(v->at("c"), "NaN et Infinity");
  EXPECT_TRUE(v->at("d").is_number_float());
  EXPECT_TRUE(v->at("e").is_number_integer());
  // Read back, written again: the same bytes.
  EXPECT_EQ(ecrire_json(*v), texte);
}

TEST(Json, refuse_un_texte_invalide) {
  for (const char* texte : {"{", "{\"a\":}", "NaNa", "[1,]", "", "{\"a\":1} x"}) {
    SCOPED_TRACE(texte);
    auto v = lire_json(texte);
    ASSERT_FALSE(v.ok());
    EXPECT_EQ(v.erreur().code, "json_invalide");
  }
}

TEST(Json, coupe_sans_casser_un_caractere) {
  EXPECT_EQ(tronquer_utf8("éàü", 2), "éà");
  EXPECT_EQ(tronquer_utf8("abc", 5), "abc");
  EXPECT_EQ(longueur_utf8("été"), 3u);
}

// Characters of every width, at every offset of a machine word, in long texts.
TEST(Json, compte_les_caracteres_de_toutes_les_largeurs) {
  const std::string motif = "a\u00e9\u20ac\U0001F600b";  // 1, 2, 3, 4 and 1 bytes: 5 characters
  for (std::size_t decalage = 0; decalage < 8; ++decalage)
    for (const std::size_t fois : {0u, 1u, 3u, 50u, 5000u}) {
      std::string texte(decalage, 'x');
      for (std::size_t i = 0; i < fois; ++i) texte += motif;
      EXPECT_EQ(longueur_utf8(texte), decalage + 5 * fois) << decalage << " " << fois;
      EXPECT_EQ(longueur_utf8(std::string_view(texte).substr(decalage)), 5 * fois);
    }
  // Bytes that only continue a character, more than the counters hold at once.
  EXPECT_EQ(longueur_utf8(std::string(70'000, '\x80') + "a"), 1u);
}

}  // namespace
}  // namespace orvalin::commun

namespace orvalin::commun {
namespace {
TEST(Json, les_decimaux_s_ecrivent_comme_le_repr_de_python) {
  const std::pair<double, const char*> cas[] = {
      {0.0, "0.0"},        {-0.0, "-0.0"},     {1.5, "1.5"},         {-2.25, "-2.25"},
      {123456.789, "123456.789"},              {1e-4, "0.0001"},     {1.5e-4, "0.00015"},
      {9.99e-5, "9.99e-05"},                   {1e22, "1e+22"},      {1.2345e16, "1.2345e+16"},
      {9999999999999998.0, "9999999999999998.0"}, {1e100, "1e+100"}, {5e-324, "5e-324"},
      {1.7976931348623157e308, "1.7976931348623157e+308"},           {0.30000000000000004, "0.30000000000000004"},
  };
  for (const auto& [d, attendu] : cas) EXPECT_EQ(ecrire_json(Json(d)), attendu) << attendu;
}
}  // namespace
}  // namespace orvalin::commun
