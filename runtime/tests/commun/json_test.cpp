#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>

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

// The writer copies a text it judges the library would leave as it is; every
// text, well-formed or not, must come out exactly as the library writes it.
TEST(Json, un_texte_s_ecrit_comme_l_ecrit_la_bibliotheque) {
  const std::string textes[] = {
      "",
      "simple",
      "été à Noël",
      "\xF0\x9F\x98\x80 quatre octets",
      "\xC2\x80 \xDF\xBF \xE0\xA0\x80 \xED\x9F\xBF \xEE\x80\x80 \xEF\xBF\xBD \xF4\x8F\xBF\xBF",  // bounds, well-formed
      "\xED\xA0\x80",          // surrogate
      "\xC0\xAF",              // overlong
      "\xE0\x80\xAF",          // overlong, three bytes
      "\xF0\x8F\xBF\xBF",      // overlong, four bytes
      "\xF4\x90\x80\x80",      // above U+10FFFF
      "\xF8\x88\x80\x80\x80",  // five bytes
      "\xC3",                  // cut at the end
      "\xE2\x82 suite",        // cut in the middle
      "\xC3\x28",              // bad continuation
      "\x80 seule suite",
      "\xFF",
      "é\x7F",  // DEL is written as it is
      "é\x1F",
      "é\t\n\r\b\f",
      "é\"guillemets\" et \\",
      std::string("é\0nul", 6),
  };
  for (const std::string& t : textes) {
    SCOPED_TRACE(testing::PrintToString(t));
    const std::string attendu = Json(t).dump(-1, ' ', false, Json::error_handler_t::replace);
    EXPECT_EQ(ecrire_json(Json(t)), attendu);
    EXPECT_EQ(ecrire_json(JsonOrdonne(t), FormeJson::stockee()), attendu);
    // Keys go through the same writer.
    EXPECT_EQ(ecrire_json(Json{{t, 1}}, FormeJson::compacte()), "{" + attendu + ":1}");
  }
}

TEST(Json, entiers_booleens_et_null_s_ecrivent_comme_les_ecrit_la_bibliotheque) {
  const Json valeurs[] = {Json(0),
                          Json(-1),
                          Json(7u),
                          Json(std::numeric_limits<std::int64_t>::min()),
                          Json(std::numeric_limits<std::int64_t>::max()),
                          Json(std::numeric_limits<std::uint64_t>::max()),
                          Json(true),
                          Json(false),
                          Json(nullptr)};
  for (const Json& v : valeurs) {
    SCOPED_TRACE(v.dump());
    EXPECT_EQ(ecrire_json(v), v.dump());
    EXPECT_EQ(ecrire_json(JsonOrdonne(v), FormeJson::stockee()), v.dump());
  }
}

// A sorted form writes the members of either kind of object in byte order of
// their keys, at every depth.
TEST(Json, la_forme_triee_range_les_cles_par_octets_a_toute_profondeur) {
  const char* texte = R"({"é":1,"z":{"b":[{"y":1,"x":2}],"a":null},"Z":true,"":0,"e\u0301":2})";
  const char* attendu = R"({"":0,"Z":true,"e)" "\xCC\x81" R"(":2,"z":{"a":null,"b":[{"x":2,"y":1}]},"é":1})";
  EXPECT_EQ(ecrire_json(Json::parse(texte), FormeJson::canonique()), attendu);
  EXPECT_EQ(ecrire_json(JsonOrdonne::parse(texte), FormeJson::canonique()), attendu);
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

// Fed piece by piece, the writer gives what the whole value gives, in every
// form that keeps the order: separators, indentation at every depth, empty
// containers, and a whole value handed over at any depth.
TEST(Json, l_ecriture_par_morceaux_ecrit_comme_la_valeur_entiere) {
  const JsonOrdonne valeur = JsonOrdonne::parse(
      R"({"z":1,"a":{"vide":{},"liste":[],"l":[4.0,[2,{}],{"x":null,"y":[true]}]},"t":"é\"\n\u0001","d":[2.5,-0.0,1e-05]})");
  // Decimals through `decimal`; lists piece by piece, or whole through `valeur`.
  auto nourrir = [](auto& soi, EcritureJson& e, const JsonOrdonne& v, bool listes_entieres) -> void {
    if (v.is_object()) {
      e.ouvrir_objet();
      for (auto it = v.begin(); it != v.end(); ++it) {
        e.cle(it.key());
        soi(soi, e, it.value(), listes_entieres);
      }
      e.fermer_objet();
    } else if (v.is_array() && listes_entieres) {
      e.valeur(Json::parse(v.dump()));
    } else if (v.is_array()) {
      e.ouvrir_liste();
      for (const auto& element : v) soi(soi, e, element, listes_entieres);
      e.fermer_liste();
    } else if (v.is_number_float()) {
      e.decimal(v.get<double>());
    } else {
      e.valeur(Json::parse(v.dump()));
    }
  };
  const FormeJson formes[] = {FormeJson::compacte(), FormeJson::lisible(), FormeJson::stockee(), {false, false, 0},
                              {false, true, 3}};
  for (const FormeJson& forme : formes)
    for (const bool listes_entieres : {false, true}) {
      SCOPED_TRACE(std::to_string(forme.indentation) + (forme.espaces ? " espaces" : "") +
                   (listes_entieres ? " listes entieres" : ""));
      EcritureJson e(forme);
      nourrir(nourrir, e, valeur, listes_entieres);
      EXPECT_EQ(std::move(e).texte(), ecrire_json(valeur, forme));
    }
  EcritureJson seul(FormeJson::stockee());
  seul.decimal(4);
  EXPECT_EQ(std::move(seul).texte(), "4.0");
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

// `n` objects or lists, each inside the one before: {"a":{"a":…}} or [[…]].
std::string texte_imbrique(std::size_t n, bool objets) {
  std::string texte;
  texte.reserve(n * (objets ? 6 : 2) + 1);
  for (std::size_t i = 0; i < n; ++i) texte += objets ? "{\"a\":" : "[";
  texte += objets ? "1" : "";
  for (std::size_t i = 0; i < n; ++i) texte += objets ? '}' : ']';
  return texte;
}

TEST(Json, borne_l_imbrication_a_la_lecture) {
  struct Cas {
    const char* nom;
    std::string texte;
    bool lu;
  };
  const Cas cas[] = {
      {"32 listes", texte_imbrique(32, false), true},
      {"33 listes", texte_imbrique(33, false), false},
      {"32 objets", texte_imbrique(32, true), true},
      {"33 objets", texte_imbrique(33, true), false},
      {"33 niveaux mêlés", "{\"a\":" + texte_imbrique(32, false) + "}", false},
      {"500 000 listes", texte_imbrique(500'000, false), false},
      {"500 000 objets", texte_imbrique(500'000, true), false},
  };
  for (const auto& c : cas) {
    SCOPED_TRACE(c.nom);
    auto v = lire_json(c.texte);
    auto o = lire_json_ordonne(c.texte);
    ASSERT_EQ(v.ok(), c.lu);
    ASSERT_EQ(o.ok(), c.lu);
    if (c.lu) {
      EXPECT_EQ(imbrication(*v), IMBRICATION_MAX);
      EXPECT_EQ(ecrire_json(*v), c.texte);
    } else {
      EXPECT_EQ(v.erreur().code, "json_trop_profond");
      EXPECT_EQ(v.erreur().message, "objets et listes imbriqués sur plus de 32 niveaux");
      EXPECT_EQ(o.erreur().code, "json_trop_profond");
    }
  }
}

TEST(Json, en_elaguant_une_valeur_trop_profonde_se_lit_null) {
  const LectureJson elaguee = LectureJson::elaguee(3);
  struct Cas {
    std::string texte;
    const char* lu;
  };
  const Cas cas[] = {
      {texte_imbrique(500'000, false), "[[[null]]]"},
      {texte_imbrique(500'000, true), R"({"a":{"a":{"a":null}}})"},
      {texte_imbrique(3, true), R"({"a":{"a":{"a":1}}})"},
      // Only what is too deep goes; the members after it are read.
      {R"({"b":[[[[1,{"x":2}]]],NaN],"c":[{"d":{}},"e"],"y":{},"z":-Infinity})",
       R"({"b":[[null],NaN],"c":[{"d":null},"e"],"y":{},"z":-Infinity})"},
  };
  for (const auto& c : cas) {
    SCOPED_TRACE(c.lu);
    auto v = lire_json(c.texte, elaguee);
    ASSERT_TRUE(v.ok()) << v.erreur().message;
    EXPECT_EQ(ecrire_json(*v), c.lu);
    auto o = lire_json_ordonne(c.texte, elaguee);
    ASSERT_TRUE(o.ok());
    EXPECT_EQ(ecrire_json(*o), c.lu);
  }
}

TEST(Json, la_lecture_stricte_refuse_les_non_finis_et_les_cles_en_double) {
  struct Cas {
    const char* texte;
    const char* code;
  };
  const Cas cas[] = {
      {R"({"a":NaN})", "json_invalide"},
      {R"([Infinity])", "json_invalide"},
      {R"({"a":1,"b":{"c":1,"c":2}})", "json_cle_en_double"},
      {R"({"a":1,"a":1})", "json_cle_en_double"},
      {R"({"a":1e999})", "json_nombre_trop_grand"},
      {R"({"a":1} x)", "json_invalide"},
  };
  for (const auto& c : cas) {
    SCOPED_TRACE(c.texte);
    auto v = lire_json(c.texte, LectureJson::stricte());
    ASSERT_FALSE(v.ok());
    EXPECT_EQ(v.erreur().code, c.code);
  }
  // The same keys in two objects are not repeated keys.
  auto v = lire_json(R"({"a":{"c":1},"b":{"c":2},"c":[{"c":3},{"c":4}]})", LectureJson::stricte());
  ASSERT_TRUE(v.ok());
  EXPECT_EQ(v->at("c")[1]["c"], 4);
  // Read the usual way, the last of two equal keys is kept.
  auto souple = lire_json(R"({"a":1,"a":2})");
  ASSERT_TRUE(souple.ok());
  EXPECT_EQ(souple->at("a"), 2);
  // A remark after the value is left unread when asked.
  auto suivi = lire_json(R"({"a":1} et voilà)", {.seul = false});
  ASSERT_TRUE(suivi.ok());
  EXPECT_EQ(suivi->at("a"), 1);
  // The error names where the reading stopped.
  EXPECT_EQ(lire_json(R"({"a":})").erreur().message, "texte JSON invalide (octet 6)");
}

// `n` levels built in place: {"a":{"a":…1}} or [[…[]]].
Json valeur_imbriquee(std::size_t n, bool objets) {
  Json valeur = objets ? Json::object() : Json::array();
  Json* dernier = &valeur;
  for (std::size_t i = 1; i < n; ++i) {
    if (objets) {
      dernier = &((*dernier)["a"] = Json::object());
    } else {
      dernier->push_back(Json::array());
      dernier = &dernier->back();
    }
  }
  if (objets) (*dernier)["a"] = 1;
  return valeur;
}

// A million levels of lists and a hundred thousand of objects: written,
// measured and cut without running out of stack (the sanitizers' build keeps
// frames large; the recursive writer gave out near 40,000).
TEST(Json, une_valeur_d_un_million_de_niveaux_s_ecrit_se_mesure_et_s_elague) {
  for (const auto& [n, objets] : {std::pair{std::size_t{1'000'000}, false}, std::pair{std::size_t{100'000}, true}}) {
    SCOPED_TRACE(objets ? "objets" : "listes");
    Json valeur = valeur_imbriquee(n, objets);
    const std::string texte = ecrire_json(valeur);
    EXPECT_EQ(texte, texte_imbrique(n, objets));
    EXPECT_EQ(ecrire_json(valeur, FormeJson::empreinte()).size(), texte.size() + (objets ? n : 0));
    EXPECT_EQ(imbrication(valeur), static_cast<int>(n));
    EcritureJson morceaux(FormeJson::canonique());
    morceaux.ouvrir_liste();
    morceaux.valeur(valeur);
    morceaux.fermer_liste();
    EXPECT_EQ(std::move(morceaux).texte(), "[" + texte + "]");
    elaguer(valeur, 2);
    EXPECT_EQ(ecrire_json(valeur), objets ? R"({"a":{"a":null}})" : "[[null]]");
  }
}

// Indented, as deep as the library's own writer still goes: the same bytes.
TEST(Json, une_valeur_profonde_s_indente_comme_l_indente_la_bibliotheque) {
  for (const bool objets : {false, true}) {
    const Json valeur = valeur_imbriquee(2'000, objets);
    EXPECT_EQ(ecrire_json(valeur, FormeJson::stockee()), valeur.dump(2));
    EXPECT_EQ(ecrire_json(JsonOrdonne(valeur), FormeJson::stockee()), valeur.dump(2));
  }
}

TEST(Json, mesure_et_elague_sans_toucher_aux_valeurs_assez_basses) {
  Json v = Json::parse(R"({"a":[1,{"b":[]}],"c":"t","d":{}})");
  EXPECT_EQ(imbrication(Json(3)), 0);
  EXPECT_EQ(imbrication(Json::object()), 1);
  EXPECT_EQ(imbrication(v), 4);
  Json copie = v;
  elaguer(copie, 4);
  EXPECT_EQ(copie, v);
  elaguer(copie, 3);
  EXPECT_EQ(ecrire_json(copie), R"({"a":[1,{"b":null}],"c":"t","d":{}})");
  elaguer(copie, 2);
  EXPECT_EQ(ecrire_json(copie), R"({"a":[1,null],"c":"t","d":{}})");
  elaguer(copie, 0);
  EXPECT_TRUE(copie.is_null());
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
