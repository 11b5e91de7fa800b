/*
 * Declares small models of fields, reads JSON values against them, and compares the errors, the
 * read values, the ordered text and the exported schemas with what is expected. Models used by
 * several tests are function-local statics handed out by const reference, so they are built once
 * and outlive each test. A reading goes through fixed stages, which the tests pin down: the object
 * is reshaped, its fields are typed and given defaults, then the checks and whole-object rules
 * run. The order in which fields are declared carries through to the errors, the laid-out text and
 * the schema.
 */
#include <gtest/gtest.h>

#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "kernel/kernel.hpp"

namespace {

using orvalin::commun::Json;
using orvalin::commun::JsonOrdonne;
using namespace orvalin::kernel;

// A model that uses every kind of field: a required property named `title`, a
// text with a pattern, bounded integers, a list of nested models, a union of
// plain types and a discriminated union of models, nullable.
const Modele& recherche() {
  // The nested models must exist before `m`, whose declaration takes them. They are static like
  // `m`, so a later call returns the same model without building it again.
  static const Modele condition = modele("Condition")
                                      .description("One condition.")
                                      .champ("column", texte().min(1).max(40))
                                      .champ("operator", enumere({"=", "<", ">"}).optionnel("="))
                                      .champ("value", union_de({texte(), nombre()}));
  // This form has its own property named `title`, next to the one at the root, so that the schema
  // tests can tell a property of that name from a schema title at two depths.
  static const Modele cercle = modele("Cercle")
                                   .champ("kind", constante("cercle"))
                                   .champ("rayon", nombre().min(0))
                                   .champ("title", texte().description("Label."));
  static const Modele carre = modele("Carre").champ("kind", constante("carre")).champ("cote", entier().min(1));
  // The order of these calls is part of what the tests expect: errors, the list of permitted
  // fields and the schema's properties all follow title, query, limit, where, forme. Moving a
  // field breaks the expected texts below.
  static const Modele m = modele("Recherche")
                              .champ("title", texte().description("Document title."))
                              .champ("query", texte().min(1).max(10).motif("^\\w+$"))
                              .champ("limit", entier().min(1).max(50).optionnel(10))
                              .champ("where", liste(objet(condition)).max(3).optionnel(Json::array()))
                              .champ("forme", union_discriminee("kind", {cercle, carre}).optionnel());
  return m;
}

// Starts from the two required fields with valid values, then overlays the members of `ajout`: a
// key already there is replaced, a new one is added. A case thus shows just its own fault. With
// `avec({})` the argument is a null JSON value, which iterates as empty, so the base comes back as
// it is.
Json avec(Json ajout) {
  Json a = {{"title", "Devis"}, {"query", "toiture"}};
  for (auto it = ajout.begin(); it != ajout.end(); ++it) a[it.key()] = it.value();
  return a;
}

// One refused input. Since the whole report is compared, a case also fails when an unexpected
// second error appears.
struct CasInvalide {
  const char* nom;
  Json arguments;
  // The full report: each error is written as its place, " : " and its message, and several errors
  // are joined by "; ".
  std::string erreur;
};

TEST(Arguments, refuse_chaque_entree_invalide_avec_son_lieu_et_son_message) {
  const std::string permis = "champs permis : title, query, limit, where, forme";
  // Some values are picked to reach one check and no other. "charpentier" has 11 letters against a
  // maximum of 10, while "tuile-ok" has 8 and fails on its hyphen alone. 5.0 is refused for an
  // integer although it is whole. 18446744073709551615 must be reported as above 50: wrapped to a
  // signed 64-bit value it would be -1 and give the minimum's message instead. In the last case
  // the undeclared members come after the fields, `aa` before `zz`, though `zz` was given first.
  const std::vector<CasInvalide> cas = {
      {"pas un objet", Json::array({1}), "arguments : doit être un objet"},
      {"texte au lieu d'objet", "toiture", "arguments : doit être un objet"},
      {"champ de trop", avec({{"extra", 1}}), "extra : champ non permis (" + permis + ")"},
      {"champ manquant", {{"query", "toiture"}}, "title : champ requis"},
      {"deux champs manquants", Json::object(), "title : champ requis; query : champ requis"},
      {"nombre pour un texte", avec({{"title", 3}}), "title : doit être un texte"},
      {"texte pour un entier", avec({{"limit", "5"}}), "limit : doit être un entier"},
      {"décimal pour un entier", avec({{"limit", 5.0}}), "limit : doit être un entier"},
      {"booléen pour un entier", avec({{"limit", true}}), "limit : doit être un entier"},
      {"sous le minimum", avec({{"limit", 0}}), "limit : doit être supérieur ou égal à 1"},
      {"au-dessus du maximum", avec({{"limit", 51}}), "limit : doit être inférieur ou égal à 50"},
      {"entier hors de 64 bits", avec({{"limit", 18446744073709551615ULL}}),
       "limit : doit être inférieur ou égal à 50"},
      {"texte vide", avec({{"query", ""}}), "query : doit compter au moins 1 caractère"},
      {"texte trop long", avec({{"query", "charpentier"}}), "query : doit compter au plus 10 caractères"},
      {"motif", avec({{"query", "tuile-ok"}}), "query : doit suivre le motif ^\\w+$"},
      {"null sur un champ non nul", avec({{"title", nullptr}}), "title : doit être un texte"},
      {"liste attendue", avec({{"where", {{"column", "a"}}}}), "where : doit être une liste"},
      {"trop d'éléments", avec({{"where", Json::array({{{"column", "a"}, {"value", 1}}, {{"column", "b"}, {"value", 1}},
                                                       {{"column", "c"}, {"value", 1}}, {{"column", "d"}, {"value", 1}}})}}),
       "where : doit compter au plus 3 éléments"},
      {"erreur dans le deuxième élément", avec({{"where", Json::array({{{"column", "a"}, {"value", 1}},
                                                                        {{"column", ""}, {"value", "x"}}})}}),
       "where.1.column : doit compter au moins 1 caractère"},
      {"deux erreurs dans le premier élément", avec({{"where", Json::array({{{"column", 5}, {"value", true}}})}}),
       "where.0.column : doit être un texte; where.0.value : doit être un texte ou un nombre"},
      {"énumération", avec({{"where", Json::array({{{"column", "a"}, {"value", 1}, {"operator", "!="}}})}}),
       "where.0.operator : doit valoir '=', '<' ou '>'"},
      {"champ de trop en profondeur", avec({{"where", Json::array({{{"column", "a"}, {"value", 1}, {"table", "t"}}})}}),
       "where.0.table : champ non permis (champs permis : column, operator, value)"},
      {"union sans discriminant", avec({{"forme", {{"rayon", 1}}}}), "forme.kind : champ requis ('cercle' ou 'carre')"},
      {"union au mauvais discriminant", avec({{"forme", {{"kind", "triangle"}}}}),
       "forme.kind : doit valoir 'cercle' ou 'carre'"},
      {"discriminant qui n'est pas un texte", avec({{"forme", {{"kind", 1}}}}),
       "forme.kind : doit valoir 'cercle' ou 'carre'"},
      {"union pas un objet", avec({{"forme", "cercle"}}), "forme : doit être un objet"},
      {"erreur dans la forme choisie", avec({{"forme", {{"kind", "cercle"}, {"rayon", "2"}, {"title", "c"}}}}),
       "forme.rayon : doit être un nombre"},
      {"champ d'une autre forme", avec({{"forme", {{"kind", "carre"}, {"cote", 2}, {"rayon", 1}}}}),
       "forme.rayon : champ non permis (champs permis : kind, cote)"},
      {"erreurs dans l'ordre des champs, les membres de trop en dernier",
       {{"zz", 1}, {"limit", true}, {"query", ""}, {"aa", 2}},
       "title : champ requis; query : doit compter au moins 1 caractère; limit : doit être un entier; "
       "aa : champ non permis (" + permis + "); zz : champ non permis (" + permis + ")"},
  };
  // Both ways in are held to the same text: `valider` returns the report as an optional, `lire`
  // carries it as the message of its error. The ASSERT stops the test at the first input that is
  // read after all, because the next line asks for an error that would not be there.
  for (const auto& c : cas) {
    EXPECT_EQ(recherche().valider(c.arguments), c.erreur) << c.nom;
    const auto lu = recherche().lire(c.arguments);
    ASSERT_FALSE(lu.ok()) << c.nom;
    EXPECT_EQ(lu.erreur().message, c.erreur) << c.nom;
  }
}

TEST(Arguments, donne_le_lieu_de_chaque_erreur_en_chemin) {
  // `where` is given before `title`, yet the error on `title` is expected first, as declared. The
  // second element of `where` lacks its column, which gives the path where, "1", column.
  const auto erreurs = recherche().erreurs(
      avec({{"where", Json::array({{{"column", "a"}, {"value", 1}}, {{"value", 1}}})}, {"title", 1}}));
  // List positions are held in the path as texts and count from zero, so the second element is
  // "1". A missing field is placed at its own name, not at the object that lacks it.
  const std::vector<ErreurDArgument> attendues = {{{"title"}, "doit être un texte"},
                                                  {{"where", "1", "column"}, "champ requis"}};
  EXPECT_EQ(erreurs, attendues);
  // An empty path stands for the root, which is written as "arguments".
  EXPECT_EQ((ErreurDArgument{{}, "doit être un objet"}).texte(), "arguments : doit être un objet");
}

// An interval: each bound a checked date text, and a rule on the whole object.
const Modele& periode() {
  // The check may take a reference to the string without looking at the type, because it runs
  // after the type has been accepted; `get_ref` throws on another kind of value. It compares the
  // length alone: "2025-02" has 7 bytes instead of 10 and is refused with the text quoted in the
  // message.
  static const Type jour = texte().verifie([](const Json& v) -> std::optional<std::string> {
    if (v.get_ref<const std::string&>().size() == 10) return std::nullopt;
    return "« " + v.get<std::string>() + " » n'est pas un jour";
  });
  static const Modele etape = modele("Etape")
                                  .champ("debut", jour)
                                  .champ("fin", jour.ou_nul())
                                  .champ("pas", entier().optionnel(1))
                                  .regle([](const Json& v) -> std::optional<std::string> {
                                    // The null test has to come first. JSON values of different
                                    // kinds are ordered by kind, with null lowest, so a text would
                                    // never be `<=` a null end and an open interval would be
                                    // refused. Two texts compare byte by byte, which for
                                    // year-month-day of fixed width is the order of the dates.
                                    if (v["fin"].is_null() || v["debut"] <= v["fin"]) return std::nullopt;
                                    return "la fin précède le début";
                                  })
                                  .regle([](const Json& v) -> std::optional<std::string> {
                                    // Indexing a const object requires the key to exist. It does
                                    // even when the caller left out `pas`, because rules see the
                                    // object as read, with the default 1 filled in. A step of 3
                                    // gives "un pas de 3".
                                    if (v["pas"] == 1) return std::nullopt;
                                    return "un pas de " + std::to_string(v["pas"].get<int>());
                                  });
  static const Modele m = modele("Periode")
                              .champ("etapes", liste(objet(etape)))
                              .regle([](const Json& v) -> std::optional<std::string> {
                                // This rule belongs to the enclosing object, so it is reached once
                                // the steps below it have been read without error. An empty list
                                // passes the field's type, which sets no minimum, and is refused
                                // here, at the root.
                                if (!v["etapes"].empty()) return std::nullopt;
                                return "au moins une étape";
                              });
  return m;
}

TEST(Arguments, verifications_et_regles_passent_apres_les_types_au_lieu_de_leur_valeur) {
  // As in the table above, but with an optional report: `nullopt` means that the arguments must be
  // accepted.
  struct Cas {
    const char* nom;
    Json arguments;
    std::optional<std::string> erreur;
  };
  // Wraps one step as the sole element of the list, which is why the places below start with
  // "etapes.0". `Json::array` is spelled out because a bare braced list can be taken for an object
  // when its elements look like key and value pairs.
  const auto etape = [](Json e) { return Json{{"etapes", Json::array({std::move(e)})}}; };
  // Several cases carry two faults to show which one is silenced. With the dates reversed and a
  // step of 2, the first rule alone speaks. With the end cut to "2025-02", the field's check
  // speaks and no rule runs. With an undeclared `x`, the reversed dates are not reported either,
  // so an extra member also holds the rules back.
  const std::vector<Cas> cas = {
      {"valide", etape({{"debut", "2025-01-01"}, {"fin", "2025-02-01"}}), std::nullopt},
      {"null non vérifié", etape({{"debut", "2025-01-01"}, {"fin", nullptr}}), std::nullopt},
      {"vérification au lieu du champ", etape({{"debut", "2025"}, {"fin", "2025-02-01"}}),
       "etapes.0.debut : « 2025 » n'est pas un jour"},
      {"type d'abord, vérification ensuite", etape({{"debut", 2025}, {"fin", nullptr}}),
       "etapes.0.debut : doit être un texte"},
      {"règle au lieu de l'objet", etape({{"debut", "2025-03-01"}, {"fin", "2025-02-01"}}),
       "etapes.0 : la fin précède le début"},
      {"la première règle qui échoue arrête les autres", etape({{"debut", "2025-03-01"}, {"fin", "2025-02-01"}, {"pas", 2}}),
       "etapes.0 : la fin précède le début"},
      {"règle sur l'objet lu, défauts compris", etape({{"debut", "2025-01-01"}, {"fin", nullptr}, {"pas", 3}}),
       "etapes.0 : un pas de 3"},
      {"pas de règle tant qu'un champ est faux", etape({{"debut", "2025-03-01"}, {"fin", "2025-02"}}),
       "etapes.0.fin : « 2025-02 » n'est pas un jour"},
      {"pas de règle avec un champ de trop", etape({{"debut", "2025-03-01"}, {"fin", "2025-02-01"}, {"x", 1}}),
       "etapes.0.x : champ non permis (champs permis : debut, fin, pas)"},
      {"pas de règle de l'englobant sous un objet faux", Json{{"etapes", Json::array({{{"debut", 1}}})}},
       "etapes.0.debut : doit être un texte; etapes.0.fin : champ requis"},
      {"règle à la racine", Json{{"etapes", Json::array()}}, "arguments : au moins une étape"},
  };
  for (const auto& c : cas) EXPECT_EQ(periode().valider(c.arguments), c.erreur) << c.nom;
  // The second argument of `rapport` replaces "arguments" as the name of the root.
  EXPECT_EQ(rapport(periode().erreurs(Json{{"etapes", Json::array()}}), "composition"),
            "composition : au moins une étape");
  // The checks say nothing in the schema.
  EXPECT_EQ(periode().schema_offert(), modele("Periode").champ("etapes", liste(objet(modele("Etape")
                                                                                          .champ("debut", texte())
                                                                                          .champ("fin", texte().ou_nul())
                                                                                          .champ("pas", entier().optionnel(1)))))
                                           .schema_offert());
}

// A unit given by the label, an obsolete key dropped: the reshaping runs on the
// object as given, within a list and a discriminated union alike, before the
// types, and the errors name the reshaped values.
TEST(Arguments, une_preparation_remanie_l_objet_avant_la_lecture_de_ses_champs) {
  // The two preparations run in the order they are declared, each on the object the previous one
  // returned. The rule comes last, on the fields as read.
  static const Modele mesure = modele("Mesure")
                                   .champ("kind", constante("mesure"))
                                   .champ("unit", texte().max(3).optionnel(""))
                                   .champ("label", texte().optionnel(""))
                                   .avant([](Json v) {
                                     // Erasing an absent key does nothing, so objects without it
                                     // pass through. Without this step `ancien`, which is not
                                     // declared, would be refused as an extra member.
                                     v.erase("ancien");
                                     return v;
                                   })
                                   .avant([](Json v) {
                                     // No type has been checked yet at this point, so the label
                                     // may be missing or of another kind. A missing one reads as
                                     // null here, and anything but a text counts as empty, which
                                     // leaves the value in place for the field's own type to
                                     // refuse.
                                     const auto label = v.value("label", Json()).is_string()
                                                            ? v["label"].get<std::string>()
                                                            : std::string();
                                     // `rfind` with position 0 looks at the first character alone.
                                     // A unit that was given wins over the label: the label then
                                     // keeps its sign. For "%ok" with no unit, the unit becomes
                                     // "%" and the label "ok".
                                     if (label.rfind('%', 0) == 0 && !v.contains("unit")) {
                                       v["unit"] = "%";
                                       v["label"] = label.substr(1);
                                     }
                                     return v;
                                   })
                                   .regle([](const Json& v) -> std::optional<std::string> {
                                     // The default label is empty too, so an object without a
                                     // label is refused by this rule just like one whose label is
                                     // given empty.
                                     if (v["label"] != "") return std::nullopt;
                                     return "label vide";
                                   });
  static const Modele m = modele("Mesures").champ("items", liste(union_discriminee("kind", {mesure})));
  const auto items = [](Json e) { return Json{{"items", Json::array({std::move(e)})}}; };
  const auto lu = m.lire(items({{"kind", "mesure"}, {"label", "%ok"}, {"ancien", nullptr}}));
  ASSERT_TRUE(lu.ok()) << lu.erreur().message;
  EXPECT_EQ(lu->json()["items"][0], (Json{{"kind", "mesure"}, {"unit", "%"}, {"label", "ok"}}));
  // A label of "%" is not empty as given. It becomes so once the sign has moved to the unit, which
  // shows that the rule sees the reshaped object.
  EXPECT_EQ(m.valider(items({{"kind", "mesure"}, {"label", "%"}})), "items.0 : label vide");
  // The label 3 goes through the preparation untouched and is refused by its type. The extra
  // member is reported along with it, so one faulty field does not hide the other errors of the
  // object.
  EXPECT_EQ(m.valider(items({{"kind", "mesure"}, {"label", 3}, {"autre", 1}})),
            "items.0.label : doit être un texte; items.0.autre : champ non permis (champs permis : kind, unit, label)");
  // Never run on what is not an object, and the input itself is left as it was.
  EXPECT_EQ(m.valider(Json{{"items", Json::array({nullptr})}}), "items.0 : doit être un objet");
  // Kept const and looked at again after the reading: the preparation takes its object by value,
  // and its changes must not reach the caller's arguments.
  const Json donne = items({{"kind", "mesure"}, {"label", "%ok"}});
  ASSERT_TRUE(m.lire(donne).ok());
  EXPECT_EQ(donne["items"][0]["label"], "%ok");
  // Nothing of it in the schema.
  EXPECT_EQ(mesure.schema_offert(), modele("Mesure")
                                        .champ("kind", constante("mesure"))
                                        .champ("unit", texte().max(3).optionnel(""))
                                        .champ("label", texte().optionnel(""))
                                        .schema_offert());
  // An empty function is refused when it is declared, before there is anything to read.
  EXPECT_THROW(modele("Vide").avant(Preparation{}), std::logic_error);
  // A preparation that returns something other than an object is a fault of the model, not of the
  // arguments. It therefore throws when the model reads, instead of appearing in the report.
  const Modele fautive = modele("Fautive").champ("a", entier()).avant([](Json) { return Json::array(); });
  EXPECT_THROW((void)fautive.valider(Json::object()), std::logic_error);
}

// A shape of a drawing: a constant kind, points of declared fields in an
// order that is not alphabetical, and a weight that is a text or a number.
const Modele& forme_de_dessin() {
  // Declared y, x, n, whereas sorted keys would give n, x, y, so a layout that falls back on
  // sorting is noticed. `n` is an integer next to two numbers, to show which whole values are
  // written as decimals.
  static const Modele point = modele("Point").champ("y", nombre()).champ("x", nombre()).champ("n", entier());
  static const Modele forme = modele("Forme")
                                  .champ("kind", constante("forme"))
                                  .champ("points", liste(objet(point)))
                                  .champ("poids", union_de({texte(), nombre()}).ou_nul());
  return forme;
}

// What a file keeps: the declared order at every depth whatever the order
// given, and a number field's whole values as decimals.
TEST(Arguments, en_ordre_rend_les_champs_dans_l_ordre_declare_et_les_nombres_en_decimaux) {
  const Modele& forme = forme_de_dessin();
  static const Modele m = modele("Dessin").champ("zeta", texte()).champ("formes", liste(union_discriminee("kind", {forme})));
  const Json donne = {{"formes", Json::array({{{"poids", 2},
                                               {"kind", "forme"},
                                               {"points", Json::array({{{"x", 1}, {"n", 3}, {"y", 2.5}}})}}})},
                      {"zeta", "é"}};
  const auto lu = m.lire(donne);
  ASSERT_TRUE(lu.ok());
  // The comparison is made on the text because equality of JSON values would miss the point: there
  // 1 and 1.0 are equal. The whole numbers 1 and 2 come out as 1.0 and 2.0 under `x` and `poids`,
  // the latter through a nullable union, while the integer `n` stays 3.
  EXPECT_EQ(orvalin::commun::ecrire_json(m.en_ordre(lu->json()), orvalin::commun::FormeJson::compacte()),
            R"({"zeta":"é","formes":[{"kind":"forme","points":[{"y":2.5,"x":1.0,"n":3}],"poids":2.0}]})");
}

// The text written as it is laid out is the text of `en_ordre`, in every form
// that keeps the order: for read arguments and for values no model read (an
// undeclared member, a value of another kind, an unknown union member).
TEST(Arguments, ecrire_en_ordre_ecrit_le_texte_d_en_ordre) {
  const Modele& forme = forme_de_dessin();
  static const Modele m = modele("Dessin")
                              .champ("zeta", texte())
                              .champ("formes", liste(union_discriminee("kind", {forme})))
                              .champ("note", texte().optionnel().omis_si_nul());
  // The text of `zeta` holds an accent, a quote and a line break, so that the direct writer has to
  // escape as the ordinary one does.
  const auto lu = m.lire(Json{{"formes", Json::array({{{"poids", 2},
                                                        {"kind", "forme"},
                                                        {"points", Json::array({{{"x", 1}, {"n", 3}, {"y", 2.5}}})}}})},
                              {"zeta", "é\"\n"}});
  ASSERT_TRUE(lu.ok());
  // Apart from the first, these values go to the layout without being read. They bring missing
  // fields, a root that is an array, members unknown to the model, a list where an object is
  // declared, and a text where a list is declared. The layout must accept them, since nothing
  // guarantees here that a reading came before.
  const Json valeurs[] = {
      lu->json(),
      Json::object(),
      Json::array({1, 2.5}),
      Json{{"zz", {{"b", Json::array({1.5, Json::object()})}, {"a", nullptr}}},
           {"formes", Json::array({{{"kind", "autre"}, {"poids", 1}},
                                   {{"kind", "forme"}, {"points", "aucun"}, {"poids", Json::array()}},
                                   {{"kind", "forme"}, {"points", Json::array({3, {{"x", "1"}, {"y", 1}, {"w", 2}}})}},
                                   7})},
           {"note", 4},
           {"a", Json::array()}},
  };
  // The last form is given field by field, to cover a combination of settings beside the named
  // ones.
  const orvalin::commun::FormeJson formes[] = {orvalin::commun::FormeJson::compacte(),
                                               orvalin::commun::FormeJson::lisible(),
                                               orvalin::commun::FormeJson::stockee(),
                                               {false, false, 0}};
  for (const Json& v : valeurs)
    for (const auto& f : formes) {
      SCOPED_TRACE(v.dump() + " " + std::to_string(f.indentation));
      // `en_ordre` followed by the ordinary writer serves as the reference. A change in how one of
      // the two paths orders members or writes numbers has to be made in the other as well.
      EXPECT_EQ(m.ecrire_en_ordre(v, f), orvalin::commun::ecrire_json(m.en_ordre(v), f));
    }
  // The canonical form is refused even for arguments that were read properly, so the exception
  // depends on the form asked for and not on the value.
  EXPECT_THROW((void)m.ecrire_en_ordre(lu->json(), orvalin::commun::FormeJson::canonique()), std::logic_error);
}

// A field declared omitted when null still reads as null when absent, but is
// left out of the layout; any other value of it is laid out.
TEST(Arguments, un_champ_omis_si_nul_disparait_de_la_disposition) {
  // `texte` and `rang` are both optional without a given default, and differ in the omission
  // alone: when absent, `rang` is still written as null while `texte` disappears.
  static const Modele m = modele("Note")
                              .champ("texte", texte().optionnel().omis_si_nul())
                              .champ("rang", entier().optionnel())
                              .champ("poids", nombre().optionnel(1));
  const auto vide = m.lire(Json::object());
  ASSERT_TRUE(vide.ok());
  // `at` throws when the key is missing, so this also shows that the read object holds the key.
  // The omission takes place in the layout, not in the reading.
  EXPECT_TRUE(vide->json().at("texte").is_null());
  const auto forme = orvalin::commun::FormeJson::compacte();
  EXPECT_EQ(orvalin::commun::ecrire_json(m.en_ordre(vide->json()), forme), R"({"rang":null,"poids":1.0})");
  EXPECT_EQ(m.ecrire_en_ordre(vide->json(), forme), R"({"rang":null,"poids":1.0})");
  const auto plein = m.lire(Json{{"texte", "x"}, {"rang", 2}});
  ASSERT_TRUE(plein.ok());
  EXPECT_EQ(m.ecrire_en_ordre(plein->json(), forme), R"({"texte":"x","rang":2,"poids":1.0})");
}

// Read where they stand, the arguments become what `lire` gives, and the
// errors are those `erreurs` gives.
TEST(Arguments, lire_sur_place_donne_ce_que_donnent_lire_et_erreurs) {
  // Two readable inputs and two faulty ones. The third has faults of three kinds at once: a value
  // below its minimum, an undeclared member, and an error inside the chosen form, where `cote` is
  // 0 against a minimum of 1.
  const Json cas[] = {avec({}),
                      avec({{"limit", 3}, {"where", Json::array({{{"column", "prix"}, {"value", 4}}})}}),
                      avec({{"limit", 0}, {"extra", 1}, {"forme", {{"kind", "carre"}, {"cote", 0}}}}),
                      Json::array({1})};
  for (const Json& donne : cas) {
    SCOPED_TRACE(donne.dump());
    // A working copy, because this reading changes the value it is given. `donne` stays as the
    // common starting point for the two reference readings below.
    Json sur_place = donne;
    const auto erreurs = recherche().lire_sur_place(sur_place);
    EXPECT_EQ(erreurs, recherche().erreurs(donne));
    const auto lu = recherche().lire(donne);
    EXPECT_EQ(lu.ok(), erreurs.empty());
    // The content of the value read in place is compared after a success alone. Once there are
    // errors, nothing is promised here about what it holds, so a caller should not rely on it.
    if (lu.ok()) {
      EXPECT_EQ(sur_place, lu->json());
    }
  }
}

TEST(Arguments, lit_les_arguments_valides_avec_les_valeurs_par_defaut) {
  EXPECT_EQ(recherche().valider(avec({})), std::nullopt);
  const auto lu = recherche().lire(avec({}));
  ASSERT_TRUE(lu.ok());
  EXPECT_EQ(lu->texte("title"), "Devis");
  EXPECT_EQ(lu->entier("limit"), 10);
  // The default of `where` is an empty list, so it can be asked for as objects without first
  // testing whether it was given.
  EXPECT_TRUE(lu->objets("where").empty());
  // An optional field that was not given is stored as null, as the JSON two lines below shows, and
  // null counts as not present.
  EXPECT_FALSE(lu->present("forme"));
  EXPECT_EQ(lu->objet_optionnel("forme"), std::nullopt);
  EXPECT_EQ(lu->json(), Json::parse(R"({"title":"Devis","query":"toiture","limit":10,"where":[],"forme":null})"));

  // The length limit of 10 counts characters: measured in bytes, this text would be refused. It
  // must also satisfy `^\w+$`, so accented letters have to count as word characters.
  const auto complet = recherche().lire(avec({{"query", "ééééééééé"},  // 9 code points, 18 bytes
                                              {"where", Json::array({{{"column", "prix"}, {"value", 12.5}}})},
                                              {"forme", {{"kind", "cercle"}, {"rayon", 2}, {"title", "Rond"}}}}));
  ASSERT_TRUE(complet.ok()) << complet.erreur().message;
  // The condition was given without an operator: defaults are filled in inside list elements too.
  // `value` is a union of text and number, and is fetched with the accessor for the kind it holds.
  const auto condition = complet->objets("where").at(0);
  EXPECT_EQ(condition.texte("operator"), "=");
  EXPECT_DOUBLE_EQ(condition.nombre("value"), 12.5);
  const auto forme = complet->objet_optionnel("forme");
  ASSERT_TRUE(forme.has_value());
  EXPECT_EQ(forme->texte("kind"), "cercle");
  EXPECT_DOUBLE_EQ(forme->nombre("rayon"), 2.0);  // an integer is a number
  EXPECT_EQ(forme->texte("title"), "Rond");
  // A null where the field is optional reads as absent.
  EXPECT_EQ(recherche().valider(avec({{"forme", nullptr}})), std::nullopt);
}

TEST(Arguments, refuse_un_acces_qui_ne_suit_pas_le_modele) {
  const auto lu = recherche().lire(avec({}));
  ASSERT_TRUE(lu.ok());
  // Asking for a field under another type, or for a name the model does not declare, is a mistake
  // in the calling code and throws. The optional accessor throws as well on an unknown name, so a
  // misspelled field cannot pass for an absent one.
  EXPECT_THROW((void)lu->texte("limit"), std::logic_error);
  EXPECT_THROW((void)lu->entier("title"), std::logic_error);
  EXPECT_THROW((void)lu->texte("inconnu"), std::logic_error);
  EXPECT_THROW((void)lu->texte_optionnel("inconnu"), std::logic_error);
}

TEST(Arguments, union_simple_prend_la_premiere_forme_qui_lit_la_valeur) {
  const Modele m = modele("Chemins").champ("path", union_de({texte(), liste(texte()).min(1)}));
  EXPECT_EQ(m.valider({{"path", "a.txt"}}), std::nullopt);
  EXPECT_EQ(m.valider({{"path", {"a.txt", "b.txt"}}}), std::nullopt);
  // Only the list reads a list: its own errors say the most.
  EXPECT_EQ(m.valider({{"path", Json::array({"a", 3})}}), "path.1 : doit être un texte");
  // The empty list is still recognised as a list, so the error is the list's own minimum. The
  // number on the next line fits neither alternative, and the message then names both.
  EXPECT_EQ(m.valider({{"path", Json::array()}}), "path : doit compter au moins 1 élément");
  EXPECT_EQ(m.valider({{"path", 3}}), "path : doit être un texte ou une liste");
}

// The reading works on a copy of the arguments where it stands, reshaping it
// as it goes: the arguments given must be left as they were, every error must
// be what a reading of them says, and an alternative of a union must find the
// value as given, not as the alternative tried before it left it.
TEST(Arguments, la_lecture_sur_place_d_une_copie_laisse_les_arguments_donnes_intacts) {
  static const Modele renomme = modele("Renomme")
                                    .champ("y", entier())
                                    .champ("z", texte())
                                    .avant([](Json v) {
                                      // For {"x": 3} this yields {"y": 3}, and the form then fails
                                      // because `z` is missing. The next alternative, `garde`,
                                      // needs `x` and does not declare `y`: it can read the value
                                      // only if this change has not leaked out of the failed
                                      // attempt.
                                      if (v.contains("x")) {
                                        v["y"] = v["x"];
                                        v.erase("x");
                                      }
                                      return v;
                                    });
  static const Modele garde = modele("Garde").champ("x", entier().min(0)).champ("w", nombre().optionnel(1.5));
  // The union tries `renomme` before `garde`. The field `r` nests the whole search model, to check
  // places and defaults several levels down.
  static const Modele m = modele("EnPlace")
                              .champ("forme", union_de({objet(renomme), objet(garde)}).optionnel())
                              .champ("n", entier().optionnel(7))
                              .champ("r", objet(recherche()).optionnel());
  // One input with its whole report, where an empty text means that the arguments must be read.
  struct Cas {
    const char* nom;
    Json arguments;
    std::string erreurs;  // empty: read
  };
  // `n` declares no maximum, yet 18446744073709551615 is refused above 9223372036854775807, the
  // largest signed 64-bit integer. With `x` at -3 both forms fail, the first for want of `z` and
  // the second on its minimum of 0, and the report names the kinds accepted by the union instead
  // of the errors of either form.
  const std::vector<Cas> cas = {
      {"tout par défaut", Json::object(), ""},
      {"la première forme échoue après avoir remanié la valeur", {{"forme", {{"x", 3}}}}, ""},
      {"la première forme lit", {{"forme", {{"x", 3}, {"z", "a"}}}}, ""},
      {"aucune forme ne lit", {{"forme", {{"x", -3}}}}, "forme : doit être un objet ou null"},
      {"entier non signé", {{"n", 18446744073709551615ull}}, "n : doit être inférieur ou égal à 9223372036854775807"},
      {"entier positif lu signé", {{"n", 12u}}, ""},
      {"imbriqué valide", {{"r", avec({{"limit", 3u}, {"where", Json::array({{{"column", "a"}, {"value", 1}}})}})}}, ""},
      {"imbriqué fautif à plusieurs lieux",
       {{"r", avec({{"limit", 0}, {"where", Json::array({{{"column", ""}, {"value", true}, {"x", 1}}})}, {"y", 2}})},
        {"zz", nullptr}},
       "r.limit : doit être supérieur ou égal à 1; r.where.0.column : doit compter au moins 1 caractère; "
       "r.where.0.value : doit être un texte ou un nombre; r.where.0.x : champ non permis (champs permis : column, "
       "operator, value); r.y : champ non permis (champs permis : title, query, limit, where, forme); zz : champ non "
       "permis (champs permis : forme, n, r)"},
      {"pas un objet", Json::array({1, 2}), "arguments : doit être un objet"},
  };
  for (const auto& c : cas) {
    SCOPED_TRACE(c.nom);
    // A second copy to read from, so that it can be compared with the case's own arguments after
    // both `erreurs` and `lire` have run.
    const Json donne = c.arguments;
    const auto erreurs = m.erreurs(donne);
    EXPECT_EQ(rapport(erreurs), c.erreurs);
    const auto lu = m.lire(donne);
    EXPECT_EQ(donne, c.arguments);
    ASSERT_EQ(lu.ok(), c.erreurs.empty());
    if (!lu.ok()) {
      EXPECT_EQ(lu.erreur().message, c.erreurs);
    } else {
      // Read again, the read value is itself.
      EXPECT_EQ(m.lire(lu->json())->json(), lu->json());
    }
  }
  // What the read values hold: the second form read the value as given, the
  // integers read as signed, the defaults filled in at every depth.
  const auto lu = m.lire({{"forme", {{"x", 3}}}, {"n", 12u}});
  ASSERT_TRUE(lu.ok());
  EXPECT_EQ(lu->json(), (Json{{"forme", {{"x", 3}, {"w", 1.5}}}, {"n", 12}, {"r", nullptr}}));
  // Needed beside the comparison above, since equality does not tell 12 from 12u.
  // `is_number_integer` is true for unsigned values as well, hence the second test.
  EXPECT_TRUE(lu->json()["n"].is_number_integer() && !lu->json()["n"].is_number_unsigned());
  const auto premiere = m.lire({{"forme", {{"x", 3}, {"z", "a"}}}});
  ASSERT_TRUE(premiere.ok());
  EXPECT_EQ(premiere->json()["forme"], (Json{{"y", 3}, {"z", "a"}}));
  // A default is kept as declared, not as read: an object's default stays
  // empty in the schema and in the read arguments.
  const Modele reglages = modele("Reglages").champ("w", nombre().optionnel(1.5));
  const Modele defaut_objet = modele("DefautObjet").champ("g", objet(reglages).optionnel(Json::object()));
  // The inner default of 1.5 for `w` must not show up here, nor in the read value on the next
  // line.
  EXPECT_EQ(defaut_objet.schema_offert()["properties"]["g"]["default"], JsonOrdonne::object());
  EXPECT_EQ(defaut_objet.lire(Json::object())->json(), (Json{{"g", Json::object()}}));
}

TEST(Arguments, refuse_une_declaration_fautive) {
  // These faults throw while the model is being declared, before a value is read. A bound must
  // suit its type: 0.5 is no bound for an integer, and a boolean takes none.
  EXPECT_THROW(entier().min(0.5), std::logic_error);
  EXPECT_THROW(booleen().max(1), std::logic_error);
  EXPECT_THROW(texte().min(5).max(2), std::logic_error);
  EXPECT_THROW(texte().motif("("), std::logic_error);
  EXPECT_THROW(entier().motif("a"), std::logic_error);
  // A default is checked against the type and the bounds declared before it: 0 is under the
  // minimum of 1, and on the next line "10" is a text, not an integer.
  EXPECT_THROW(entier().min(1).optionnel(0), std::logic_error);
  EXPECT_THROW(entier().optionnel("10"), std::logic_error);
  EXPECT_THROW(modele("M").champ("a", texte()).champ("a", entier()), std::logic_error);
  // A discriminated union chooses its form by a constant, so a form whose `kind` is free text is
  // refused. Two forms with the same constant, as in the next statement, could not be told apart.
  EXPECT_THROW(union_discriminee("kind", {modele("A").champ("kind", texte())}), std::logic_error);
  EXPECT_THROW(union_discriminee("kind", {modele("A").champ("kind", constante("x")),
                                          modele("B").champ("kind", constante("x"))}),
               std::logic_error);
  // Two different models share the name "Condition", which is the key under which a nested model
  // is placed in `$defs`. The declaration goes through, and the conflict is found when the schema
  // is built.
  const Modele homonyme = modele("Condition").champ("autre", texte());
  const Modele double_nom = modele("M").champ("a", objet(homonyme)).champ("b", objet(modele("Condition")));
  EXPECT_THROW((void)double_nom.schema(), std::logic_error);
}

TEST(Arguments, une_copie_modifiee_laisse_le_modele_d_origine_intact) {
  const Modele origine = modele("M").champ("a", texte());
  // Adding a field to the copy must not reach the original. The test looks at both the list of
  // fields and the validation, where the original still refuses `b`.
  Modele copie = origine;
  copie.champ("b", texte());
  EXPECT_EQ(origine.champs(), std::vector<std::string>({"a"}));
  EXPECT_EQ(copie.champs(), std::vector<std::string>({"a", "b"}));
  EXPECT_EQ(origine.valider({{"a", "x"}, {"b", "y"}}), "b : champ non permis (champs permis : a)");
}

// The offered schema is kept once asked: a field added afterwards, to the
// model or to a copy, shows in that model's schema and in no other.
TEST(Arguments, le_schema_offert_garde_suit_chaque_changement_du_modele) {
  Modele seul = modele("M").champ("a", texte());
  // This call does more than count: it makes the model keep its schema before the next field is
  // added. Without it the test would not notice a stale schema.
  ASSERT_EQ(seul.schema_offert()["properties"].size(), 1U);
  seul.champ("b", entier());
  EXPECT_EQ(seul.schema_offert(), modele("M").champ("a", texte()).champ("b", entier()).schema_offert());

  const Modele origine = modele("N").champ("a", texte());
  const JsonOrdonne avant = origine.schema_offert();
  // The copy is taken after the original's schema has been asked for, so it starts from a model
  // that already keeps one. Both a new field and a new description must then show in the copy's
  // schema.
  Modele copie = origine;
  copie.champ("c", texte()).description("Copie.");
  EXPECT_EQ(origine.schema_offert(), avant);
  EXPECT_EQ(copie.schema_offert(),
            modele("N").champ("a", texte()).champ("c", texte()).description("Copie.").schema_offert());
}

TEST(Arguments, offre_le_schema_entier_sans_titres_ni_discriminant) {
  // The schema titles are gone while the properties named `title` remain, at the root and in
  // "Cercle". Fields with a default are absent from "required". The nullable union appears as an
  // `anyOf` inside another, the outer one adding null.
  const Json attendu = Json::parse(R"({
    "$defs": {
      "Carre": {
        "type": "object",
        "properties": {"kind": {"type": "string", "const": "carre"}, "cote": {"type": "integer", "minimum": 1}},
        "required": ["kind", "cote"],
        "additionalProperties": false
      },
      "Cercle": {
        "type": "object",
        "properties": {
          "kind": {"type": "string", "const": "cercle"},
          "rayon": {"type": "number", "minimum": 0},
          "title": {"type": "string", "description": "Label."}
        },
        "required": ["kind", "rayon", "title"],
        "additionalProperties": false
      },
      "Condition": {
        "description": "One condition.",
        "type": "object",
        "properties": {
          "column": {"type": "string", "minLength": 1, "maxLength": 40},
          "operator": {"type": "string", "enum": ["=", "<", ">"], "default": "="},
          "value": {"anyOf": [{"type": "string"}, {"type": "number"}]}
        },
        "required": ["column", "value"],
        "additionalProperties": false
      }
    },
    "type": "object",
    "properties": {
      "title": {"type": "string", "description": "Document title."},
      "query": {"type": "string", "minLength": 1, "maxLength": 10, "pattern": "^\\w+$"},
      "limit": {"type": "integer", "minimum": 1, "maximum": 50, "default": 10},
      "where": {"type": "array", "items": {"$ref": "#/$defs/Condition"}, "maxItems": 3, "default": []},
      "forme": {
        "anyOf": [{"anyOf": [{"$ref": "#/$defs/Cercle"}, {"$ref": "#/$defs/Carre"}]}, {"type": "null"}],
        "default": null
      }
    },
    "required": ["title", "query"],
    "additionalProperties": false
  })");
  // The ordered schema is converted to the ordinary JSON type for this comparison, so the order of
  // members is not checked here. The end of the test checks it for the root's properties.
  EXPECT_EQ(Json(recherche().schema_offert()), attendu);

  // As exported, before cleaning: titles and the discriminated union's oneOf.
  const JsonOrdonne brut = recherche().schema();
  EXPECT_EQ(brut["title"], "Recherche");
  EXPECT_EQ(brut["$defs"]["Cercle"]["title"], "Cercle");
  // `forme` is nullable, so its union is the first branch of the outer `anyOf` and null is the
  // second.
  const auto& union_exportee = brut["properties"]["forme"]["anyOf"][0];
  EXPECT_EQ(union_exportee["discriminator"]["propertyName"], "kind");
  EXPECT_EQ(union_exportee["discriminator"]["mapping"]["carre"], "#/$defs/Carre");
  EXPECT_EQ(union_exportee["oneOf"].size(), 2u);
  // The properties keep the fields' order.
  std::vector<std::string> ordre;
  for (const auto& [nom, _] : brut["properties"].items()) ordre.push_back(nom);
  EXPECT_EQ(ordre, std::vector<std::string>({"title", "query", "limit", "where", "forme"}));
}

TEST(Arguments, sans_titres_garde_les_noms_et_les_valeurs_donnees) {
  // The same words appear here as schema keywords, as property names and as plain data. Directly
  // under "properties" and "$defs" a key is a name and must stay, as must whatever lies within
  // "default" and "examples". The `title` whose value is an object, under "titre_calcule", also
  // stays, while the titles that are texts in a schema go.
  const Json schema = Json::parse(R"({
    "title": "Modele",
    "type": "object",
    "properties": {
      "title": {"title": "Title", "type": "string"},
      "discriminator": {"title": "Discriminator", "type": "string"},
      "oneOf": {"type": "integer"},
      "bloc": {
        "oneOf": [{"$ref": "#/$defs/title"}, {"type": "object", "properties": {"x": {"oneOf": [{"type": "string"}],
                                                                                  "discriminator": "x"}}}],
        "discriminator": {"propertyName": "kind", "mapping": {"title": "#/$defs/title"}}
      },
      "mise_en_page": {"type": "object", "default": {"title": "Sans titre"}, "examples": [{"title": "A"}]},
      "titre_calcule": {"title": {"type": "string"}}
    },
    "required": ["title", "discriminator", "oneOf"],
    "$defs": {"title": {"title": "title", "type": "object", "properties": {"title": {"type": "string"}}}}
  })");
  // Compared with the input, `oneOf` becomes `anyOf` where it is a keyword, including inside a
  // branch of another union, and stays a property name under "properties". The discriminator
  // beside it is dropped whether its value is an object or a text.
  const Json attendu = Json::parse(R"({
    "type": "object",
    "properties": {
      "title": {"type": "string"},
      "discriminator": {"type": "string"},
      "oneOf": {"type": "integer"},
      "bloc": {
        "anyOf": [{"$ref": "#/$defs/title"}, {"type": "object", "properties": {"x": {"anyOf": [{"type": "string"}]}}}]
      },
      "mise_en_page": {"type": "object", "default": {"title": "Sans titre"}, "examples": [{"title": "A"}]},
      "titre_calcule": {"title": {"type": "string"}}
    },
    "required": ["title", "discriminator", "oneOf"],
    "$defs": {"title": {"type": "object", "properties": {"title": {"type": "string"}}}}
  })");
  EXPECT_EQ(sans_titres(schema), attendu);

  // The ordered form keeps the order of the keys it keeps.
  const JsonOrdonne ordonne = JsonOrdonne::parse(R"({"title": "M", "b": 1, "oneOf": [], "a": 2})");
  // The renamed key keeps the position of `oneOf`, between `b` and `a`. Removing it and adding
  // `anyOf` at the end would give another text.
  EXPECT_EQ(orvalin::commun::ecrire_json(sans_titres(ordonne), orvalin::commun::FormeJson::compacte()),
            R"({"b":1,"anyOf":[],"a":2})");
}

}  // namespace
