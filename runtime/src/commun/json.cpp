#include "commun/json.hpp"
#include "commun/sequence_utf8.hpp"
#include "commun/texte.hpp"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <cmath>
#include <optional>
#include <set>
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

// A value that opens no container: written whole.
template <typename J>
void ecrire_scalaire(std::string& sortie, const J& v) {
  switch (v.type()) {
    case J::value_t::object:
      sortie += "{}";
      return;
    case J::value_t::array:
      sortie += "[]";
      return;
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
      sortie += "null";
      return;
  }
}

// An object or a list being written.
template <typename J>
struct Ouvert {
  using Iterateur = typename J::const_iterator;
  bool objet;
  Iterateur suivant;
  Iterateur fin;
  // The members in byte order of their keys, when the form sorts them and
  // the value does not keep them so.
  std::vector<Iterateur> tries{};
  std::size_t rang = 0;
  bool premier = true;

  bool fini() const { return tries.empty() ? suivant == fin : rang == tries.size(); }
  Iterateur prendre() { return tries.empty() ? suivant++ : tries[rang++]; }
};

// The open containers of this thread's writes, kept from one write to the
// next so that writing a value of a few levels allocates nothing for them.
// `ecrire` never runs inside itself.
template <typename J>
std::vector<Ouvert<J>>& ouverts_du_fil() {
  thread_local std::vector<Ouvert<J>> ouverts;
  return ouverts;
}

// The open containers are kept on a stack, not in the call stack, so a value
// of any depth is written without recursion. `profondeur` is the level of the
// value itself in what is already written (for the indentation).
template <typename J>
void ecrire(std::string& sortie, const J& racine, const FormeJson& forme, int profondeur) {
  const bool indente = forme.indentation >= 0;
  auto a_la_ligne = [&](std::size_t niveau) {
    sortie += '\n';
    sortie.append(niveau * static_cast<std::size_t>(forme.indentation), ' ');
  };
  const char* entre_membres = (forme.espaces && !indente) ? ", " : ",";
  const char* apres_cle = forme.espaces ? ": " : ":";
  // Json's members come sorted by key already (its map compares bytes),
  // JsonOrdonne's as inserted.
  constexpr bool deja_triees = std::is_same_v<J, Json>;
  using Iterateur = typename J::const_iterator;
  std::vector<Ouvert<J>>& ouverts = ouverts_du_fil<J>();
  ouverts.clear();
  const auto base = static_cast<std::size_t>(profondeur);

  auto ouvrir = [&](const J& v) {
    if (!v.is_structured() || v.empty()) {
      ecrire_scalaire(sortie, v);
      return;
    }
    Ouvert<J> o{.objet = v.is_object(), .suivant = v.cbegin(), .fin = v.cend()};
    if (o.objet && forme.trier_les_cles && !deja_triees) {
      o.tries.reserve(v.size());
      for (auto it = v.cbegin(); it != v.cend(); ++it) o.tries.push_back(it);
      // Byte order of UTF-8 keys is code point order.
      std::stable_sort(o.tries.begin(), o.tries.end(),
                       [](const auto& a, const auto& b) { return a.key() < b.key(); });
    }
    sortie += o.objet ? '{' : '[';
    ouverts.push_back(std::move(o));
  };

  ouvrir(racine);
  while (!ouverts.empty()) {
    Ouvert<J>& o = ouverts.back();
    const std::size_t niveau = base + ouverts.size();
    if (o.fini()) {
      if (indente) a_la_ligne(niveau - 1);
      sortie += o.objet ? '}' : ']';
      ouverts.pop_back();
      continue;
    }
    if (!o.premier) sortie += entre_membres;
    o.premier = false;
    if (indente) a_la_ligne(niveau);
    const Iterateur membre = o.prendre();
    if (o.objet) {
      ecrire_texte<J>(sortie, membre.key());
      sortie += apres_cle;
    }
    // May grow the stack: `o` is not used past this point.
    ouvrir(*membre);
  }
  // What a very deep value took is given back.
  if (ouverts.capacity() > 1024) std::vector<Ouvert<J>>().swap(ouverts);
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

// The sentinel strings that stand for the bare non-finite tokens while the
// library reads the text (it refuses them).
struct Sentinelles {
  std::string base = sentinelle_aleatoire();

  std::optional<double> nombre(const std::string& t) const {
    if (t.size() != base.size() + 1 || t.compare(0, base.size(), base) != 0) return std::nullopt;
    switch (t.back()) {
      case 'n': return std::nan("");
      case 'p': return INFINITY;
      case 'm': return -INFINITY;
      default: return std::nullopt;
    }
  }

  // The text with each bare token outside strings replaced by its sentinel.
  std::string remplacer(std::string_view texte) const {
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
      auto jeton = [&](std::string_view mot, char genre) {
        if (texte.substr(i, mot.size()) != mot) return false;
        prepare += '"';
        prepare += base;
        prepare += genre;
        prepare += '"';
        i += mot.size();
        return true;
      };
      if (jeton("NaN", 'n') || jeton("-Infinity", 'm') || jeton("Infinity", 'p')) continue;
      prepare += c;
      ++i;
    }
    return prepare;
  }
};

// The library's tree builder behind a count of open containers: nothing is
// built past the bound, so no value read is deeper than it. The library's
// reader itself keeps its state on the heap; only the walks over a value
// (writing, copying, comparing) recurse.
template <typename J>
class LecteurBorne {
 public:
  using Constructeur = nlohmann::detail::json_sax_dom_parser<J>;
  using Texte = typename J::string_t;

  LecteurBorne(J& racine, const LectureJson& lecture, const Sentinelles* sentinelles)
      : construit_(racine, false), lecture_(lecture), sentinelles_(sentinelles) {}

  enum class Faute { aucune, syntaxe, trop_profond, cle_en_double, nombre_trop_grand };
  Faute faute = Faute::aucune;
  std::size_t octet = 0;

  bool null() { return elague_ || construit_.null(); }
  bool boolean(bool v) { return elague_ || construit_.boolean(v); }
  bool number_integer(typename J::number_integer_t v) { return elague_ || construit_.number_integer(v); }
  bool number_unsigned(typename J::number_unsigned_t v) { return elague_ || construit_.number_unsigned(v); }
  bool number_float(typename J::number_float_t v, const Texte& brut) {
    return elague_ || construit_.number_float(v, brut);
  }
  bool string(Texte& v) {
    if (elague_) return true;
    if (sentinelles_)
      if (const auto nombre = sentinelles_->nombre(v)) return construit_.number_float(*nombre, v);
    return construit_.string(v);
  }
  bool binary(typename J::binary_t& v) { return elague_ || construit_.binary(v); }
  bool key(Texte& cle) {
    if (elague_) return true;
    if (!lecture_.cles_en_double && !cles_.back().insert(cle).second) {
      faute = Faute::cle_en_double;
      return false;
    }
    return construit_.key(cle);
  }
  bool start_object(std::size_t n) {
    if (!ouvrir()) return false;
    if (elague_) return true;
    if (!lecture_.cles_en_double) cles_.emplace_back();
    return construit_.start_object(n);
  }
  bool end_object() {
    if (fermer()) return true;
    if (!lecture_.cles_en_double) cles_.pop_back();
    return construit_.end_object();
  }
  bool start_array(std::size_t n) {
    if (!ouvrir()) return false;
    return elague_ || construit_.start_array(n);
  }
  bool end_array() { return fermer() || construit_.end_array(); }

  template <class Exception>
  bool parse_error(std::size_t position, const std::string& /*jeton*/, const Exception& /*e*/) {
    octet = position;
    faute = std::is_same_v<Exception, typename J::out_of_range> ? Faute::nombre_trop_grand : Faute::syntaxe;
    return false;
  }

 private:
  // False when the text is refused. A container opened past the bound while
  // pruning reads as null, and everything inside it is skipped.
  bool ouvrir() {
    if (!elague_ && ouverts_ >= lecture_.imbrication_max) {
      if (lecture_.au_dela == LectureJson::AuDela::refuser) {
        faute = Faute::trop_profond;
        return false;
      }
      if (!construit_.null()) return false;
      elague_ = ouverts_ + 1;
    }
    ++ouverts_;
    return true;
  }
  // True when the container closed was skipped (or is the one cut off).
  bool fermer() {
    const bool saute = elague_ != 0;
    if (ouverts_ == elague_) elague_ = 0;
    --ouverts_;
    return saute;
  }

  Constructeur construit_;
  const LectureJson& lecture_;
  const Sentinelles* sentinelles_;
  int ouverts_ = 0;
  int elague_ = 0;  // level of the container cut off, 0 when none
  std::vector<std::set<Texte>> cles_;
};

template <typename J>
Resultat<J> lire(std::string_view texte, const LectureJson& lecture) {
  std::optional<Sentinelles> sentinelles;
  std::string prepare;
  if (lecture.non_finis &&
      (texte.find("NaN") != std::string_view::npos || texte.find("Infinity") != std::string_view::npos)) {
    sentinelles.emplace();
    prepare = sentinelles->remplacer(texte);
    texte = prepare;
  }
  J valeur;
  LecteurBorne<J> lecteur(valeur, lecture, sentinelles ? &*sentinelles : nullptr);
  if (J::sax_parse(texte.data(), texte.data() + texte.size(), &lecteur, nlohmann::json::input_format_t::json,
                   lecture.seul))
    return valeur;
  using Faute = typename LecteurBorne<J>::Faute;
  switch (lecteur.faute) {
    case Faute::trop_profond:
      return Erreur::de("json_trop_profond", "objets et listes imbriqués sur plus de " +
                                                 std::to_string(lecture.imbrication_max) + " niveaux");
    case Faute::cle_en_double:
      return Erreur::de("json_cle_en_double", "clé en double");
    case Faute::nombre_trop_grand:
      return Erreur::de("json_nombre_trop_grand", "nombre trop grand pour être lu");
    default:
      return Erreur::de("json_invalide", "texte JSON invalide (octet " + std::to_string(lecteur.octet) + ")");
  }
}

// Containers of a value with their level (1 for the value itself).
template <typename J>
struct AParcourir {
  J* valeur;
  int niveau;
};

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

Resultat<Json> lire_json(std::string_view texte, const LectureJson& lecture) { return lire<Json>(texte, lecture); }
Resultat<JsonOrdonne> lire_json_ordonne(std::string_view texte, const LectureJson& lecture) {
  return lire<JsonOrdonne>(texte, lecture);
}

int imbrication(const Json& valeur) {
  if (!valeur.is_structured()) return 0;
  int plus_profond = 0;
  std::vector<AParcourir<const Json>> pile{{&valeur, 1}};
  while (!pile.empty()) {
    const auto [v, niveau] = pile.back();
    pile.pop_back();
    plus_profond = std::max(plus_profond, niveau);
    for (const auto& enfant : *v)
      if (enfant.is_structured()) pile.push_back({&enfant, niveau + 1});
  }
  return plus_profond;
}

void elaguer(Json& valeur, int imbrication_max) {
  if (!valeur.is_structured()) return;
  if (imbrication_max <= 0) {
    valeur = nullptr;
    return;
  }
  std::vector<AParcourir<Json>> pile{{&valeur, 1}};
  while (!pile.empty()) {
    const auto [v, niveau] = pile.back();
    pile.pop_back();
    for (auto& enfant : *v) {
      if (!enfant.is_structured()) continue;
      if (niveau == imbrication_max)
        enfant = nullptr;
      else
        pile.push_back({&enfant, niveau + 1});
    }
  }
}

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
