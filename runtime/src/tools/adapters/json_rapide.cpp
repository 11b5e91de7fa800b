#include "tools/adapters/json_rapide.hpp"

#include <simdjson.h>

#include <utility>
#include <vector>

namespace orvalin::tools::adapters {
namespace {

using commun::Json;

// Past this size a text gets a reader of its own, whose buffers (about five
// bytes a byte of text) go back once it is read; smaller ones share the
// thread's, as the pages of a watch pass do.
constexpr std::size_t OCTETS_DU_LECTEUR_PARTAGE = 1u << 20;

// One value and everything inside it, depth first. False on a simdjson error
// or when `sax` stops.
template <typename J>
bool parcourir_la_valeur(simdjson::ondemand::value valeur, nlohmann::json_sax<J>& sax) {
  using simdjson::ondemand::json_type;
  json_type type{};
  if (valeur.type().get(type) != simdjson::SUCCESS) return false;
  switch (type) {
    case json_type::object: {
      simdjson::ondemand::object objet;
      if (valeur.get_object().get(objet) != simdjson::SUCCESS) return false;
      if (!sax.start_object(static_cast<std::size_t>(-1))) return false;
      for (auto membre_lu : objet) {
        simdjson::ondemand::field champ;
        std::string_view cle;
        if (std::move(membre_lu).get(champ) != simdjson::SUCCESS) return false;
        if (champ.unescaped_key().get(cle) != simdjson::SUCCESS) return false;
        typename J::string_t texte(cle);
        if (!sax.key(texte) || !parcourir_la_valeur(champ.value(), sax)) return false;
      }
      return sax.end_object();
    }
    case json_type::array: {
      simdjson::ondemand::array tableau;
      if (valeur.get_array().get(tableau) != simdjson::SUCCESS) return false;
      if (!sax.start_array(static_cast<std::size_t>(-1))) return false;
      for (auto element : tableau) {
        simdjson::ondemand::value v;
        if (std::move(element).get(v) != simdjson::SUCCESS || !parcourir_la_valeur(v, sax)) return false;
      }
      return sax.end_array();
    }
    case json_type::string: {
      std::string_view t;
      if (valeur.get_string().get(t) != simdjson::SUCCESS) return false;
      typename J::string_t texte(t);
      return sax.string(texte);
    }
    case json_type::number: {
      // A decimal keeps its text as written, as the event parser gives it.
      const std::string_view brut = valeur.raw_json_token();
      simdjson::ondemand::number nombre;
      if (valeur.get_number().get(nombre) != simdjson::SUCCESS) return false;
      switch (nombre.get_number_type()) {
        case simdjson::ondemand::number_type::signed_integer:
          // The JSON library reads a non-negative integer as unsigned.
          if (nombre.get_int64() >= 0) return sax.number_unsigned(static_cast<std::uint64_t>(nombre.get_int64()));
          return sax.number_integer(nombre.get_int64());
        case simdjson::ondemand::number_type::unsigned_integer:
          return sax.number_unsigned(nombre.get_uint64());
        default: {
          const auto fin = brut.find_last_not_of(" \t\r\n");
          return sax.number_float(nombre.get_double(), typename J::string_t(brut.substr(0, fin + 1)));
        }
      }
    }
    case json_type::boolean: {
      bool b = false;
      return valeur.get_bool().get(b) == simdjson::SUCCESS && sax.boolean(b);
    }
    case json_type::null: {
      bool nul = false;
      return valeur.is_null().get(nul) == simdjson::SUCCESS && nul && sax.null();
    }
  }
  return false;
}

// The tree of the value read, built from the events: each string is moved into
// it (the library's own builder copies it), and no container opens past the
// nesting bound, where commun::lire_json refuses the text.
class ArbreDeJson final : public nlohmann::json_sax<Json> {
 public:
  explicit ArbreDeJson(Json& racine) : racine_(racine) {}

  bool null() override { return placer(nullptr) != nullptr; }
  bool boolean(bool v) override { return placer(v) != nullptr; }
  bool number_integer(number_integer_t v) override { return placer(v) != nullptr; }
  bool number_unsigned(number_unsigned_t v) override { return placer(v) != nullptr; }
  bool number_float(number_float_t v, const string_t&) override { return placer(v) != nullptr; }
  bool string(string_t& v) override { return placer(std::move(v)) != nullptr; }
  bool binary(binary_t&) override { return false; }
  bool start_object(std::size_t) override { return ouvrir(Json::value_t::object); }
  bool key(string_t& cle) override {
    // A repeated key keeps its last value, as the library's builder does.
    membre_ = &(*ouverts_.back())[std::move(cle)];
    return true;
  }
  bool end_object() override { return fermer(); }
  bool start_array(std::size_t) override { return ouvrir(Json::value_t::array); }
  bool end_array() override { return fermer(); }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override { return false; }

 private:
  template <typename V>
  Json* placer(V&& v) {
    if (ouverts_.empty()) {
      racine_ = Json(std::forward<V>(v));
      return &racine_;
    }
    Json& parent = *ouverts_.back();
    if (parent.is_array()) {
      auto& elements = parent.get_ref<Json::array_t&>();
      elements.emplace_back(std::forward<V>(v));
      return &elements.back();
    }
    *membre_ = Json(std::forward<V>(v));
    return membre_;
  }
  bool ouvrir(Json::value_t genre) {
    if (ouverts_.size() >= static_cast<std::size_t>(commun::IMBRICATION_MAX)) return false;
    ouverts_.push_back(placer(genre));
    return true;
  }
  bool fermer() {
    ouverts_.pop_back();
    return true;
  }

  Json& racine_;
  std::vector<Json*> ouverts_;  // the containers open, outermost first
  Json* membre_ = nullptr;      // the value of the object's last key
};

}  // namespace

template <typename J>
bool parcourir_avec_simdjson(std::string_view texte, std::size_t lisibles, nlohmann::json_sax<J>& sax) {
  thread_local simdjson::ondemand::parser partage;
  simdjson::ondemand::parser propre;
  simdjson::ondemand::parser& lecteur = texte.size() <= OCTETS_DU_LECTEUR_PARTAGE ? partage : propre;
  simdjson::padded_string copie;
  simdjson::padded_string_view vue(texte.data(), texte.size(), lisibles);
  if (lisibles < texte.size() + simdjson::SIMDJSON_PADDING) {
    copie = simdjson::padded_string(texte);
    vue = copie;
  }
  simdjson::ondemand::document document;
  if (lecteur.iterate(vue).get(document) != simdjson::SUCCESS) return false;
  simdjson::ondemand::json_type type{};
  if (document.type().get(type) != simdjson::SUCCESS) return false;
  if (type != simdjson::ondemand::json_type::object && type != simdjson::ondemand::json_type::array) return false;
  simdjson::ondemand::value racine;
  if (document.get_value().get(racine) != simdjson::SUCCESS) return false;
  // Nothing may follow the value.
  return parcourir_la_valeur(racine, sax) && document.current_location().error() == simdjson::OUT_OF_BOUNDS;
}

template bool parcourir_avec_simdjson<Json>(std::string_view, std::size_t, nlohmann::json_sax<Json>&);
template bool parcourir_avec_simdjson<commun::JsonOrdonne>(std::string_view, std::size_t,
                                                            nlohmann::json_sax<commun::JsonOrdonne>&);

commun::Resultat<Json> lire_json_rapide(std::string_view texte, std::size_t lisibles) {
  Json valeur;
  ArbreDeJson arbre(valeur);
  if (parcourir_avec_simdjson<Json>(texte, lisibles, arbre)) return valeur;
  return commun::lire_json(texte);
}

}  // namespace orvalin::tools::adapters
