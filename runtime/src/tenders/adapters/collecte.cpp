#include "tenders/adapters/collecte.hpp"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <set>
#include <stdexcept>

#include "knowledge/knowledge.hpp"
#include "tenders/domain/tables.hpp"

namespace orvalin::tenders::adapters {

namespace {

// White space as Python's str.split() sees it: Unicode White_Space and the
// four information separators.
bool blanc(UChar32 c) { return (c >= 0x1C && c <= 0x1F) || u_isUWhiteSpace(c); }

std::string_view rogner_ascii(std::string_view s) {
  const auto debut = s.find_first_not_of(" \t\r\n\f\v");
  if (debut == std::string_view::npos) return {};
  const auto fin = s.find_last_not_of(" \t\r\n\f\v");
  return s.substr(debut, fin - debut + 1);
}

}  // namespace

std::string propre(std::string_view texte) {
  return resserrer(knowledge::decoder_references(knowledge::decoder_references(texte)));
}

std::string resserrer(std::string_view decode) {
  std::string sortie;
  sortie.reserve(decode.size());
  bool espace = false;
  const auto* octets = reinterpret_cast<const uint8_t*>(decode.data());
  const auto n = static_cast<int32_t>(decode.size());
  for (int32_t i = 0; i < n;) {
    const int32_t debut = i;
    UChar32 c = 0;
    U8_NEXT(octets, i, n, c);
    if (c >= 0 && blanc(c)) {
      espace = !sortie.empty();
      continue;
    }
    if (espace) sortie += ' ';
    espace = false;
    sortie.append(decode.substr(static_cast<std::size_t>(debut), static_cast<std::size_t>(i - debut)));
  }
  return sortie;
}

std::optional<Jour> date_de(std::string_view texte) {
  if (texte.size() < 10) return std::nullopt;
  return commun::jour_iso(texte.substr(0, 10));
}

std::optional<Jour> date_du_json(const JsonLu& valeur) {
  if (!valeur.is_string()) return std::nullopt;
  return date_de(std::string_view(valeur.get_ref<const std::string&>()));
}

std::vector<std::string> uniques(const std::vector<std::string>& valeurs) {
  std::vector<std::string> sortie;
  std::set<std::string_view> vus;
  for (const auto& v : valeurs)
    if (!v.empty() && vus.insert(v).second) sortie.push_back(v);
  return sortie;
}

std::string texte_de(const JsonLu& valeur) {
  if (valeur.is_string()) return valeur.get<std::string>();
  if (valeur.is_null()) return {};
  return commun::ecrire_json(valeur, commun::FormeJson::compacte());
}

std::string texte_de(const JsonLu& objet, std::string_view cle) {
  if (!objet.is_object()) return {};
  const auto trouve = objet.find(cle);
  return trouve == objet.end() ? std::string() : texte_de(*trouve);
}

std::optional<double> nombre_de(std::string_view texte) {
  const std::string_view t = rogner_ascii(texte);
  if (t.empty()) return std::nullopt;
  std::string_view chiffres = t;
  if (chiffres.front() == '+') chiffres.remove_prefix(1);
  double v = 0;
  const auto [fin, erreur] = std::from_chars(chiffres.data(), chiffres.data() + chiffres.size(), v);
  if (erreur != std::errc() || fin != chiffres.data() + chiffres.size() || !std::isfinite(v)) return std::nullopt;
  return v;
}

std::optional<double> nombre_du_json(const JsonLu& valeur) {
  if (valeur.is_boolean()) return std::nullopt;
  if (valeur.is_number()) {
    const double v = valeur.get<double>();
    return std::isfinite(v) ? std::optional<double>(v) : std::nullopt;
  }
  if (valeur.is_string()) return nombre_de(std::string_view(valeur.get_ref<const std::string&>()));
  return std::nullopt;
}

std::string absentes(const JsonLu& objet, const std::vector<std::string_view>& requises) {
  std::vector<std::string> manquent;
  for (const auto cle : requises)
    if (!objet.is_object() || !objet.contains(cle)) manquent.emplace_back(cle);
  return commun::joindre(manquent, ", ");
}

std::string couper(std::string_view texte, std::size_t n) { return std::string(commun::premiers_points(texte, n)); }

JsonLu lire_reponse(std::string_view source, std::string_view octets) {
  auto lu = commun::lire_json_ordonne(octets);
  if (!lu.ok()) throw std::runtime_error(std::string(source) + " : réponse non JSON");
  return std::move(lu).valeur();
}

Lot lot_de(std::string_view source, std::vector<Avis> avis, const std::vector<std::string>& derives, int lus,
           int requetes, const std::string& detail) {
  Lot lot;
  lot.source = std::string(source);
  lot.lus = lus;
  lot.requetes = requetes;
  if (!derives.empty()) {
    std::vector<std::string> morceaux = derives;
    morceaux.push_back(detail);
    std::string texte = commun::joindre(morceaux, " ; ");
    const auto debut = texte.find_first_not_of(" ;");
    const auto fin = texte.find_last_not_of(" ;");
    lot.detail = debut == std::string::npos ? std::string() : texte.substr(debut, fin - debut + 1);
    lot.statut = domain::StatutSource::derive;
  } else {
    lot.detail = detail;
    lot.statut = avis.empty() ? domain::StatutSource::vide : domain::StatutSource::ok;
  }
  lot.avis = std::move(avis);
  return lot;
}

LectureDesEnregistrements::LectureDesEnregistrements(std::string_view source,
                                                     std::function<Avis(const JsonLu&)> associer)
    : source_(source), associer_(std::move(associer)) {}

void LectureDesEnregistrements::lire(const JsonLu& enregistrement) {
  const auto noter = [this](std::string message) {
    if (std::find(derives_.begin(), derives_.end(), message) == derives_.end()) derives_.push_back(std::move(message));
  };
  try {
    Avis a = associer_(enregistrement);
    // The contract bounds a notice's id: a longer one would break every event that lists it.
    if (commun::longueur_utf8(a.id) > domain::ID_MAX) {
      noter(source_ + " : identifiant de plus de " + std::to_string(domain::ID_MAX) + " caractères écarté (" +
            couper(a.id, 40) + "…)");
      return;
    }
    avis_.push_back(std::move(a));
  } catch (const domain::Derive& e) {
    noter(e.what());
  }
}

Lot LectureDesEnregistrements::fin(int lus, int requetes, const std::string& detail) && {
  return lot_de(source_, std::move(avis_), derives_, lus, requetes, detail);
}

Lot lire_tous(std::string_view source, const std::vector<JsonLu>& enregistrements,
              const std::function<Avis(const JsonLu&)>& associer, int lus, int requetes, const std::string& detail) {
  LectureDesEnregistrements lecture(source, associer);
  for (const auto& enregistrement : enregistrements) lecture.lire(enregistrement);
  return std::move(lecture).fin(lus, requetes, detail);
}

bool que_des_chiffres(std::string_view s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

std::vector<std::string> departements_connus(const Criteres& criteres) {
  std::vector<std::string> codes;
  for (const auto& c : criteres.departements)
    if (domain::departement(c) && std::find(codes.begin(), codes.end(), c) == codes.end()) codes.push_back(c);
  return codes;
}

}  // namespace orvalin::tenders::adapters
