// What is read from free texts and from the company profile: departments,
// post codes, CPV cover, trades.

#include <algorithm>
#include <numeric>

#include "commun/commun.hpp"
#include "tenders/domain/tables.hpp"

namespace orvalin::tenders::domain {

namespace {

bool chiffre_lu(char c) { return c >= '0' && c <= '9'; }
// Capitals and accented bytes count as separators here, so the text must already be normalised.
bool lettre_ou_chiffre(char c) { return (c >= 'a' && c <= 'z') || chiffre_lu(c); }

struct NomNormalise {
  std::size_t index;  // in DEPARTEMENTS
  std::string nom;
};

// Departments by decreasing length of their written name (table order for
// equal lengths), each with its normalised name.
const std::vector<NomNormalise>& noms_par_longueur() {
  // Built once, on the first call, then shared by later calls.
  static const std::vector<NomNormalise> noms = [] {
    std::vector<std::size_t> ordre(DEPARTEMENTS.size());
    std::iota(ordre.begin(), ordre.end(), 0);
    // Longest first, so that Loire-Atlantique is taken out of the text before Loire can match
    // inside it.
    std::stable_sort(ordre.begin(), ordre.end(), [](std::size_t a, std::size_t b) {
      return commun::longueur_utf8(DEPARTEMENTS[a].nom) > commun::longueur_utf8(DEPARTEMENTS[b].nom);
    });
    std::vector<NomNormalise> sortie;
    for (std::size_t i : ordre) sortie.push_back({i, normaliser(DEPARTEMENTS[i].nom)});
    return sortie;
  }();
  return noms;
}

// The table's size stands for an unknown code; callers must compare with it before using the
// result as an index.
std::size_t index_de(std::string_view code) {
  for (std::size_t i = 0; i < DEPARTEMENTS.size(); ++i)
    if (DEPARTEMENTS[i].code == code) return i;
  return DEPARTEMENTS.size();
}

// Every occurrence of the phrase standing as whole words replaced by a space.
bool consommer(std::string& texte, std::string_view phrase) {
  bool trouve = false;
  std::size_t p = texte.find(phrase);
  while (p != std::string::npos) {
    const std::size_t fin = p + phrase.size();
    // A match counts only when no letter or digit touches it on either side. The phrase must not
    // be empty, since an empty one is found at every position.
    const bool libre = (p == 0 || !lettre_ou_chiffre(texte[p - 1])) &&
                       (fin >= texte.size() || !lettre_ou_chiffre(texte[fin]));
    if (libre) {
      texte.replace(p, phrase.size(), " ");
      trouve = true;
      // The phrase has become a single space at p, so the search resumes just after it.
      p = texte.find(phrase, p + 1);
    } else {
      p = texte.find(phrase, p + 1);
    }
  }
  return trouve;
}

// A number followed by one of these is a distance, a share, a duration or a
// headcount, not a department.
bool suivi_d_une_unite(std::string_view reste) {
  std::size_t i = 0;
  while (i < reste.size() && (reste[i] == ' ' || reste[i] == '\t' || reste[i] == '\n')) ++i;
  const std::string_view r = reste.substr(i);
  // Short units must be whole words: in "49 angers" the "an" is followed by a letter, so 49
  // remains a department, while "49 ans" is a duration. The longer ones are stems, so that "min"
  // also covers "minutes".
  auto mot_entier = [&](std::string_view mot) {
    return r.starts_with(mot) && (r.size() == mot.size() || !lettre_ou_chiffre(r[mot.size()]));
  };
  return r.starts_with("km") || r.starts_with("kilom") || r.starts_with("%") || r.starts_with("min") ||
         r.starts_with("salari") || mot_entier("m") || mot_entier("h") || mot_entier("an") || mot_entier("ans");
}

}  // namespace

// Three passes read names, then post codes, then bare codes; the first two blank out what they
// read so that it is not read again. For "Loire-Atlantique, 35000 Rennes, 56, rayon 50 km" they
// mark 44, 35 and 56, and the unit discards 50. Marks are kept per table entry, so the result has
// no duplicates and follows the table's order, not the text's.
std::vector<std::string> departements_dans(std::string_view texte) {
  std::string t = normaliser(texte);
  std::vector<bool> notes(DEPARTEMENTS.size(), false);
  for (const auto& n : noms_par_longueur())
    if (consommer(t, n.nom)) notes[n.index] = true;

  // Runs of exactly five digits: post codes, then set aside.
  for (std::size_t i = 0; i < t.size();) {
    if (!chiffre_lu(t[i])) {
      ++i;
      continue;
    }
    std::size_t j = i;
    while (j < t.size() && chiffre_lu(t[j])) ++j;
    if (j - i == 5) {
      // The index is used unchecked: departement_du_code_postal has already looked up the codes it
      // returns, except 2A and 2B, which the table must hold.
      if (const auto code = departement_du_code_postal(std::string_view(t).substr(i, 5)))
        notes[index_de(*code)] = true;
      t.replace(i, 5, " ");
      // The five digits are now one space at i, so scanning continues right after it.
      j = i + 1;
    }
    i = j;
  }

  // Codes written as such: two or three digits, or 2a / 2b.
  for (std::size_t i = 0; i < t.size();) {
    if (!lettre_ou_chiffre(t[i])) {
      ++i;
      continue;
    }
    std::size_t j = i;
    while (j < t.size() && lettre_ou_chiffre(t[j])) ++j;
    // The word is the whole run of letters and digits, so digits glued to letters, as in "r44",
    // are not taken for a code.
    const std::string_view mot = std::string_view(t).substr(i, j - i);
    const bool nombre = (mot.size() == 2 || mot.size() == 3) && std::all_of(mot.begin(), mot.end(), chiffre_lu);
    const bool corse = mot == "2a" || mot == "2b";
    if ((nombre || corse) && !suivi_d_une_unite(std::string_view(t).substr(j))) {
      std::string code(mot);
      // The text is compared in lower case, but the table writes the Corsican codes in capitals.
      for (char& c : code)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
      const std::size_t k = index_de(code);
      if (k < DEPARTEMENTS.size()) notes[k] = true;
    }
    i = j;
  }

  std::vector<std::string> sortie;
  for (std::size_t i = 0; i < DEPARTEMENTS.size(); ++i)
    if (notes[i]) sortie.emplace_back(DEPARTEMENTS[i].code);
  return sortie;
}

// Spaces are dropped first, so "44 000" is accepted; anything but five digits then gives none. The
// leading zero stays: 01000 gives 01.
std::optional<std::string> departement_du_code_postal(std::string_view code) {
  std::string c;
  for (char x : code)
    if (x != ' ') c += x;
  if (c.size() != 5 || !std::all_of(c.begin(), c.end(), chiffre_lu)) return std::nullopt;
  // Overseas codes take three digits: 97400 gives 974.
  if (c.starts_with("97")) {
    const std::string dom = c.substr(0, 3);
    return index_de(dom) < DEPARTEMENTS.size() ? std::optional<std::string>(dom) : std::nullopt;
  }
  // Corsican post codes start with 20, which is not a department code, so the third digit decides:
  // 20000 gives 2A and 20200 gives 2B.
  if (c.starts_with("20")) return std::string(c[2] == '0' || c[2] == '1' ? "2A" : "2B");
  const std::string dep = c.substr(0, 2);
  return index_de(dep) < DEPARTEMENTS.size() ? std::optional<std::string>(dep) : std::nullopt;
}

namespace {

// The part after the hyphen is the check digit and is left out: 45000000-7 gives 45000000.
std::string chiffres_du_cpv(std::string_view code) {
  const std::string_view avant = code.substr(0, code.find('-'));
  std::string sortie;
  for (char c : avant)
    if (chiffre_lu(c)) sortie += c;
  return sortie;
}

// One body serves both kinds of prefix list. The first prefix that fits is returned, not the
// longest: with 45 then 4526, a code starting with 4526 gives 45. Empty prefixes are skipped
// because they would cover any code.
template <typename Prefixes>
std::optional<std::string> couverture(std::string_view code, const Prefixes& prefixes) {
  const std::string chiffres = chiffres_du_cpv(code);
  if (chiffres.empty()) return std::nullopt;
  for (const auto& p : prefixes)
    if (!std::string_view(p).empty() && std::string_view(chiffres).starts_with(p)) return std::string(p);
  return std::nullopt;
}

}  // namespace

std::optional<std::string> cpv_dans(std::string_view code, const std::vector<std::string>& prefixes) {
  return couverture(code, prefixes);
}
std::optional<std::string> cpv_dans(std::string_view code, const std::vector<std::string_view>& prefixes) {
  return couverture(code, prefixes);
}

// The position in FAMILLES is computed from the address of f, so f must be a reference into that
// table, never a copy. The words keep the order of f.mots, which lets metier_prouve and
// mots_du_metier use one index for both lists.
const std::vector<std::string>& mots_normalises(const Famille& f) {
  static const std::vector<std::vector<std::string>> tous = [] {
    std::vector<std::vector<std::string>> t;
    for (const auto& fam : FAMILLES) {
      std::vector<std::string> mots;
      for (auto m : fam.mots) mots.push_back(normaliser(m));
      t.push_back(std::move(mots));
    }
    return t;
  }();
  return tous[static_cast<std::size_t>(&f - FAMILLES.data())];
}

namespace {

// Strings are gathered at any depth; for an object its values are visited, not its keys, and other
// scalars are ignored.
void textes_de(const nlohmann::json& v, std::vector<std::string>& sortie) {
  if (v.is_string()) {
    sortie.push_back(v.get<std::string>());
  } else if (v.is_array() || v.is_object()) {
    for (const auto& e : v) textes_de(e, sortie);
  }
}

}  // namespace

// The trades are sought in the qualifications, whatever their shape, the company name and the
// objects of the references. Fields that are absent or of another type are passed over. The result
// follows the order of FAMILLES, which later sets the priority in metier_prouve.
std::vector<std::string> familles_dans(const nlohmann::json& profil) {
  if (!profil.is_object()) return {};
  std::vector<std::string> textes;
  if (const auto q = profil.find("qualifications"); q != profil.end()) textes_de(*q, textes);
  if (const auto id = profil.find("identite"); id != profil.end() && id->is_object())
    if (const auto r = id->find("raison_sociale"); r != id->end() && r->is_string()) textes.push_back(r->get<std::string>());
  if (const auto refs = profil.find("references"); refs != profil.end() && refs->is_array())
    for (const auto& ref : *refs)
      if (ref.is_object())
        if (const auto o = ref.find("objet"); o != ref.end() && o->is_string()) textes.push_back(o->get<std::string>());
  const std::string t = normaliser(commun::joindre(textes, " \n "));

  std::vector<std::string> trouvees;
  for (const auto& f : FAMILLES) {
    // The general building trade is held back here and returned below only if no specific trade
    // was found and a generalist phrase is present.
    if (f.id == "batiment") continue;
    const auto& mots = mots_normalises(f);
    if (std::any_of(mots.begin(), mots.end(), [&](const std::string& m) { return present(t, m); }))
      trouvees.emplace_back(f.id);
  }
  if (trouvees.empty() &&
      std::any_of(std::begin(GENERALISTE), std::end(GENERALISTE), [&](std::string_view g) { return present(t, g); }))
    return {"batiment"};
  return trouvees;
}

// Only the zone and the trades are filled in; the other criteria keep their defaults. A zone that
// names no department leaves that list empty, and juger then keeps no notice.
Criteres criteres_du_profil(const nlohmann::json& profil) {
  std::string zone;
  if (profil.is_object())
    if (const auto id = profil.find("identite"); id != profil.end() && id->is_object())
      if (const auto z = id->find("zone_intervention"); z != id->end() && z->is_string()) zone = z->get<std::string>();
  Criteres c;
  c.departements = departements_dans(zone);
  c.familles = familles_dans(profil);
  return c;
}

// Unlike metier_prouve, this gathers all the matching words of the chosen trades, in their
// original spelling. A word shared by two trades appears once, at its first place.
std::vector<std::string> mots_du_metier(std::string_view objet, const Criteres& criteres) {
  const std::string t = normaliser(objet);
  std::vector<std::string> sortie;
  for (const auto& id : criteres.familles) {
    const Famille* f = famille(id);
    if (!f) continue;
    const auto& normalises = mots_normalises(*f);
    for (std::size_t i = 0; i < f->mots.size(); ++i) {
      const std::string mot(f->mots[i]);
      if (present(t, normalises[i]) && std::find(sortie.begin(), sortie.end(), mot) == sortie.end())
        sortie.push_back(mot);
    }
  }
  return sortie;
}

}  // namespace orvalin::tenders::domain
