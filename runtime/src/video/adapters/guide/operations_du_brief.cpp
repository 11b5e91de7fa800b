/*
 * Checks what a model proposes for a video against the words of the request and the material
 * before it enters the brief. Both sides are folded to the same normal form, then a proposal is
 * kept if its words are found and otherwise dropped or set back to a default. The functions take
 * JSON by const reference and return a changed copy, so the results can be chained without
 * altering the inputs. The word lists are views into folded strings, which must outlive them. One
 * function fills gaps in the facts from a second reading, and the last one turns a brief and a
 * list of ideas into a motion-design brief.
 */
#include "video/adapters/guide/operations_du_brief.hpp"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <set>
#include <unordered_set>
#include <utility>

#include "video/domain/reparation.hpp"

namespace orvalin::video::adapters::guide {

namespace {

using commun::JsonOrdonne;
using commun::Motif;

// A capitalised word and the comma that may follow it at once.
const Motif& nom_propre() {
  // The hyphen is part of the class, so Saint-Étienne is one match and not two. The optional group
  // tells the caller that a comma touches the name: "Lyon, ville" gives the match "Lyon," with
  // group 0 set.
  static const Motif m(R"(\b[A-Z][\p{L}\p{Nd}_-]*(,)?)");
  return m;
}
const Motif& jeton() {
  // The same character class as the tail of nom_propre, so a name found there is cut the same way
  // when propre looks for it again.
  static const Motif m(R"([\p{L}\p{Nd}_-]+)");
  return m;
}
const Motif& date_ecrite() {
  // Matches the shape of a date such as 2024-05-01; whether the day exists in the calendar is not
  // checked.
  static const Motif m(R"([0-9]{4}-[0-9]{2}-[0-9]{2})");
  return m;
}
const Motif& petit_nombre() {
  // The word boundaries keep a year from giving a false count: "2024" has no match, while "5" or
  // "10" standing alone does.
  static const Motif m(R"(\b[0-9]{1,2}\b)");
  return m;
}
const Motif& guillemet() {
  static const Motif m(R"([«»“”"])");
  return m;
}
const Motif& non_blancs() {
  static const Motif m(R"(\S+)");
  return m;
}

// The runs of letters of a text and its runs of letters, digits, underscores
// and hyphens (a name as written), in one pass: the matter of the names check
// runs to tens of thousands of characters.
struct Mots {
  std::vector<std::string_view> lettres;
  std::vector<std::string_view> jetons;
};

// A run starts at the first fitting character and is closed by the first that does not fit. On
// "BA13-x" the digit closes the letter run, giving the letters "BA" and "x", while the other run
// goes on to give the single token "BA13-x". The views point into the argument, which must outlive
// the result.
Mots mots_et_jetons(std::string_view texte) {
  Mots mots;
  const auto* octets = reinterpret_cast<const uint8_t*>(texte.data());
  const auto n = static_cast<int32_t>(texte.size());
  std::optional<int32_t> lettre, jeton;
  const auto finir = [&](std::optional<int32_t>& debut, std::vector<std::string_view>& dans, int32_t fin) {
    if (debut) dans.push_back(texte.substr(static_cast<std::size_t>(*debut), static_cast<std::size_t>(fin - *debut)));
    debut.reset();
  };
  int32_t i = 0;
  while (i < n) {
    const int32_t ici = i;
    UChar32 c = octets[i];
    bool est_lettre = false, est_lien = false;
    // ASCII is decided without the ICU lookups, which matters on long material. In the other
    // branch U8_NEXT moves i past the whole character and sets c negative on malformed bytes,
    // which then count as a separator.
    if (c < 0x80) {
      ++i;
      est_lettre = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
      est_lien = (c >= '0' && c <= '9') || c == '_' || c == '-';
    } else {
      U8_NEXT(octets, i, n, c);
      est_lettre = c >= 0 && u_isalpha(c);
      est_lien = c >= 0 && u_isdigit(c);
    }
    if (est_lettre) {
      if (!lettre) lettre = ici;
    } else {
      finir(lettre, mots.lettres, ici);
    }
    if (est_lettre || est_lien) {
      if (!jeton) jeton = ici;
    } else {
      finir(jeton, mots.jetons, ici);
    }
  }
  // A run that reaches the end of the text has met no separator, so it is closed here or its last
  // word would be lost.
  finir(lettre, mots.lettres, n);
  finir(jeton, mots.jetons, n);
  return mots;
}

// Counts the bytes that are not UTF-8 continuation bytes, so "été" counts 3 although it takes 5
// bytes. Length limits in this code are in characters for that reason.
std::size_t caracteres(std::string_view texte) {
  return static_cast<std::size_t>(
      std::count_if(texte.begin(), texte.end(), [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
}

std::string_view morceau(std::string_view texte, std::size_t debut, std::size_t fin) {
  return texte.substr(debut, fin - debut);
}

std::vector<std::string_view> correspondances(const Motif& motif, std::string_view texte) {
  std::vector<std::string_view> sortie;
  for (const commun::Correspondance& c : motif.toutes(texte)) sortie.push_back(morceau(texte, c.debut, c.fin));
  return sortie;
}

// The U8 macros give a negative value for malformed bytes; testing it first keeps the cast to
// char32_t from turning it into a large code point.
bool ponctuation(UChar32 c) { return c >= 0 && PONCTUATION.find(static_cast<char32_t>(c)) != std::u32string_view::npos; }

// The word without the punctuation at its ends.
std::string_view sans_ponctuation(std::string_view mot) {
  const auto* octets = reinterpret_cast<const uint8_t*>(mot.data());
  const auto n = static_cast<int32_t>(mot.size());
  int32_t debut = 0;
  while (debut < n) {
    // The read advances a copy, so debut stays at the start of the first character that is not
    // punctuation. The loop from the end does the same with precedent, and is bounded by debut so
    // that the two ends cannot cross.
    int32_t suivant = debut;
    UChar32 c;
    U8_NEXT(octets, suivant, n, c);
    if (!ponctuation(c)) break;
    debut = suivant;
  }
  int32_t fin = n;
  while (fin > debut) {
    int32_t precedent = fin;
    UChar32 c;
    U8_PREV(octets, debut, precedent, c);
    if (!ponctuation(c)) break;
    fin = precedent;
  }
  return mot.substr(static_cast<std::size_t>(debut), static_cast<std::size_t>(fin - debut));
}

// A text in normal form with its apostrophes made blanks, as a quote is
// compared.
std::string sans_apostrophes(std::string texte) {
  for (std::string_view apostrophe : {"'", "\u2019", "\u2018", "\u02BC"}) {
    // The replacement is a single byte even when the apostrophe took two, so the search resumes
    // one byte further on. Typed and typographic apostrophes then compare alike: "d'une" becomes
    // "d une" with either.
    for (std::size_t i = texte.find(apostrophe); i != std::string::npos; i = texte.find(apostrophe, i + 1))
      texte.replace(i, apostrophe.size(), " ");
  }
  return texte;
}

// The words of such a text, split at blanks, punctuation stripped. A word of
// punctuation alone says nothing and is left out, so that a quote copied with
// its quotation marks still matches and a quote of marks alone matches nothing.
// The text is in normal form: its only blanks are single spaces.
std::vector<std::string_view> mots_compares(std::string_view texte) {
  std::vector<std::string_view> mots;
  std::size_t debut = 0;
  while (debut < texte.size()) {
    // The last word has no blank after it, so npos is brought back to the text's size. Two blanks
    // in a row, which a replaced apostrophe can leave, give an empty piece that is dropped below.
    const std::size_t fin = std::min(texte.find(' ', debut), texte.size());
    const std::string_view nu = sans_ponctuation(texte.substr(debut, fin - debut));
    if (!nu.empty()) mots.push_back(nu);
    debut = fin + 1;
  }
  return mots;
}

// Whether the quote's words occur among the request's in the same order, any
// number of request words skipped between two of them.
bool citation_trouvee(const std::string& citation, const std::vector<std::string_view>& dits) {
  // This copy must stay alive during the search, since the words are views into it.
  const std::string texte = sans_apostrophes(citation);
  const std::vector<std::string_view> mots = mots_compares(texte);
  if (mots.empty()) return false;
  auto position = dits.begin();
  for (std::string_view mot : mots) {
    // Taking the earliest occurrence leaves the most request words for the rest of the quote, so
    // no backtracking is needed. "video courte" is found in "une video tres courte", but "courte
    // video" is not: after "courte" nothing remains. Moving past the hit keeps one request word
    // from serving twice.
    position = std::find(position, dits.end(), mot);
    if (position == dits.end()) return false;
    ++position;
  }
  return true;
}

// A value as a text: a text as it stands, null as empty, anything else in JSON.
std::string texte_de(const JsonOrdonne& valeur) {
  if (valeur.is_string()) return valeur.get<std::string>();
  if (valeur.is_null()) return {};
  // A float with a whole value is written without decimals: 2015.0 gives "2015", where dump would
  // give "2015.0" and miss the figure as a text writes it.
  if (valeur.is_number_float()) {
    const double d = valeur.get<double>();
    if (d == static_cast<double>(static_cast<long long>(d))) return std::to_string(static_cast<long long>(d));
  }
  return valeur.dump();
}

// False, zero and an empty object count as values here, so a missed fact does not replace them.
bool vide(const JsonOrdonne& valeur) {
  return valeur.is_null() || (valeur.is_string() && valeur.get_ref<const std::string&>().empty()) ||
         (valeur.is_array() && valeur.empty());
}

// Gives null for a missing key and for a value that is not an object, so callers can chain reads
// without testing first. A key holding null cannot be told from an absent one.
JsonOrdonne champ(const JsonOrdonne& objet, std::string_view cle) {
  if (!objet.is_object()) return nullptr;
  const auto it = objet.find(cle);
  return it == objet.end() ? JsonOrdonne() : *it;
}

JsonOrdonne objet_ou_vide(const JsonOrdonne& valeur) { return valeur.is_object() ? valeur : JsonOrdonne::object(); }

// How an item of a list is known: a figure by its value written as text,
// anything else by its normal form.
std::string identite(const JsonOrdonne& item) {
  // The prefixes keep a figure and a text of the same content apart. The label plays no part:
  // {"value": 12} and {"value": "12"} are the same figure whatever their labels say.
  if (item.is_object()) return "chiffre " + texte_de(champ(item, "value"));
  return "texte " + forme_normale(texte_de(item));
}

// Digits from the whole value are run together: "depuis 1998" gives "1998", but "05/1998" gives
// "051998".
std::string chiffres_de(const JsonOrdonne& valeur) {
  std::string chiffres;
  for (char c : texte_de(valeur))
    if (c >= '0' && c <= '9') chiffres += c;
  return chiffres;
}

// Anything but a string gives an empty text, which the callers treat as nothing to keep.
std::string rogne(const JsonOrdonne& valeur) {
  return valeur.is_string() ? std::string(domain::rogne(valeur.get_ref<const std::string&>())) : std::string();
}

using Connus = std::unordered_set<std::string_view>;

bool nom_connu(std::string_view plie, const Connus& connus) {
  if (connus.contains(plie)) return true;
  // A compound name (Saint-Étienne) is known when each of its parts is.
  if (plie.find('-') == std::string_view::npos) return false;
  std::size_t debut = 0;
  while (debut <= plie.size()) {
    const std::size_t fin = std::min(plie.find('-', debut), plie.size());
    // An empty part makes the name unknown. The loop runs while debut is at most the size so that
    // a trailing hyphen is seen: in "saint-" the second round starts at 6, finds an empty part and
    // answers false.
    if (fin == debut || !connus.contains(plie.substr(debut, fin - debut))) return false;
    debut = fin + 1;
  }
  return true;
}

// The invented names of one text, folded, into `inventes`.
void noms_inventes(std::string_view texte, const Connus& connus, std::set<std::string>& inventes) {
  // A sentence's first word is written with a capital: not a name.
  const std::string_view ecrit = domain::rogne(texte);
  // The offset of the first non-blank character, taken by pointer difference; this needs
  // domain::rogne to return a view into its argument, not a copy.
  const std::size_t debut_du_texte = ecrit.empty() ? 0 : static_cast<std::size_t>(ecrit.data() - texte.data());
  bool premier = true;
  for (const commun::Correspondance& c : nom_propre().toutes(texte)) {
    const bool virgule = !c.groupes.empty() && c.groupes[0].has_value();
    const std::string_view nom = morceau(texte, c.debut, c.fin - (virgule ? 1 : 0));
    // The first capitalised word is excused when it opens the text, as in "Venez voir Lyon", where
    // Lyon is still checked. A comma right after it withdraws the excuse, since "Lyon, ville
    // ouverte" opens on a name.
    const bool en_tete = premier && c.debut == debut_du_texte && !virgule;
    premier = false;
    const std::string plie = domain::sans_accents(nom);
    if (!en_tete && !nom_connu(plie, connus)) inventes.insert(plie);
  }
}

// Tests every token, even one excused at the head of its own text. If "Venez chez Zorlac" marks
// zorlac as invented, "Zorlac arrive" is rejected too.
bool propre(std::string_view texte, const std::set<std::string>& inventes) {
  if (date_ecrite().trouve_dans(texte)) return false;
  for (std::string_view mot : correspondances(jeton(), texte))
    if (inventes.contains(domain::sans_accents(mot))) return false;
  return true;
}

}  // namespace

std::string forme_normale(std::string_view texte) { return domain::blancs_en_un(domain::sans_accents(texte)); }

std::vector<std::string> mots_du_texte(std::string_view texte) {
  // The words are views into this local string, hence the copy into std::string on return.
  const std::string plie = domain::sans_accents(texte);
  const std::vector<std::string_view> lettres = mots_et_jetons(plie).lettres;
  return {lettres.begin(), lettres.end()};
}

// Keeps a choice of the model if it can quote the request for it. With voiceover true and
// voiceover_words "voix off", the request "avec une voix off" leaves it true; without those words
// it becomes false. The requests are joined by a blank, so a quote may run from one into the next.
JsonOrdonne intention_citee(const JsonOrdonne& intention, const std::vector<std::string>& demandes) {
  std::string jointes;
  for (std::size_t i = 0; i < demandes.size(); ++i) jointes += (i ? " " : "") + demandes[i];
  const std::string demande = sans_apostrophes(forme_normale(jointes));
  const std::vector<std::string_view> dits = mots_compares(demande);
  JsonOrdonne retenue = JsonOrdonne::object();
  if (!intention.is_object()) return retenue;
  for (const auto& [cle, valeur] : intention.items()) {
    // The reason and the quotes serve as evidence for this check and do not go into the result.
    if (cle == "reason" || (cle.size() >= 6 && cle.ends_with("_words"))) continue;
    retenue[cle] = valeur;
  }
  for (const char* nom : {"kind", "destination", "voiceover", "captions"}) {
    if (!retenue.contains(nom)) continue;
    const JsonOrdonne mots = champ(intention, std::string(nom) + "_words");
    const std::string citation = forme_normale(mots.is_string() ? mots.get<std::string>() : std::string());
    // A quote under three characters proves too little, as a stray "a" or "de" occurs in many
    // requests.
    if (caracteres(citation) >= 3 && citation_trouvee(citation, dits)) continue;
    const std::string_view n = nom;
    if (n == "kind")
      retenue[nom] = "auto";
    else if (n == "destination")
      retenue.erase(nom);
    else
      retenue[nom] = false;
  }
  return retenue;
}

// Values already in faits win; oublis fills the absent or empty ones and extends lists. Figures 12
// in faits and 12, 30 in oublis give 12, 30, in that order.
JsonOrdonne ajouter_les_oublis(const JsonOrdonne& faits, const JsonOrdonne& oublis) {
  JsonOrdonne complets = objet_ou_vide(faits);
  if (!oublis.is_object()) return complets;
  for (const auto& [cle, valeur] : oublis.items()) {
    auto it = complets.find(cle);
    if (it == complets.end() || vide(*it)) {
      // An absent key is copied even when its value is empty, but a key already there is replaced
      // by a non-empty value alone.
      if (it == complets.end() || !vide(valeur)) complets[cle] = valeur;
      continue;
    }
    if (!it->is_array() || !valeur.is_array()) continue;
    std::set<std::string> connus;
    for (const JsonOrdonne& item : *it) connus.insert(identite(item));
    // Inserting the identity as the test also removes repeats within the added list itself.
    for (const JsonOrdonne& item : valeur)
      if (connus.insert(identite(item)).second) it->push_back(item);
  }
  return complets;
}

// One fact found in the material is enough. The search is for a substring of the normal form, and
// the minimum of four characters keeps a short fact from matching inside some unrelated word.
// Figures are judged by their label, not their value.
bool faits_cites(const JsonOrdonne& faits, std::string_view matiere) {
  const std::string dite = forme_normale(matiere);
  const auto dit = [&](const JsonOrdonne& valeur) {
    if (!valeur.is_string()) return false;
    const std::string fait = forme_normale(valeur.get_ref<const std::string&>());
    return caracteres(fait) >= 4 && dite.find(fait) != std::string::npos;
  };
  for (const char* cle : {"company", "title", "slogan", "contact", "city"})
    if (dit(champ(faits, cle))) return true;
  const JsonOrdonne points = champ(faits, "points");
  if (points.is_array())
    for (const JsonOrdonne& point : points)
      if (dit(point)) return true;
  const JsonOrdonne chiffres = champ(faits, "figures");
  if (chiffres.is_array())
    for (const JsonOrdonne& chiffre : chiffres)
      if (chiffre.is_object() && dit(champ(chiffre, "label"))) return true;
  return false;
}

JsonOrdonne faits_de_la_matiere(const JsonOrdonne& brief, std::string_view matiere, const JsonOrdonne& des_pas,
                                int annee) {
  JsonOrdonne verifie = objet_ou_vide(brief);
  const std::string dite = forme_normale(matiere);
  for (std::string_view cle : FAITS_A_CITER) {
    const auto it = verifie.find(cle);
    if (it == verifie.end()) continue;
    const std::string fait = forme_normale(texte_de(*it));
    // A value equal to the one in des_pas stays without being found in the material, and so does
    // one whose text is empty, since there is nothing to look for.
    if (!fait.empty() && *it != champ(des_pas, cle) && dite.find(fait) == std::string::npos) verifie.erase(it);
  }
  if (const auto it = verifie.find("since"); it != verifie.end() && !it->is_null()) {
    const std::string chiffres = chiffres_de(*it);
    // The year is searched by its digits alone, so "depuis 1998" is accepted when the material
    // says "1998" in another phrase. A value without digits is dropped unless des_pas holds the
    // same.
    if (*it != champ(des_pas, "since") && (chiffres.empty() || matiere.find(chiffres) == std::string_view::npos)) {
      verifie.erase(it);
    } else if (!chiffres.empty() && chiffres.size() <= 9 && std::stoi(chiffres) >= annee) {
      verifie.erase(it);
    }
  }
  // The material cannot vouch for a series; it must equal the value in des_pas.
  if (const auto it = verifie.find("series"); it != verifie.end() && *it != champ(des_pas, "series")) verifie.erase(it);
  return verifie;
}

JsonOrdonne sans_noms_inventes(const JsonOrdonne& idees, std::string_view matiere) {
  if (!idees.is_object()) return idees;
  // The matter's words, and its words as a name is written (with digits,
  // hyphens), so that a product the matter names (BA13) is known too.
  const std::string pliee = domain::sans_accents(matiere);
  // Holds views into pliee, so that string has to live until the last lookup.
  Connus connus;
  const Mots mots = mots_et_jetons(pliee);
  connus.insert(mots.lettres.begin(), mots.lettres.end());
  connus.insert(mots.jetons.begin(), mots.jetons.end());

  const JsonOrdonne accroche = champ(idees, "hook");
  const JsonOrdonne messages = champ(idees, "messages");
  const JsonOrdonne motifs = champ(idees, "motifs");
  std::vector<std::string> textes;
  if (messages.is_array())
    for (const JsonOrdonne& m : messages) textes.push_back(texte_de(m));

  // Names are gathered from the hook and the messages before anything is judged, because a name
  // found in one text must also condemn the others that use it.
  std::set<std::string> inventes;
  if (accroche.is_string()) noms_inventes(accroche.get_ref<const std::string&>(), connus, inventes);
  for (const std::string& t : textes) noms_inventes(t, connus, inventes);

  JsonOrdonne propres = idees;
  // The hook is emptied and its key kept, whereas a rejected message leaves its list altogether.
  if (accroche.is_string() && !propre(accroche.get_ref<const std::string&>(), inventes)) propres["hook"] = "";
  if (!messages.is_array()) return propres;
  JsonOrdonne gardes = JsonOrdonne::array();
  JsonOrdonne leurs_motifs = JsonOrdonne::array();
  for (std::size_t i = 0; i < textes.size(); ++i) {
    if (!propre(textes[i], inventes)) continue;
    gardes.push_back(messages[i]);
    // The index is that of the original list, so a message keeps its own motif after others are
    // dropped. A missing motif becomes "none", which keeps both lists the same length.
    leurs_motifs.push_back(motifs.is_array() && i < motifs.size() ? motifs[i] : JsonOrdonne("none"));
  }
  propres["messages"] = std::move(gardes);
  propres["motifs"] = std::move(leurs_motifs);
  return propres;
}

std::optional<std::string> citation_de_la_demande(std::string_view demande) {
  const std::vector<commun::Correspondance> marques = guillemet().toutes(demande);
  const auto ouvrante = [](std::string_view m) { return m == "«" || m == "“" || m == "\""; };
  const auto fermante = [](std::string_view m) { return m == "»" || m == "”" || m == "\""; };
  // Written as i + 1 < size so that no marks at all does not wrap the unsigned subtraction. Marks
  // are tried as neighbouring pairs, and the straight quote can stand on either side.
  for (std::size_t i = 0; i + 1 < marques.size(); ++i) {
    if (!ouvrante(morceau(demande, marques[i].debut, marques[i].fin))) continue;
    if (!fermante(morceau(demande, marques[i + 1].debut, marques[i + 1].fin))) continue;
    const std::string_view phrase = domain::rogne(morceau(demande, marques[i].fin, marques[i + 1].debut));
    const std::size_t n = caracteres(phrase);
    // A quoted single word or a long passage is passed over and the next pair is tried.
    if (n < 12 || n > 200) continue;
    if (non_blancs().toutes(phrase).size() < CITATION_MOTS_MIN) return std::nullopt;
    return std::string(phrase);
  }
  return std::nullopt;
}

JsonOrdonne en_motion_design(const JsonOrdonne& brief, const JsonOrdonne& idees, std::string_view demande) {
  JsonOrdonne motion = objet_ou_vide(brief);
  motion["kind"] = "motion";
  const std::string accroche = rogne(champ(idees, "hook"));
  if (!accroche.empty()) motion["title"] = accroche;

  const JsonOrdonne messages = champ(idees, "messages");
  const JsonOrdonne motifs = champ(idees, "motifs");
  JsonOrdonne points = JsonOrdonne::array();
  JsonOrdonne leurs_motifs = JsonOrdonne::array();
  std::set<std::string> vus;
  if (messages.is_array()) {
    for (std::size_t i = 0; i < messages.size() && points.size() < 5; ++i) {
      // A message that is not a string comes back empty and is skipped. The hook is already the
      // title, so repeating it as a point would show it twice.
      std::string idee = rogne(messages[i]);
      if (idee.empty() || idee == accroche || !vus.insert(idee).second) continue;
      points.push_back(std::move(idee));
      leurs_motifs.push_back(motifs.is_array() && i < motifs.size() ? motifs[i] : JsonOrdonne("none"));
    }
  }
  // With no usable message the brief keeps its own points and motifs; they are replaced together
  // because they are matched by position.
  if (!points.empty()) {
    motion["points"] = std::move(points);
    motion["motifs"] = std::move(leurs_motifs);
  }

  // Read from motion and not from idees, so a countdown that was already in the brief counts as
  // well.
  const JsonOrdonne retenus = champ(motion, "motifs");
  if (retenus.is_array() && std::find(retenus.begin(), retenus.end(), JsonOrdonne("countdown")) != retenus.end()) {
    int depart = COMPTE_PAR_DEFAUT_DU_BRIEF;
    for (std::string_view nombre : correspondances(petit_nombre(), demande)) {
      const int valeur = std::stoi(std::string(nombre));
      // The first number within range wins and later ones are ignored; zero or a number above
      // COMPTE_MAX is passed over, and the default stays if none fits.
      if (valeur >= 1 && valeur <= COMPTE_MAX) {
        depart = valeur;
        break;
      }
    }
    motion["count_from"] = depart;
  }

  const std::string demande_pliee = domain::sans_accents(demande);
  const JsonOrdonne lieux = champ(idees, "places");
  JsonOrdonne etapes = JsonOrdonne::array();
  std::set<std::string> lieux_vus;
  if (lieux.is_array()) {
    for (const JsonOrdonne& lieu : lieux) {
      std::string nom = rogne(lieu);
      const std::string plie = domain::sans_accents(nom);
      // Folded names are compared, so two spellings of one place that differ by accents make a
      // single stop.
      if (nom.empty() || !lieux_vus.insert(plie).second) continue;
      // A place the request does not name is left out, and at most four are kept in the order of
      // idees.
      if (demande_pliee.find(plie) != std::string::npos && etapes.size() < 4) etapes.push_back(std::move(nom));
    }
  }
  // A route needs two ends: with a single stop the field is left as the brief had it.
  if (etapes.size() >= 2) motion["stops"] = std::move(etapes);

  for (const std::string& mot : mots_du_texte(demande)) {
    // Compares by prefix, so one entry covers the longer forms of a word. The words arrive folded,
    // so the entries must be written in folded form to match.
    if (std::any_of(MOTS_D_INTRO.begin(), MOTS_D_INTRO.end(), [&](std::string_view debut) { return mot.starts_with(debut); })) {
      motion["intro"] = true;
      break;
    }
  }
  if (auto citation = citation_de_la_demande(demande)) motion["quote"] = std::move(*citation);
  return motion;
}

}  // namespace orvalin::video::adapters::guide
