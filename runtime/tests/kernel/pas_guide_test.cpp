// Guided step requests: the schema enforced and written out in the prompt, and
// the cleaning of a step's answer.

#include <gtest/gtest.h>

#include "kernel/kernel.hpp"

namespace orvalin::kernel {
namespace {

using application::booleen;
using application::enumere;
using application::liste;
using application::nombre;
using application::objet;
using application::texte;
using commun::JsonOrdonne;

// One field of each kind the schema text has to describe. The order of declaration is the order
// expected in that text and in "required".
Modele modele_d_intention() {
  const Modele piece = modele("Piece").champ("id", texte()).champ("text", texte());
  const Modele adresse = modele("Adresse").description("Postal address.").champ("rue", texte());
  return modele("Intention")
      .champ("genre", enumere({"devis", "facture"}).description("Kind of document."))
      .champ("adresse", objet(adresse).optionnel().description("Where the works are."))
      .champ("pieces", liste(objet(piece)).max(5))
      .champ("urgent", booleen())
      .champ("titre", texte().max(80).description("Short title."))
      .champ("montant", nombre());
}

TEST(PasGuideSchema, decrit_chaque_champ_sur_une_ligne_dans_l_ordre_du_schema) {
  // Nested types are summed up, not unfolded: an object shows as "object", and a list of objects
  // names its fields in braces. A description follows a dash only where one was given.
  EXPECT_EQ(schema_en_texte(schema_du_pas(modele_d_intention(), "intention")),
            "- genre: devis | facture — Kind of document.\n"
            "- adresse: object — Where the works are.\n"
            "- pieces: list of {id, text}, at most 5 items\n"
            "- urgent: true | false\n"
            "- titre: string, at most 80 characters — Short title.\n"
            "- montant: number");
}

TEST(PasGuideSchema, decrit_une_liste_de_textes_bornes_et_un_champ_sans_type) {
  // The limits of what is written out: the bound of 40 on the items does not appear, and a field
  // with no type, or with a $ref that leads nowhere, falls back to "value".
  const JsonOrdonne schema = JsonOrdonne::parse(R"({
    "properties": {
      "faits": {"type": "array", "items": {"type": "string", "maxLength": 40}},
      "libre": {"description": "Anything."},
      "ref": {"$ref": "#/$defs/Absente"}
    }})");
  EXPECT_EQ(schema_en_texte(schema), "- faits: list of string\n- libre: value — Anything.\n- ref: value");
}

TEST(PasGuideSchema, titre_le_schema_du_pas_et_exige_chaque_champ) {
  const JsonOrdonne schema = schema_du_pas(modele_d_intention(), "intention");
  EXPECT_EQ(schema["title"], "intention");
  // "adresse" is declared optional in the model, yet the step's schema requires it: every field
  // has to be answered.
  EXPECT_EQ(schema["required"],
            JsonOrdonne::parse(R"(["genre", "adresse", "pieces", "urgent", "titre", "montant"])"));
  EXPECT_TRUE(schema["$defs"].contains("Adresse"));
}

TEST(PasGuideRequete, impose_le_schema_et_l_ecrit_dans_le_prompt_sans_outil) {
  const JsonOrdonne schema = schema_du_pas(modele_d_intention(), "intention");
  const ImageVue image{.mime = "image/png", .donnees = "iVBOR", .source = "photo.png"};

  const RequeteLLM requete = requete_de_pas("Lis la demande.", "## The user's request\nUn devis.", schema,
                                            NaturePas::CREER, {image});

  EXPECT_EQ(requete.systeme, "Lis la demande.\n\nAnswer with JSON only, with these fields:\n" + schema_en_texte(schema));
  EXPECT_TRUE(requete.outils.empty());
  ASSERT_TRUE(requete.format_json.has_value());
  // Compared as written text, so a change in the order of the keys fails too.
  EXPECT_EQ(commun::ecrire_json(*requete.format_json), commun::ecrire_json(schema));
  EXPECT_EQ(requete.nature, "creer");
  ASSERT_EQ(requete.messages.size(), 1u);
  EXPECT_EQ(requete.messages[0].role, Role::UTILISATEUR);
  EXPECT_EQ(requete.messages[0].texte, "## The user's request\nUn devis.");
  ASSERT_EQ(requete.messages[0].images.size(), 1u);
  EXPECT_EQ(requete.messages[0].images[0].source, "photo.png");
}

TEST(PasGuideTexte, coupe_au_mot_et_rend_entier_un_texte_arrete_par_la_grammaire) {
  struct Cas {
    std::string texte;
    std::optional<std::int64_t> borne;
    std::string attendu;
  };
  // A text whose length reaches its bound is taken as cut off, and its last word goes. "alpha beta
  // g" has 12 characters, so a bound of 12 gives "alpha beta", while "alpha beta" under 12 is left
  // alone. Without a bound nothing is cut.
  const std::vector<Cas> cas_entier{
      {"alpha beta g", 12, "alpha beta"},    // reaches the bound: the cut word goes
      {"alpha beta", 10, "alpha"},           // a word ending at the bound goes too
      {"alpha beta", 12, "alpha beta"},      // shorter: unchanged
      {"alpha beta g", std::nullopt, "alpha beta g"},
      {"alpha, beta: c", 14, "alpha, beta"},  // punctuation before the cut goes
      {"éèà çù", 6, "éèà"},                   // lengths in characters
  };
  for (const auto& c : cas_entier) EXPECT_EQ(entier(c.texte, c.borne), c.attendu) << c.texte;
  EXPECT_EQ(entier("alpha beta!", 12), "alpha beta!");  // 11 characters under a bound of 12

  // With no space to cut at, the first ten characters are kept as they are.
  EXPECT_EQ(couper_au_mot("anticonstitutionnellement", 10), "anticonsti");
  EXPECT_EQ(couper_au_mot("court", 10), "court");
  // The first nine characters are "un deux –"; the dash left hanging goes with the space before
  // it.
  EXPECT_EQ(couper_au_mot("un deux – trois", 9), "un deux");
  EXPECT_EQ(couper_au_mot("alpha-–,xyz", 8), "alpha");  // hyphens, en dashes, commas go
  EXPECT_EQ(couper_au_mot("- --", 3), "- -");  // nothing left: the first characters
}

TEST(PasGuideLecture, ne_garde_que_les_champs_declares_et_utiles_dans_l_ordre_de_la_reponse) {
  const Modele m = modele("Faits")
                       .champ("titre", texte().max(12))
                       .champ("faits", liste(texte().max(8)))
                       .champ("nombre", nombre().optionnel())
                       .champ("urgent", booleen().optionnel())
                       .champ("note", texte().optionnel())
                       .champ("vides", liste(texte()).optionnel());
  const JsonOrdonne reponse = JsonOrdonne::parse(R"({
    "urgent": false, "inconnu": "x", "titre": "alpha beta g", "note": "", "vides": [],
    "faits": ["un deux trois", "court", 3], "nombre": 0, "nul": null})");

  const JsonOrdonne lu = lu_du_pas(reponse, m);

  // False and 0 are answers and stay; the empty text, the empty list, the null and the undeclared
  // names go. "un deux trois" passes its bound of 8: its first eight characters end just after
  // "deux", yet that word goes too and "un" remains. The 3 among the texts is kept unchanged.
  EXPECT_EQ(commun::ecrire_json(lu, commun::FormeJson::compacte()),
            R"({"urgent":false,"titre":"alpha beta","faits":["un","court",3],"nombre":0})");
  EXPECT_EQ(borne_du_champ(m, "titre"), 12);
  // An unbounded field and an undeclared one give the same answer, so the absence of a bound does
  // not show that the field exists.
  EXPECT_EQ(borne_du_champ(m, "note"), std::nullopt);
  EXPECT_EQ(borne_des_elements(m, "faits"), 8);
  EXPECT_EQ(borne_du_champ(m, "inconnu"), std::nullopt);
}

}  // namespace
}  // namespace orvalin::kernel
