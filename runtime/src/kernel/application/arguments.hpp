#pragma once
// Strict argument models of the tools. One declaration per model gives both the
// validator run on the model's arguments and the JSON Schema offered to it, so
// the two can never disagree:
//
//   const Modele lire_fichier = modele("LireFichier")
//       .champ("path", texte().min(1).description("File to read."))
//       .champ("offset", entier().min(1).optionnel(1))
//       .champ("mode", enumere({"texte", "brut"}).optionnel("texte"));
//
// A field the model does not declare is refused, and a value is never converted
// from another type: the number 1 is no text, the text "1" no number.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "commun/commun.hpp"

namespace orvalin::kernel::application {

class Modele;
struct NoeudDeType;
struct DonneesDuModele;

// A rule the types cannot say (a date that exists, two lists of one length):
// run on a value once it reads as its type, it gives nothing or its message.
using Verification = std::function<std::optional<std::string>(const commun::Json&)>;

// A reshaping of a record's input before its fields are read (a field given by
// another, an obsolete key dropped): it takes the object as given and returns
// the object to read. Run only on an object, never on a null.
using Preparation = std::function<commun::Json(commun::Json)>;

// The type of one field, with its constraints and annotations. A value type:
// each builder call returns a new type and leaves the original as it was.
// A builder call that does not fit the type (a length on an integer) is a
// programming error and throws std::logic_error when the model is declared.
class Type {
 public:
  // Texts: bounds on the length in code points; integers and numbers: inclusive
  // bounds on the value; lists: bounds on the number of elements.
  template <typename N>
    requires std::is_arithmetic_v<N>
  Type min(N borne) const {
    if constexpr (std::is_floating_point_v<N>) return min_decimal(static_cast<double>(borne));
    else return min_entier(static_cast<std::int64_t>(borne));
  }
  template <typename N>
    requires std::is_arithmetic_v<N>
  Type max(N borne) const {
    if constexpr (std::is_floating_point_v<N>) return max_decimal(static_cast<double>(borne));
    else return max_entier(static_cast<std::int64_t>(borne));
  }
  // Texts only: a PCRE2 pattern (UTF, Unicode classes) searched in the text, as
  // JSON Schema reads `pattern`; anchor it with ^ and $ to constrain the whole text.
  Type motif(std::string_view motif) const;
  // What the model reads about the field.
  Type description(std::string_view texte) const;
  // The field may be left out; the read arguments then hold `defaut`.
  Type optionnel(commun::Json defaut) const;
  // The field may be left out or null; the read arguments then hold null.
  Type optionnel() const;
  // The value may be null (the field stays required unless made optional).
  Type ou_nul() const;
  // A null value of the field is left out of the arguments laid out by
  // `en_ordre` and `ecrire_en_ordre`; the field still reads as null when absent.
  Type omis_si_nul() const;
  // A check run once the value reads as the type (never on a null): its
  // message is reported at the value's location. Checks run in the order they
  // were added; the first that fails stops the others.
  Type verifie(Verification verification) const;

  bool requis() const;
  // The field's JSON Schema, `$defs` of nested models gathered in `definitions`.
  commun::JsonOrdonne schema(commun::JsonOrdonne& definitions) const;

  const NoeudDeType& noeud() const { return *noeud_; }
  explicit Type(std::shared_ptr<const NoeudDeType> noeud) : noeud_(std::move(noeud)) {}

 private:
  Type min_entier(std::int64_t borne) const;
  Type max_entier(std::int64_t borne) const;
  Type min_decimal(double borne) const;
  Type max_decimal(double borne) const;

  std::shared_ptr<const NoeudDeType> noeud_;
};

Type texte();
Type entier();
Type nombre();  // integers are numbers too
Type booleen();
// One text among `valeurs`.
Type enumere(std::vector<std::string> valeurs);
// Exactly this text: the kind field of each member of a discriminated union.
Type constante(std::string valeur);
Type liste(const Type& element);
// A nested model, offered as a shared definition under `$defs`.
Type objet(const Modele& modele);
// The first alternative that accepts the value; offered as `anyOf`.
Type union_de(std::vector<Type> alternatives);
// Models told apart by their field `discriminant`, each declaring it with
// `constante`; the value's kind chooses the model that reads it.
Type union_discriminee(std::string discriminant, std::vector<Modele> modeles);

// One validation error: the path to the offending value (field names and list
// positions; empty for the arguments as a whole) and its message.
struct ErreurDArgument {
  std::vector<std::string> chemin;
  std::string message;

  // "where.0.column : ...", or "{racine} : ..." for an empty path.
  std::string texte(std::string_view racine = "arguments") const;
  bool operator==(const ErreurDArgument&) const = default;
};

// Each error's text joined by "; ", an empty path written `racine`.
std::string rapport(const std::vector<ErreurDArgument>& erreurs, std::string_view racine = "arguments");

// Arguments that read as their model: every declared field is present, defaults
// filled in. Asking for an undeclared field or for a value as another type is a
// programming error of the tool and throws std::logic_error.
class Arguments {
 public:
  Arguments() = default;
  explicit Arguments(commun::Json valeurs) : valeurs_(std::move(valeurs)) {}

  const commun::Json& json() const& { return valeurs_; }
  commun::Json json() && { return std::move(valeurs_); }
  const commun::Json& json(std::string_view nom) const;
  // Declared and not null.
  bool present(std::string_view nom) const;

  const std::string& texte(std::string_view nom) const;
  std::int64_t entier(std::string_view nom) const;
  double nombre(std::string_view nom) const;
  bool booleen(std::string_view nom) const;
  std::vector<std::string> textes(std::string_view nom) const;
  Arguments objet(std::string_view nom) const;
  std::vector<Arguments> objets(std::string_view nom) const;

  // Nothing for a null value.
  std::optional<std::string> texte_optionnel(std::string_view nom) const;
  std::optional<std::int64_t> entier_optionnel(std::string_view nom) const;
  std::optional<double> nombre_optionnel(std::string_view nom) const;
  std::optional<bool> booleen_optionnel(std::string_view nom) const;
  std::optional<Arguments> objet_optionnel(std::string_view nom) const;

  bool operator==(const Arguments&) const = default;

 private:
  commun::Json valeurs_ = commun::Json::object();
};

// A strict argument model: named, with its fields in declaration order. Copies
// share the declaration; adding a field to a shared model copies it first.
class Modele {
 public:
  explicit Modele(std::string nom);

  Modele& champ(std::string nom, const Type& type) &;
  Modele champ(std::string nom, const Type& type) &&;
  Modele& description(std::string_view texte) &;
  Modele description(std::string_view texte) &&;
  // A rule of the object as a whole, run on the read object (defaults filled
  // in) once every field of it, nested objects included, is valid; its message
  // is reported at the object's location. Rules run in the order they were
  // added; the first that fails stops the others. Not part of the schema: the
  // model learns them from the descriptions and from the errors.
  Modele& regle(Verification regle) &;
  Modele regle(Verification regle) &&;
  // A reshaping run on the object as given, before any of its fields is read;
  // the errors then name the reshaped values. Preparations run in the order
  // they were added, each on the result of the one before. Not part of the
  // schema either.
  Modele& avant(Preparation preparation) &;
  Modele avant(Preparation preparation) &&;

  const std::string& nom() const;
  // The fields' names in declaration order.
  std::vector<std::string> champs() const;
  // The declared type of a field; nothing for a name the model does not declare.
  std::optional<Type> type_du_champ(std::string_view nom) const;

  // Every problem of `arguments`, in the fields' order, undeclared members last.
  std::vector<ErreurDArgument> erreurs(const commun::Json& arguments) const;
  // Nothing when the arguments read as the model, else each error's text joined by "; ".
  std::optional<std::string> valider(const commun::Json& arguments) const;
  // The arguments read as the model; "arguments_invalides" with the text of
  // `valider` otherwise.
  commun::Resultat<Arguments> lire(const commun::Json& arguments) const;
  // Reads the arguments where they stand, without copying them: with no
  // error they are then the arguments `lire` gives; otherwise every error, as
  // `erreurs` gives them, and the arguments are left half read.
  std::vector<ErreurDArgument> lire_sur_place(commun::Json& arguments) const;

  // Read arguments laid out as declared, for a file meant to be read back:
  // members in field order at every depth, and the values of fields declared as
  // numbers written as decimals (4 as 4.0), integers staying integers.
  commun::JsonOrdonne en_ordre(const commun::Json& lu) const;
  // The text of `en_ordre` written in `forme` (a form that keeps the field
  // order), without building it.
  std::string ecrire_en_ordre(const commun::Json& lu, commun::FormeJson forme) const;

  // The model's JSON Schema as exported, title annotations included: an object
  // schema, one property per field, the required fields, nested models under
  // `$defs`, no additional property.
  commun::JsonOrdonne schema() const;
  // The schema of the model itself, its nested models gathered in `definitions`.
  commun::JsonOrdonne schema(commun::JsonOrdonne& definitions) const;
  // The schema offered to the model: `schema` passed through `sans_titres`,
  // made at the first request and kept with the declaration.
  commun::JsonOrdonne schema_offert() const;

  // Same declaration (not merely the same fields).
  bool operator==(const Modele& autre) const { return donnees_ == autre.donnees_; }
  const DonneesDuModele& donnees() const { return *donnees_; }

 private:
  void detacher();
  std::shared_ptr<DonneesDuModele> donnees_;
};

inline Modele modele(std::string nom) { return Modele(std::move(nom)); }

// The schema as every model provider accepts it: `title` annotations (a key
// `title` whose value is a text) and every `discriminator` are dropped, `oneOf`
// becomes `anyOf`; the names under `properties` and `$defs` stay as they are,
// so a property named `title` is kept.
commun::Json sans_titres(const commun::Json& schema);
commun::JsonOrdonne sans_titres(const commun::JsonOrdonne& schema);

}  // namespace orvalin::kernel::application
