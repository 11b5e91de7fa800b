/*
 * Checks JSON arguments against models declared in code, and draws from the same declaration a
 * JSON schema and an ordered output. A Type wraps a node that is copied at each change; a Modele
 * gathers named types, rules and preparations in data shared between copies until one changes.
 * Lecture walks declaration and value together, filling in defaults and gathering errors with
 * their paths, and Arguments then gives typed access to what was read. Refused arguments come back
 * as errors, whereas a faulty declaration or a wrong access throws std::logic_error. Reading,
 * schema and layout each switch on the kind, so a new kind concerns them all.
 */
#include "kernel/application/arguments.hpp"

// Must come before the include: pcre2.h maps its generic names to the functions of this width,
// here 8 bits for UTF-8 bytes.
#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <utility>

namespace orvalin::kernel::application {

using commun::Json;
using commun::JsonOrdonne;

// Outside the anonymous namespace: NoeudDeType, declared in the header, holds
// both, and GCC warns of a field of internal linkage whenever this file is not
// the main file of its translation unit, as in a unity build.
enum class Sorte { TEXTE, ENTIER, NOMBRE, BOOLEEN, ENUMERE, CONSTANTE, LISTE, OBJET, UNION, UNION_DISCRIMINEE };

// A pattern compiled once at declaration and shared by every validation; the
// compiled code is read-only, each match takes its own match data.
class MotifCompile {
 public:
  explicit MotifCompile(const std::string& source) {
    int code = 0;
    PCRE2_SIZE position = 0;
    // With UTF and UCP a dot takes a whole code point, and classes such as \w follow Unicode
    // properties, so an accented letter counts as a letter.
    code_ = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(source.data()), source.size(), PCRE2_UTF | PCRE2_UCP,
                          &code, &position, nullptr);
    // A constructor that throws gets no destructor call; nothing leaks here, because a failed
    // compilation left no code to free.
    if (!code_) {
      PCRE2_UCHAR message[256];
      pcre2_get_error_message(code, message, sizeof message);
      throw std::logic_error("motif invalide « " + source + " » à la position " + std::to_string(position) +
                             " : " + reinterpret_cast<const char*>(message));
    }
    // Only a speed-up, so its result is not looked at: where JIT is unavailable, pcre2_match
    // interprets the pattern instead.
    pcre2_jit_compile(code_, PCRE2_JIT_COMPLETE);
  }
  ~MotifCompile() { pcre2_code_free(code_); }
  // The object owns the compiled code and frees it once; a copy would free it a second time. Nodes
  // share it through a shared_ptr instead.
  MotifCompile(const MotifCompile&) = delete;
  MotifCompile& operator=(const MotifCompile&) = delete;

  // The search is not anchored: the pattern "abc" is found in "xabcx". A pattern meant for the
  // whole text has to carry its own anchors.
  bool trouve_dans(const std::string& texte) const {
    std::unique_ptr<pcre2_match_data, decltype(&pcre2_match_data_free)> donnees(
        pcre2_match_data_create_from_pattern(code_, nullptr), &pcre2_match_data_free);
    // A text that is not valid UTF-8 fails the match, like any other non-match.
    return pcre2_match(code_, reinterpret_cast<PCRE2_SPTR>(texte.data()), texte.size(), 0, 0, donnees.get(),
                       nullptr) >= 0;
  }

 private:
  pcre2_code* code_ = nullptr;
};

// One node type serves every kind, and each kind reads only the fields that concern it. A node is
// filled in while it is being built and is not changed once a Type holds it, which is what lets
// copies of a Type share it; changes go through `modifie`.
struct NoeudDeType {
  Sorte sorte = Sorte::TEXTE;
  // Texts: length in code points; lists: number of elements; integers: the value.
  std::optional<std::int64_t> min_entier;
  std::optional<std::int64_t> max_entier;
  std::optional<double> min_decimal;  // numbers
  std::optional<double> max_decimal;
  std::string motif;
  // Compiled from `motif` and set together with it; the source text stays for the schema and the
  // error message.
  std::shared_ptr<const MotifCompile> motif_compile;
  std::vector<std::string> valeurs;  // enumeration, constant
  std::vector<Type> sous_types;      // list element, union alternatives
  std::vector<Modele> modeles;       // nested model, discriminated union members
  std::string discriminant;
  std::vector<std::string> etiquettes;  // the kind of each member, in order

  // Run in order of declaration, and only on a value whose kind and constraints were accepted; a
  // null let through by `nullable` skips them.
  std::vector<Verification> verifications;

  std::optional<std::string> description;
  // Looked at only when `requis` is false; with nothing stored, the readers of this field take
  // null.
  std::optional<Json> defaut;
  bool requis = true;
  // Independent of `requis`: a field can be required and still accept null, as `ou_nul` declares
  // it.
  bool nullable = false;
  bool omis_si_nul = false;  // laid out without it when null
};

// The offered schema of one declaration, made at its first request: the
// largest take milliseconds, and every tool built on the declaration offers it.
struct SchemaOffert {
  std::once_flag fait;
  JsonOrdonne schema;
};

// What a Modele points to. Copies of a Modele can share it, so it is changed only after
// `Modele::detacher`.
struct DonneesDuModele {
  std::string nom;
  std::optional<std::string> description;
  // A list, not a map: the order of declaration sets the order of the field errors, of the
  // schema's properties and of the laid-out output.
  std::vector<std::pair<std::string, Type>> champs;
  // Rules see the whole object after its fields were read without error; preparations rewrite it
  // before any field is looked at.
  std::vector<Verification> regles;
  std::vector<Preparation> preparations;
  // A declaration that changes starts a new one.
  std::shared_ptr<SchemaOffert> offert = std::make_shared<SchemaOffert>();
};

namespace {

// For mistakes in the calling code, such as a bad declaration or an undeclared name. A fault in
// the arguments received goes through `Lecture::erreur` instead and does not throw.
[[noreturn]] void faute(const std::string& texte) { throw std::logic_error(texte); }

// Rebuilds a value in the other JSON type, member by member, since the two differ in how they hold
// objects. Integers keep their signed or unsigned kind, and what has no case here, null and binary
// included, becomes null.
template <typename Vers, typename Depuis>
Vers convertir(const Depuis& v) {
  switch (v.type()) {
    case Depuis::value_t::object: {
      Vers sortie = Vers::object();
      for (auto it = v.begin(); it != v.end(); ++it) sortie[it.key()] = convertir<Vers>(it.value());
      return sortie;
    }
    case Depuis::value_t::array: {
      Vers sortie = Vers::array();
      for (const auto& e : v) sortie.push_back(convertir<Vers>(e));
      return sortie;
    }
    case Depuis::value_t::string: return v.template get<std::string>();
    case Depuis::value_t::boolean: return v.template get<bool>();
    case Depuis::value_t::number_integer: return v.template get<std::int64_t>();
    case Depuis::value_t::number_unsigned: return v.template get<std::uint64_t>();
    case Depuis::value_t::number_float: return v.template get<double>();
    default: return nullptr;
  }
}

const char* nom_de_sorte(Sorte s) {
  switch (s) {
    case Sorte::TEXTE: return "texte";
    case Sorte::ENTIER: return "entier";
    case Sorte::NOMBRE: return "nombre";
    case Sorte::BOOLEEN: return "booléen";
    case Sorte::ENUMERE: return "énuméré";
    case Sorte::CONSTANTE: return "constante";
    case Sorte::LISTE: return "liste";
    case Sorte::OBJET: return "objet";
    case Sorte::UNION: return "union";
    case Sorte::UNION_DISCRIMINEE: return "union discriminée";
  }
  // Reached only by a value outside the enumeration. The switch has no default, so that compilers
  // can warn when a new kind is left out.
  return "?";
}

Type nouveau(Sorte sorte) {
  auto n = std::make_shared<NoeudDeType>();
  n->sorte = sorte;
  return Type(std::move(n));
}

// What the value must be, as the messages say it: "un texte", "une liste"...
std::string nature(const NoeudDeType& n) {
  // A union joins the natures of its alternatives without repeats: a text, an enumeration and a
  // list give "un texte ou une liste", since the first two are both texts.
  std::string s;
  switch (n.sorte) {
    case Sorte::TEXTE:
    case Sorte::ENUMERE:
    case Sorte::CONSTANTE: s = "un texte"; break;
    case Sorte::ENTIER: s = "un entier"; break;
    case Sorte::NOMBRE: s = "un nombre"; break;
    case Sorte::BOOLEEN: s = "un booléen"; break;
    case Sorte::LISTE: s = "une liste"; break;
    case Sorte::OBJET:
    case Sorte::UNION_DISCRIMINEE: s = "un objet"; break;
    case Sorte::UNION: {
      std::vector<std::string> vues;
      for (const Type& t : n.sous_types) {
        const std::string v = nature(t.noeud());
        if (std::find(vues.begin(), vues.end(), v) == vues.end()) vues.push_back(v);
      }
      // A comma goes between entries and " ou " before the last: three entries read "un texte, un
      // entier ou une liste".
      for (std::size_t i = 0; i < vues.size(); ++i) s += (i == 0 ? "" : i + 1 == vues.size() ? " ou " : ", ") + vues[i];
      break;
    }
  }
  return n.nullable ? s + " ou null" : s;
}

// 'a', 'b' ou 'c'
std::string alternatives(const std::vector<std::string>& valeurs) {
  std::string s;
  for (std::size_t i = 0; i < valeurs.size(); ++i)
    s += (i == 0 ? "" : i + 1 == valeurs.size() ? " ou " : ", ") + ("'" + valeurs[i] + "'");
  return s;
}

std::string compte(std::int64_t n, const char* singulier, const char* pluriel) {
  // French keeps the singular for zero as for one: "0 élément", "1 élément", "2 éléments".
  return std::to_string(n) + " " + (n > 1 ? pluriel : singulier);
}

// Goes through the JSON writer so that a bound is shown in a message as JSON would write it, not
// with the six fixed decimals of std::to_string.
std::string decimal(double d) { return commun::ecrire_json(Json(d)); }

// Whether the value is of the JSON kind the type reads, constraints aside.
bool accepte_la_sorte(const NoeudDeType& n, const Json& v) {
  if (v.is_null() && n.nullable) return true;
  switch (n.sorte) {
    case Sorte::TEXTE:
    case Sorte::ENUMERE:
    case Sorte::CONSTANTE: return v.is_string();
    case Sorte::ENTIER: return v.is_number_integer();
    case Sorte::NOMBRE: return v.is_number();
    case Sorte::BOOLEEN: return v.is_boolean();
    case Sorte::LISTE: return v.is_array();
    case Sorte::OBJET:
    case Sorte::UNION_DISCRIMINEE: return v.is_object();
    case Sorte::UNION:
      return std::any_of(n.sous_types.begin(), n.sous_types.end(),
                         [&](const Type& t) { return accepte_la_sorte(t.noeud(), v); });
  }
  return false;
}

// Reads a value as its type where it stands: the read value replaces the given
// one (preparations applied, defaults filled in, integers as signed integers),
// so that arguments handed over are read without a copy. Wherever an error is
// kept, the value is left as the checks found it; the read value only serves
// when no error was kept.
class Lecture {
 public:
  // Grows as the walk goes on. The methods compare its size before and after a step to learn
  // whether that part of the value was refused, so entries must not be removed on the way.
  std::vector<ErreurDArgument> erreurs;

  void erreur(std::string message) {
    std::vector<std::string> chemin;
    chemin.reserve(chemin_.size());
    // The names are copied into the error, because the steps only point at strings that belong to
    // the model or to the value being read.
    for (const Pas& pas : chemin_) chemin.push_back(pas.nom ? *pas.nom : std::to_string(pas.indice));
    erreurs.push_back({std::move(chemin), std::move(message)});
  }

  void valeur(const NoeudDeType& n, Json& v) {
    if (v.is_null() && n.nullable) return;
    // Without checks there is nothing to run afterwards, so the error count need not be compared.
    if (n.verifications.empty()) return valeur_nue(n, v);
    const std::size_t avant = erreurs.size();
    valeur_nue(n, v);
    // A check runs only when this value added no error, nested ones included, so it can rely on
    // the kind and bounds already being right. Errors kept earlier for other fields do not hold it
    // back.
    if (erreurs.size() == avant) premiere_faute(n.verifications, v);
  }

  void valeur_nue(const NoeudDeType& n, Json& v) {
    switch (n.sorte) {
      case Sorte::TEXTE: return texte(n, v);
      case Sorte::ENTIER: return entier(n, v);
      case Sorte::NOMBRE: return nombre(n, v);
      case Sorte::BOOLEEN:
        if (!v.is_boolean()) erreur("doit être " + nature(n));
        return;
      case Sorte::ENUMERE:
      case Sorte::CONSTANTE:
        // The test for a string must come first: get_ref throws on a value of another kind.
        if (!v.is_string() || std::find(n.valeurs.begin(), n.valeurs.end(), v.get_ref<const std::string&>()) ==
                                  n.valeurs.end())
          erreur("doit valoir " + alternatives(n.valeurs));
        return;
      case Sorte::LISTE: return liste(n, v);
      case Sorte::OBJET: return objet(n.modeles.front().donnees(), v);
      case Sorte::UNION: return union_de(n, v);
      case Sorte::UNION_DISCRIMINEE: return union_discriminee(n, v);
    }
  }

  void objet(const DonneesDuModele& m, Json& v) {
    if (!v.is_object()) {
      erreur("doit être un objet");
      return;
    }
    if (!m.preparations.empty()) {
      // Each preparation receives the result of the one before, moved and not copied. They run
      // once the value is known to be an object and before any field is checked, so they can
      // rename or reshape members.
      for (const Preparation& preparer : m.preparations) v = preparer(std::move(v));
      // A preparation that returns something else is a mistake in the model, not in the arguments,
      // hence the exception.
      if (!v.is_object()) faute("la préparation de " + m.nom + " ne rend pas un objet");
    }
    champs_de(m, v);
  }

  // Reads the declared fields in their order, then refuses the undeclared ones, then applies the
  // model's rules. With fields a (required) and b (optional), the value {a, x} gives 2 members and
  // 1 found; b is filled in, and since 1 < 2 the scan runs and refuses x. The value {a} gives 1
  // and 1, and no scan takes place.
  void champs_de(const DonneesDuModele& m, Json& v) {
    const std::size_t avant = erreurs.size();
    // Taken before the defaults go in, or they would count as given members. It comes after the
    // preparations, so a member they added must be declared as well.
    const std::size_t donnes = v.size();
    std::size_t trouves = 0;
    for (const auto& [nom, type] : m.champs) {
      const NoeudDeType& n = type.noeud();
      chemin_.push_back({&nom});
      if (auto it = v.find(nom); it != v.end()) {
        valeur(n, *it);
        ++trouves;
      } else if (n.requis) {
        erreur("champ requis");
      } else {
        // The default goes in as it was declared, without being read again: `optionnel` has
        // already checked it. Fields missing inside a default object are therefore not filled in
        // here.
        v.emplace(nom, n.defaut.value_or(nullptr));
      }
      chemin_.pop_back();
    }
    // Every field given was declared: none left to refuse. The defaults just
    // filled in are declared, so only the given members can be refused.
    for (auto it = v.begin(); trouves < donnes && it != v.end(); ++it) {
      const bool declare = std::any_of(m.champs.begin(), m.champs.end(),
                                       [&](const auto& champ) { return champ.first == it.key(); });
      if (declare) continue;
      chemin_.push_back({&it.key()});
      std::string permis;
      for (const auto& champ : m.champs) permis += (permis.empty() ? "" : ", ") + champ.first;
      erreur(m.champs.empty() ? "champ non permis (aucun champ n'est permis)"
                              : "champ non permis (champs permis : " + permis + ")");
      chemin_.pop_back();
    }
    // Rules wait until each field of this object was read without error, so they can use the
    // fields without testing their presence or kind again.
    if (erreurs.size() == avant) premiere_faute(m.regles, v);
  }

  // Stops at the first check that returns a message, so one value yields at most one error from
  // its list; an empty result means the check passed.
  void premiere_faute(const std::vector<Verification>& verifications, const Json& lu) {
    for (const Verification& verifier : verifications)
      if (auto message = verifier(lu)) {
        erreur(std::move(*message));
        return;
      }
  }

 private:
  void texte(const NoeudDeType& n, const Json& v) {
    if (!v.is_string()) {
      erreur("doit être un texte");
      return;
    }
    const auto& t = v.get_ref<const std::string&>();
    const auto longueur = static_cast<std::int64_t>(commun::longueur_utf8(t));
    // At most one error per text, the lengths being tested before the pattern, which spares the
    // search on a text of the wrong length.
    if (n.min_entier && longueur < *n.min_entier)
      erreur("doit compter au moins " + compte(*n.min_entier, "caractère", "caractères"));
    else if (n.max_entier && longueur > *n.max_entier)
      erreur("doit compter au plus " + compte(*n.max_entier, "caractère", "caractères"));
    else if (n.motif_compile && !n.motif_compile->trouve_dans(t))
      erreur("doit suivre le motif " + n.motif);
  }

  void entier(const NoeudDeType& n, Json& v) {
    // True for signed and unsigned integers alike, false for a number held as a float, so 5.0 is
    // refused.
    if (!v.is_number_integer()) {
      erreur("doit être un entier");
      return;
    }
    const std::int64_t max = n.max_entier.value_or(std::numeric_limits<std::int64_t>::max());
    // Compared as unsigned before any conversion: 18446744073709551615 would turn into -1 as a
    // signed integer and pass under a maximum of 10. With no declared maximum, the limit is the
    // largest signed 64-bit value.
    if (v.is_number_unsigned() && v.get<std::uint64_t>() > static_cast<std::uint64_t>(max)) {
      erreur("doit être inférieur ou égal à " + std::to_string(max));
      return;
    }
    const auto x = v.get<std::int64_t>();
    if (n.min_entier && x < *n.min_entier)
      erreur("doit être supérieur ou égal à " + std::to_string(*n.min_entier));
    else if (x > max)
      erreur("doit être inférieur ou égal à " + std::to_string(max));
    v = x;
  }

  void nombre(const NoeudDeType& n, const Json& v) {
    if (!v.is_number()) {
      erreur("doit être un nombre");
      return;
    }
    const auto x = v.get<double>();
    // A Json built in code can hold NaN or infinity, though JSON text has no way to write them.
    // NaN must be caught first, since the comparisons with the bounds below are false for it and
    // would let it through.
    if (!std::isfinite(x))
      erreur("doit être un nombre fini");
    else if (n.min_decimal && x < *n.min_decimal)
      erreur("doit être supérieur ou égal à " + decimal(*n.min_decimal));
    else if (n.max_decimal && x > *n.max_decimal)
      erreur("doit être inférieur ou égal à " + decimal(*n.max_decimal));
  }

  void liste(const NoeudDeType& n, Json& v) {
    if (!v.is_array()) {
      erreur("doit être une liste");
      return;
    }
    const auto taille = static_cast<std::int64_t>(v.size());
    if (n.min_entier && taille < *n.min_entier)
      erreur("doit compter au moins " + compte(*n.min_entier, "élément", "éléments"));
    else if (n.max_entier && taille > *n.max_entier)
      erreur("doit compter au plus " + compte(*n.max_entier, "élément", "éléments"));
    // The elements are read even when the count was refused, so one pass reports both the length
    // and the faulty elements.
    const NoeudDeType& element = n.sous_types.front().noeud();
    for (std::size_t i = 0; i < v.size(); ++i) {
      chemin_.push_back({nullptr, i});
      valeur(element, v[i]);
      chemin_.pop_back();
    }
  }

  void union_de(const NoeudDeType& n, Json& v) {
    // The first alternative that reads the value wins. When none does, the
    // errors of the only alternative of the value's kind say the most; with
    // several or none, the kinds allowed say it. Each alternative is tried on
    // a copy, so that the next one finds the value as given.
    const NoeudDeType* seule = nullptr;
    std::size_t de_la_sorte = 0;
    for (const Type& t : n.sous_types) {
      // A separate reading keeps the errors of a failed alternative away from this one's list.
      Lecture essai;
      essai.chemin_ = chemin_;
      Json lu = v;
      essai.valeur(t.noeud(), lu);
      if (essai.erreurs.empty()) {
        v = std::move(lu);
        return;
      }
      // Tests the value as given and not the trial copy, which a preparation or a default may have
      // changed.
      if (accepte_la_sorte(t.noeud(), v)) {
        ++de_la_sorte;
        seule = &t.noeud();
      }
    }
    // Reads again on the real value so that the detailed errors land in this list. For a union of
    // a text of at most 3 characters and a list, "abcd" reports the length limit, while 7 reports
    // "doit être un texte ou une liste".
    if (de_la_sorte == 1) return valeur(*seule, v);
    erreur("doit être " + nature(n));
  }

  void union_discriminee(const NoeudDeType& n, Json& v) {
    if (!v.is_object()) {
      erreur("doit être un objet");
      return;
    }
    auto it = v.find(n.discriminant);
    // The position found in `etiquettes` is also that of the model in `modeles`; the two lists are
    // built in the same order. A missing or non-text discriminant counts as not found.
    const auto choisi = it != v.end() && it->is_string()
                            ? std::find(n.etiquettes.begin(), n.etiquettes.end(), it->get_ref<const std::string&>())
                            : n.etiquettes.end();
    if (choisi == n.etiquettes.end()) {
      // The error is placed on the discriminant field itself, and its wording tells an absent
      // field from one with an unknown value.
      chemin_.push_back({&n.discriminant});
      erreur(it == v.end() ? "champ requis (" + alternatives(n.etiquettes) + ")"
                           : "doit valoir " + alternatives(n.etiquettes));
      chemin_.pop_back();
      return;
    }
    // The model is chosen before its preparations run, so a preparation cannot supply the
    // discriminant that selects its own model.
    objet(n.modeles[static_cast<std::size_t>(choisi - n.etiquettes.begin())].donnees(), v);
  }

  // The way down to the value read, spelled out only when an error is kept:
  // a field's name (owned by the model or the value read) or a list's index.
  struct Pas {
    const std::string* nom = nullptr;
    std::size_t indice = 0;
  };
  // Empty at the root. Each method that adds a step removes it before it returns, otherwise later
  // errors would carry a wrong path.
  std::vector<Pas> chemin_;
};

JsonOrdonne schema_de(const NoeudDeType& n, JsonOrdonne& definitions);

// Declared ahead because objects and the values inside them are laid out by functions that call
// each other.
JsonOrdonne disposer(const NoeudDeType& n, const Json& v);

bool declare(const DonneesDuModele& m, const std::string& nom) {
  return std::any_of(m.champs.begin(), m.champs.end(), [&](const auto& champ) { return champ.first == nom; });
}

// Gives fields their declared order whatever the order in the value: with a and b declared, {b, x,
// a} comes out as {a, b, x}. Nothing is refused here; a value that is not an object is converted
// as it is.
JsonOrdonne disposer_objet(const DonneesDuModele& m, const Json& v) {
  if (!v.is_object()) return convertir<JsonOrdonne>(v);
  JsonOrdonne sortie = JsonOrdonne::object();
  // The declared fields in their order (their names are distinct), then the
  // others in the value's order: appended, not looked up.
  auto& champs = sortie.get_ref<JsonOrdonne::object_t&>();
  champs.reserve(v.size());
  std::size_t trouves = 0;
  for (const auto& [nom, type] : m.champs)
    if (auto it = v.find(nom); it != v.end()) {
      // Counted even when the null is then left out, so the search for undeclared members below
      // runs only if there is one.
      ++trouves;
      if (!(it->is_null() && type.noeud().omis_si_nul)) champs.emplace_back(nom, disposer(type.noeud(), *it));
    }
  if (trouves < v.size())
    for (auto it = v.begin(); it != v.end(); ++it)
      if (!declare(m, it.key())) champs.emplace_back(it.key(), convertir<JsonOrdonne>(it.value()));
  return sortie;
}

JsonOrdonne disposer(const NoeudDeType& n, const Json& v) {
  if (v.is_null()) return nullptr;
  switch (n.sorte) {
    case Sorte::NOMBRE:
      // A number field given 3 leaves as the floating-point 3.0, so its kind does not depend on
      // how the caller wrote it.
      if (v.is_number()) return v.get<double>();
      break;
    case Sorte::LISTE:
      if (v.is_array()) {
        JsonOrdonne sortie = JsonOrdonne::array();
        for (const Json& e : v) sortie.push_back(disposer(n.sous_types.front().noeud(), e));
        return sortie;
      }
      break;
    case Sorte::OBJET: return disposer_objet(n.modeles.front().donnees(), v);
    case Sorte::UNION_DISCRIMINEE:
      // An absent or unknown discriminant is no failure here: the value falls through to the plain
      // conversion at the end.
      if (auto it = v.is_object() ? v.find(n.discriminant) : v.end(); it != v.end() && it->is_string()) {
        const auto choisi = std::find(n.etiquettes.begin(), n.etiquettes.end(), it->get_ref<const std::string&>());
        if (choisi != n.etiquettes.end())
          return disposer_objet(n.modeles[static_cast<std::size_t>(choisi - n.etiquettes.begin())].donnees(), v);
      }
      break;
    case Sorte::UNION:
      for (const Type& t : n.sous_types)
        if (accepte_la_sorte(t.noeud(), v)) return disposer(t.noeud(), v);
      break;
    default: break;
  }
  return convertir<JsonOrdonne>(v);
}

// The same layout written as it is walked (see `disposer`), into `e`.
void ecrire_tel_quel(commun::EcritureJson& e, const Json& v) {
  // As `convertir` gives it: a binary value becomes null.
  switch (v.type()) {
    case Json::value_t::object:
      e.ouvrir_objet();
      for (auto it = v.begin(); it != v.end(); ++it) {
        e.cle(it.key());
        ecrire_tel_quel(e, it.value());
      }
      e.fermer_objet();
      return;
    case Json::value_t::array:
      e.ouvrir_liste();
      for (const Json& element : v) ecrire_tel_quel(e, element);
      e.fermer_liste();
      return;
    case Json::value_t::binary: e.valeur(nullptr); return;
    default: e.valeur(v); return;
  }
}

void ecrire_dispose(commun::EcritureJson& e, const NoeudDeType& n, const Json& v);

// Follows the same steps as `disposer_objet` but writes straight to the output without building a
// tree. The two must change together, or the text written would no longer match the tree that
// `en_ordre` returns.
void ecrire_objet_dispose(commun::EcritureJson& e, const DonneesDuModele& m, const Json& v) {
  if (!v.is_object()) return ecrire_tel_quel(e, v);
  e.ouvrir_objet();
  std::size_t trouves = 0;
  for (const auto& [nom, type] : m.champs)
    if (auto it = v.find(nom); it != v.end()) {
      ++trouves;
      // Decided before the key is written, because a key already written would need a value after
      // it.
      if (it->is_null() && type.noeud().omis_si_nul) continue;
      e.cle(nom);
      ecrire_dispose(e, type.noeud(), *it);
    }
  if (trouves < v.size())
    for (auto it = v.begin(); it != v.end(); ++it)
      if (!declare(m, it.key())) {
        e.cle(it.key());
        ecrire_tel_quel(e, it.value());
      }
  e.fermer_objet();
}

void ecrire_dispose(commun::EcritureJson& e, const NoeudDeType& n, const Json& v) {
  if (v.is_null()) return e.valeur(v);
  switch (n.sorte) {
    case Sorte::NOMBRE:
      // Written as a decimal even when the value is held as an integer, to match the conversion to
      // double in `disposer`.
      if (v.is_number()) return e.decimal(v.get<double>());
      break;
    case Sorte::LISTE:
      if (v.is_array()) {
        e.ouvrir_liste();
        for (const Json& element : v) ecrire_dispose(e, n.sous_types.front().noeud(), element);
        e.fermer_liste();
        return;
      }
      break;
    case Sorte::OBJET: return ecrire_objet_dispose(e, n.modeles.front().donnees(), v);
    case Sorte::UNION_DISCRIMINEE:
      if (auto it = v.is_object() ? v.find(n.discriminant) : v.end(); it != v.end() && it->is_string()) {
        const auto choisi = std::find(n.etiquettes.begin(), n.etiquettes.end(), it->get_ref<const std::string&>());
        if (choisi != n.etiquettes.end())
          return ecrire_objet_dispose(e, n.modeles[static_cast<std::size_t>(choisi - n.etiquettes.begin())].donnees(),
                                      v);
      }
      break;
    case Sorte::UNION:
      for (const Type& t : n.sous_types)
        if (accepte_la_sorte(t.noeud(), v)) return ecrire_dispose(e, t.noeud(), v);
      break;
    default: break;
  }
  ecrire_tel_quel(e, v);
}

// Places the model's schema once under its name and returns a pointer to it. A model used by two
// fields is built twice and stored once; the comparison makes sure that one name does not cover
// two different schemas.
JsonOrdonne reference(const Modele& m, JsonOrdonne& definitions) {
  // Built before the lookup, since building it can itself add the definitions of nested models.
  JsonOrdonne s = m.schema(definitions);
  if (auto it = definitions.find(m.nom()); it != definitions.end()) {
    if (*it != s) faute("deux modèles d'arguments différents portent le nom " + m.nom());
  } else {
    definitions[m.nom()] = std::move(s);
  }
  return JsonOrdonne{{"$ref", "#/$defs/" + m.nom()}};
}

// The schema of the value itself, without the field's annotations.
JsonOrdonne schema_nu(const NoeudDeType& n, JsonOrdonne& definitions) {
  JsonOrdonne s = JsonOrdonne::object();
  switch (n.sorte) {
    case Sorte::TEXTE:
      s["type"] = "string";
      // The same pair of bounds gives lengths for a text, values for an integer and element counts
      // for a list, just as the reading applies them.
      if (n.min_entier) s["minLength"] = *n.min_entier;
      if (n.max_entier) s["maxLength"] = *n.max_entier;
      if (!n.motif.empty()) s["pattern"] = n.motif;
      break;
    case Sorte::ENTIER:
      s["type"] = "integer";
      if (n.min_entier) s["minimum"] = *n.min_entier;
      if (n.max_entier) s["maximum"] = *n.max_entier;
      break;
    case Sorte::NOMBRE:
      s["type"] = "number";
      if (n.min_decimal) s["minimum"] = *n.min_decimal;
      if (n.max_decimal) s["maximum"] = *n.max_decimal;
      break;
    case Sorte::BOOLEEN: s["type"] = "boolean"; break;
    case Sorte::ENUMERE:
      s["type"] = "string";
      s["enum"] = n.valeurs;
      break;
    case Sorte::CONSTANTE:
      s["type"] = "string";
      s["const"] = n.valeurs.front();
      break;
    case Sorte::LISTE:
      s["type"] = "array";
      s["items"] = schema_de(n.sous_types.front().noeud(), definitions);
      if (n.min_entier) s["minItems"] = *n.min_entier;
      if (n.max_entier) s["maxItems"] = *n.max_entier;
      break;
    case Sorte::OBJET: s = reference(n.modeles.front(), definitions); break;
    case Sorte::UNION: {
      JsonOrdonne formes = JsonOrdonne::array();
      for (const Type& t : n.sous_types) formes.push_back(schema_de(t.noeud(), definitions));
      s["anyOf"] = std::move(formes);
      break;
    }
    case Sorte::UNION_DISCRIMINEE: {
      JsonOrdonne formes = JsonOrdonne::array();
      JsonOrdonne correspondance = JsonOrdonne::object();
      for (std::size_t i = 0; i < n.modeles.size(); ++i) {
        formes.push_back(reference(n.modeles[i], definitions));
        // The mapping leads from each label to its definition; `sans_titres` later drops this
        // whole discriminator block and turns oneOf into anyOf.
        correspondance[n.etiquettes[i]] = "#/$defs/" + n.modeles[i].nom();
      }
      s["oneOf"] = std::move(formes);
      s["discriminator"] = JsonOrdonne{{"propertyName", n.discriminant}, {"mapping", std::move(correspondance)}};
      break;
    }
  }
  return s;
}

JsonOrdonne schema_de(const NoeudDeType& n, JsonOrdonne& definitions) {
  JsonOrdonne nu = schema_nu(n, definitions);
  JsonOrdonne s = JsonOrdonne::object();
  // A nullable value becomes a choice between its own schema and null. The description and default
  // are added afterwards to the outer object, so they describe the field and not just one branch.
  if (n.nullable)
    s["anyOf"] = JsonOrdonne::array({std::move(nu), JsonOrdonne{{"type", "null"}}});
  else
    s = std::move(nu);
  if (n.description) s["description"] = *n.description;
  // An optional field announces its default even when that is null, which tells the reader of the
  // schema what an omitted field will be worth.
  if (!n.requis) s["default"] = convertir<JsonOrdonne>(n.defaut.value_or(nullptr));
  return s;
}

// Equal bounds are allowed and fix an exact value or length.
void verifier_bornes(const NoeudDeType& n) {
  if (n.min_entier && n.max_entier && *n.min_entier > *n.max_entier) faute("bornes inversées");
  if (n.min_decimal && n.max_decimal && *n.min_decimal > *n.max_decimal) faute("bornes inversées");
}

// The path by which a Type is changed: copy the node, change the copy, check the bounds, wrap it.
// The original stays as it was, even if the change throws. Bounds are checked at each step, so
// moving a range from 1..5 to 10..20 must raise the maximum first: setting the minimum to 10 while
// the maximum is 5 is refused.
template <typename F>
Type modifie(const NoeudDeType& n, F&& f) {
  auto copie = std::make_shared<NoeudDeType>(n);
  f(*copie);
  verifier_bornes(*copie);
  return Type(std::move(copie));
}

}  // namespace

// ---- Type ----

Type Type::min_entier(std::int64_t borne) const {
  return modifie(*noeud_, [&](NoeudDeType& n) {
    // A number keeps its bounds as decimals only, so an integer bound is stored there and not in
    // the integer pair, which the reading of numbers does not look at.
    if (n.sorte == Sorte::NOMBRE) {
      n.min_decimal = static_cast<double>(borne);
      return;
    }
    if (n.sorte != Sorte::TEXTE && n.sorte != Sorte::LISTE && n.sorte != Sorte::ENTIER)
      faute(std::string("pas de borne pour le type ") + nom_de_sorte(n.sorte));
    // Lengths and element counts cannot be negative, while an integer's own bound can.
    if (n.sorte != Sorte::ENTIER && borne < 0) faute("une longueur minimale ne peut pas être négative");
    n.min_entier = borne;
  });
}

Type Type::max_entier(std::int64_t borne) const {
  return modifie(*noeud_, [&](NoeudDeType& n) {
    if (n.sorte == Sorte::NOMBRE) {
      n.max_decimal = static_cast<double>(borne);
      return;
    }
    if (n.sorte != Sorte::TEXTE && n.sorte != Sorte::LISTE && n.sorte != Sorte::ENTIER)
      faute(std::string("pas de borne pour le type ") + nom_de_sorte(n.sorte));
    if (n.sorte != Sorte::ENTIER && borne < 0) faute("une longueur maximale ne peut pas être négative");
    n.max_entier = borne;
  });
}

Type Type::min_decimal(double borne) const {
  return modifie(*noeud_, [&](NoeudDeType& n) {
    if (n.sorte != Sorte::NOMBRE) faute(std::string("borne décimale pour le type ") + nom_de_sorte(n.sorte));
    n.min_decimal = borne;
  });
}

Type Type::max_decimal(double borne) const {
  return modifie(*noeud_, [&](NoeudDeType& n) {
    if (n.sorte != Sorte::NOMBRE) faute(std::string("borne décimale pour le type ") + nom_de_sorte(n.sorte));
    n.max_decimal = borne;
  });
}

Type Type::motif(std::string_view motif) const {
  return modifie(*noeud_, [&](NoeudDeType& n) {
    if (n.sorte != Sorte::TEXTE) faute(std::string("pas de motif pour le type ") + nom_de_sorte(n.sorte));
    n.motif = std::string(motif);
    // Compiled at once, so that an invalid pattern fails at declaration and not at the first value
    // read.
    n.motif_compile = std::make_shared<const MotifCompile>(n.motif);
  });
}

Type Type::description(std::string_view texte) const {
  return modifie(*noeud_, [&](NoeudDeType& n) { n.description = std::string(texte); });
}

Type Type::optionnel(Json defaut) const {
  return modifie(*noeud_, [&](NoeudDeType& n) {
    // Reads the default with the type as declared so far, checks included, and refuses the
    // declaration if it fails. Bounds, patterns and checks added after this call are not applied
    // to it, so they belong before it. A null default needs the type to be nullable already.
    Lecture lecture;
    Json essai = defaut;  // the default is kept as given, not as read
    lecture.valeur(n, essai);
    if (!lecture.erreurs.empty())
      faute("valeur par défaut " + commun::ecrire_json(defaut) + " refusée : " + lecture.erreurs.front().message);
    n.requis = false;
    n.defaut = std::move(defaut);
  });
}

Type Type::optionnel() const {
  return modifie(*noeud_, [&](NoeudDeType& n) {
    // Without a default the field reads as null when omitted, so null has to be accepted when
    // given too.
    n.nullable = true;
    n.requis = false;
    n.defaut = nullptr;
  });
}

Type Type::ou_nul() const {
  return modifie(*noeud_, [&](NoeudDeType& n) { n.nullable = true; });
}

Type Type::omis_si_nul() const {
  // Affects only the layout: reading still keeps the null, and `Arguments::present` reports it as
  // absent.
  return modifie(*noeud_, [&](NoeudDeType& n) { n.omis_si_nul = true; });
}

Type Type::verifie(Verification verification) const {
  // Refused here because an empty std::function would throw only later, when a value reaches it.
  if (!verification) faute("une vérification vide");
  return modifie(*noeud_, [&](NoeudDeType& n) { n.verifications.push_back(std::move(verification)); });
}

bool Type::requis() const { return noeud_->requis; }

JsonOrdonne Type::schema(JsonOrdonne& definitions) const { return schema_de(*noeud_, definitions); }

Type texte() { return nouveau(Sorte::TEXTE); }
Type entier() { return nouveau(Sorte::ENTIER); }
Type nombre() { return nouveau(Sorte::NOMBRE); }
Type booleen() { return nouveau(Sorte::BOOLEEN); }

Type enumere(std::vector<std::string> valeurs) {
  if (valeurs.empty()) faute("une énumération sans valeur");
  Type t = nouveau(Sorte::ENUMERE);
  return modifie(t.noeud(), [&](NoeudDeType& n) { n.valeurs = std::move(valeurs); });
}

Type constante(std::string valeur) {
  Type t = nouveau(Sorte::CONSTANTE);
  return modifie(t.noeud(), [&](NoeudDeType& n) { n.valeurs = {std::move(valeur)}; });
}

Type liste(const Type& element) {
  Type t = nouveau(Sorte::LISTE);
  return modifie(t.noeud(), [&](NoeudDeType& n) { n.sous_types = {element}; });
}

Type objet(const Modele& modele) {
  Type t = nouveau(Sorte::OBJET);
  return modifie(t.noeud(), [&](NoeudDeType& n) { n.modeles = {modele}; });
}

Type union_de(std::vector<Type> alternatives) {
  if (alternatives.empty()) faute("une union sans alternative");
  Type t = nouveau(Sorte::UNION);
  return modifie(t.noeud(), [&](NoeudDeType& n) { n.sous_types = std::move(alternatives); });
}

// Requires each model to declare the discriminant as a constant and takes that constant as its
// label. Labels must differ, since the label alone selects the model when a value is read.
Type union_discriminee(std::string discriminant, std::vector<Modele> modeles) {
  if (modeles.empty()) faute("une union sans modèle");
  std::vector<std::string> etiquettes;
  for (const Modele& m : modeles) {
    const auto type = m.type_du_champ(discriminant);
    if (!type || type->noeud().sorte != Sorte::CONSTANTE)
      faute("le modèle " + m.nom() + " doit déclarer " + discriminant + " comme constante");
    const std::string& etiquette = type->noeud().valeurs.front();
    if (std::find(etiquettes.begin(), etiquettes.end(), etiquette) != etiquettes.end())
      faute("deux modèles de l'union portent la sorte " + etiquette);
    etiquettes.push_back(etiquette);
  }
  Type t = nouveau(Sorte::UNION_DISCRIMINEE);
  return modifie(t.noeud(), [&](NoeudDeType& n) {
    n.discriminant = std::move(discriminant);
    n.modeles = std::move(modeles);
    n.etiquettes = std::move(etiquettes);
  });
}

// ---- Errors and read arguments ----

std::string ErreurDArgument::texte(std::string_view racine) const {
  std::string lieu;
  for (const std::string& pas : chemin) lieu += (lieu.empty() ? "" : ".") + pas;
  // The steps are joined with dots: filtres, 2 and nom give "filtres.2.nom : champ requis". An
  // error on the whole value has an empty path and takes the name passed as `racine`.
  return (chemin.empty() ? std::string(racine) : lieu) + " : " + message;
}

std::string rapport(const std::vector<ErreurDArgument>& erreurs, std::string_view racine) {
  std::string texte;
  for (const auto& e : erreurs) texte += (texte.empty() ? "" : "; ") + e.texte(racine);
  return texte;
}

const Json& Arguments::json(std::string_view nom) const {
  auto it = valeurs_.find(nom);
  // An unknown name is a mistake in the calling code. A declared field that the caller omitted is
  // found here, since reading stored its default or null.
  if (it == valeurs_.end()) faute("argument non déclaré : " + std::string(nom));
  return *it;
}

bool Arguments::present(std::string_view nom) const {
  auto it = valeurs_.find(nom);
  // Null counts as absent, and an undeclared name gives false where `json` would throw.
  return it != valeurs_.end() && !it->is_null();
}

namespace {
// Turns the JSON library's conversion error into the same std::logic_error as the other accessors,
// naming the argument and what was expected.
template <typename T>
T comme(const Json& v, std::string_view nom, const char* attendu) {
  try {
    return v.get<T>();
  } catch (const Json::exception&) {
    faute("l'argument " + std::string(nom) + " n'est pas " + attendu);
  }
}
}  // namespace

// Returns a reference to the stored string, not a copy, so it must not outlive the values it comes
// from.
const std::string& Arguments::texte(std::string_view nom) const {
  const Json& v = json(nom);
  if (!v.is_string()) faute("l'argument " + std::string(nom) + " n'est pas un texte");
  return v.get_ref<const std::string&>();
}

std::int64_t Arguments::entier(std::string_view nom) const {
  const Json& v = json(nom);
  if (!v.is_number_integer()) faute("l'argument " + std::string(nom) + " n'est pas un entier");
  return v.get<std::int64_t>();
}

double Arguments::nombre(std::string_view nom) const {
  const Json& v = json(nom);
  if (!v.is_number()) faute("l'argument " + std::string(nom) + " n'est pas un nombre");
  return v.get<double>();
}

bool Arguments::booleen(std::string_view nom) const {
  const Json& v = json(nom);
  if (!v.is_boolean()) faute("l'argument " + std::string(nom) + " n'est pas un booléen");
  return v.get<bool>();
}

std::vector<std::string> Arguments::textes(std::string_view nom) const {
  return comme<std::vector<std::string>>(json(nom), nom, "une liste de textes");
}

Arguments Arguments::objet(std::string_view nom) const {
  const Json& v = json(nom);
  if (!v.is_object()) faute("l'argument " + std::string(nom) + " n'est pas un objet");
  return Arguments(v);
}

// Every element must be an object; the first that is not makes the whole call fail, and no partial
// list is returned.
std::vector<Arguments> Arguments::objets(std::string_view nom) const {
  const Json& v = json(nom);
  if (!v.is_array()) faute("l'argument " + std::string(nom) + " n'est pas une liste");
  std::vector<Arguments> sortie;
  for (const Json& e : v) {
    if (!e.is_object()) faute("l'argument " + std::string(nom) + " n'est pas une liste d'objets");
    sortie.emplace_back(e);
  }
  return sortie;
}

// Only null gives an empty result. An undeclared name still throws through `json`, and a value of
// another kind through the plain accessor; the other optional accessors work the same way.
std::optional<std::string> Arguments::texte_optionnel(std::string_view nom) const {
  if (json(nom).is_null()) return std::nullopt;
  return texte(nom);
}

std::optional<std::int64_t> Arguments::entier_optionnel(std::string_view nom) const {
  if (json(nom).is_null()) return std::nullopt;
  return entier(nom);
}

std::optional<double> Arguments::nombre_optionnel(std::string_view nom) const {
  if (json(nom).is_null()) return std::nullopt;
  return nombre(nom);
}

std::optional<bool> Arguments::booleen_optionnel(std::string_view nom) const {
  if (json(nom).is_null()) return std::nullopt;
  return booleen(nom);
}

std::optional<Arguments> Arguments::objet_optionnel(std::string_view nom) const {
  if (json(nom).is_null()) return std::nullopt;
  return objet(nom);
}

// ---- Modele ----

Modele::Modele(std::string nom) : donnees_(std::make_shared<DonneesDuModele>()) {
  if (nom.empty()) faute("un modèle d'arguments sans nom");
  donnees_->nom = std::move(nom);
}

// Called by each method that changes a model, before its first write. If a copy shares the data,
// this model takes its own, so a type that already holds the model keeps the earlier declaration.
// The offered schema is replaced in both cases, since one already made would no longer match.
void Modele::detacher() {
  if (donnees_.use_count() > 1) donnees_ = std::make_shared<DonneesDuModele>(*donnees_);
  donnees_->offert = std::make_shared<SchemaOffert>();
}

Modele& Modele::champ(std::string nom, const Type& type) & {
  if (nom.empty()) faute("un champ sans nom dans " + donnees_->nom);
  // Checked before `detacher`, so a refused field leaves the model and its offered schema
  // unchanged. Distinct names are also what lets `disposer_objet` append fields without looking
  // for duplicates.
  if (type_du_champ(nom)) faute("le champ " + nom + " est déclaré deux fois dans " + donnees_->nom);
  detacher();
  donnees_->champs.emplace_back(std::move(nom), type);
  return *this;
}

// The overload for temporaries returns by value: a chain started on a temporary would otherwise
// end in a reference to a destroyed object. Inside it the model is an lvalue, so the call goes to
// the overload above and does not recurse.
Modele Modele::champ(std::string nom, const Type& type) && {
  champ(std::move(nom), type);
  return std::move(*this);
}

Modele& Modele::description(std::string_view texte) & {
  detacher();
  donnees_->description = std::string(texte);
  return *this;
}

Modele Modele::description(std::string_view texte) && {
  description(texte);
  return std::move(*this);
}

Modele& Modele::regle(Verification regle) & {
  if (!regle) faute("une règle vide dans " + donnees_->nom);
  detacher();
  donnees_->regles.push_back(std::move(regle));
  return *this;
}

Modele Modele::regle(Verification regle) && {
  // The parameter hides the method of the same name, so the call needs `this->`.
  this->regle(std::move(regle));
  return std::move(*this);
}

Modele& Modele::avant(Preparation preparation) & {
  if (!preparation) faute("une préparation vide dans " + donnees_->nom);
  detacher();
  donnees_->preparations.push_back(std::move(preparation));
  return *this;
}

Modele Modele::avant(Preparation preparation) && {
  avant(std::move(preparation));
  return std::move(*this);
}

const std::string& Modele::nom() const { return donnees_->nom; }

std::vector<std::string> Modele::champs() const {
  std::vector<std::string> noms;
  for (const auto& champ : donnees_->champs) noms.push_back(champ.first);
  return noms;
}

std::optional<Type> Modele::type_du_champ(std::string_view nom) const {
  for (const auto& champ : donnees_->champs)
    if (champ.first == nom) return champ.second;
  return std::nullopt;
}

std::vector<ErreurDArgument> Modele::erreurs(const Json& arguments) const {
  Lecture lecture;
  Json lu = arguments;
  lecture.objet(*donnees_, lu);
  // A member of a local variable is not moved by a plain return, hence the explicit move.
  return std::move(lecture.erreurs);
}

std::optional<std::string> Modele::valider(const Json& arguments) const {
  const auto liste_d_erreurs = erreurs(arguments);
  if (liste_d_erreurs.empty()) return std::nullopt;
  return rapport(liste_d_erreurs);
}

commun::Resultat<Arguments> Modele::lire(const Json& arguments) const {
  // Read in a copy of its own, the arguments given being left as they were.
  Json lu = arguments;
  const auto liste_d_erreurs = lire_sur_place(lu);
  if (liste_d_erreurs.empty()) return Arguments(std::move(lu));
  return commun::Erreur::de("arguments_invalides", rapport(liste_d_erreurs));
}

// Prepares and fills in the caller's own value to spare a copy. When errors come back, the value
// may be partly changed, with preparations applied and some defaults added, so it should be used
// only if the list is empty.
std::vector<ErreurDArgument> Modele::lire_sur_place(Json& arguments) const {
  Lecture lecture;
  lecture.objet(*donnees_, arguments);
  return std::move(lecture.erreurs);
}

JsonOrdonne Modele::en_ordre(const Json& lu) const { return disposer_objet(*donnees_, lu); }

std::string Modele::ecrire_en_ordre(const Json& lu, commun::FormeJson forme) const {
  // Sorted keys would undo the declared order that this method exists to give, so asking for both
  // is treated as a programming error.
  if (forme.trier_les_cles) faute("une forme triée ne garde pas l'ordre des champs");
  commun::EcritureJson e(forme);
  ecrire_objet_dispose(e, *donnees_, lu);
  return std::move(e).texte();
}

// Returns the model's own body and adds the nested models to `definitions`, which the caller owns
// and passes along the whole walk. The model itself is not added there; `reference` does that when
// it is nested.
JsonOrdonne Modele::schema(JsonOrdonne& definitions) const {
  JsonOrdonne proprietes = JsonOrdonne::object();
  JsonOrdonne requis = JsonOrdonne::array();
  for (const auto& [nom, type] : donnees_->champs) {
    proprietes[nom] = type.schema(definitions);
    if (type.requis()) requis.push_back(nom);
  }
  JsonOrdonne s = JsonOrdonne::object();
  s["title"] = donnees_->nom;
  if (donnees_->description) s["description"] = *donnees_->description;
  s["type"] = "object";
  s["properties"] = std::move(proprietes);
  if (!requis.empty()) s["required"] = std::move(requis);
  // Matches the reading, which refuses any undeclared field.
  s["additionalProperties"] = false;
  return s;
}

JsonOrdonne Modele::schema() const {
  JsonOrdonne definitions = JsonOrdonne::object();
  JsonOrdonne corps = schema(definitions);
  // Without nested models the body stands alone, with no empty $defs.
  if (definitions.empty()) return corps;
  // Definitions sorted by name, so that the schema does not depend on the
  // order in which the fields meet them.
  std::map<std::string, JsonOrdonne> triees;
  for (auto& [nom, d] : definitions.items()) triees.emplace(nom, std::move(d));
  JsonOrdonne s = JsonOrdonne::object();
  s["$defs"] = JsonOrdonne::object();
  for (auto& [nom, d] : triees) s["$defs"][nom] = std::move(d);
  // The body's members follow $defs at the same level, so references of the form #/$defs/name
  // resolve from the root.
  for (auto it = corps.begin(); it != corps.end(); ++it) s[it.key()] = it.value();
  return s;
}

JsonOrdonne Modele::schema_offert() const {
  // Holding its own pointer keeps the schema alive during the call, even if the model moves on to
  // a new one.
  const std::shared_ptr<SchemaOffert> offert = donnees_->offert;
  // Concurrent first requests wait for a single construction. If it throws, the flag stays unset
  // and the next request tries again.
  std::call_once(offert->fait, [&] { offert->schema = sans_titres(schema()); });
  return offert->schema;
}

// ---- Schema cleaning ----

namespace {
// Rebuilds a schema without titles and discriminators, and with anyOf in place of oneOf. `noms`
// tells that the keys at this level are names of fields or definitions and not schema keywords: a
// field called "title" under properties is kept, while the title of the schema around it is
// dropped.
template <typename J>
J nettoyer(const J& valeur, bool noms) {
  if (valeur.is_array()) {
    J sortie = J::array();
    for (const auto& e : valeur) sortie.push_back(nettoyer(e, false));
    return sortie;
  }
  if (!valeur.is_object()) return valeur;
  J sortie = J::object();
  for (auto it = valeur.begin(); it != valeur.end(); ++it) {
    if (noms) {
      sortie[it.key()] = nettoyer(it.value(), false);
      continue;
    }
    const std::string& cle = it.key();
    if (cle == "discriminator") continue;
    if (cle == "title" && it.value().is_string()) continue;
    // Values given as data (a default, the allowed values) are the values
    // themselves, not schemas: a default object with a member `title` stays whole.
    if (cle == "default" || cle == "const" || cle == "enum" || cle == "examples") {
      sortie[cle] = it.value();
      continue;
    }
    const std::string nouvelle = cle == "oneOf" ? std::string("anyOf") : cle;
    // Only the direct members of properties and $defs are names; one level further down, keys are
    // keywords again.
    sortie[nouvelle] = nettoyer(it.value(), nouvelle == "properties" || nouvelle == "$defs");
  }
  return sortie;
}
}  // namespace

// The root is itself a schema, so its keys are read as keywords from the start.
Json sans_titres(const Json& schema) { return nettoyer(schema, false); }
JsonOrdonne sans_titres(const JsonOrdonne& schema) { return nettoyer(schema, false); }

}  // namespace orvalin::kernel::application
