/*
 * Turns a card's JSON tables into a typed Deroule, or into an error that says what is malformed.
 * deroule_depuis first decides whether there is a sequence at all, then has pas_depuis read each
 * step through a LecteurDePas, and finally reads the tool table and sets the last step apart.
 * Reading stops at the first fault, which ESSAYER passes up to the caller. Names of schemas,
 * capabilities or controls are kept as text and are not looked up here.
 */
#include "kernel/domain/deroule.hpp"

#include <algorithm>

namespace orvalin::kernel::domain {

using commun::Erreur;
using commun::JsonOrdonne;
using commun::Resultat;

namespace {

Erreur invalide(std::string message) { return Erreur::de("deroule_invalide", std::move(message)); }

// Removes line breaks only, so the indentation of the first line survives: a text made of a
// newline, two spaces, "a" and a newline keeps its two spaces.
std::string sans_sauts_autour(std::string_view texte) {
  while (!texte.empty() && texte.front() == '\n') texte.remove_prefix(1);
  while (!texte.empty() && texte.back() == '\n') texte.remove_suffix(1);
  return std::string(texte);
}

std::string sans_blancs_autour(std::string_view texte) {
  const auto blanc = [](char c) { return c == ' ' || (c >= '\t' && c <= '\r'); };
  while (!texte.empty() && blanc(texte.front())) texte.remove_prefix(1);
  while (!texte.empty() && blanc(texte.back())) texte.remove_suffix(1);
  return std::string(texte);
}

// An explicit null counts as a missing key, so readers that call this first never see a null
// value.
bool absent(const JsonOrdonne& table, std::string_view cle) {
  const auto it = table.find(cle);
  return it == table.end() || it->is_null();
}

std::string connus() {
  std::string liste;
  for (TypeDePas t : TYPES_DE_PAS) liste += (liste.empty() ? "" : ", ") + std::string(code_de_type(t));
  return liste;
}

// Reads the typed keys of one step; `ou` names the step in the messages.
class LecteurDePas {
 public:
  // Keeps a reference to the table, not a copy, so the reader must not outlive the JSON it was
  // built on.
  LecteurDePas(const JsonOrdonne& table, std::string ou) : table_(table), ou_(std::move(ou)) {}

  Resultat<std::string> texte(std::string_view cle) const {
    if (absent(table_, cle)) return std::string();
    const JsonOrdonne& v = table_.at(std::string(cle));
    if (!v.is_string()) return invalide(ou_ + " : '" + std::string(cle) + "' attend un texte");
    return v.get<std::string>();
  }

  Resultat<std::vector<std::string>> textes(std::string_view cle) const {
    std::vector<std::string> sortie;
    if (absent(table_, cle)) return sortie;
    const JsonOrdonne& v = table_.at(std::string(cle));
    // Built before the checks because a value that is not a list and a list with one wrong item
    // give the same message.
    const Erreur faute = invalide(ou_ + " : '" + std::string(cle) + "' attend une liste de textes");
    if (!v.is_array()) return faute;
    for (const auto& e : v) {
      if (!e.is_string()) return faute;
      sortie.push_back(e.get<std::string>());
    }
    return sortie;
  }

  // A number written with a decimal part, such as 2.0, is refused instead of being rounded.
  Resultat<std::int64_t> entier(std::string_view cle, std::int64_t defaut) const {
    if (absent(table_, cle)) return defaut;
    const JsonOrdonne& v = table_.at(std::string(cle));
    if (!v.is_number_integer()) return invalide(ou_ + " : '" + std::string(cle) + "' attend un entier");
    return v.get<std::int64_t>();
  }

  // An empty name means no condition, as if the key were absent. A table is kept whole, and its
  // paths and expected values are not examined here.
  Resultat<std::optional<ConditionDePas>> condition() const {
    if (absent(table_, "si")) return std::optional<ConditionDePas>();
    const JsonOrdonne& v = table_.at("si");
    if (v.is_string()) {
      if (v.get<std::string>().empty()) return std::optional<ConditionDePas>();
      return std::optional<ConditionDePas>(v.get<std::string>());
    }
    if (v.is_object()) return std::optional<ConditionDePas>(v);
    return invalide(ou_ + " : 'si' attend un nom de condition ou une table");
  }

 private:
  const JsonOrdonne& table_;
  std::string ou_;
};

// Checks the kind and the name first, because later messages use the name to say which step is at
// fault. deroule_depuis has already set aside top-level items without a kind, so that first error
// concerns nested steps.
Resultat<Pas> pas_depuis(const JsonOrdonne& table) {
  if (!table.is_object() || absent(table, "type")) return invalide("pas sans 'type'");
  const JsonOrdonne& type_lu = table.at("type");
  // A kind that is not text is written out as JSON so the error can quote it: a `type` of 3 is
  // reported as unknown kind 3, followed by the known ones.
  const std::string code = type_lu.is_string() ? type_lu.get<std::string>() : commun::ecrire_json(type_lu);
  const auto type = type_depuis_code(code);
  if (!type) return invalide("type de pas inconnu : " + code + " (connus : " + connus() + ")");
  if (absent(table, "nom") || !table.at("nom").is_string() || table.at("nom").get<std::string>().empty())
    return invalide("pas sans 'nom'");

  Pas pas;
  pas.type = *type;
  pas.nom = table.at("nom").get<std::string>();
  const LecteurDePas l(table, "pas " + pas.nom);
  pas.consigne = sans_sauts_autour(ESSAYER(l.texte("consigne")));
  pas.savoir_faire = ESSAYER(l.texte("savoir_faire"));
  pas.schema = ESSAYER(l.texte("schema"));
  pas.matiere = ESSAYER(l.textes("matiere"));
  pas.sortie = ESSAYER(l.texte("sortie"));
  pas.si = ESSAYER(l.condition());
  pas.sur = ESSAYER(l.texte("sur"));
  if (!absent(table, "pas")) {
    if (!table.at("pas").is_object()) return invalide("pas " + pas.nom + " : 'pas' attend une table");
    // The nested step is read by the same function, so it needs its own kind and name and may
    // itself hold another. Copies of the outer step share this one constant object.
    pas.sous_pas = std::make_shared<const Pas>(ESSAYER(pas_depuis(table.at("pas"))));
  }
  pas.sinon = ESSAYER(l.texte("sinon"));
  pas.lecture = ESSAYER(l.texte("lecture"));
  pas.capacite = ESSAYER(l.texte("capacite"));
  pas.controle = ESSAYER(l.texte("controle"));
  pas.fois = ESSAYER(l.entier("fois", 1));
  pas.refus = sans_sauts_autour(ESSAYER(l.texte("refus")));
  pas.groupe = ESSAYER(l.texte("groupe"));
  pas.profil = ESSAYER(l.texte("profil"));
  pas.outils = ESSAYER(l.textes("outils"));
  pas.avancement = ESSAYER(l.texte("avancement"));
  pas.vues = ESSAYER(l.texte("vues"));
  const std::string nature = ESSAYER(l.texte("nature"));
  // An explicit "creer" wins over the kind of step. Otherwise the kind decides: a `rediger` step
  // gets REDIGER and the others get EXTRAIRE.
  if (nature == "creer") pas.nature = NaturePas::CREER;
  else if (pas.type == TypeDePas::REDIGER) pas.nature = NaturePas::REDIGER;
  else pas.nature = NaturePas::EXTRAIRE;
  return pas;
}

// A required text of the tool table; an empty one is as good as missing.
Resultat<std::string> requise(const JsonOrdonne& table, std::string_view cle) {
  const Erreur manque = invalide("[deroule_outil] sans '" + std::string(cle) + "'");
  if (absent(table, cle)) return manque;
  const JsonOrdonne& v = table.at(std::string(cle));
  std::string texte = v.is_string() ? v.get<std::string>() : commun::ecrire_json(v);
  // Trimming serves only this test; the text is returned as written. A value that is not text
  // passes as its JSON form, so 12 becomes "12", whereas optionnelle refuses it.
  if (sans_blancs_autour(texte).empty()) return manque;
  return texte;
}

Resultat<std::string> optionnelle(const JsonOrdonne& table, std::string_view cle) {
  if (absent(table, cle)) return std::string();
  const JsonOrdonne& v = table.at(std::string(cle));
  if (!v.is_string()) return invalide("[deroule_outil] : '" + std::string(cle) + "' attend un texte");
  return v.get<std::string>();
}

}  // namespace

// Separates "no sequence" from "malformed sequence": the early returns give an empty optional,
// which is no error, and faults found after them give "deroule_invalide". The check for kinds
// covers all items before any step is read, so one item without a kind sets the whole sequence
// aside even if another is malformed.
Resultat<std::optional<Deroule>> deroule_depuis(const std::optional<JsonOrdonne>& table, const JsonOrdonne& items) {
  const std::optional<Deroule> aucun;
  if (!table || !table->is_object()) return aucun;
  if (!items.is_array() || items.empty()) return aucun;
  // Steps without a kind are a sequence still being written: the card loads without it.
  for (const auto& item : items)
    if (!item.is_object() || absent(item, "type")) return aucun;

  std::vector<Pas> pas;
  for (const auto& item : items) pas.push_back(ESSAYER(pas_depuis(item)));
  // back() is valid here because an empty `items` has already returned.
  if (pas.back().type != TypeDePas::OUTILS) return invalide("le déroulé finit par un pas « outils » (rendre compte)");
  if (std::any_of(pas.begin(), pas.end() - 1, [](const Pas& p) { return p.type == TypeDePas::OUTILS; }))
    return invalide("un pas « outils » au milieu du déroulé attend l'étape C (ADR 0113)");

  Deroule deroule;
  deroule.outil = ESSAYER(requise(*table, "nom"));
  deroule.description = sans_blancs_autour(ESSAYER(requise(*table, "description")));
  deroule.arguments = ESSAYER(requise(*table, "arguments"));
  deroule.systeme = sans_blancs_autour(ESSAYER(optionnelle(*table, "systeme")));
  deroule.depart = ESSAYER(optionnelle(*table, "depart"));
  deroule.domaine = ESSAYER(optionnelle(*table, "domaine"));
  // Copied before pop_back removes it from the list. Three items give two steps in `pas` plus
  // `fin`; a single `outils` item leaves `pas` empty.
  deroule.fin = pas.back();
  pas.pop_back();
  deroule.pas = std::move(pas);
  return std::optional<Deroule>(std::move(deroule));
}

}  // namespace orvalin::kernel::domain
