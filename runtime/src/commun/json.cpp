#include "commun/json.hpp"
#include "commun/sequence_utf8.hpp"
#include "commun/texte.hpp"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <cmath>
#include <openssl/rand.h>
#include <type_traits>
#include <vector>

namespace orvalin::commun {
namespace {

// Whether the library's serializer writes the text as it stands: well-formed
// UTF-8 (the library replaces anything else) with no control character, no
// quotation mark and no backslash (the ones it escapes).
bool ecrit_tel_quel(const std::string& texte) {
  std::size_t i = 0;
  while (i < texte.size()) {
    const auto o = static_cast<unsigned char>(texte[i]);
    if (o < 0x80) {
      if (o < 0x20 || o == '"' || o == '\\') return false;
      ++i;
      continue;
    }
    const std::size_t n = longueur_de_sequence_utf8(std::string_view(texte).substr(i));
    if (n == 0) return false;
    i += n;
  }
  return true;
}

template <typename J>
void ecrire_texte(std::string& sortie, const std::string& texte) {
  // A text the library would write as it stands is copied; anything else goes
  // through the library's serializer, which escapes exactly the quotation
  // mark, the backslash and the control characters, and replaces invalid UTF-8.
  if (!ecrit_tel_quel(texte)) {
    sortie += J(texte).dump(-1, ' ', false, J::error_handler_t::replace);
    return;
  }
  sortie += '"';
  sortie += texte;
  sortie += '"';
}

// Shortest digits that read back to the same double, correctly rounded (the
// library's Grisu2 sometimes picks the other of two shortest candidates), laid
// out as positional digits when the decimal exponent is in [-4, 16), otherwise
// with an exponent of at least two digits: 2.0, 0.1, 1e-05, 1e+16.
void ecrire_nombre_decimal(std::string& sortie, double d) {
  if (std::isnan(d)) {
    sortie += "NaN";
    return;
  }
  if (std::isinf(d)) {
    sortie += d < 0 ? "-Infinity" : "Infinity";
    return;
  }
  char tampon[64];
  const auto fin = std::to_chars(tampon, tampon + sizeof tampon, d, std::chars_format::scientific).ptr;
  const std::string_view brut(tampon, static_cast<std::size_t>(fin - tampon));  // -d.ddde+XX
  const std::size_t e_pos = brut.find('e');
  std::string chiffres;
  for (char c : brut.substr(0, e_pos))
    if (c >= '0' && c <= '9') chiffres += c;
  const int exposant = std::stoi(std::string(brut.substr(e_pos + 1)));
  if (brut.front() == '-') sortie += '-';
  const auto n = static_cast<int>(chiffres.size());
  if (exposant >= 16 || exposant < -4) {
    sortie += chiffres[0];
    if (n > 1) {
      sortie += '.';
      sortie.append(chiffres, 1);
    }
    sortie += exposant < 0 ? "e-" : "e+";
    const int absolu = exposant < 0 ? -exposant : exposant;
    if (absolu < 10) sortie += '0';
    sortie += std::to_string(absolu);
  } else if (exposant >= 0) {
    const int entiers = exposant + 1;
    if (n <= entiers) {
      sortie += chiffres;
      sortie.append(static_cast<std::size_t>(entiers - n), '0');
      sortie += ".0";
    } else {
      sortie.append(chiffres, 0, static_cast<std::size_t>(entiers));
      sortie += '.';
      sortie.append(chiffres, static_cast<std::size_t>(entiers));
    }
  } else {
    sortie += "0.";
    sortie.append(static_cast<std::size_t>(-exposant - 1), '0');
    sortie += chiffres;
  }
}

// In decimal, as the library writes integers.
template <typename N>
void ecrire_entier(std::string& sortie, N n) {
  char tampon[24];
  const auto fin = std::to_chars(tampon, tampon + sizeof tampon, n).ptr;
  sortie.append(tampon, fin);
}

template <typename J>
void ecrire(std::string& sortie, const J& v, const FormeJson& forme, int profondeur) {
  const bool indente = forme.indentation >= 0;
  auto a_la_ligne = [&](int niveau) {
    sortie += '\n';
    sortie.append(static_cast<std::size_t>(niveau * forme.indentation), ' ');
  };
  const char* entre_membres = (forme.espaces && !indente) ? ", " : ",";
  const char* apres_cle = forme.espaces ? ": " : ":";

  switch (v.type()) {
    case J::value_t::object: {
      if (v.empty()) {
        sortie += "{}";
        return;
      }
      sortie += '{';
      bool premier = true;
      auto membre = [&](const std::string& cle, const J& valeur) {
        if (!premier) sortie += entre_membres;
        premier = false;
        if (indente) a_la_ligne(profondeur + 1);
        ecrire_texte<J>(sortie, cle);
        sortie += apres_cle;
        ecrire(sortie, valeur, forme, profondeur + 1);
      };
      // Json's members come sorted by key already (its map compares bytes),
      // JsonOrdonne's as inserted.
      if (forme.trier_les_cles && !std::is_same_v<J, Json>) {
        std::vector<typename J::const_iterator> membres;
        membres.reserve(v.size());
        for (auto it = v.cbegin(); it != v.cend(); ++it) membres.push_back(it);
        // Byte order of UTF-8 keys is code point order.
        std::stable_sort(membres.begin(), membres.end(),
                         [](const auto& a, const auto& b) { return a.key() < b.key(); });
        for (const auto& it : membres) membre(it.key(), it.value());
      } else {
        for (auto it = v.cbegin(); it != v.cend(); ++it) membre(it.key(), it.value());
      }
      if (indente) a_la_ligne(profondeur);
      sortie += '}';
      return;
    }
    case J::value_t::array: {
      if (v.empty()) {
        sortie += "[]";
        return;
      }
      sortie += '[';
      bool premier = true;
      for (const auto& element : v) {
        if (!premier) sortie += entre_membres;
        premier = false;
        if (indente) a_la_ligne(profondeur + 1);
        ecrire(sortie, element, forme, profondeur + 1);
      }
      if (indente) a_la_ligne(profondeur);
      sortie += ']';
      return;
    }
    case J::value_t::string:
      ecrire_texte<J>(sortie, v.template get_ref<const std::string&>());
      return;
    case J::value_t::number_float:
      ecrire_nombre_decimal(sortie, v.template get<double>());
      return;
    case J::value_t::binary:
      // No JSON form: written as its text, like any other foreign value.
      ecrire_texte<J>(sortie, std::string(v.get_binary().begin(), v.get_binary().end()));
      return;
    case J::value_t::discarded:
      sortie += "null";
      return;
    case J::value_t::null:
      sortie += "null";
      return;
    case J::value_t::boolean:
      sortie += v.template get<bool>() ? "true" : "false";
      return;
    case J::value_t::number_integer:
      ecrire_entier(sortie, v.template get<std::int64_t>());
      return;
    case J::value_t::number_unsigned:
      ecrire_entier(sortie, v.template get<std::uint64_t>());
      return;
    default:
      sortie += v.dump();
      return;
  }
}

std::string sentinelle_aleatoire() {
  unsigned char octets[12];
  if (RAND_bytes(octets, sizeof octets) != 1) {
    for (auto& o : octets) o = static_cast<unsigned char>(std::rand());
  }
  static const char* hex = "0123456789abcdef";
  std::string s = "orvalin-nombre-";
  for (unsigned char o : octets) {
    s += hex[o >> 4];
    s += hex[o & 15];
  }
  return s;
}

// The library refuses the bare NaN / Infinity tokens: outside strings they
// become sentinel strings, turned back into doubles once parsed.
template <typename J>
Resultat<J> lire(std::string_view texte) {
  const bool a_remplacer = texte.find("NaN") != std::string_view::npos ||
                           texte.find("Infinity") != std::string_view::npos;
  if (!a_remplacer) {
    J v = J::parse(texte, nullptr, false);
    if (v.is_discarded()) return Erreur::de("json_invalide", "texte JSON invalide");
    return v;
  }
  const std::string base = sentinelle_aleatoire();
  const std::string s_nan = base + "n", s_inf = base + "p", s_moins_inf = base + "m";
  std::string prepare;
  prepare.reserve(texte.size() + 64);
  bool dans_texte = false;
  for (std::size_t i = 0; i < texte.size();) {
    const char c = texte[i];
    if (dans_texte) {
      prepare += c;
      if (c == '\\' && i + 1 < texte.size()) {
        prepare += texte[i + 1];
        i += 2;
        continue;
      }
      if (c == '"') dans_texte = false;
      ++i;
      continue;
    }
    if (c == '"') {
      dans_texte = true;
      prepare += c;
      ++i;
      continue;
    }
    auto jeton = [&](std::string_view mot, const std::string& sentinelle) {
      if (texte.substr(i, mot.size()) != mot) return false;
      prepare += '"';
      prepare += sentinelle;
      prepare += '"';
      i += mot.size();
      return true;
    };
    if (jeton("NaN", s_nan) || jeton("-Infinity", s_moins_inf) || jeton("Infinity", s_inf)) continue;
    prepare += c;
    ++i;
  }
  J v = J::parse(prepare, nullptr, false);
  if (v.is_discarded()) return Erreur::de("json_invalide", "texte JSON invalide");
  auto restaurer = [&](auto& soi, J& n) -> void {
    if (n.is_string()) {
      const auto& t = n.template get_ref<const std::string&>();
      if (t.size() == s_nan.size() && t.compare(0, base.size(), base) == 0) {
        const char genre = t.back();
        n = genre == 'n' ? std::nan("") : genre == 'p' ? INFINITY : -INFINITY;
      }
    } else if (n.is_structured()) {
      for (auto& enfant : n) soi(soi, enfant);
    }
  };
  restaurer(restaurer, v);
  return v;
}

}  // namespace

std::string ecrire_json(const Json& valeur, FormeJson forme) {
  std::string sortie;
  ecrire(sortie, valeur, forme, 0);
  return sortie;
}

std::string ecrire_json(const JsonOrdonne& valeur, FormeJson forme) {
  std::string sortie;
  ecrire(sortie, valeur, forme, 0);
  return sortie;
}

void EcritureJson::element() {
  // The value after a key follows it on its line; any other opens a member or
  // an element of the container, as `ecrire` lays them out.
  if (apres_cle_) {
    apres_cle_ = false;
    return;
  }
  if (vides_.empty()) return;
  const bool indente = forme_.indentation >= 0;
  if (!vides_.back()) sortie_ += (forme_.espaces && !indente) ? ", " : ",";
  vides_.back() = false;
  if (indente) {
    sortie_ += '\n';
    sortie_.append(vides_.size() * static_cast<std::size_t>(forme_.indentation), ' ');
  }
}

void EcritureJson::fermer(char fin) {
  const bool vide = vides_.back();
  vides_.pop_back();
  if (!vide && forme_.indentation >= 0) {
    sortie_ += '\n';
    sortie_.append(vides_.size() * static_cast<std::size_t>(forme_.indentation), ' ');
  }
  sortie_ += fin;
}

void EcritureJson::ouvrir_objet() {
  element();
  sortie_ += '{';
  vides_.push_back(true);
}

void EcritureJson::fermer_objet() { fermer('}'); }

void EcritureJson::ouvrir_liste() {
  element();
  sortie_ += '[';
  vides_.push_back(true);
}

void EcritureJson::fermer_liste() { fermer(']'); }

void EcritureJson::cle(const std::string& cle) {
  element();
  ecrire_texte<Json>(sortie_, cle);
  sortie_ += forme_.espaces ? ": " : ":";
  apres_cle_ = true;
}

void EcritureJson::valeur(const Json& valeur) {
  element();
  ecrire(sortie_, valeur, forme_, static_cast<int>(vides_.size()));
}

void EcritureJson::decimal(double valeur) {
  element();
  ecrire_nombre_decimal(sortie_, valeur);
}

Resultat<Json> lire_json(std::string_view texte) { return lire<Json>(texte); }
Resultat<JsonOrdonne> lire_json_ordonne(std::string_view texte) { return lire<JsonOrdonne>(texte); }

std::size_t longueur_utf8(std::string_view texte) {
  // Continuation bytes counted on byte-wide counters, 64 lanes, emptied before
  // they can overflow: the compiler keeps them in vector registers, where one
  // size_t counter per byte made it widen every lane. A turn measures the whole
  // history this way.
  constexpr std::size_t LARGEUR = 64;
  constexpr std::size_t TOURS_MAX = 255;
  const auto* octets = reinterpret_cast<const unsigned char*>(texte.data());
  const std::size_t taille = texte.size();
  std::size_t suites = 0;
  std::size_t i = 0;
  while (taille - i >= LARGEUR) {
    const std::size_t bloc = std::min((taille - i) / LARGEUR, TOURS_MAX) * LARGEUR;
    unsigned char compteurs[LARGEUR] = {};
    for (std::size_t j = i; j < i + bloc; j += LARGEUR)
      for (std::size_t k = 0; k < LARGEUR; ++k) compteurs[k] += (octets[j + k] & 0xC0) == 0x80;
    for (const unsigned char c : compteurs) suites += c;
    i += bloc;
  }
  for (; i < taille; ++i) suites += (octets[i] & 0xC0) == 0x80;
  return taille - suites;
}

std::string tronquer_utf8(std::string_view texte, std::size_t n) { return std::string(premiers_points(texte, n)); }

}  // namespace orvalin::commun
