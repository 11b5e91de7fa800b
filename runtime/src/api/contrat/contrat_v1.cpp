/*
 * Checks incoming command lines and writes outgoing events according to a contract described in
 * JSON and compiled into the program. At first use the description is parsed and turned into a
 * graph of types, records and messages, which stays constant afterwards and is shared by the
 * threads. One recursive walk over that graph serves both directions: a command is checked and
 * kept as received, while an event is checked and rebuilt in its declared form. Broken rules are
 * gathered with the path of the value at fault and returned to the caller. A fault in the
 * description itself aborts the process.
 */
#include "api/contrat/contrat_v1.hpp"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <limits>
#include <map>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <utility>

// Must come before the include: it makes the unsuffixed PCRE2 names mean the 8-bit library, which
// reads UTF-8 bytes.
#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

namespace orvalin::api {

namespace detail {
// Generated at configure time from runtime/data/contrat/contrat-v1.json.
extern const unsigned char DESCRIPTION_DU_CONTRAT[];
// Given apart because the array above is declared without a bound, so `sizeof` cannot measure it
// here.
extern const std::size_t TAILLE_DESCRIPTION_DU_CONTRAT;
}  // namespace detail

namespace {

using commun::Json;
using commun::JsonOrdonne;

// Never returns, and the callers count on it: after a failed lookup they use the iterator with no
// `return` in between.
[[noreturn]] void description_defectueuse(const std::string& pourquoi) {
  // The description is compiled in: a fault in it is a build defect, not an input.
  std::fprintf(stderr, "description du contrat v1 inutilisable : %s\n", pourquoi.c_str());
  std::abort();
}

// A compiled pattern, shared by every thread. `$` means the very end of the
// text (not before a final line feed), as the description says.
class Motif {
 public:
  // PCRE2_UTF makes patterns and texts count in characters rather than bytes, and PCRE2_UCP
  // extends classes such as `\w` and `\d` to Unicode. The source is kept because refusals quote
  // it.
  explicit Motif(const std::string& source) : source_(source) {
    int erreur = 0;
    PCRE2_SIZE position = 0;
    code_ = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(source.data()), source.size(),
                          PCRE2_UTF | PCRE2_UCP | PCRE2_DOLLAR_ENDONLY, &erreur, &position, nullptr);
    if (code_ == nullptr) description_defectueuse("motif " + source + " : ne se compile pas");
  }
  ~Motif() { pcre2_code_free(code_); }
  // The destructor frees a raw pointer, so a copy would free the same code twice.
  Motif(const Motif&) = delete;
  Motif& operator=(const Motif&) = delete;

  // A text that is not UTF-8 matches nothing.
  bool correspond(std::string_view texte) const {
    // The machine code is made at the first match, not while the description
    // is read: the first JIT of a process maps executable memory, and the
    // handshake waits for that reading. Without JIT support the interpreter
    // serves; both give the same answers.
    std::call_once(jit_, [this] { (void)pcre2_jit_compile(code_, PCRE2_JIT_COMPLETE); });
    // One match block per thread, shared by all patterns: a match writes its result there, so
    // threads must not share it. A single pair of offsets is enough, since only the fact of a
    // match is asked for.
    thread_local std::unique_ptr<pcre2_match_data, decltype(&pcre2_match_data_free)> donnees{
        pcre2_match_data_create(1, nullptr), &pcre2_match_data_free};
    // The search is not anchored: a pattern without `^` and `$` also accepts a text that merely
    // contains a match.
    const int rc = pcre2_match(code_, reinterpret_cast<PCRE2_SPTR>(texte.data()), texte.size(), 0, 0,
                               donnees.get(), nullptr);
    // Zero is a match too: it means that the pattern has more groups than the one pair of offsets
    // can hold. Negative values cover both no match and errors, including invalid UTF-8.
    return rc >= 0;
  }
  const std::string& source() const { return source_; }

 private:
  std::string source_;
  pcre2_code* code_ = nullptr;
  mutable std::once_flag jit_;
};

// These are the kinds named in the description, except `valeur_nommee`: the loader replaces it
// with the type it names, so the walk never meets it.
enum class Genre { chaine, entier, nombre, booleen, liste, objet, enregistrement, code, constante, union_, quelconque };

// Declared early because types point to records and the fields of records point back to types.
struct Enregistrement;

// The order of `valeurs` matters for the list `code_erreur`, which is compared with the enum
// position by position.
struct ListeDeCodes {
  std::string nom;
  std::vector<std::string> valeurs;
  bool contient(const std::string& v) const {
    for (const auto& x : valeurs)
      if (x == v) return true;
    return false;
  }
};

// One node of the type graph. `genre` decides which of the other members have a meaning; an unset
// bound means no limit. The pointers are borrowed from the containers of `Contrat`, which must
// outlive the node.
struct Type {
  Genre genre = Genre::quelconque;
  std::optional<std::size_t> longueur_min, longueur_max;  // code points
  const Motif* motif = nullptr;
  std::optional<std::int64_t> entier_min, entier_max;
  std::optional<double> nombre_min, nombre_max;
  const Type* element = nullptr;  // of a list; of each value of an open object
  std::optional<std::size_t> elements_min, elements_max;
  const Enregistrement* enregistrement = nullptr;
  const ListeDeCodes* liste = nullptr;
  Json constante;
  std::vector<const Type*> variantes;
};

// `requis` and `nullable` are independent. A required nullable field must be present but may hold
// null; an optional field that is not nullable may be left out but may not be null.
struct Champ {
  std::string nom;
  const Type* type = nullptr;
  bool requis = true;
  bool nullable = false;
};

struct Enregistrement {
  std::string nom;
  std::vector<Champ> champs;

  bool declare(const std::string& cle) const {
    for (const auto& c : champs)
      if (c.nom == cle) return true;
    return false;
  }
};

// `en_service` false keeps a message known but unusable, so it gets a refusal of its own rather
// than the one for an unknown type.
struct Message {
  std::string type;
  const Enregistrement* enregistrement = nullptr;
  bool en_service = true;  // a served command, an emitted event
};

// The contract as the validator walks it, built once from the description. Its
// parts point at each other, so it never moves.
struct Contrat {
  Contrat();
  Contrat(const Contrat&) = delete;
  Contrat& operator=(const Contrat&) = delete;

  // Deques and maps because nodes are referred to by address: adding at the end of a deque or into
  // a map leaves existing elements in place, while a growing vector would move them.
  std::deque<Type> types;
  std::deque<Motif> motifs;
  std::map<std::string, const Motif*> motifs_par_source;
  std::map<std::string, ListeDeCodes> listes;
  std::map<std::string, Enregistrement> enregistrements;
  std::map<std::string, const Type*> valeurs_nommees;
  // The fields of each command and event, held apart from the named records;
  // `Message::enregistrement` points in here.
  std::deque<Enregistrement> enregistrements_des_messages;
  std::unordered_map<std::string, Message> commandes;
  std::unordered_map<std::string, Message> evenements;
  std::vector<std::string> commandes_servies;
  std::vector<std::string> evenements_emis;
};

class Chargeur {
 public:
  explicit Chargeur(Contrat& c) : c_(c) {}

  // The order is part of the method. Code lists come first because types look them up by name,
  // then the names of the records, then the named values, and only then the fields, which may use
  // all three.
  void charger(const Json& d) {
    for (const auto& [nom, liste] : d.at("listes_de_codes").items())
      c_.listes[nom] = ListeDeCodes{nom, liste.at("valeurs").get<std::vector<std::string>>()};
    // Records refer to each other in any order: name them all first.
    for (const auto& [nom, e] : d.at("enregistrements").items()) c_.enregistrements[nom].nom = nom;
    // A named value can refer only to one handled before it. The right side is evaluated before
    // the key is inserted, so one that refers to itself is reported as unknown instead of looping.
    for (const auto& [nom, t] : d.at("valeurs_nommees").items()) c_.valeurs_nommees[nom] = type(t);
    for (const auto& [nom, e] : d.at("enregistrements").items()) champs(e.at("champs"), c_.enregistrements[nom]);
    messages(d.at("commandes"), "servie", c_.commandes, c_.commandes_servies);
    messages(d.at("evenements"), "emis", c_.evenements, c_.evenements_emis);
    // These two limits also exist as constants in the code, and the line check uses the constants.
    // The comparison stops a build in which the description announces other values.
    if (d.at("limites").at("imbrication_max").get<int>() != commun::IMBRICATION_MAX)
      description_defectueuse("imbrication désaccordée");
    if (d.at("limites").at("octets_par_ligne_max").get<std::size_t>() != LONGUEUR_MAX_DE_LIGNE)
      description_defectueuse("longueur de ligne désaccordée");
  }

 private:
  // Builds the node for one type and returns an address that stays valid as long as the contract.
  // Inner types are built by recursion and stored before the type that holds them.
  const Type* type(const Json& d) {
    Type t;
    const auto genre = d.at("genre").get<std::string>();
    auto taille = [&](const char* cle) -> std::optional<std::size_t> {
      if (!d.contains(cle)) return std::nullopt;
      return d.at(cle).get<std::size_t>();
    };
    if (genre == "chaine") {
      t.genre = Genre::chaine;
      t.longueur_min = taille("longueur_min");
      t.longueur_max = taille("longueur_max");
      if (d.contains("motif")) t.motif = motif(d.at("motif").get<std::string>());
    } else if (genre == "entier") {
      t.genre = Genre::entier;
      if (d.contains("min")) t.entier_min = d.at("min").get<std::int64_t>();
      if (d.contains("max")) t.entier_max = d.at("max").get<std::int64_t>();
    } else if (genre == "nombre") {
      t.genre = Genre::nombre;
      if (d.contains("min")) t.nombre_min = d.at("min").get<double>();
      if (d.contains("max")) t.nombre_max = d.at("max").get<double>();
    } else if (genre == "booleen") {
      t.genre = Genre::booleen;
    } else if (genre == "liste") {
      t.genre = Genre::liste;
      t.element = type(d.at("element"));
      t.elements_min = taille("elements_min");
      t.elements_max = taille("elements_max");
    } else if (genre == "objet") {
      t.genre = Genre::objet;
      t.element = type(d.at("valeur"));
    } else if (genre == "enregistrement") {
      t.genre = Genre::enregistrement;
      const auto nom = d.at("nom").get<std::string>();
      auto it = c_.enregistrements.find(nom);
      if (it == c_.enregistrements.end()) description_defectueuse("enregistrement inconnu " + nom);
      // The record may still have no fields here; they are filled in later at the same address.
      // This is what lets two records refer to each other, or one to itself.
      t.enregistrement = &it->second;
    } else if (genre == "code") {
      t.genre = Genre::code;
      const auto nom = d.at("liste").get<std::string>();
      auto it = c_.listes.find(nom);
      if (it == c_.listes.end()) description_defectueuse("liste de codes inconnue " + nom);
      t.liste = &it->second;
    } else if (genre == "valeur_nommee") {
      const auto nom = d.at("nom").get<std::string>();
      auto it = c_.valeurs_nommees.find(nom);
      if (it == c_.valeurs_nommees.end()) description_defectueuse("valeur nommée inconnue " + nom);
      // Returns the existing node, so all uses of a named value share it, and the local `t` is
      // dropped.
      return it->second;
    } else if (genre == "constante") {
      t.genre = Genre::constante;
      t.constante = d.at("valeur");
    } else if (genre == "union") {
      t.genre = Genre::union_;
      for (const auto& v : d.at("variantes")) t.variantes.push_back(type(v));
    } else if (genre == "quelconque") {
      t.genre = Genre::quelconque;
    } else {
      description_defectueuse("genre inconnu " + genre);
    }
    c_.types.push_back(std::move(t));
    return &c_.types.back();
  }

  // A source used by several types is compiled once, and the types share the result.
  const Motif* motif(const std::string& source) {
    auto it = c_.motifs_par_source.find(source);
    if (it != c_.motifs_par_source.end()) return it->second;
    c_.motifs.emplace_back(source);
    return c_.motifs_par_source[source] = &c_.motifs.back();
  }

  void champs(const Json& d, Enregistrement& e) {
    for (const auto& champ : d) {
      Champ c;
      c.nom = champ.at("nom").get<std::string>();
      c.type = type(champ.at("type"));
      c.requis = champ.at("requis").get<bool>();
      c.nullable = champ.at("nullable").get<bool>();
      // Unique names are a rule the writer relies on: it appends each declared field without
      // looking for an earlier one.
      if (e.declare(c.nom)) description_defectueuse(e.nom + " déclare deux fois " + c.nom);
      e.champs.push_back(std::move(c));
    }
  }

  void messages(const Json& d, const char* cle_en_service, std::unordered_map<std::string, Message>& table,
                std::vector<std::string>& en_service) {
    for (const auto& m : d) {
      Message message;
      message.type = m.at("type").get<std::string>();
      message.en_service = m.at(cle_en_service).get<bool>();
      // The reference stays valid while further messages are added to the deque, so its address
      // can be kept in the message.
      auto& e = c_.enregistrements_des_messages.emplace_back();
      e.nom = m.at("enregistrement").get<std::string>();
      champs(m.at("champs"), e);
      // Events are written in declared order, so this rule puts `type` at the head of each written
      // event.
      if (e.champs.empty() || e.champs.front().nom != "type")
        description_defectueuse(message.type + " : le premier champ doit être type");
      message.enregistrement = &e;
      if (message.en_service) en_service.push_back(message.type);
      // The first member of the pair is built first, so the key is copied from `message.type`
      // before the message is moved. The served list above is filled earlier for the same reason.
      if (!table.emplace(message.type, std::move(message)).second)
        description_defectueuse("message déclaré deux fois");
    }
  }

  Contrat& c_;
};

// The description's reading, kept past the validator's building on the thread
// that built it: freeing some thousands of nodes takes about a millisecond,
// which the first checked line (the handshake) need not wait for.
thread_local std::optional<Json> lecture_a_liberer;

Contrat::Contrat() {
  // Parsing runs with exceptions off: invalid text gives a discarded value, which the object test
  // below catches.
  const Json& d = lecture_a_liberer.emplace(Json::parse(description_du_contrat(), nullptr, false));
  if (!d.is_object()) description_defectueuse("texte JSON illisible");
  if (d.value("version_du_contrat", "") != VERSION_DU_CONTRAT) description_defectueuse("version inattendue");
  try {
    // A missing key or a value of the wrong type in the description throws from `at` or `get`, and
    // ends in the same abort as the loader's own checks.
    Chargeur(*this).charger(d);
  } catch (const Json::exception& e) {
    description_defectueuse(e.what());
  }
  // The list and the enum must agree in number, in order and in spelling. `unavailable` stands for
  // the last enumerator: a code added after it needs this bound changed, and the one in
  // `code_d_erreur` too.
  const auto& codes = listes.at("code_erreur").valeurs;
  if (codes.size() != static_cast<std::size_t>(CodeErreur::unavailable) + 1)
    description_defectueuse("codes d'erreur désaccordés");
  for (std::size_t i = 0; i < codes.size(); ++i)
    if (codes[i] != nom_du_code(static_cast<CodeErreur>(i))) description_defectueuse("codes d'erreur désaccordés");
}

const Contrat& contrat() {
  // Built by the first caller; threads that arrive meanwhile wait for the constructor to end. On
  // later calls the reset below finds nothing and does nothing.
  static const Contrat instance;
  // Other threads can use the validator from here on: the reading goes now.
  lecture_a_liberer.reset();
  return instance;
}

std::string texte_de(std::size_t n) { return std::to_string(n); }

// Walks a value along its declared type, noting every broken rule. With an
// output, it also builds the value as it is written: records in their declared
// order with every field, numbers as decimals.
template <typename J>
class Parcours {
 public:
  // Refusals go into the caller's object, and an empty list after the walk means that the value is
  // valid.
  explicit Parcours(RefusDuContrat& refus) : refus_(refus) {}

  // `remplacement` stands for one top-level field whatever the input holds (the
  // event's `seq`, which the session alone sets).
  void enregistrement(const Enregistrement& e, const J& v, JsonOrdonne* sortie,
                      const std::pair<std::string_view, const J*>& remplacement = {}) {
    if (!v.is_object()) return erreur("un objet " + e.nom + " est attendu");
    // Undeclared keys are noted one by one and the walk goes on, so one refusal can report several
    // faults.
    for (auto it = v.cbegin(); it != v.cend(); ++it) {
      if (!e.declare(it.key())) {
        Segment s(*this, it.key());
        erreur("clé non déclarée par " + e.nom);
      }
    }
    if (sortie) {
      *sortie = JsonOrdonne::object();
      sortie->get_ref<JsonOrdonne::object_t&>().reserve(e.champs.size());
    }
    for (const auto& champ : e.champs) {
      const J* valeur = nullptr;
      // Applies to this record only: nested records are reached through `valeur`, which passes no
      // replacement, so a field of the same name deeper down is read from the input.
      if (!remplacement.first.empty() && champ.nom == remplacement.first) {
        valeur = remplacement.second;
      } else {
        auto it = v.find(champ.nom);
        if (it != v.end()) valeur = &*it;
      }
      Segment s(*this, champ.nom);
      JsonOrdonne* place = nullptr;
      // The member is created as null before its value is known, so an optional field left out of
      // the event is still written, as null.
      if (sortie) place = &membre_ajoute(*sortie, champ.nom);
      if (valeur == nullptr) {
        if (champ.requis) erreur("champ requis absent");
        continue;
      }
      // Null is settled here for all types, so even a field of kind `quelconque` refuses it unless
      // it is declared nullable.
      if (valeur->is_null()) {
        if (!champ.nullable) erreur("null refusé");
        continue;
      }
      this->valeur(*champ.type, *valeur, place);
    }
  }

  // Sends a value to the check for its kind; the containers call it again for their contents. A
  // null `sortie` means check only; otherwise it points to a place already made in the parent.
  void valeur(const Type& t, const J& v, JsonOrdonne* sortie) {
    switch (t.genre) {
      case Genre::chaine: return chaine(t, v, sortie);
      case Genre::entier: return entier(t, v, sortie);
      case Genre::nombre: return nombre(t, v, sortie);
      case Genre::booleen:
        if (!v.is_boolean()) return erreur("un booléen est attendu");
        if (sortie) *sortie = v.template get<bool>();
        return;
      case Genre::liste: return liste(t, v, sortie);
      case Genre::objet: return objet(t, v, sortie);
      case Genre::enregistrement: return enregistrement(*t.enregistrement, v, sortie);
      case Genre::code:
        // The string test must come first, since `get_ref` throws on any other type.
        if (!v.is_string() || !t.liste->contient(v.template get_ref<const std::string&>()))
          return erreur("valeur hors de la liste " + t.liste->nom);
        if (sortie) *sortie = v.template get_ref<const std::string&>();
        return;
      case Genre::constante: return constante(t, v, sortie);
      case Genre::union_: return union_(t, v, sortie);
      case Genre::quelconque: return quelconque(v, sortie);
    }
  }

 private:
  // Keeps the JSON pointer of the value being walked.
  class Segment {
   public:
    // Saves the length of the path, then extends it: from `/a`, length 2, the key `b` gives
    // `/a/b`, and the destructor cuts back to 2. An error carries the right path only if it is
    // noted while the segment is alive.
    Segment(Parcours& p, std::string_view cle) : p_(p), taille_(p.chemin_.size()) {
      p_.chemin_ += '/';
      p_.chemin_.append(cle);
    }
    ~Segment() { p_.chemin_.resize(taille_); }
    Segment(const Segment&) = delete;
    Segment& operator=(const Segment&) = delete;

   private:
    Parcours& p_;
    std::size_t taille_;
  };

  // Appends a member known to be new: the ordered object's own insertion looks
  // for the key first, which costs the square of the member count.
  static JsonOrdonne& membre_ajoute(JsonOrdonne& objet, const std::string& cle) {
    using Membres = std::vector<std::pair<const std::string, JsonOrdonne>>;
    // The ordered object is a vector of pairs underneath, and adding through that base skips the
    // search: 100 members would otherwise cost 0 + 1 + ... + 99 = 4950 key comparisons. The key
    // must really be new, as nothing here checks it. The returned reference holds only until the
    // next append, so each value is filled in before another is added.
    auto& membres = static_cast<Membres&>(objet.get_ref<JsonOrdonne::object_t&>());
    return membres.emplace_back(cle, nullptr).second;
  }

  void erreur(std::string raison) {
    // Errors past the limit are dropped, but the walk continues; those already noted stay, so the
    // value remains refused.
    if (refus_.erreurs.size() < RefusDuContrat::ERREURS_MAX)
      refus_.erreurs.push_back(ErreurDeValidation{chemin_, std::move(raison)});
  }

  void chaine(const Type& t, const J& v, JsonOrdonne* sortie) {
    if (!v.is_string()) return erreur("une chaîne est attendue");
    const auto& s = v.template get_ref<const std::string&>();
    if (t.longueur_min || t.longueur_max) {
      // Bounds count characters, not bytes: `é` takes two bytes in UTF-8 and counts as one. The
      // count is skipped when no bound is declared.
      const std::size_t n = commun::longueur_utf8(s);
      if (t.longueur_min && n < *t.longueur_min) erreur("au moins " + texte_de(*t.longueur_min) + " caractère(s)");
      if (t.longueur_max && n > *t.longueur_max) erreur("au plus " + texte_de(*t.longueur_max) + " caractère(s)");
    }
    if (t.motif && !t.motif->correspond(s)) erreur("ne suit pas le motif " + t.motif->source());
    // Written even after an error was noted; the output is discarded by the caller whenever the
    // refusal is not empty.
    if (sortie) *sortie = s;
  }

  void entier(const Type& t, const J& v, JsonOrdonne* sortie) {
    // A number with a fraction or an exponent is not an integer, even 1.0.
    if (!v.is_number_integer()) return erreur("un entier est attendu");
    // Must come before the signed conversion: 9223372036854775807 passes, while
    // 9223372036854775808 would turn negative and be compared with the bounds as such.
    if (v.is_number_unsigned() && v.template get<std::uint64_t>() >
                                      static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
      return erreur("entier hors de 64 bits signés");
    const auto n = v.template get<std::int64_t>();
    if (t.entier_min && n < *t.entier_min) erreur("au moins " + std::to_string(*t.entier_min));
    if (t.entier_max && n > *t.entier_max) erreur("au plus " + std::to_string(*t.entier_max));
    if (sortie) *sortie = n;
  }

  void nombre(const Type& t, const J& v, JsonOrdonne* sortie) {
    if (!v.is_number()) return erreur("un nombre est attendu");
    // Integers are accepted and converted, so 3 is written from the double 3.0.
    const auto x = v.template get<double>();
    // Needed before the bounds: NaN compares false with both and would pass them.
    if (!std::isfinite(x)) return erreur("nombre non fini");
    if (t.nombre_min && x < *t.nombre_min) erreur("au moins " + commun::ecrire_json(Json(*t.nombre_min)));
    if (t.nombre_max && x > *t.nombre_max) erreur("au plus " + commun::ecrire_json(Json(*t.nombre_max)));
    if (sortie) *sortie = x;
  }

  void liste(const Type& t, const J& v, JsonOrdonne* sortie) {
    if (!v.is_array()) return erreur("une liste est attendue");
    if (t.elements_min && v.size() < *t.elements_min) erreur("au moins " + texte_de(*t.elements_min) + " élément(s)");
    if (t.elements_max && v.size() > *t.elements_max) erreur("au plus " + texte_de(*t.elements_max) + " élément(s)");
    if (sortie) {
      *sortie = JsonOrdonne::array();
      sortie->get_ref<JsonOrdonne::array_t&>().reserve(v.size());
    }
    std::size_t i = 0;
    for (const auto& element : v) {
      // The index is the path segment, counted from 0: a fault in the second element of `/a` is
      // reported at `/a/1`.
      Segment s(*this, texte_de(i++));
      JsonOrdonne* place = nullptr;
      // The place is added before the null test, so positions in the output match those in the
      // input.
      if (sortie) place = &sortie->get_ref<JsonOrdonne::array_t&>().emplace_back();
      // Elements have no nullable flag, so null is refused for all element types, `quelconque`
      // included.
      if (element.is_null()) {
        erreur("null refusé");
        continue;
      }
      valeur(*t.element, element, place);
    }
  }

  void objet(const Type& t, const J& v, JsonOrdonne* sortie) {
    if (!v.is_object()) return erreur("un objet est attendu");
    // An object of free values is taken whole, without the loop below. Null members are therefore
    // accepted here, while the loop refuses them.
    if (t.element->genre == Genre::quelconque) return quelconque(v, sortie);
    if (sortie) *sortie = JsonOrdonne::object();
    for (auto it = v.cbegin(); it != v.cend(); ++it) {
      Segment s(*this, it.key());
      JsonOrdonne* place = nullptr;
      if (sortie) place = &membre_ajoute(*sortie, it.key());
      if (it.value().is_null()) {
        erreur("null refusé");
        continue;
      }
      valeur(*t.element, it.value(), place);
    }
  }

  void constante(const Type& t, const J& v, JsonOrdonne* sortie) {
    bool egal = false;
    // The type is tested along with the value, so the string `"true"` does not equal the constant
    // `true`.
    if (t.constante.is_string())
      egal = v.is_string() && v.template get_ref<const std::string&>() == t.constante.get_ref<const std::string&>();
    else if (t.constante.is_boolean())
      egal = v.is_boolean() && v.template get<bool>() == t.constante.get<bool>();
    if (!egal) return erreur("seule la valeur " + commun::ecrire_json(t.constante) + " est admise");
    if (sortie) *sortie = JsonOrdonne(t.constante);
  }

  void union_(const Type& t, const J& v, JsonOrdonne* sortie) {
    for (const Type* variante : t.variantes) {
      // Each variant is tried with its own refusal list and output, so a failed attempt leaves no
      // trace. The first variant without an error wins, so their order counts when two accept the
      // same value. If the first fails and the second fits, nothing is reported; if all fail, one
      // error is noted at the path of the union.
      RefusDuContrat essai;
      Parcours autre(essai);
      // The trial starts from the current path, so nested walks begin where this one stands.
      autre.chemin_ = chemin_;
      JsonOrdonne resultat;
      autre.valeur(*variante, v, sortie ? &resultat : nullptr);
      if (essai.erreurs.empty()) {
        if (sortie) *sortie = std::move(resultat);
        return;
      }
    }
    erreur("ne prend aucune des formes admises");
  }

  // Any JSON value, kept as it is; only what JSON cannot write is refused.
  void quelconque(const J& v, JsonOrdonne* sortie) {
    if (!ecrivable(v)) return erreur("valeur que JSON ne sait pas écrire");
    if (sortie) *sortie = JsonOrdonne(v);
  }

  // Looks through the whole value: one infinite number deep in an array makes all of it
  // unwritable.
  static bool ecrivable(const J& v) {
    switch (v.type()) {
      case J::value_t::number_float: return std::isfinite(v.template get<double>());
      case J::value_t::binary:
      case J::value_t::discarded: return false;
      case J::value_t::array:
      case J::value_t::object:
        for (const auto& x : v)
          if (!ecrivable(x)) return false;
        return true;
      default: return true;
    }
  }

  RefusDuContrat& refus_;
  std::string chemin_;
};


// Common body of the two `ecrire_evenement` overloads. The type must be text, known and emitted
// before the walk begins; each of these failures returns at once with a single error on the whole
// line.
template <typename J>
commun::Resultat<std::string, RefusDuContrat> ecrire_generique(const J& evenement, std::int64_t seq) {
  const Contrat& c = contrat();
  RefusDuContrat refus;
  auto refuser = [&](std::string raison) {
    refus.erreurs.push_back(ErreurDeValidation{"", std::move(raison)});
    return refus;
  };
  if (!evenement.is_object()) return refuser("un objet est attendu");
  auto it_type = evenement.find("type");
  if (it_type == evenement.end() || !it_type->is_string()) return refuser("type absent");
  auto it = c.evenements.find(it_type->template get_ref<const std::string&>());
  if (it == c.evenements.end()) return refuser("type d'événement inconnu");
  if (!it->second.en_service) return refuser("événement réservé, jamais écrit");
  // Given the same JSON type as the event, so the walk checks `seq` against its declared type like
  // any other field. It is passed by address and must live until the walk ends.
  const J valeur_seq = seq;
  JsonOrdonne sortie;
  Parcours<J> parcours(refus);
  parcours.enregistrement(*it->second.enregistrement, evenement, &sortie, {"seq", &valeur_seq});
  // After an error `sortie` may be incomplete, so it is never turned into text.
  if (!refus.erreurs.empty()) return refus;
  return commun::ecrire_json(sortie, commun::FormeJson::compacte());
}

}  // namespace

// A view on static bytes, valid for the whole run. The size is explicit, so no final zero is
// needed.
std::string_view description_du_contrat() {
  return {reinterpret_cast<const char*>(detail::DESCRIPTION_DU_CONTRAT), detail::TAILLE_DESCRIPTION_DU_CONTRAT};
}

// These names are the spelling used by the contract; building the contract compares them with the
// description's list.
std::string_view nom_du_code(CodeErreur code) {
  switch (code) {
    case CodeErreur::invalid_command: return "invalid_command";
    case CodeErreur::unknown_run: return "unknown_run";
    case CodeErreur::unknown_request: return "unknown_request";
    case CodeErreur::busy: return "busy";
    case CodeErreur::not_waiting: return "not_waiting";
    case CodeErreur::not_found: return "not_found";
    case CodeErreur::login_failed: return "login_failed";
    case CodeErreur::forbidden: return "forbidden";
    case CodeErreur::unavailable: return "unavailable";
  }
  // Reached only by a number cast to the enum that matches none of its names, so the function has
  // an answer for it too.
  return "invalid_command";
}

// Reverses `nom_du_code` by trying each value from 0 to `unavailable`, so the names are written in
// one place only. An unknown name gives no value rather than a default.
std::optional<CodeErreur> code_d_erreur(std::string_view nom) {
  for (int i = 0; i <= static_cast<int>(CodeErreur::unavailable); ++i) {
    const auto code = static_cast<CodeErreur>(i);
    if (nom_du_code(code) == nom) return code;
  }
  return std::nullopt;
}

std::string RefusDuContrat::texte() const {
  std::string t;
  for (const auto& e : erreurs) {
    if (!t.empty()) t += "; ";
    // An empty path means the message as a whole. Two errors give, for example, `/a : null refusé;
    // /b : champ requis absent`.
    t += e.chemin.empty() ? "(ligne)" : e.chemin;
    t += " : ";
    t += e.raison;
  }
  return t;
}

// True even when the field holds null, unlike `donne`: for `{"a":null}`, `present` says yes and
// `donne` says no.
bool CommandeValidee::present(std::string_view champ) const { return champs.contains(champ); }

bool CommandeValidee::donne(std::string_view champ) const {
  auto it = champs.find(champ);
  return it != champs.end() && !it->is_null();
}

// Goes from cheap to costly: tests on the raw bytes, then parsing, then the look-up of the type,
// then the walk. Failures before the walk return one error; the walk can return several.
commun::Resultat<CommandeValidee, RefusDuContrat> valider_commande(std::string_view ligne) {
  const Contrat& c = contrat();
  RefusDuContrat refus;
  auto refuser = [&](std::string raison) {
    refus.erreurs.push_back(ErreurDeValidation{"", std::move(raison)});
    return refus;
  };
  // Removes one final line feed only, before the length is measured. A line ending in `\r\n` keeps
  // its `\r` and is refused below.
  if (!ligne.empty() && ligne.back() == '\n') ligne.remove_suffix(1);
  if (ligne.size() > LONGUEUR_MAX_DE_LIGNE) return refuser("ligne trop longue");
  if (ligne.starts_with("\xEF\xBB\xBF")) return refuser("marque d'ordre des octets en tête de ligne");
  if (ligne.find('\r') != std::string_view::npos || ligne.find('\n') != std::string_view::npos)
    return refuser("retour chariot ou saut de ligne dans la ligne");

  // Strict JSON: no NaN or Infinity, no repeated key, UTF-8 checked,
  // surrogates paired; a line nested too deep is refused while it is read,
  // before it costs memory.
  auto lue = commun::lire_json(ligne, commun::LectureJson::stricte());
  if (!lue) {
    // Two causes get a reason of their own; other parsing failures share the general one.
    const auto& code = lue.erreur().code;
    if (code == "json_trop_profond") return refuser("imbrication trop profonde");
    if (code == "json_cle_en_double") return refuser("clé en double");
    return refuser("texte JSON invalide");
  }
  Json commande = std::move(lue).valeur();
  if (!commande.is_object()) return refuser("un objet JSON est attendu");
  auto it_type = commande.find("type");
  if (it_type == commande.end() || !it_type->is_string()) return refuser("type absent");
  auto it = c.commandes.find(it_type->get_ref<const std::string&>());
  if (it == c.commandes.end()) return refuser("type de commande inconnu");
  if (!it->second.en_service) return refuser("commande définie mais non servie");

  Parcours<Json> parcours(refus);
  // No output is asked for: the command is kept as received, so an optional field left out stays
  // absent and `present` can tell it from a null one.
  parcours.enregistrement(*it->second.enregistrement, commande, nullptr);
  if (!refus.erreurs.empty()) return refus;

  CommandeValidee validee;
  validee.type = it->first;
  // Read before `commande` is moved away on the next line. It counts on the description to require
  // a `command_id` string in each served command.
  validee.command_id = commande.at("command_id").get<std::string>();
  validee.champs = std::move(commande);
  return validee;
}

// The two overloads differ only in the JSON type of the event, so neither kind has to be converted
// before the walk.
commun::Resultat<std::string, RefusDuContrat> ecrire_evenement(const JsonOrdonne& evenement_sans_seq,
                                                                std::int64_t seq) {
  return ecrire_generique(evenement_sans_seq, seq);
}

commun::Resultat<std::string, RefusDuContrat> ecrire_evenement(const Json& evenement_sans_seq, std::int64_t seq) {
  return ecrire_generique(evenement_sans_seq, seq);
}

// Refers to a list inside the static contract, valid for the whole run and kept in the order of
// the description. The first call may be the one that builds the contract.
const std::vector<std::string>& types_de_commandes_servies() { return contrat().commandes_servies; }

const std::vector<std::string>& types_d_evenements_emis() { return contrat().evenements_emis; }

}  // namespace orvalin::api
