/*
 * Queries the BOAMP, TED and APProch services through the transport it is given and turns their
 * JSON records into Avis. Each interroger first reduces the criteria to known departments, and for
 * TED and APProch CPV codes, returning an out-of-scope Lot without any request when nothing is
 * left. It then builds a query, reads numbered pages up to a fixed limit and hands each record to
 * an avis_ function. BOAMP records carry a second JSON text inside a string, which an event walker
 * reads leaf by leaf into a Collecte before lire_donnees_boamp picks the final values. A record or
 * page that has lost its expected shape raises Derive.
 */
#include "tenders/adapters/sources_officielles.hpp"

#include <algorithm>
#include <cctype>
#include <string>

#include <simdjson.h>

#include "tenders/domain/tables.hpp"
#include "tools/tools.hpp"

namespace orvalin::tenders::adapters {

namespace {

using domain::Derive;

const std::string ADRESSE_BOAMP = "https://" + std::string(HOTE_BOAMP) + std::string(CHEMIN_BOAMP);
const std::string ADRESSE_TED = "https://" + std::string(HOTE_TED) + std::string(CHEMIN_TED);
const std::string ADRESSE_APPROCH = "https://" + std::string(HOTE_APPROCH) + std::string(CHEMIN_APPROCH);

// Works byte by byte. The cast to unsigned char is needed because std::toupper is undefined for
// negative values, which the bytes of accented UTF-8 letters can be.
std::string majuscules(std::string s) {
  for (auto& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

// Strips ASCII blanks only, so a UTF-8 no-break space at either end stays. An all-blank text
// returns early, since there would be no first or last character to cut between.
std::string rogner(std::string_view s) {
  const auto debut = s.find_first_not_of(" \t\r\n\f\v");
  if (debut == std::string_view::npos) return {};
  const auto fin = s.find_last_not_of(" \t\r\n\f\v");
  return std::string(s.substr(debut, fin - debut + 1));
}

// Null means that the key is absent or that the value is not an object; a key holding JSON null
// still gives a pointer. The pointer leads into `objet` and is valid only while that object lives
// unchanged.
const JsonLu* membre(const JsonLu& objet, std::string_view cle) {
  if (!objet.is_object()) return nullptr;
  const auto trouve = objet.find(cle);
  return trouve == objet.end() ? nullptr : &*trouve;
}

// The answer of a source that has nothing to ask for: a Lot with a status and a reason, not an
// exception, and no request made.
Lot hors_perimetre(std::string_view source, std::string detail) {
  Lot lot;
  lot.source = std::string(source);
  lot.statut = domain::StatutSource::hors_perimetre;
  lot.detail = std::move(detail);
  return lot;
}

// Drops whatever follows the eighth digit, such as a check digit: "45210000-2" gives "45210000". A
// text with fewer than eight leading digits gives an empty string, which callers take as no code.
std::string huit_chiffres_en_tete(std::string_view v) {
  if (v.size() < 8 || !que_des_chiffres(v.substr(0, 8))) return {};
  return std::string(v.substr(0, 8));
}

// The search resumes after the "&" just written, so one level of escaping is undone: "&amp;amp;"
// becomes "&amp;", not "&".
std::string remplacer_amp(std::string s) {
  for (std::size_t i = s.find("&amp;"); i != std::string::npos; i = s.find("&amp;", i + 1)) s.replace(i, 5, "&");
  return s;
}

// --- BOAMP embedded data ---------------------------------------------------------

// The longest notice text kept, in code points.
constexpr std::size_t TEXTE_MAX = 4000;

// What one walk gathers from a notice's embedded data, still unsorted and unfiltered;
// lire_donnees_boamp chooses among the candidates once the walk is over.
struct Collecte {
  // CPV codes in document order; a code whose list name is only known at the
  // end of its object waits there as nothing.
  std::vector<std::optional<std::string>> cpv;
  std::vector<std::string> lieux, documents, profils, textes;
  // Amounts for the whole contract and amounts per lot are kept apart because they combine
  // differently: the largest of the first, the sum of the second.
  std::vector<double> globaux, lots;
  std::optional<std::string> procedure;
  std::string precedente;  // the value of the leaf walked just before
  // Code points of the distinct texts kept so far, separators included: past
  // the notice text's length, later texts can no longer show in it.
  std::size_t points_des_textes = 0;

  // The limit is tested before adding, so the text that crosses it is kept whole and cut later.
  // With 3990 points held, a new 50-point text brings the count to 4041 (one for the separator)
  // and later texts are ignored. This also bounds the linear search for duplicates.
  void garder_texte(const std::string& t) {
    if (t.empty() || points_des_textes > TEXTE_MAX) return;
    if (std::find(textes.begin(), textes.end(), t) != textes.end()) return;
    points_des_textes += commun::longueur_utf8(t) + (textes.empty() ? 0 : 1);
    textes.push_back(t);
  }
};

// Looks at every level, the leaf's own key included, so a match says that the leaf lies somewhere
// under `cle`, not directly under it.
bool dans_le_chemin(const std::vector<std::string>& chemin, std::string_view cle) {
  return std::find(chemin.begin(), chemin.end(), cle) != chemin.end();
}

// The key just above the leaf's, or an empty view when the path has fewer than two keys. As arrays
// leave no trace, a "#text" in a list of objects has the list's key as its parent. The view dies
// with the next change of the path.
std::string_view parent(const std::vector<std::string>& chemin) {
  return chemin.size() >= 2 ? std::string_view(chemin[chemin.size() - 2]) : std::string_view();
}

// The leaves of the embedded data walked as the parser meets them, depth first
// in document order, without building the document: a page holds a hundred of
// them, each of several kilobytes. Array elements add nothing to the path.
class Parcours : public nlohmann::json_sax<JsonLu> {
 public:
  // Writes into the caller's Collecte by reference, so that object must outlive the walk.
  explicit Parcours(Collecte& c) : c_(c) {}

  // A null counts as a leaf with an empty value: it matters because it replaces `precedente`, so a
  // "cpv" seen before it no longer vouches for the next code.
  bool null() override { return feuille(""); }
  bool boolean(bool v) override { return feuille(v ? "true" : "false"); }
  bool number_integer(number_integer_t v) override { return feuille(std::to_string(v)); }
  bool number_unsigned(number_unsigned_t v) override { return feuille(std::to_string(v)); }
  // Takes the number's text rather than the double, which spares a conversion back to text and the
  // rounding or change of notation it could bring.
  bool number_float(number_float_t, const string_t& texte) override { return feuille(texte); }
  bool string(string_t& v) override { return feuille(v); }
  bool binary(binary_t&) override { return true; }
  bool start_object(std::size_t) override {
    cadres_.push_back(Cadre{true});
    return true;
  }
  // Each open object has at most one key on the path. The second and later keys of an object first
  // remove the one before, so the path always ends with the key whose value comes next.
  bool key(string_t& cle) override {
    Cadre& cadre = cadres_.back();
    if (cadre.cle) chemin_.pop_back();
    chemin_.push_back(cle);
    cadre.cle = true;
    return true;
  }
  // Takes off the object's last key, if it had one; an empty object never added any, and removing
  // one here would take its parent's.
  bool end_object() override {
    Cadre& cadre = cadres_.back();
    if (cadre.cle) chemin_.pop_back();
    // A classification code's list name may stand after its text in some conversions.
    for (const auto& [rang, code] : cadre.en_attente)
      if (cadre.liste_cpv) c_.cpv[rang] = code;
    // Must come after the loop above, because `cadre` refers to the element being removed.
    cadres_.pop_back();
    return true;
  }
  // A frame is pushed for arrays too, so that a value standing directly in a list is not taken for
  // a member of the object around it.
  bool start_array(std::size_t) override {
    cadres_.push_back(Cadre{false});
    return true;
  }
  bool end_array() override {
    cadres_.pop_back();
    return true;
  }
  // Returning false stops the parse and makes sax_parse report failure, which lire_donnees_boamp
  // answers with empty data.
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override { return false; }

 private:
  // The state of one object or array still open; the last one in `cadres_` is the innermost.
  struct Cadre {
    bool objet = false;
    // True once the object has put a key on the path, which key and end_object must then take off.
    bool cle = false;
    // Set when one of the object's "@" attributes has the value "cpv", whichever side of the code
    // it stands on.
    bool liste_cpv = false;
    // Codes seen before any list name, each with the index of the empty slot reserved for it in
    // Collecte::cpv.
    std::vector<std::pair<std::size_t, std::string>> en_attente{};
  };

  // The order matters: an attribute marks its object before the leaf is classed, and `precedente`
  // changes only after, so that classer still sees the value of the leaf before. `objet` is null
  // for a leaf standing directly in an array or at the root.
  bool feuille(const std::string& valeur) {
    Cadre* objet = !cadres_.empty() && cadres_.back().objet ? &cadres_.back() : nullptr;
    if (objet && !chemin_.empty() && chemin_.back().starts_with("@") && valeur == "cpv") objet->liste_cpv = true;
    classer(valeur, objet);
    c_.precedente = valeur;
    return true;
  }

  // Tries the rules in turn and stops at the first that takes the value; a leaf matching none is
  // dropped. A bare value at the root has no key and is ignored.
  void classer(const std::string& valeur, Cadre* objet) {
    if (chemin_.empty()) return;
    const std::string_view cle = chemin_.back();
    if (cle == "classPrincipale" || cle == "classSupplementaire") {
      if (auto code = huit_chiffres_en_tete(valeur); !code.empty()) return c_.cpv.emplace_back(code), void();
    }
    // These codes may belong to other classifications, so one is taken only when "cpv" was the
    // value just before it or is an attribute of the same object. Otherwise it waits for the end
    // of the object.
    if (cle == "#text" && parent(chemin_) == "cbc:ItemClassificationCode") {
      if (auto code = huit_chiffres_en_tete(valeur); !code.empty()) {
        if (c_.precedente == "cpv" || (objet && objet->liste_cpv)) return c_.cpv.emplace_back(code), void();
        if (objet) {
          // The index is read before the empty slot is added, so it is the slot's own. With two
          // codes already held, the new one is noted for index 2; end_object fills that slot if
          // the list name turns up, and otherwise it stays empty and is skipped. Document order is
          // kept either way.
          objet->en_attente.emplace_back(c_.cpv.size(), code);
          c_.cpv.emplace_back();
          return;
        }
      }
    }
    // The first non-empty identifier wins; later ones are consumed without effect.
    if (cle == "cbc:ContractFolderID" && !valeur.empty()) {
      if (!c_.procedure) c_.procedure = valeur;
      return;
    }
    // "cbc:URI" is a common key, hence the condition on the path. Values go in as they are, even
    // empty: the test for "http" comes when the link is chosen.
    if ((cle == "cbc:URI" && dans_le_chemin(chemin_, "cac:CallForTendersDocumentReference")) ||
        cle == "urlDocConsul" || cle == "urlDocument")
      return c_.documents.push_back(valeur);
    // "url" is a very general key, so only values that look like web addresses are kept.
    if ((cle == "urlProfilAch" || cle == "url") && valeur.starts_with("http")) return c_.profils.push_back(valeur);
    if (cle == "lieuExecution" || cle == "lieuExecutionLivraison" ||
        (cle == "cbc:CityName" && dans_le_chemin(chemin_, "cac:RealizedLocation")))
      return c_.lieux.push_back(valeur);
    // An amount that does not read as a number is left out rather than counted as zero.
    if (cle == "#text" && parent(chemin_) == "cbc:EstimatedOverallContractAmount") {
      if (auto n = nombre_de(std::string_view(valeur))) c_.globaux.push_back(*n);
      return;
    }
    if (cle == "valeur" && dans_le_chemin(chemin_, "estimationValeur")) {
      if (auto n = nombre_de(std::string_view(valeur))) c_.lots.push_back(*n);
      return;
    }
    // "cbc:Description" occurs in several places; only those under "cac:ProcurementProject" feed
    // the notice's text.
    if ((cle == "#text" && parent(chemin_) == "cbc:Description" &&
         dans_le_chemin(chemin_, "cac:ProcurementProject")) ||
        cle == "objetComplet" || cle == "objet")
      c_.garder_texte(valeur);
  }

  Collecte& c_;
  // One key for each open object that has met one, outermost first.
  std::vector<std::string> chemin_;
  std::vector<Cadre> cadres_;
};

// True when the whole text is one JSON object or list, walked into `c` by
// simdjson in place when it has room for its padding (as the pages' records
// keep theirs): the texts of a page's hundred notices are read ten times
// faster than by the JSON library's event parser.
bool collecter_avec_simdjson(const std::string& texte, Collecte& c) {
  // A refusal may leave `c` partly filled, so after a false result the caller must start again
  // from an empty Collecte.
  Parcours parcours(c);
  return tools::parcourir_avec_simdjson(texte, parcours);
}

// Takes the first place that is not blank and, in it, the first line that is not blank, then
// removes a leading NUTS label and limits the result to 80. For "\nFR101 - Paris\nFrance", the
// empty first line is skipped, "FR101 - Paris" is kept and "Paris" is returned.
std::string lieu_de(const std::vector<std::string>& lieux) {
  for (const auto& lieu : lieux) {
    if (rogner(lieu).empty()) continue;
    std::string ligne;
    std::size_t debut = 0;
    while (debut <= lieu.size()) {
      const auto fin = lieu.find('\n', debut);
      const std::string morceau = lieu.substr(debut, fin == std::string::npos ? std::string::npos : fin - debut);
      if (!rogner(morceau).empty()) {
        ligne = rogner(morceau);
        break;
      }
      if (fin == std::string::npos) break;
      debut = fin + 1;
    }
    // Static, so the pattern is built once, on first use, and not for each notice.
    static const commun::Motif ETIQUETTE_NUTS(R"(^FR[A-Z0-9]{1,3}\s*-\s*)");
    if (const auto m = ETIQUETTE_NUTS.premiere(ligne)) ligne.erase(m->debut, m->fin - m->debut);
    return couper(resserrer(ligne), 80);
  }
  return {};
}

// A TED field read in French: an object gives its "fra" value, else "mul",
// else its first; a list gives its non-empty elements, a single value a list of one.
std::vector<std::string> en_francais(const JsonLu* champ) {
  // An absent field and a null one both give an empty list, so callers need only test for
  // emptiness.
  if (!champ || champ->is_null()) return {};
  const JsonLu* v = champ;
  if (v->is_object()) {
    // Must come before the fallback to the first value: an empty object has none to read.
    if (v->empty()) return {};
    if (const auto* fra = membre(*v, "fra"))
      v = fra;
    else if (const auto* mul = membre(*v, "mul"))
      v = mul;
    else
      v = &v->begin().value();
  }
  std::vector<std::string> sortie;
  if (v->is_array()) {
    for (const auto& e : *v)
      if (auto t = texte_de(e); !t.empty()) sortie.push_back(std::move(t));
  } else if (auto t = texte_de(*v); !t.empty()) {
    sortie.push_back(std::move(t));
  }
  return sortie;
}

// Splits a multi-valued field on any of its three separators, trims the pieces and drops the blank
// ones: "75| 92;;93" gives 75, 92 and 93.
std::vector<std::string> pieces_approch(const JsonLu* champ) {
  std::vector<std::string> sortie;
  if (!champ) return sortie;
  const std::string texte = texte_de(*champ);
  std::string courant;
  const auto pousser = [&] {
    if (auto t = rogner(courant); !t.empty()) sortie.push_back(std::move(t));
    courant.clear();
  };
  for (const char c : texte) {
    if (c == '|' || c == ',' || c == ';')
      pousser();
    else
      courant += c;
  }
  // The last piece has no separator after it, so it is pushed here.
  pousser();
  return sortie;
}

}  // namespace

// --- BOAMP ---------------------------------------------------------------------

DonneesBoamp lire_donnees_boamp(const JsonLu& donnees) {
  // Missing or non-text data is not an error: the notice is then built from its record alone, with
  // these fields at their defaults.
  DonneesBoamp d;
  if (!donnees.is_string() || donnees.get_ref<const std::string&>().empty()) return d;
  const auto& texte = donnees.get_ref<const std::string&>();
  Collecte c;
  if (!collecter_avec_simdjson(texte, c)) {
    // What simdjson refuses and the JSON library reads (an integer past 64
    // bits, nesting past simdjson's depth) goes through the library's event
    // parser; what neither reads yields nothing.
    c = Collecte{};
    Parcours parcours(c);
    if (!JsonLu::sax_parse(texte, &parcours)) return d;
  }
  // Slots still empty belong to codes whose list was never named "cpv"; they are left out here.
  std::vector<std::string> cpv;
  for (auto& code : c.cpv)
    if (code) cpv.push_back(std::move(*code));
  d.cpv = uniques(cpv);
  d.lieu = lieu_de(c.lieux);
  // Links to the documents come before buyer-profile links: a profile is used only when no
  // document value starts with "http". The second break is needed to leave the outer loop too.
  for (const auto* liste : {&c.documents, &c.profils}) {
    for (const auto& u : *liste)
      if (u.starts_with("http")) {
        d.url_dossier = u;
        break;
      }
    if (!d.url_dossier.empty()) break;
  }
  // Overall amounts outrank lot amounts. Overall values of 200000 and 350000 give 350000; with
  // none, lots of 40000 and 60000 give 100000. A sum of zero, as when there are no lots, leaves
  // the amount unset.
  if (!c.globaux.empty()) {
    d.montant = *std::max_element(c.globaux.begin(), c.globaux.end());
  } else {
    double somme = 0;
    for (const double v : c.lots) somme += v;
    if (somme != 0) d.montant = somme;
  }
  d.procedure = c.procedure;
  d.texte = couper(commun::joindre(c.textes, "\n"), TEXTE_MAX);
  return d;
}

// Maps one record to an Avis. The required fields are checked before use and the missing ones
// named in the exception, so that a change in the service's schema shows up as a drift and not as
// a notice with blanks.
Avis avis_boamp(const JsonLu& r) {
  static const std::vector<std::string_view> REQUISES{
      "idweb",           "objet",       "code_departement", "dateparution", "datelimitereponse",
      "nature",          "etat",        "annonce_lie",      "contractfolderid", "nomacheteur",
      "donnees",         "url_avis",    "type_marche"};
  if (!r.is_object()) throw Derive("BOAMP : enregistrement qui n'est pas un objet");
  if (const auto manquent = absentes(r, REQUISES); !manquent.empty())
    throw Derive("BOAMP : champ(s) absent(s) : " + manquent);
  const DonneesBoamp d = lire_donnees_boamp(r.at("donnees"));
  Avis a;
  a.id = "boamp:" + texte_de(r.at("idweb"));
  a.source = "boamp";
  a.nature = domain::Nature::avis;
  a.objet = propre(texte_de(r.at("objet")));
  a.acheteur = propre(texte_de(r.at("nomacheteur")));
  a.lieu = d.lieu;
  a.cpv = d.cpv;
  a.montant = d.montant;
  a.url_dossier = d.url_dossier;
  a.texte = d.texte;
  // Codes are brought to one form before duplicates are removed: "1" becomes "01" and " 2a"
  // becomes "2A". A value that is not a list leaves the departments empty.
  if (const auto& codes = r.at("code_departement"); codes.is_array()) {
    std::vector<std::string> lus;
    for (const auto& c : codes) {
      std::string code = majuscules(rogner(texte_de(c)));
      if (code.size() == 1 && std::isdigit(static_cast<unsigned char>(code[0]))) code = "0" + code;
      lus.push_back(std::move(code));
    }
    a.departements = uniques(lus);
  }
  a.publie = date_du_json(r.at("dateparution"));
  a.echeance = date_du_json(r.at("datelimitereponse"));
  a.url_avis = texte_de(r.at("url_avis"));
  // The record's own identifier takes precedence; the one found in the embedded data serves only
  // when it is empty.
  if (auto dossier = texte_de(r.at("contractfolderid")); !dossier.empty())
    a.procedure = dossier;
  else
    a.procedure = d.procedure;
  // The linked notice may come as a list or as a single value; in a list, the first non-empty
  // entry is taken.
  if (const auto& lie = r.at("annonce_lie"); lie.is_array()) {
    for (const auto& e : lie)
      if (auto t = texte_de(e); !t.empty()) {
        a.lie = t;
        break;
      }
  } else if (auto t = texte_de(lie); !t.empty()) {
    a.lie = t;
  }
  // Either field is enough to mark a correction, and the correction is then dated by its own
  // publication.
  a.rectificatif = texte_de(r.at("etat")) == "RECTIFICATIF" || texte_de(r.at("nature")) == "RECTIFICATIF";
  if (a.rectificatif) a.rectifie_le = a.publie;
  if (const auto& types = r.at("type_marche"); types.is_array()) {
    std::vector<std::string> t;
    for (const auto& e : types) t.push_back(texte_de(e));
    a.type_marche = commun::joindre(t, ", ");
  }
  return a;
}

namespace {

// A value of a page read by simdjson, as the mapping reads it. Texts keep
// room for simdjson's padding: the embedded data is then read in place.
JsonLu vers_json(simdjson::dom::element e) {
  // Recursive copy into the JSON library's type. It has to copy: a simdjson element refers to
  // memory owned by its parser, which the next parse reuses.
  switch (e.type()) {
    case simdjson::dom::element_type::OBJECT: {
      JsonLu objet = JsonLu::object();
      // A key given twice keeps its last value, as the JSON library reads it.
      for (const auto [cle, valeur] : simdjson::dom::object(e)) objet[std::string(cle)] = vers_json(valeur);
      return objet;
    }
    case simdjson::dom::element_type::ARRAY: {
      JsonLu tableau = JsonLu::array();
      for (const auto valeur : simdjson::dom::array(e)) tableau.push_back(vers_json(valeur));
      return tableau;
    }
    case simdjson::dom::element_type::STRING: {
      const std::string_view lu(e);
      std::string texte;
      // Room is reserved before the text is assigned, and the string is then moved, not copied,
      // since a copy need not keep the spare capacity.
      texte.reserve(lu.size() + simdjson::SIMDJSON_PADDING);
      texte.assign(lu);
      return JsonLu(std::move(texte));
    }
    case simdjson::dom::element_type::INT64:
      return JsonLu(std::int64_t(e));
    // simdjson uses this type for integers too large for a signed 64-bit value, so they must stay
    // unsigned.
    case simdjson::dom::element_type::UINT64:
      return JsonLu(std::uint64_t(e));
    case simdjson::dom::element_type::DOUBLE:
      return JsonLu(double(e));
    case simdjson::dom::element_type::BOOL:
      return JsonLu(bool(e));
    case simdjson::dom::element_type::NULL_VALUE:
      return JsonLu(nullptr);
  }
  return JsonLu(nullptr);
}

// Both members are optional so that the caller can tell an empty list or a zero total from a page
// that lacks them.
struct PageBoamp {
  std::optional<double> annonce{};  // total_count, when a number
  std::optional<std::vector<JsonLu>> enregistrements{};  // results, when a list
};

// A page read with simdjson (a page is a megabyte, most of it the embedded
// data, escaped); what simdjson refuses and the JSON library reads goes
// through the library. Neither: "BOAMP : réponse non JSON".
PageBoamp lire_page_boamp(const std::string& octets, simdjson::dom::parser& lecteur) {
  PageBoamp lue;
  simdjson::dom::element page;
  // `page` refers to the parser's memory, so everything needed is copied into `lue` before the
  // function returns. A page that is valid JSON but no object gives an empty PageBoamp, which the
  // caller reports as a drift.
  if (lecteur.parse(octets).get(page) == simdjson::SUCCESS) {
    if (page.type() != simdjson::dom::element_type::OBJECT) return lue;
    for (const auto [cle, valeur] : simdjson::dom::object(page)) {
      if (cle == "total_count") {
        // Cleared first so that a repeated key counts by its last value, even when that value has
        // the wrong type.
        lue.annonce.reset();
        if (valeur.is_number()) lue.annonce = double(valeur);
      } else if (cle == "results") {
        lue.enregistrements.reset();
        if (valeur.is_array()) {
          // Creates the list before filling it, so that an empty "results" is still told apart
          // from a missing one.
          lue.enregistrements.emplace();
          for (const auto e : simdjson::dom::array(valeur)) lue.enregistrements->push_back(vers_json(e));
        }
      }
    }
    return lue;
  }
  JsonLu json = lire_reponse("BOAMP", octets);
  if (const JsonLu* total = membre(json, "total_count"); total && total->is_number()) lue.annonce = total->get<double>();
  // The list is moved out of the local document, which spares a copy of large records.
  if (json.is_object())
    if (auto resultats = json.find("results"); resultats != json.end() && resultats->is_array())
      lue.enregistrements = std::move(resultats->get_ref<JsonLu::array_t&>());
  return lue;
}

}  // namespace

// Runs two queries one after the other and counts their records and requests together. Records are
// mapped page by page, so only one page is held at a time.
Lot SourceBoamp::interroger(const Criteres& criteres, Jour depuis, Jour aujourd_hui) {
  const auto codes = departements_connus(criteres);
  if (codes.empty()) return hors_perimetre(nom(), "aucun département");
  std::vector<std::string> entre_guillemets;
  for (const auto& c : codes) entre_guillemets.push_back("\"" + c + "\"");
  const std::string zone = "code_departement in (" + commun::joindre(entre_guillemets, ",") + ")";
  const std::string parution = "dateparution >= date'" + commun::texte_iso(depuis) + "'";
  // Calls for tenders must still be open today, while corrections are asked for whatever their
  // deadline; that is why a single query would not do.
  const std::string series[] = {
      zone + " and " + parution + " and datelimitereponse >= date'" + commun::texte_iso(aujourd_hui) +
          "' and nature = \"APPEL_OFFRE\"",
      zone + " and " + parution + " and nature = \"RECTIFICATIF\"",
  };
  // Each page mapped as it comes: a series holds up to a hundred pages of a megabyte.
  LectureDesEnregistrements lecture(nom(), avis_boamp);
  // One parser for all pages, so that its buffers are reused.
  simdjson::dom::parser lecteur;
  int lus = 0;
  int requetes = 0;
  for (const auto& where : series) {
    // Stops before a page would pass the cap: with pages of 100 and a cap of 1000, say, the last
    // offset would be 900.
    for (int offset = 0; offset + PAGE_BOAMP <= PLAFOND_BOAMP; offset += PAGE_BOAMP) {
      Requete q;
      q.url = ADRESSE_BOAMP;
      // The fixed order keeps successive offsets consistent; without it, records could repeat or
      // be missed between pages.
      q.params = {{"where", where}, {"order_by", "idweb"}, {"limit", std::to_string(PAGE_BOAMP)},
                  {"offset", std::to_string(offset)}};
      ++requetes;
      const PageBoamp page = lire_page_boamp(transport_(q), lecteur);
      if (!page.enregistrements || !page.annonce) throw Derive("BOAMP : réponse sans « results » ni « total_count »");
      for (const auto& e : *page.enregistrements) lecture.lire(e);
      lus += static_cast<int>(page.enregistrements->size());
      // Ends this series only; the next one starts again at offset 0. With pages of 100 and 250
      // records announced, offsets 0, 100 and 200 are read, then 300 reaches the total.
      if (offset + PAGE_BOAMP >= *page.annonce) break;
    }
  }
  return std::move(lecture).fin(lus, requetes);
}

// --- TED -----------------------------------------------------------------------

std::vector<std::string> codes_cpv(const Criteres& criteres) {
  // Pads each numeric prefix with zeros to a full eight-digit code: "4521" becomes "45210000".
  // Prefixes that are not all digits are skipped, so the result can be empty even when there are
  // criteria.
  std::vector<std::string> codes;
  for (const auto& p : criteres.prefixes())
    if (que_des_chiffres(p)) codes.push_back(p.size() >= 8 ? p : p + std::string(8 - p.size(), '0'));
  return uniques(codes);
}

// Only three fields are required; the others are read through membre and en_francais, so their
// absence leaves a blank or a fallback.
Avis avis_ted(const JsonLu& n) {
  static const std::vector<std::string_view> REQUISES{"publication-number", "notice-type", "publication-date"};
  if (!n.is_object()) throw Derive("TED : notice qui n'est pas un objet");
  if (const auto manquent = absentes(n, REQUISES); !manquent.empty())
    throw Derive("TED : champ(s) absent(s) : " + manquent);
  const std::string numero = texte_de(n.at("publication-number"));
  Avis a;
  a.id = "ted:" + numero;
  a.source = "ted";
  a.nature = domain::Nature::avis;
  const auto titres = en_francais(membre(n, "title-proc"));
  const auto titres_lots = en_francais(membre(n, "title-lot"));
  // The title falls back from the procedure to the first lot and then to the publication number,
  // so a notice without titles still has something to show.
  a.objet = !titres.empty() ? propre(titres.front()) : !titres_lots.empty() ? propre(titres_lots.front()) : numero;
  if (const auto acheteurs = en_francais(membre(n, "buyer-name")); !acheteurs.empty())
    a.acheteur = propre(acheteurs.front());
  if (const auto villes = en_francais(membre(n, "place-of-performance-city-lot")); !villes.empty())
    a.lieu = villes.front();
  // Departments come from two sources, postal codes and NUTS 3 codes, merged without duplicates. A
  // code that matches no department, such as that of a wider region, adds nothing.
  std::vector<std::string> departements;
  for (const auto& cp : en_francais(membre(n, "place-of-performance-post-code-lot")))
    if (auto d = domain::departement_du_code_postal(cp)) departements.push_back(*d);
  for (const auto& nuts : en_francais(membre(n, "place-of-performance"))) {
    const auto trouve = domain::PAR_NUTS3.find(nuts);
    if (trouve != domain::PAR_NUTS3.end()) departements.push_back(trouve->second);
  }
  a.departements = uniques(departements);
  std::vector<std::string> cpv;
  for (const auto& c : en_francais(membre(n, "classification-cpv"))) cpv.push_back(c.substr(0, 8));
  a.cpv = uniques(cpv);
  a.publie = date_de(std::string_view(texte_de(n.at("publication-date"))));
  // Lots may close on different days; the earliest readable date is kept, so the deadline shown is
  // never later than that of a lot.
  for (const auto& t : en_francais(membre(n, "deadline-receipt-tender-date-lot")))
    if (auto d = date_de(std::string_view(t)); d && (!a.echeance || *d < *a.echeance)) a.echeance = d;
  // The field may be a list or a single value; the largest readable amount is kept.
  if (const auto* valeurs = membre(n, "estimated-value-proc")) {
    const auto lire = [&a](const JsonLu& v) {
      if (auto m = nombre_du_json(v); m && (!a.montant || *m > *a.montant)) a.montant = m;
    };
    if (valeurs->is_array())
      for (const auto& v : *valeurs) lire(v);
    else
      lire(*valeurs);
  }
  // Looks for links.html.FRA one level at a time, since any level may be absent. Without it, the
  // address of the French notice page is built from the publication number.
  const JsonLu* fra = nullptr;
  if (const auto* liens = membre(n, "links"))
    if (const auto* html = membre(*liens, "html")) fra = membre(*html, "FRA");
  a.url_avis = fra && !texte_de(*fra).empty() ? texte_de(*fra)
                                               : "https://" + std::string(SITE_TED) + "/fr/notice/-/detail/" + numero;
  if (const auto documents = en_francais(membre(n, "document-url-lot")); !documents.empty())
    a.url_dossier = remplacer_amp(documents.front());
  if (const auto procedure = en_francais(membre(n, "procedure-identifier")); !procedure.empty())
    a.procedure = procedure.front();
  a.type_marche = commun::joindre(uniques(en_francais(membre(n, "contract-nature"))), ", ");
  // Lot titles follow the description; duplicates go before the text is cut, so that repeats do
  // not use up its length.
  std::vector<std::string> textes = en_francais(membre(n, "description-proc"));
  textes.insert(textes.end(), titres_lots.begin(), titres_lots.end());
  a.texte = couper(commun::joindre(uniques(textes), "\n"), 4000);
  return a;
}

Lot SourceTed::interroger(const Criteres& criteres, Jour depuis, Jour) {
  const auto codes = departements_connus(criteres);
  const auto cpv = codes_cpv(criteres);
  if (codes.empty() || cpv.empty()) return hors_perimetre(nom(), "ni département ni famille CPV");
  std::vector<std::string> nuts;
  // The result is used without a null check, which relies on departements_connus returning only
  // codes that domain::departement knows.
  for (const auto& c : codes) nuts.emplace_back(domain::departement(c)->nuts3);
  // The query takes the date without hyphens: 2031-04-09 is sent as 20310409.
  std::string date = commun::texte_iso(depuis);
  date.erase(std::remove(date.begin(), date.end(), '-'), date.end());
  // Kept across pages, so a code refused on one page is not sent again for the next, and all pages
  // after it use the same reduced query.
  std::vector<std::string> refuses;
  std::vector<JsonLu> notices;
  int requetes = 0;
  for (int page = 1; page <= PAGES_TED; ++page) {
    JsonLu reponse;
    // Repeats the same page with fewer codes each time one is refused. It ends by a successful
    // answer or by an exception, never by running out silently.
    for (int essai = 1;; ++essai) {
      std::vector<std::string> envoyes;
      for (const auto& c : cpv)
        if (std::find(refuses.begin(), refuses.end(), c) == refuses.end()) envoyes.push_back(c);
      const std::string requete_ted = "classification-cpv IN (" + commun::joindre(envoyes, " ") +
                                      ") AND place-of-performance IN (" + commun::joindre(nuts, " ") +
                                      ") AND publication-date>=" + date +
                                      " AND notice-type IN (cn-standard cn-social cn-desg)";
      commun::Json corps{{"fields",
                          {"publication-number", "procedure-identifier", "title-proc", "title-lot", "buyer-name",
                           "classification-cpv", "place-of-performance", "place-of-performance-post-code-lot",
                           "place-of-performance-city-lot", "deadline-receipt-tender-date-lot", "document-url-lot",
                           "estimated-value-proc", "description-proc", "publication-date", "notice-type",
                           "contract-nature"}},
                         {"limit", PAGE_TED},
                         {"page", page},
                         {"paginationMode", "PAGE_NUMBER"},
                         {"query", requete_ted},
                         {"scope", "ACTIVE"}};
      Requete q;
      q.methode = "POST";
      q.url = ADRESSE_TED;
      q.corps = commun::ecrire_json(corps, commun::FormeJson::empreinte());
      ++requetes;
      try {
        reponse = lire_reponse("TED", transport_(q));
        break;
      } catch (const ErreurHttp& e) {
        // Only a 400 can mean a refused code; any other status, or a 400 on the last allowed try,
        // goes on to the caller.
        if (e.statut() != 400 || essai >= ESSAIS_TED) throw;
        auto erreur = commun::lire_json(e.corps());
        // Points into `erreur`, so both must stay in this scope until the code has been copied
        // out.
        const commun::Json* valeur = nullptr;
        if (erreur.ok() && erreur.valeur().is_object()) {
          const auto objet = erreur.valeur().find("error");
          if (objet != erreur.valeur().end() && objet->is_object()) {
            const auto champ = objet->find("fieldValue");
            if (champ != objet->end() && champ->is_string()) valeur = &*champ;
          }
        }
        // Without a named value there is nothing to remove from the query, so the original HTTP
        // error is rethrown.
        if (!valeur) throw;
        const std::string code = valeur->get<std::string>();
        // An empty code, or one already removed, would leave the next request identical, so the
        // error is passed on instead of retried.
        if (code.empty() || std::find(refuses.begin(), refuses.end(), code) != refuses.end()) throw;
        // If 45210000 and 45300000 were sent and the answer names 45210000, the next try sends
        // 45300000 alone.
        refuses.push_back(code);
      }
    }
    const JsonLu* trouvees = membre(reponse, "notices");
    if (!trouvees || !trouvees->is_array()) throw Derive("TED : réponse sans « notices »");
    for (const auto& n : *trouvees) notices.push_back(n);
    // Stays 0 when the answer gives no numeric total, and the test below then ends the reading
    // after this page.
    double total = 0;
    if (const auto* t = membre(reponse, "totalNoticeCount"); t && t->is_number()) total = t->get<double>();
    // A page that is not full is the last one; the total covers the case where the last page is
    // exactly full.
    if (static_cast<int>(trouvees->size()) < PAGE_TED || static_cast<double>(notices.size()) >= total) break;
  }
  std::string detail;
  if (!refuses.empty()) {
    // Sorted so that the message does not depend on the order of the refusals. The Lot thus tells
    // which codes the search did without.
    std::sort(refuses.begin(), refuses.end());
    detail = "CPV refusés par TED : " + commun::joindre(refuses, ", ");
  }
  const int lus = static_cast<int>(notices.size());
  return lire_tous(nom(), notices, avis_ted, lus, requetes, detail);
}

// --- APProch -------------------------------------------------------------------

std::optional<double> montant_approch(const JsonLu& valeur) {
  // Reads a free-form French amount, and for a range its lower bound. "90k-200k €" is cut to "90k"
  // and gives 90000; "1,5 M€" is reduced to "1,5m" and gives 1500000. A value that is not text, or
  // that does not read as a number, gives none.
  if (!valeur.is_string()) return std::nullopt;
  std::string t = valeur.get<std::string>();
  t = rogner(t.substr(0, t.find('-')));
  std::string net;
  // There is no increment in the loop header because each branch moves on by the length of what it
  // read: three bytes for "€" and the narrow no-break space, two for the no-break space in UTF-8.
  for (std::size_t i = 0; i < t.size();) {
    // "€", spaces, and the no-break spaces French amounts are written with.
    if (t.compare(i, 3, "€") == 0 || t.compare(i, 3, "\u202f") == 0) {
      i += 3;
    } else if (t.compare(i, 2, "\u00a0") == 0) {
      i += 2;
    } else if (t[i] == ' ') {
      ++i;
    } else {
      net += static_cast<char>(std::tolower(static_cast<unsigned char>(t[i])));
      ++i;
    }
  }
  // The suffix is read before the next loop removes it; the text is already in lower case, so "M"
  // and "K" count too.
  double multiple = 1;
  if (net.ends_with("m"))
    multiple = 1e6;
  else if (net.ends_with("k"))
    multiple = 1e3;
  while (!net.empty() && (net.back() == 'm' || net.back() == 'k')) net.pop_back();
  // French amounts use a decimal comma, which is turned into a point before the number is read.
  std::replace(net.begin(), net.end(), ',', '.');
  const auto n = nombre_de(std::string_view(net));
  if (!n) return std::nullopt;
  return *n * multiple;
}

// These records become projects, not notices (Nature::projet), and their publication date is a
// forecast. Only the code and the label are required.
Avis avis_approch(const JsonLu& r) {
  static const std::vector<std::string_view> REQUISES{"code", "libelle"};
  if (!r.is_object()) throw Derive("APProch : enregistrement qui n'est pas un objet");
  if (const auto manquent = absentes(r, REQUISES); !manquent.empty())
    throw Derive("APProch : champ(s) absent(s) : " + manquent);
  const std::string code = texte_de(r.at("code"));
  Avis a;
  a.id = "approch:" + code;
  a.source = "approch";
  a.nature = domain::Nature::projet;
  a.objet = propre(texte_de(r.at("libelle")));
  if (auto siren = texte_de(r, "siren_de_l_entite_acheteuse"); !siren.empty()) a.acheteur = "SIREN " + siren;
  // Pieces that are not known department codes are dropped, so free text in this field cannot pass
  // for a department.
  std::vector<std::string> departements;
  for (const auto& p : pieces_approch(membre(r, "departement_s_d_execution_du_marche")))
    if (domain::departement(p)) departements.push_back(p);
  a.departements = uniques(departements);
  std::vector<std::string> cpv;
  for (const auto& p : pieces_approch(membre(r, "code_s_cpv"))) cpv.push_back(p.substr(0, 8));
  a.cpv = uniques(cpv);
  if (const auto* v = membre(r, "date_previsionnelle_de_publication")) a.publie = date_du_json(*v);
  if (const auto* v = membre(r, "date_cible_de_remise_des_offres")) a.echeance = date_du_json(*v);
  if (const auto* v = membre(r, "montant_estime_du_marche")) a.montant = montant_approch(*v);
  // The notice's address is a table view filtered on the record's code; the filter is form-encoded
  // because it contains "=" and a code of unknown content.
  a.url_avis = "https://" + std::string(HOTE_APPROCH) + "/explore/dataset/projets-dachats-publics/table/?" +
               encoder_formulaire({{"q", "code=" + code}});
  if (auto lien = texte_de(r, "lien_vers_la_consultation"); lien.starts_with("http")) a.url_dossier = lien;
  a.type_marche = texte_de(r, "categorie_d_achat");
  a.texte = couper(texte_de(r, "description"), 4000);
  return a;
}

// Ignores the `depuis` date, left unnamed, and counts its own window of FENETRE_APPROCH days back
// from today.
Lot SourceApproch::interroger(const Criteres& criteres, Jour, Jour aujourd_hui) {
  const auto codes = departements_connus(criteres);
  // codes_cpv and the loop below apply the same digit test, so passing this check also ensures
  // that `metiers` is not empty and that no empty parentheses reach the query.
  if (codes.empty() || codes_cpv(criteres).empty()) return hors_perimetre(nom(), "ni département ni famille CPV");
  std::vector<std::string> zone, metiers;
  for (const auto& c : codes) zone.push_back("departement_s_d_execution_du_marche like \"" + c + "\"");
  // Here the prefix is sent as a wildcard and not padded: "4521" asks for every code starting with
  // it.
  for (const auto& p : criteres.prefixes())
    if (que_des_chiffres(p)) metiers.push_back("code_s_cpv like \"" + p + "*\"");
  const Jour debut{std::chrono::sys_days(aujourd_hui) - std::chrono::days(FENETRE_APPROCH)};
  // Each group of alternatives needs its parentheses, as "and" binds tighter than "or"; without
  // them the date would limit only the last trade.
  const std::string where = "(" + commun::joindre(zone, " or ") + ") and (" + commun::joindre(metiers, " or ") +
                            ") and date_previsionnelle_de_publication >= date'" + commun::texte_iso(debut) + "'";
  std::vector<JsonLu> enregistrements;
  int requetes = 0;
  // The number of requests bounds the loop, while the offset only selects the page.
  for (int offset = 0; requetes < PAGES_APPROCH; offset += PAGE_APPROCH) {
    Requete q;
    q.url = ADRESSE_APPROCH;
    q.params = {{"where", where}, {"order_by", "code"}, {"limit", std::to_string(PAGE_APPROCH)},
                {"offset", std::to_string(offset)}};
    ++requetes;
    const JsonLu page = lire_reponse("APProch", transport_(q));
    const JsonLu* resultats = membre(page, "results");
    if (!resultats || !resultats->is_array()) throw Derive("APProch : réponse sans « results »");
    // Copied because `page` is gone at the end of each turn, whereas the records are mapped after
    // the last page.
    for (const auto& e : *resultats) enregistrements.push_back(e);
    // As with TED, a missing total counts as 0 and ends the reading after this page.
    double total = 0;
    if (const auto* t = membre(page, "total_count"); t && t->is_number()) total = t->get<double>();
    if (offset + PAGE_APPROCH >= total) break;
  }
  const int lus = static_cast<int>(enregistrements.size());
  return lire_tous(nom(), enregistrements, avis_approch, lus, requetes);
}

// Gives the three sources in the relative order that sources_de_la_veille documents as their
// precedence in de-duplication; the caller owns them.
std::vector<std::unique_ptr<SourceAvis>> sources_officielles(const Transport& transport) {
  std::vector<std::unique_ptr<SourceAvis>> sources;
  sources.push_back(std::make_unique<SourceBoamp>(transport));
  sources.push_back(std::make_unique<SourceTed>(transport));
  sources.push_back(std::make_unique<SourceApproch>(transport));
  return sources;
}

}  // namespace orvalin::tenders::adapters
