// Long JSON texts read with simdjson: the same values and the same refusals as
// commun::lire_json, whichever reader took the text, in place or copied.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tools/tools.hpp"

namespace orvalin::tools {
namespace {

using commun::Json;

// What both readers make of a text: the value written out, or the error's code and message.
std::string lu(const commun::Resultat<Json>& r) {
  return r.ok() ? "valeur " + commun::ecrire_json(*r, commun::FormeJson::compacte())
                : "erreur " + r.erreur().code + " : " + r.erreur().message;
}

std::string imbrique(int niveaux) { return std::string(niveaux, '[') + std::string(niveaux, ']'); }

TEST(LireJsonRapide, chaque_texte_se_lit_comme_le_lit_la_bibliotheque) {
  const std::vector<std::string> textes{
      // Read by simdjson.
      R"({"images": [{"b64": "iVBORw0KGgo=", "format": "png"}], "credits": 4})",
      R"({"texte": "guillemet \" barre \\ ligne \n é \u00e9 \ud83d\ude00", "vide": ""})",
      R"([1, -1, 0, 18446744073709551615, -9223372036854775808, 1.5, -0.25, 1e300, 2E-3, true, false, null])",
      R"({"a": 1, "a": 2, "b": {"a": [ ]}, "c": {}})",
      "\n\t {\"espaces\" : [ 1 , 2 ] } \r\n",
      imbrique(32),
      // Refused by simdjson, left to the library.
      imbrique(33),
      R"({"n": NaN, "i": -Infinity})",
      R"({"grand": 123456789012345678901234567890})",
      "\"seul\"",
      "42",
      R"({"a": 1} {"b": 2})",
      R"({"a": 1,})",
      "{\"a\": \"\xff\"}",
      "",
      "   ",
  };
  for (const auto& texte : textes) {
    SCOPED_TRACE(texte.substr(0, 80));
    const std::string attendu = lu(commun::lire_json(texte));
    // In place, the string's spare capacity as padding, then copied.
    std::string avec_marge = texte;
    avec_marge.reserve(texte.size() + 256);
    EXPECT_EQ(lu(lire_json_rapide(avec_marge)), attendu);
    EXPECT_EQ(lu(lire_json_rapide(texte, texte.size())), attendu);
  }
}

// The kind of each number as the library gives it: a non-negative integer is
// unsigned, a negative one signed, a decimal a double.
TEST(LireJsonRapide, les_nombres_gardent_le_genre_que_leur_donne_la_bibliotheque) {
  const auto r = lire_json_rapide(std::string(R"([0, 7, -7, 7.0])"));
  ASSERT_TRUE(r.ok());
  EXPECT_TRUE((*r)[0].is_number_unsigned());
  EXPECT_TRUE((*r)[1].is_number_unsigned());
  EXPECT_TRUE((*r)[2].is_number_integer() && !(*r)[2].is_number_unsigned());
  EXPECT_TRUE((*r)[3].is_number_float());
}

// A four-megabyte string, read whole.
TEST(LireJsonRapide, une_longue_chaine_se_lit_entiere) {
  std::string b64(4u << 20, 'A');
  for (std::size_t i = 0; i < b64.size(); i += 77) b64[i] = static_cast<char>('a' + i % 26);
  const std::string texte = R"({"images": [{"b64": ")" + b64 + R"("}]})";
  const auto r = lire_json_rapide(texte);
  ASSERT_TRUE(r.ok());
  EXPECT_TRUE((*r)["images"][0]["b64"].get_ref<const std::string&>() == b64);
}

// The events of a text in document order, for a walk that builds nothing.
class Releve final : public nlohmann::json_sax<commun::JsonOrdonne> {
 public:
  std::vector<std::string> evenements;
  bool null() override { return noter("null"); }
  bool boolean(bool v) override { return noter(v ? "true" : "false"); }
  bool number_integer(number_integer_t v) override { return noter("entier " + std::to_string(v)); }
  bool number_unsigned(number_unsigned_t v) override { return noter("naturel " + std::to_string(v)); }
  bool number_float(number_float_t, const string_t& brut) override { return noter("décimal " + brut); }
  bool string(string_t& v) override { return noter("texte " + v); }
  bool binary(binary_t&) override { return noter("binaire"); }
  bool start_object(std::size_t) override { return noter("{"); }
  bool key(string_t& cle) override { return noter("clé " + cle); }
  bool end_object() override { return noter("}"); }
  bool start_array(std::size_t) override { return noter("["); }
  bool end_array() override { return noter("]"); }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override { return false; }

 private:
  bool noter(std::string e) {
    evenements.push_back(std::move(e));
    return true;
  }
};

TEST(ParcourirAvecSimdjson, les_evenements_dans_l_ordre_du_texte_et_le_refus_de_ce_qui_suit_la_valeur) {
  const std::string texte = R"({"z": [1, -2, 3.50], "a": {"t": "é"}, "n": null, "b": true})";
  Releve releve;
  ASSERT_TRUE(parcourir_avec_simdjson(texte, releve));
  EXPECT_EQ(releve.evenements,
            (std::vector<std::string>{"{", "clé z", "[", "naturel 1", "entier -2", "décimal 3.50", "]", "clé a", "{",
                                      "clé t", "texte é", "}", "clé n", "null", "clé b", "true", "}"}));
  for (const std::string refuse : {R"({"a": 1} 2)", "12", R"({"a": NaN})"}) {
    Releve autre;
    EXPECT_FALSE(parcourir_avec_simdjson(refuse, autre)) << refuse;
  }
}

}  // namespace
}  // namespace orvalin::tools
