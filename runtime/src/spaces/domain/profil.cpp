/*
 * Checks a company profile in JSON against a description held as data, and writes the accepted
 * profile as JSON, as file content or as readable text. One recursive walk checks the values,
 * fills missing fields with defaults and gathers the reasons for refusal; `valider` throws if
 * there is one, so a profile it returns has every described field. The text form relies on that
 * completeness: it takes each section, prunes its empty leaves and writes what remains as indented
 * lines. Changing dates or descriptions builds a new profile from a copy, without a second
 * validation.
 */
#include "spaces/domain/profil.hpp"

#include <optional>
#include <vector>

namespace orvalin::spaces::domain {

namespace {

using commun::Json;
using commun::JsonOrdonne;

// --- The model, as data: one description per object -----------------------------

enum class Genre {
  TEXTE,
  ENTIER_POSITIF_OU_NUL,  // a whole number >= 0, or null
  ENTIER,
  OBJET,
  OBJET_OU_NUL,
  LISTE_D_OBJETS,
  LISTE_DE_TEXTES,
  TEXTES_PAR_NOM,  // a map of name to text
};

// Declared ahead because a field points to an object and an object holds fields.
struct Objet;

// `objet` must be set for the object kinds and for lists of objects, since the walk dereferences
// it. `max` is read only for texts and for the two list kinds.
struct Champ {
  std::string_view nom;
  Genre genre = Genre::TEXTE;
  const Objet* objet = nullptr;
  std::size_t max = 0;  // characters of a text, items of a list; 0: unbounded
  bool requis = false;
};

struct Objet {
  std::vector<Champ> champs;
};

constexpr std::size_t LONGUEUR_D_EQUIPE = 2000;
constexpr std::size_t HABILITATIONS_MAX = 200;
// Caps the reasons kept so that the message stays short for a badly wrong document; a single one
// is enough to refuse it.
constexpr std::size_t RAISONS_MAX = 5;

// Builds an object whose fields are all optional texts sharing one limit.
Objet textes(std::initializer_list<std::string_view> noms, std::size_t max = 0) {
  Objet objet;
  for (auto nom : noms) objet.champs.push_back({nom, Genre::TEXTE, nullptr, max});
  return objet;
}

// Each description is a local static built on first call. One that points to another, as
// `effectifs` does to `personne`, thereby has it built first, and the address stays valid until
// the program exits. The variadic parameter lets the braces contain commas, which the preprocessor
// would otherwise read as argument separators.
#define ORVALIN_OBJET(nom, ...)   \
  const Objet& nom() {            \
    static const Objet o = __VA_ARGS__; \
    return o;                     \
  }

ORVALIN_OBJET(identite, textes({"raison_sociale", "forme_juridique", "siret", "annee_creation", "adresse", "dirigeant",
                                "interlocuteur_unique", "zone_intervention"}))
ORVALIN_OBJET(personne, textes({"role", "nom", "experience"}))
ORVALIN_OBJET(personne_affectee, textes({"role", "nom", "habilitations"}, LONGUEUR_D_EQUIPE))
ORVALIN_OBJET(chiffre_annuel, textes({"annee", "montant"}))
ORVALIN_OBJET(qualification, textes({"intitule", "organisme", "validite"}))
ORVALIN_OBJET(assurance, textes({"nature", "assureur", "validite"}))
ORVALIN_OBJET(moyen, textes({"designation", "quantite"}))
ORVALIN_OBJET(reference, textes({"client", "objet", "periode", "montant"}))
ORVALIN_OBJET(effectifs, Objet{{{"total", Genre::ENTIER_POSITIF_OU_NUL},
                                {"personnes", Genre::LISTE_D_OBJETS, &personne()},
                                {"detail", Genre::TEXTE}}})
ORVALIN_OBJET(equipe_affectee, Objet{{{"encadrant", Genre::TEXTE, nullptr, LONGUEUR_D_EQUIPE},
                                      {"personnes", Genre::LISTE_D_OBJETS, &personne_affectee()},
                                      {"effectif", Genre::ENTIER_POSITIF_OU_NUL},
                                      {"detail", Genre::TEXTE, nullptr, LONGUEUR_D_EQUIPE}}})
ORVALIN_OBJET(habilitation, Objet{{{"personne", Genre::TEXTE, nullptr, LONGUEUR_D_EQUIPE},
                                   {"intitule", Genre::TEXTE, nullptr, LONGUEUR_D_EQUIPE, true},
                                   {"validite", Genre::TEXTE, nullptr, LONGUEUR_D_EQUIPE}}})
ORVALIN_OBJET(chiffres, Objet{{{"chiffre_affaires", Genre::LISTE_D_OBJETS, &chiffre_annuel()},
                               {"part_marches_publics", Genre::TEXTE}}})
#undef ORVALIN_OBJET

const Objet& profil_entreprise() {
  static const Objet o{{
      {"version", Genre::ENTIER},
      {"identite", Genre::OBJET, &identite()},
      {"effectifs", Genre::OBJET, &effectifs()},
      {"equipe_affectee", Genre::OBJET_OU_NUL, &equipe_affectee()},
      {"habilitations", Genre::LISTE_D_OBJETS, &habilitation(), HABILITATIONS_MAX},
      {"chiffres", Genre::OBJET, &chiffres()},
      {"qualifications", Genre::LISTE_D_OBJETS, &qualification()},
      {"assurances", Genre::LISTE_D_OBJETS, &assurance()},
      {"moyens_materiels", Genre::LISTE_D_OBJETS, &moyen()},
      {"produits", Genre::LISTE_DE_TEXTES},
      {"methodes", Genre::LISTE_DE_TEXTES},
      {"qse_rse", Genre::LISTE_DE_TEXTES},
      {"references", Genre::LISTE_D_OBJETS, &reference()},
      {"descriptions", Genre::TEXTES_PAR_NOM},
      {"mis_a_jour", Genre::TEXTES_PAR_NOM},
  }};
  return o;
}

// --- Validation -------------------------------------------------------------------

class Validation {
 public:
  // The verdict rests on this list alone: the walk goes on after an error, so its output means
  // nothing unless the list is empty.
  std::vector<std::string> raisons;

  // The output follows the description, not the input: each described field appears, in the
  // description's order. `lieu` is the dotted path used in messages, empty at the root. A value
  // that is not an object still yields a full set of defaults.
  JsonOrdonne objet(const Json& valeur, const Objet& modele, const std::string& lieu) {
    JsonOrdonne sortie = JsonOrdonne::object();
    if (!valeur.is_object()) {
      probleme(lieu, "objet attendu");
      return defauts(modele);
    }
    for (const auto& [cle, _] : valeur.items()) {
      bool connu = false;
      for (const auto& c : modele.champs) connu = connu || c.nom == cle;
      // An unknown key refuses the profile instead of being dropped: {"identite": {"nom": "x"}}
      // gives "champ inconnu : identite.nom".
      if (!connu) raison("champ inconnu : " + chemin(lieu, cle));
    }
    for (const auto& c : modele.champs) {
      const std::string ici = chemin(lieu, c.nom);
      auto it = valeur.find(std::string(c.nom));
      if (it == valeur.end()) {
        // Only absence is tested: a required text that is present but empty passes.
        if (c.requis) probleme(ici, "champ requis");
        sortie[std::string(c.nom)] = defaut(c);
      } else {
        sortie[std::string(c.nom)] = champ(*it, c, ici);
      }
    }
    return sortie;
  }

 private:
  // List positions join the path like names, counted from zero: the fourth entry's title is
  // "habilitations.3.intitule".
  static std::string chemin(const std::string& lieu, std::string_view nom) {
    return lieu.empty() ? std::string(nom) : lieu + "." + std::string(nom);
  }

  void raison(std::string texte) {
    if (raisons.size() < RAISONS_MAX) raisons.push_back(std::move(texte));
  }
  void probleme(const std::string& lieu, std::string_view message) {
    raison((lieu.empty() ? std::string("profil") : lieu) + " : " + std::string(message));
  }

  static JsonOrdonne defaut(const Champ& c) {
    switch (c.genre) {
      case Genre::TEXTE: return "";
      // `version` is the one field of this kind, hence this default; another plain integer field
      // would inherit it.
      case Genre::ENTIER: return VERSION;
      case Genre::ENTIER_POSITIF_OU_NUL:
      case Genre::OBJET_OU_NUL: return nullptr;
      case Genre::OBJET: return defauts(*c.objet);
      case Genre::LISTE_D_OBJETS:
      case Genre::LISTE_DE_TEXTES: return JsonOrdonne::array();
      case Genre::TEXTES_PAR_NOM: return JsonOrdonne::object();
    }
    return nullptr;
  }

  // Calls `defaut`, which calls back for nested objects; this ends because no description contains
  // itself.
  static JsonOrdonne defauts(const Objet& modele) {
    JsonOrdonne sortie = JsonOrdonne::object();
    for (const auto& c : modele.champs) sortie[std::string(c.nom)] = defaut(c);
    return sortie;
  }

  JsonOrdonne texte(const Json& valeur, std::size_t max, const std::string& lieu) {
    if (!valeur.is_string()) {
      probleme(lieu, "texte attendu");
      return "";
    }
    const auto& t = valeur.get_ref<const std::string&>();
    // The text is returned even when too long, since the recorded reason already refuses the
    // profile. With a limit of 2000, 2000 characters pass and 2001 do not.
    if (max > 0 && commun::longueur_utf8(t) > max) probleme(lieu, "au plus " + std::to_string(max) + " caractères");
    return t;
  }

  JsonOrdonne champ(const Json& valeur, const Champ& c, const std::string& lieu) {
    switch (c.genre) {
      case Genre::TEXTE: return texte(valeur, c.max, lieu);
      case Genre::ENTIER:
      case Genre::ENTIER_POSITIF_OU_NUL: {
        // Null has to be accepted before the integer test, which would refuse it.
        if (valeur.is_null() && c.genre == Genre::ENTIER_POSITIF_OU_NUL) return nullptr;
        // A number written 3.0 is a floating value for the JSON library, so it is refused although
        // it is whole.
        if (!valeur.is_number_integer()) {
          probleme(lieu, "nombre entier attendu");
          return defaut(c);
        }
        // Unsigned values skip the sign test: read as a signed 64-bit number, one above that
        // type's maximum would come out negative. The conversion below keeps the two types apart
        // for the same reason.
        if (c.genre == Genre::ENTIER_POSITIF_OU_NUL && valeur.is_number_integer() && !valeur.is_number_unsigned() &&
            valeur.get<std::int64_t>() < 0) {
          probleme(lieu, "doit être positif ou nul");
          return nullptr;
        }
        return valeur.is_number_unsigned() ? JsonOrdonne(valeur.get<std::uint64_t>())
                                           : JsonOrdonne(valeur.get<std::int64_t>());
      }
      case Genre::OBJET_OU_NUL:
        if (valeur.is_null()) return nullptr;
        return objet(valeur, *c.objet, lieu);
      case Genre::OBJET: return objet(valeur, *c.objet, lieu);
      case Genre::LISTE_D_OBJETS:
      case Genre::LISTE_DE_TEXTES: {
        JsonOrdonne liste = JsonOrdonne::array();
        if (!valeur.is_array()) {
          probleme(lieu, "liste attendue");
          return liste;
        }
        // Tested before the items are walked, so 201 habilitations give one reason about the count
        // and none about their content.
        if (c.max > 0 && valeur.size() > c.max) {
          probleme(lieu, "au plus " + std::to_string(c.max) + " éléments");
          return liste;
        }
        for (std::size_t i = 0; i < valeur.size(); ++i) {
          const std::string ici = chemin(lieu, std::to_string(i));
          // For a list, `max` bounds the number of items, so its texts are passed 0 and have no
          // limit of their own.
          liste.push_back(c.genre == Genre::LISTE_D_OBJETS ? objet(valeur[i], *c.objet, ici) : texte(valeur[i], 0, ici));
        }
        return liste;
      }
      case Genre::TEXTES_PAR_NOM: {
        JsonOrdonne table = JsonOrdonne::object();
        if (!valeur.is_object()) {
          probleme(lieu, "objet attendu");
          return table;
        }
        // Keys are free here, so no name can be unknown; only the values are checked, and each
        // must be a text.
        for (const auto& [cle, v] : valeur.items()) table[cle] = texte(v, 0, chemin(lieu, cle));
        return table;
      }
    }
    return nullptr;
  }
};

// --- Content and text -----------------------------------------------------------------

// The value with its empty leaves removed; nothing when it is itself empty.
std::optional<JsonOrdonne> elaguer(const JsonOrdonne& valeur) {
  // Pruning works from the leaves up, so a container emptied by it goes too: {"total": null,
  // "personnes": [{"nom": ""}]} gives nothing. Numbers, zero included, and booleans are kept.
  if (valeur.is_null()) return std::nullopt;
  if (valeur.is_string()) {
    if (valeur.get_ref<const std::string&>().empty()) return std::nullopt;
    return valeur;
  }
  if (valeur.is_object()) {
    JsonOrdonne sortie = JsonOrdonne::object();
    for (const auto& [cle, v] : valeur.items())
      if (auto garde = elaguer(v)) sortie[cle] = std::move(*garde);
    if (sortie.empty()) return std::nullopt;
    return sortie;
  }
  if (valeur.is_array()) {
    JsonOrdonne sortie = JsonOrdonne::array();
    for (const auto& v : valeur)
      if (auto garde = elaguer(v)) sortie.push_back(std::move(*garde));
    if (sortie.empty()) return std::nullopt;
    return sortie;
  }
  return valeur;
}

// Strings are returned as they are, because the JSON writer would add quotes and escapes.
std::string scalaire(const JsonOrdonne& valeur) {
  if (valeur.is_string()) return valeur.get<std::string>();
  if (valeur.is_boolean()) return valeur.get<bool>() ? "true" : "false";
  return commun::ecrire_json(valeur, commun::FormeJson::lisible());
}

std::string nom_lisible(std::string nom) {
  for (char& c : nom)
    if (c == '_') c = ' ';
  return nom;
}

// A nested object or list gets a heading line and two more spaces of indent. An object inside a
// list is folded into one line: {"designation": "grue", "quantite": "2"} gives "- designation :
// grue ; quantite : 2". A lone value gets no dash.
void lignes_de(const JsonOrdonne& valeur, const std::string& retrait, std::vector<std::string>& lignes) {
  if (valeur.is_object()) {
    for (const auto& [cle, v] : valeur.items()) {
      if (v.is_object() || v.is_array()) {
        lignes.push_back(retrait + "- " + nom_lisible(cle) + " :");
        lignes_de(v, retrait + "  ", lignes);
      } else {
        lignes.push_back(retrait + "- " + nom_lisible(cle) + " : " + scalaire(v));
      }
    }
  } else if (valeur.is_array()) {
    for (const auto& item : valeur) {
      if (item.is_object()) {
        std::vector<std::string> paires;
        // Values are written by `scalaire`, so a container here would come out as raw JSON. The
        // objects that the descriptions place in lists hold only texts.
        for (const auto& [cle, v] : item.items()) paires.push_back(nom_lisible(cle) + " : " + scalaire(v));
        lignes.push_back(retrait + "- " + commun::joindre(paires, " ; "));
      } else {
        lignes.push_back(retrait + "- " + scalaire(item));
      }
    }
  } else {
    lignes.push_back(retrait + scalaire(valeur));
  }
}

// The map sorts by key, so the order of the JSON object is lost; dates need `dates_dans_l_ordre`
// to get theirs back. Values that are not texts are skipped.
std::map<std::string, std::string> table_de(const JsonOrdonne& objet) {
  std::map<std::string, std::string> table;
  if (objet.is_object())
    for (const auto& [cle, v] : objet.items())
      if (v.is_string()) table[cle] = v.get<std::string>();
  return table;
}

JsonOrdonne json_de(const std::map<std::string, std::string>& table) {
  JsonOrdonne objet = JsonOrdonne::object();
  for (const auto& [cle, v] : table) objet[cle] = v;
  return objet;
}

// Dates in the sections' order, as the form shows them.
JsonOrdonne dates_dans_l_ordre(std::map<std::string, std::string> mis_a_jour) {
  JsonOrdonne dates = JsonOrdonne::object();
  for (const auto& section : SECTIONS)
    if (auto it = mis_a_jour.find(std::string(section.cle)); it != mis_a_jour.end()) {
      dates[it->first] = it->second;
      // Erasing from the local copy leaves only the keys that match no section for the loop below,
      // which appends them in the map's sorted order instead of losing them.
      mis_a_jour.erase(it);
    }
  for (const auto& [cle, date] : mis_a_jour) dates[cle] = date;
  return dates;
}

}  // namespace

// Validating an empty object fills in the defaults. This does not throw because no top-level field
// is required; making one required would break default construction.
ProfilEntreprise::ProfilEntreprise() : champs_(valider(Json::object()).champs_) {}

std::map<std::string, std::string> ProfilEntreprise::descriptions() const { return table_de(champs_["descriptions"]); }
std::map<std::string, std::string> ProfilEntreprise::mis_a_jour() const { return table_de(champs_["mis_a_jour"]); }

ProfilEntreprise valider(const Json& donnees) {
  Validation v;
  JsonOrdonne champs = v.objet(donnees, profil_entreprise(), "");
  // Must come before the fields are used, since after an error they mix defaults with refused
  // values.
  if (!v.raisons.empty()) throw ProfilInvalide("profil refusé — " + commun::joindre(v.raisons, " ; "));
  champs["mis_a_jour"] = dates_dans_l_ordre(table_de(champs["mis_a_jour"]));
  return ProfilEntreprise(std::move(champs));
}

// Both maps replace the old ones whole, with no merging: a key missing from an argument is gone
// from the result. The input profile is left unchanged.
ProfilEntreprise avec(const ProfilEntreprise& profil, std::map<std::string, std::string> mis_a_jour,
                      std::map<std::string, std::string> descriptions) {
  JsonOrdonne champs = profil.champs_;
  champs["mis_a_jour"] = dates_dans_l_ordre(std::move(mis_a_jour));
  champs["descriptions"] = json_de(descriptions);
  return ProfilEntreprise(std::move(champs));
}

JsonOrdonne en_json(const ProfilEntreprise& profil) {
  JsonOrdonne forme = profil.champs();
  // A null team is left out of the JSON; `valider` puts the null back when the field is absent, so
  // a round trip loses nothing.
  if (forme["equipe_affectee"].is_null()) forme.erase("equipe_affectee");
  return forme;
}

std::string texte_du_fichier(const ProfilEntreprise& profil) {
  // Keys are left unsorted so that the file keeps the order of the description.
  return commun::ecrire_json(en_json(profil), commun::FormeJson{.trier_les_cles = false, .espaces = true, .indentation = 1}) +
         "\n";
}

// Null covers both a section that does not exist and one whose leaves are all empty, so callers
// have a single test to make.
JsonOrdonne contenu_de(const ProfilEntreprise& profil, std::string_view section) {
  auto it = profil.champs().find(std::string(section));
  if (it == profil.champs().end()) return nullptr;
  return elaguer(*it).value_or(JsonOrdonne(nullptr));
}

// Uses the same pruning as the text, so it is true exactly when `texte_du_profil` has no block to
// write.
bool est_vide(const ProfilEntreprise& profil) {
  for (const auto& s : SECTIONS)
    if (!contenu_de(profil, s.cle).is_null()) return false;
  return true;
}

std::string texte_du_profil(const ProfilEntreprise& profil) {
  const auto dates = profil.mis_a_jour();
  std::vector<std::string> blocs;
  for (const auto& s : SECTIONS) {
    const JsonOrdonne contenu = contenu_de(profil, s.cle);
    // Skips the section before its title is built, so a date recorded for an empty section is not
    // shown.
    if (contenu.is_null()) continue;
    std::vector<std::string> lignes;
    std::string titre = "## " + std::string(s.titre);
    if (auto date = dates.find(std::string(s.cle)); date != dates.end()) titre += " (mis à jour le " + date->second + ")";
    lignes.push_back(std::move(titre));
    // Starts with no indent, so a section's own fields line up under its title and only nested
    // content moves right.
    lignes_de(contenu, "", lignes);
    blocs.push_back(commun::joindre(lignes, "\n"));
  }
  return commun::joindre(blocs, "\n\n");
}

}  // namespace orvalin::spaces::domain
