/*
 * Turns the feeds of two kinds of procurement platforms, Atexo's RSS and SafeTender's JSON, into
 * the common notice form and keeps those that fit the search criteria. For a host, a source picks
 * the platforms of the zone, fetches through the injected transport, parses strictly, maps entries
 * to notices and filters them by dates, department and trade. What happens on the way gathers in a
 * Releve, whose lot() derives the final status, so one failing host does not hide the others.
 * Atexo also shares a read log between calls: it must be consulted before a request and updated
 * after a successful read or a 304.
 */
#include "tenders/adapters/sources_des_plateformes.hpp"

#include <libxml/xmlreader.h>
#include <unicode/ucal.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <set>

#include "knowledge/knowledge.hpp"
#include "tenders/domain/tables.hpp"

namespace orvalin::tenders::adapters {

namespace {

using domain::Derive;

// Strips ASCII blanks at both ends; a text of blanks alone comes back empty, which the callers
// then treat as absent.
std::string rogner(std::string_view s) {
  const auto debut = s.find_first_not_of(" \t\r\n\f\v");
  if (debut == std::string_view::npos) return {};
  const auto fin = s.find_last_not_of(" \t\r\n\f\v");
  return std::string(s.substr(debut, fin - debut + 1));
}

// Works byte by byte. The cast to unsigned char is required because std::tolower is undefined for
// negative values, which the bytes of accented UTF-8 letters can be where char is signed.
std::string minuscules(std::string s) {
  for (auto& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

std::string majuscules(std::string s) {
  for (auto& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

// True as soon as one family id is known to the domain. Unknown ids do not count and an empty list
// gives false, so both sources then answer out of scope without sending a request.
bool a_une_famille(const Criteres& criteres) {
  return std::any_of(criteres.familles.begin(), criteres.familles.end(),
                     [](const std::string& id) { return domain::famille(id) != nullptr; });
}

Lot hors_perimetre(std::string_view source, std::string detail) {
  Lot lot;
  lot.source = std::string(source);
  lot.statut = domain::StatutSource::hors_perimetre;
  lot.detail = std::move(detail);
  return lot;
}

// The platform table could not be read: the platform sources are off, and say why.
Lot desactivee(std::string_view source, const commun::Erreur& erreur) {
  // Shared by the two platform sources, so the warning is logged once per process however often
  // they are polled; the returned lot still carries the reason each time.
  static std::once_flag note;
  std::call_once(note, [&] {
    commun::journal("orvalin.tenders")->warn("table des plateformes illisible, flux des plateformes désactivés : {}",
                                             erreur.message);
  });
  Lot lot;
  lot.source = std::string(source);
  lot.statut = domain::StatutSource::echec;
  lot.detail = "source désactivée : table des plateformes illisible (" + erreur.message + ")";
  return lot;
}

// Returns a reference, not a copy: to the first value in the element, valid as long as that
// element, or to a static empty string when the key is missing or has no value.
const std::string& premier(const Element& element, const std::string& cle) {
  static const std::string VIDE;
  const auto trouve = element.find(cle);
  return trouve == element.end() || trouve->second.empty() ? VIDE : trouve->second.front();
}

// Undoes one level of escaping. The search resumes after the "&" just written, so "&amp;amp;"
// becomes "&amp;" and is not decoded a second time.
std::string remplacer_amp(std::string s) {
  for (std::size_t i = s.find("&amp;"); i != std::string::npos; i = s.find("&amp;", i + 1)) s.replace(i, 5, "&");
  return s;
}

// Percent-decoding of a query value, "+" as a space.
std::string decoder_requete(std::string_view s) {
  // A "%" not followed by two hexadecimal digits is copied as it stands: "%2F" gives "/", while a
  // trailing "%2" stays "%2". Nothing is refused here.
  std::string sortie;
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '+') {
      sortie += ' ';
    } else if (s[i] == '%' && i + 2 < s.size() + 0 && std::isxdigit(static_cast<unsigned char>(s[i + 1])) &&
               std::isxdigit(static_cast<unsigned char>(s[i + 2]))) {
      // std::stoi cannot throw here, since both characters were just checked to be hexadecimal
      // digits.
      sortie += static_cast<char>(std::stoi(std::string(s.substr(i + 1, 2)), nullptr, 16));
      i += 2;
    } else {
      sortie += s[i];
    }
  }
  return sortie;
}

// The first non-empty value of each query key.
std::map<std::string, std::string> parametres(std::string_view requete) {
  std::map<std::string, std::string> p;
  std::size_t debut = 0;
  // The bound is inclusive so that an empty last piece is handled like the others; once fin equals
  // the size, debut becomes size + 1 and the loop ends. "id=12&id=34&x=" yields only id = 12: the
  // second id comes too late and x is empty.
  while (debut <= requete.size()) {
    const auto fin = std::min(requete.find('&', debut), requete.size());
    const auto paire = requete.substr(debut, fin - debut);
    const auto egal = paire.find('=');
    if (egal != std::string_view::npos) {
      const std::string cle = decoder_requete(paire.substr(0, egal));
      const std::string valeur = decoder_requete(paire.substr(egal + 1));
      if (!valeur.empty() && !p.contains(cle)) p[cle] = valeur;
    }
    debut = fin + 1;
  }
  return p;
}

// Brings a department code to the two-character form used for lookups: " 1" gives "01", "2a" gives
// "2A", and "75" is unchanged. It does not check that the department exists; the caller does.
std::string departement_pad(std::string code) {
  code = majuscules(rogner(code));
  if (code.size() == 1 && std::isdigit(static_cast<unsigned char>(code[0]))) code = "0" + code;
  return code;
}

const commun::Resultat<TableDesPlateformes>& table_par_defaut() { return table_de_la_veille(); }
const commun::Resultat<TableDesCommunes>& communes_par_defaut() { return table_des_communes(); }

}  // namespace

// --- Feed read log -------------------------------------------------------------

std::string empreinte(const Criteres& criteres) {
  // Sorted copies make the fingerprint independent of the order of the lists, so the same criteria
  // given in another order still match the read log. Only departments and families enter it;
  // another search field would not invalidate an entry.
  auto departements = criteres.departements;
  auto familles = criteres.familles;
  std::sort(departements.begin(), departements.end());
  std::sort(familles.begin(), familles.end());
  const commun::Json texte = commun::Json::array({departements, familles});
  return commun::sha256_hex(commun::ecrire_json(texte, commun::FormeJson::empreinte())).substr(0, 12);
}

// Returns a copy made under the lock, so the caller holds nothing that a concurrent noter() could
// change.
std::optional<Lecture> CarnetEnMemoire::lecture(const std::string& hote) {
  std::lock_guard verrou(verrou_);
  const auto trouve = lectures_.find(hote);
  if (trouve == lectures_.end()) return std::nullopt;
  return trouve->second;
}

void CarnetEnMemoire::noter(const std::string& hote, const Lecture& lecture) {
  std::lock_guard verrou(verrou_);
  lectures_[hote] = lecture;
}

// Gives a UTC instant, or nothing when the form is not exactly the one below. A time without a
// zone is refused, because it would not designate one instant, and so is any text after the zone.
std::optional<Instant> instant_iso(std::string_view t) {
  // YYYY-MM-DDTHH:MM[:SS[.fff…]](Z|±HH:MM)
  if (t.size() < 16 || (t[10] != 'T' && t[10] != ' ')) return std::nullopt;
  const auto jour = commun::jour_iso(t.substr(0, 10));
  if (!jour) return std::nullopt;
  // Reads n digits at position i. The length is checked before the substring is taken, and the
  // digits before std::stoi, so a truncated or malformed text gives nothing instead of an
  // exception.
  const auto nombre = [&t](std::size_t i, std::size_t n) -> std::optional<int> {
    if (i + n > t.size() || !que_des_chiffres(t.substr(i, n))) return std::nullopt;
    return std::stoi(std::string(t.substr(i, n)));
  };
  const auto h = nombre(11, 2), m = nombre(14, 2);
  if (!h || !m || t[13] != ':' || *h > 23 || *m > 59) return std::nullopt;
  // The position just after the minutes: 10 characters of date, one separator and 5 of "HH:MM".
  // From here on, i points at the next unread character.
  std::size_t i = 16;
  int s = 0;
  long long micro = 0;
  if (i < t.size() && t[i] == ':') {
    const auto sec = nombre(i + 1, 2);
    if (!sec || *sec > 59) return std::nullopt;
    s = *sec;
    i += 3;
    if (i < t.size() && t[i] == '.') {
      std::size_t j = i + 1;
      std::string fraction;
      while (j < t.size() && std::isdigit(static_cast<unsigned char>(t[j]))) fraction += t[j++];
      if (fraction.empty()) return std::nullopt;
      // Pads or cuts the fraction to six digits so that it reads as microseconds: ".5" becomes
      // 500000, and ".1234567" becomes 123456, truncated rather than rounded.
      fraction = (fraction + "000000").substr(0, 6);
      micro = std::stoll(fraction);
      i = j;
    }
  }
  int decalage = 0;
  if (i < t.size() && t[i] == 'Z' && i + 1 == t.size()) {
    decalage = 0;
  } else if (i + 6 == t.size() && (t[i] == '+' || t[i] == '-') && t[i + 3] == ':') {
    const auto dh = nombre(i + 1, 2), dm = nombre(i + 4, 2);
    if (!dh || !dm) return std::nullopt;
    // Signed minutes east of UTC: "+02:00" gives 120 and "-03:30" gives -210.
    decalage = (*dh * 60 + *dm) * (t[i] == '-' ? -1 : 1);
  } else {
    return std::nullopt;
  }
  using namespace std::chrono;
  // The offset is subtracted to reach UTC: 10:30+02:00 becomes 08:30, and 10:30-03:30 becomes
  // 14:00. The day rolls over by itself, as the sum is a time point and not separate fields.
  const auto local = sys_days(*jour) + hours(*h) + minutes(*m) + seconds(s) + microseconds(micro);
  return time_point_cast<Instant::duration>(local - minutes(decalage));
}

CarnetDuMagasin::CarnetDuMagasin(std::function<std::optional<std::string>()> lire,
                                 std::function<void(const std::string&)> ecrire)
    : lire_(std::move(lire)), ecrire_(std::move(ecrire)) {}

namespace {
// A missing, unparsable or non-object log counts as empty. The cost is that the feeds are read
// again, not that the watch fails.
commun::Json objet_du_carnet(const std::optional<std::string>& texte) {
  if (!texte) return commun::Json::object();
  auto lu = commun::lire_json(*texte);
  return lu.ok() && lu.valeur().is_object() ? lu.valeur() : commun::Json::object();
}
}  // namespace

std::optional<Lecture> CarnetDuMagasin::lecture(const std::string& hote) {
  const commun::Json carnet = objet_du_carnet(lire_());
  const auto entree = carnet.find(hote);
  if (entree == carnet.end() || !entree->is_object()) return std::nullopt;
  // All three keys must be strings before anything is extracted, since get<std::string>() throws
  // on another type. An incomplete entry amounts to a host never read.
  for (const char* cle : {"criteres", "lu_le", "modifie"}) {
    const auto v = entree->find(cle);
    if (v == entree->end() || !v->is_string()) return std::nullopt;
  }
  const auto lu_le = instant_iso(entree->at("lu_le").get<std::string>());
  if (!lu_le) return std::nullopt;
  return Lecture{*lu_le, entree->at("modifie").get<std::string>(), entree->at("criteres").get<std::string>()};
}

// Reads the whole log again, replaces the entry of one host and writes everything back, so the
// other hosts keep theirs. If the stored text was unreadable, the log starts afresh with this
// single entry.
void CarnetDuMagasin::noter(const std::string& hote, const Lecture& lecture) {
  commun::Json carnet = objet_du_carnet(lire_());
  carnet[hote] = {{"criteres", lecture.criteres},
                  {"lu_le", commun::horodatage_utc(lecture.lu_le)},
                  {"modifie", lecture.modifie}};
  ecrire_(commun::ecrire_json(carnet, commun::FormeJson::empreinte()));
}

// --- RSS -----------------------------------------------------------------------

FluxRss lire_rss(std::string_view octets) {
  {
    // A first look at the head of the feed refuses a DOCTYPE before the XML parser sees any of it.
    // One placed further on is caught by the parser's dtd outcome after the walk.
    const std::string debut = minuscules(std::string(octets.substr(0, ENTETE_RSS)));
    if (debut.find("<!doctype") != std::string::npos) throw FluxIllisible("DOCTYPE refusé (XXE)");
  }
  // One open element on the stack, holding the text gathered so far; the stack size gives the
  // depth.
  struct Cadre {
    std::string nom;  // local name; an element in a namespace keeps "{uri}name"
    std::string texte{};
    std::string domaine{};
  };
  FluxRss flux;
  std::vector<Cadre> pile;
  std::string racine;
  bool canal = false;
  std::string construit, publie_canal;
  std::optional<Element> element;
  // Depth of the current item, counted as its number of ancestors: 2 in rss/channel/item. It means
  // something only while element is set.
  std::size_t profondeur_element = 0;

  // Closes the element on top of the stack and files its text. After the pop, the stack size is
  // the depth of the closed element: rss 0, channel 1, item 2, title 3.
  const auto fermer = [&]() {
    Cadre cadre = std::move(pile.back());
    pile.pop_back();
    const std::size_t profondeur = pile.size();  // of the closed element
    const std::string parent = pile.empty() ? std::string() : pile.back().nom;
    // Only direct children of the item count; a title nested deeper must not overwrite the item's
    // own. Categories accumulate under their domain attribute, as one domain may occur several
    // times, whereas a repeated title, link or date keeps the last value.
    if (element && profondeur == profondeur_element + 1) {
      const std::string t = rogner(cadre.texte);
      if (cadre.nom == "title")
        (*element)["_title"] = {t};
      else if (cadre.nom == "link")
        (*element)["_link"] = {t};
      else if (cadre.nom == "pubDate")
        (*element)["_pubDate"] = {t};
      else if (cadre.nom == "category")
        (*element)[rogner(cadre.domaine)].push_back(t);
    }
    // Dates of the channel itself, not of its items: the first non-empty value of each is kept.
    if (profondeur == 2 && parent == "channel" && pile.size() == 2) {
      if (cadre.nom == "lastBuildDate" && construit.empty()) construit = rogner(cadre.texte);
      if (cadre.nom == "pubDate" && publie_canal.empty()) publie_canal = rogner(cadre.texte);
    }
    // The item itself closes. The three underscore keys are then present even if the feed lacked
    // them.
    if (element && cadre.nom == "item" && profondeur == profondeur_element) {
      for (const char* cle : {"_title", "_link", "_pubDate"})
        if (!element->contains(cle)) (*element)[cle] = {""};
      flux.elements.push_back(std::move(*element));
      // Needed after the move: the next item is opened only when element is empty, so without it
      // every later item would be lost.
      element.reset();
    }
  };

  const auto lecture = knowledge::parcourir_xml(octets, [&](xmlTextReader* l) {
    const int type = xmlTextReaderNodeType(l);
    if (type == XML_READER_TYPE_ELEMENT) {
      const xmlChar* uri = xmlTextReaderConstNamespaceUri(l);
      std::string nom(knowledge::nom_local(l));
      // The namespace becomes part of the name, so an element such as a namespaced link inside an
      // item is not taken for the plain RSS link.
      if (uri) nom = "{" + std::string(reinterpret_cast<const char*>(uri)) + "}" + nom;
      if (pile.empty()) racine = nom;
      if (pile.size() == 1 && nom == "channel") canal = true;
      Cadre cadre{nom};
      if (nom == "category") cadre.domaine = knowledge::attribut_local(l, "domain").value_or("");
      // An item found inside another item does not start a new one, so the recorded depth stays
      // that of the outer item.
      if (nom == "item" && !element) {
        element = Element{};
        profondeur_element = pile.size();
      }
      const bool vide = xmlTextReaderIsEmptyElement(l) == 1;
      pile.push_back(std::move(cadre));
      // The reader raises no end event for a self-closing element such as <title/>, so it is
      // closed at once. Otherwise the stack would stay one level too deep for everything after it.
      if (vide) fermer();
    } else if (type == XML_READER_TYPE_END_ELEMENT) {
      if (!pile.empty()) fermer();
    } else if (type == XML_READER_TYPE_TEXT || type == XML_READER_TYPE_CDATA ||
               type == XML_READER_TYPE_SIGNIFICANT_WHITESPACE || type == XML_READER_TYPE_WHITESPACE) {
      // Appends, because the text of one element can arrive in several nodes, for example plain
      // text followed by CDATA.
      if (!pile.empty()) pile.back().texte += knowledge::valeur_du_noeud(l);
    }
    return true;
  });
  if (lecture.fin == knowledge::LectureXml::Fin::dtd) throw FluxIllisible("DOCTYPE refusé (XXE)");
  if (lecture.fin != knowledge::LectureXml::Fin::complete)
    throw FluxIllisible("XML illisible : " + lecture.premiere_erreur.value_or("lecture interrompue"));
  // Well-formed XML is not enough: an HTML page served in place of the feed would otherwise pass
  // for a feed without notices.
  if (racine != "rss" || !canal) throw FluxIllisible("racine <" + racine + ">, pas un flux RSS");
  // The build date, else the channel's publication date, kept as raw text. SourceAtexo stores it
  // and sends it back in If-Modified-Since at the next read.
  flux.construit_le = !construit.empty() ? construit : publie_canal;
  return flux;
}

// Reads the calendar day only; the time and zone are ignored, so the day is the one written in the
// feed. "Tue, 15 Dec 2026 23:30:00 GMT" gives 15 December 2026.
std::optional<Jour> date_rfc822(std::string_view texte) {
  static const char* MOIS[] = {"jan", "feb", "mar", "apr", "may", "jun", "jul", "aug", "sep", "oct", "nov", "dec"};
  std::vector<std::string> mots;
  std::string courant;
  for (const char c : texte) {
    if (c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == ',') {
      if (!courant.empty()) mots.push_back(std::move(courant));
      // The string was moved from, which leaves its content unspecified; clearing it makes it
      // usable for the next word.
      courant.clear();
    } else {
      courant += c;
    }
  }
  if (!courant.empty()) mots.push_back(std::move(courant));
  // Month number from the first three letters, 0 when unknown: "Dec" and "December" both give 12.
  const auto mois_de = [](std::string mot) -> int {
    mot = minuscules(mot);
    for (int i = 0; i < 12; ++i)
      if (mot.size() >= 3 && mot.compare(0, 3, MOIS[i]) == 0) return i + 1;
    return 0;
  };
  // A leading day name is skipped.
  if (!mots.empty() && !que_des_chiffres(mots[0]) && mois_de(mots[0]) == 0) mots.erase(mots.begin());
  if (mots.size() < 3) return std::nullopt;
  std::string jour = mots[0], mois = mots[1], annee = mots[2];
  if (mois_de(jour) != 0) std::swap(jour, mois);  // "Dec 15 2026"
  const int m = mois_de(mois);
  // The length limits also keep std::stoi within range.
  if (m == 0 || !que_des_chiffres(jour) || !que_des_chiffres(annee) || jour.size() > 2 || annee.size() > 4)
    return std::nullopt;
  int a = std::stoi(annee);
  // Two-digit years pivot at 68: "68" gives 2068 and "69" gives 1969.
  if (annee.size() <= 2) a += a > 68 ? 1900 : 2000;
  const Jour j{std::chrono::year(a), std::chrono::month(static_cast<unsigned>(m)),
               std::chrono::day(static_cast<unsigned>(std::stoi(jour)))};
  // Refuses days that the month does not have, such as 31 Feb.
  if (!j.ok()) return std::nullopt;
  return j;
}

// Builds one canonical address per consultation, on the given host rather than the link's own. A
// link ending in "/consultation/123?orgAcronyme=abc" gives id 123 and keeps the organisation in
// the address.
std::optional<DossierAtexo> dossier_atexo(std::string_view lien, std::string_view hote) {
  std::string l = remplacer_amp(std::string(lien));
  // The fragment goes before the query is split, or it would end up in the last parameter's value.
  if (const auto diese = l.find('#'); diese != std::string::npos) l.resize(diese);
  const auto question = l.find('?');
  const std::string chemin = l.substr(0, question);
  const auto p = question == std::string::npos ? std::map<std::string, std::string>{} : parametres(l.substr(question + 1));
  std::string id;
  // An id in the query takes precedence over the path. As parametres() drops empty values, "id="
  // falls through to the path, but a non-numeric id rejects the link without trying the path.
  if (const auto trouve = p.find("id"); trouve != p.end()) {
    id = trouve->second;
  } else if (const auto i = chemin.find("/consultation/"); i != std::string::npos) {
    // 14 is the length of "/consultation/"; the digits that follow it form the id.
    std::size_t j = i + 14;
    while (j < chemin.size() && std::isdigit(static_cast<unsigned char>(chemin[j]))) id += chemin[j++];
  }
  if (!que_des_chiffres(id)) return std::nullopt;
  std::string adresse = "https://" + std::string(hote) + "/entreprise/consultation/" + id;
  if (const auto org = p.find("orgAcronyme"); org != p.end()) adresse += "?orgAcronyme=" + org->second;
  return DossierAtexo{id, adresse};
}

// Maps one RSS item to a notice. Only a link without a usable id rejects it; other missing fields
// stay empty and are left to the caller's filters.
std::optional<Avis> avis_atexo(const Element& e, std::string_view hote) {
  const auto dossier = dossier_atexo(premier(e, "_link"), hote);
  if (!dossier) return std::nullopt;
  std::string titre = propre(premier(e, "Titre"));
  if (titre.empty()) titre = propre(premier(e, "_title"));
  const std::string description = propre(premier(e, "Objet"));
  // A title under 20 characters, such as "Toiture", says too little for the trade-word filter that
  // later reads objet, so a longer description replaces it.
  if (commun::longueur_utf8(titre) < 20 && commun::longueur_utf8(description) > commun::longueur_utf8(titre))
    titre = description;
  Avis a;
  a.id = "atexo:" + std::string(hote) + ":" + dossier->id;
  a.source = "atexo";
  a.nature = domain::Nature::avis;
  a.objet = titre;
  a.acheteur = propre(premier(e, "Organisme_nom"));
  // When execution places are given, they alone decide: unknown codes and duplicates are dropped,
  // and the buyer's postal code is not consulted even if nothing remains.
  if (const auto lieux = e.find("LieuxExecution"); lieux != e.end()) {
    for (const auto& texte : lieux->second) {
      std::size_t debut = 0;
      while (debut <= texte.size()) {
        const auto fin = std::min(texte.find(',', debut), texte.size());
        const std::string code = departement_pad(texte.substr(debut, fin - debut));
        if (domain::departement(code) &&
            std::find(a.departements.begin(), a.departements.end(), code) == a.departements.end())
          a.departements.push_back(code);
        debut = fin + 1;
      }
    }
  } else {
    std::string chiffres;
    for (const char c : premier(e, "Organisme_code_postal"))
      if (std::isdigit(static_cast<unsigned char>(c))) chiffres += c;
    // A four-digit postal code has lost its leading zero: "1000" becomes "01000". Any other length
    // than five is then ignored.
    if (chiffres.size() == 4) chiffres = "0" + chiffres;
    if (chiffres.size() == 5)
      if (auto d = domain::departement_du_code_postal(chiffres)) a.departements = {*d};
  }
  std::vector<std::string> cpv;
  if (const auto codes = e.find("cpv"); codes != e.end())
    for (const auto& texte : codes->second) {
      std::size_t debut = 0;
      while (debut <= texte.size()) {
        const auto fin = std::min(texte.find(',', debut), texte.size());
        std::string chiffres;
        for (const char c : texte.substr(debut, fin - debut))
          if (std::isdigit(static_cast<unsigned char>(c))) chiffres += c;
        // Keeps the eight digits of a CPV code and drops the check digit: "45000000-7" gives
        // "450000007", then "45000000". Shorter codes are discarded.
        chiffres = chiffres.substr(0, 8);
        if (chiffres.size() == 8) cpv.push_back(chiffres);
        debut = fin + 1;
      }
    }
  a.cpv = uniques(cpv);
  a.publie = date_rfc822(premier(e, "_pubDate"));
  if (!a.publie) a.publie = date_rfc822(premier(e, "DateOuverture"));
  a.echeance = date_rfc822(premier(e, "DateLimite"));
  a.url_avis = dossier->adresse;
  a.url_dossier = dossier->adresse;
  a.type_marche = premier(e, "Category");
  std::vector<std::string> textes{description};
  if (const auto lots = e.find("Lot"); lots != e.end())
    for (const auto& l : lots->second) textes.push_back(propre(l));
  // Drops duplicates and whatever equals the title, so that a description promoted to title is not
  // repeated in the text.
  std::vector<std::string> gardes;
  for (const auto& t : uniques(textes))
    if (t != titre) gardes.push_back(t);
  a.texte = couper(commun::joindre(gardes, "\n"), 4000);
  return a;
}

// --- SafeTender ----------------------------------------------------------------

PageSafetender lire_safetender(std::string_view octets) {
  auto lu = commun::lire_json_ordonne(octets);
  if (!lu.ok()) throw SourceChangee("réponse non JSON");
  const JsonLu& racine = lu.valeur();
  if (!racine.is_object()) throw SourceChangee("racine non objet");
  // An explicit status message other than "ok", in any case, is an error even if a list of tenders
  // follows. A missing status or message is accepted.
  if (const auto statut = racine.find("status"); statut != racine.end() && statut->is_object()) {
    if (const auto message = statut->find("message"); message != statut->end()) {
      const std::string texte = texte_de(*message);
      if (minuscules(rogner(texte)) != "ok")
        throw SourceChangee("le portail signale une erreur (" + couper(texte, 60) + ")");
    }
  }
  const auto tenders = racine.find("tenders");
  if (tenders == racine.end() || !tenders->is_array()) throw SourceChangee("liste « tenders » absente");
  PageSafetender page;
  // One malformed consultation rejects the whole page, so a change of format surfaces as a drift
  // instead of notices quietly going missing.
  for (const auto& c : *tenders) {
    if (!c.is_object()) throw SourceChangee("consultation non objet");
    std::vector<std::string_view> requises(std::begin(CHAMPS_SAFETENDER), std::end(CHAMPS_SAFETENDER));
    if (const auto manquent = absentes(c, requises); !manquent.empty())
      throw SourceChangee("champ(s) absent(s) : " + manquent);
    page.consultations.push_back(c);
  }
  // The announced total is optional; without it, paging stops on an incomplete page or at the page
  // limit.
  if (const auto taille = racine.find("size"); taille != racine.end() && taille->is_number_integer())
    page.total = taille->get<long long>();
  return page;
}

// Takes milliseconds since the Unix epoch and gives the day on the wall calendar in Paris:
// 1767223800000 is 23:30 UTC on 31 December 2025, hence 1 January 2026 there.
std::optional<Jour> jour_a_paris(double ms) {
  // Years 1 to 9999, as a calendar date can be written.
  if (!std::isfinite(ms) || ms < -62135596800000.0 || ms > 253402300799999.0) return std::nullopt;
  UErrorCode statut = U_ZERO_ERROR;
  static const UChar PARIS[] = u"Europe/Paris";
  // The deleter closes the calendar on every return path.
  std::unique_ptr<UCalendar, void (*)(UCalendar*)> calendrier(
      ucal_open(PARIS, -1, "fr_FR", UCAL_GREGORIAN, &statut), ucal_close);
  if (U_FAILURE(statut) || !calendrier) return std::nullopt;
  // The proleptic Gregorian calendar, as ISO dates are written.
  ucal_setGregorianChange(calendrier.get(), -8.64e15, &statut);
  ucal_setMillis(calendrier.get(), std::floor(ms), &statut);
  // ICU functions do nothing once the status holds a failure, so a single check after the three
  // reads covers the whole sequence.
  const int annee = ucal_get(calendrier.get(), UCAL_EXTENDED_YEAR, &statut);
  const int mois = ucal_get(calendrier.get(), UCAL_MONTH, &statut);
  const int jour = ucal_get(calendrier.get(), UCAL_DATE, &statut);
  if (U_FAILURE(statut)) return std::nullopt;
  // ICU numbers months from 0, std::chrono from 1.
  const Jour j{std::chrono::year(annee), std::chrono::month(static_cast<unsigned>(mois + 1)),
               std::chrono::day(static_cast<unsigned>(jour))};
  // The year is checked again because the offset can cross the bound: the last accepted
  // millisecond of 9999 in UTC already falls in year 10000 in Paris.
  if (!j.ok() || annee < 1 || annee > 9999) return std::nullopt;
  return j;
}

std::vector<std::string> lieu_safetender(std::string_view titre, std::string_view acheteur,
                                         const Plateforme& plateforme, const TableDesCommunes& communes) {
  // A platform limited to one department settles the place without reading any text.
  if (!plateforme.nationale && plateforme.couverture.size() == 1) return plateforme.couverture;
  std::string texte = std::string(titre) + " " + std::string(acheteur);
  std::replace(texte.begin(), texte.end(), '_', ' ');
  // A lone number never names a department, nor does the word "lot".
  static const commun::Motif NOMBRE(R"((?<!\d)\d{1,3}(?!\d))");
  static const commun::Motif LOT(R"((?i)(?<![a-zà-ÿ])lots?(?![a-zà-ÿ]))");
  const auto rien = [](const commun::Correspondance&) { return std::string(); };
  const std::string reste = LOT.remplacer(NOMBRE.remplacer(texte, rien), rien);
  // Departments named in the text count only if the platform covers them, which discards stray
  // matches such as a buyer's name that mentions another region.
  std::vector<std::string> dans;
  for (const auto& d : domain::departements_dans(reste))
    if (std::find(plateforme.couverture.begin(), plateforme.couverture.end(), d) != plateforme.couverture.end())
      dans.push_back(d);
  if (!dans.empty()) return dans;
  // The commune search, a last resort, receives the text with its numbers and the word "lot" still
  // in place, unlike the department search.
  return communes.communes_citees(texte, plateforme.couverture);
}

// Gives nothing unless the consultation has an id, an object and the state PUBLISHED, compared
// without regard to case.
std::optional<Avis> avis_safetender(const JsonLu& c, const Plateforme& plateforme, const TableDesCommunes& communes) {
  const std::string id = rogner(texte_de(c, "tenderId"));
  const std::string titre = propre(texte_de(c, "object"));
  if (id.empty() || titre.empty() || majuscules(texte_de(c, "state")) != "PUBLISHED") return std::nullopt;
  const std::string adresse = "https://" + plateforme.hote + "/#/tender/" + id;
  Avis a;
  a.id = "safetender:" + plateforme.hote + ":" + id;
  a.source = "safetender";
  a.nature = domain::Nature::avis;
  a.objet = titre;
  a.acheteur = propre(texte_de(c, "organismName"));
  a.departements = lieu_safetender(titre, a.acheteur, plateforme, communes);
  // A deadline that is not a number, or is out of range, leaves the notice without one; the source
  // then keeps it rather than treating it as expired.
  if (const auto d = c.find("deadline"); d != c.end() && d->is_number()) a.echeance = jour_a_paris(d->get<double>());
  a.url_avis = adresse;
  a.url_dossier = adresse;
  static const std::map<std::string, std::string, std::less<>> TYPES{
      {"WORKS", "Travaux"}, {"SUPPLY", "Fournitures"}, {"SERVICE", "Services"}};
  // An unlisted type leaves type_marche empty.
  if (const auto t = TYPES.find(texte_de(c, "tenderType")); t != TYPES.end()) a.type_marche = t->second;
  if (const auto reference = texte_de(c, "reference"); !reference.empty()) a.texte = "Référence : " + reference;
  return a;
}

// --- Sources -------------------------------------------------------------------

bool dans_la_zone(const Avis& avis, const Criteres& criteres) {
  // A notice spanning at least NATIONAL departments counts as national and is refused even when
  // the wanted department is among them. One without departments is refused too, by the search
  // below.
  if (avis.departements.size() >= domain::NATIONAL) return false;
  return std::any_of(avis.departements.begin(), avis.departements.end(), [&](const std::string& d) {
    return std::find(criteres.departements.begin(), criteres.departements.end(), d) != criteres.departements.end();
  });
}

void Releve::retenir(std::string_view source, Avis avis_retenu) {
  // The contract bounds a notice's id: a longer one would break every event that lists it.
  if (commun::longueur_utf8(avis_retenu.id) > domain::ID_MAX) {
    std::string message = std::string(source) + " : identifiant de plus de " + std::to_string(domain::ID_MAX) +
                          " caractères écarté (" + couper(avis_retenu.id, 40) + "…)";
    // The message is added once, however many times the same id comes back.
    if (std::find(derives.begin(), derives.end(), message) == derives.end()) derives.push_back(std::move(message));
    return;
  }
  avis.push_back(std::move(avis_retenu));
}

// Sums up the reading. Drifts and failures come first in the detail, so the cut at 600 characters
// falls on the less important counts.
Lot Releve::lot(std::string_view source) const {
  std::vector<std::string> morceaux = derives;
  morceaux.insert(morceaux.end(), pannes.begin(), pannes.end());
  if (hotes_inchanges > 0)
    morceaux.push_back(std::to_string(hotes_inchanges) + " flux inchangé(s) depuis la dernière lecture");
  if (hotes_sautes > 0) morceaux.push_back(std::to_string(hotes_sautes) + " flux lu(s) il y a moins d'une heure");
  Lot l;
  l.source = std::string(source);
  l.detail = couper(commun::joindre(morceaux, " ; "), 600);
  // A single drift outranks everything, even when notices were found. Failures give echec only if
  // no host was read, skipped or unchanged; otherwise they appear in the detail alone and the
  // status depends on whether notices were kept.
  if (!derives.empty())
    l.statut = domain::StatutSource::derive;
  else if (!pannes.empty() && hotes_lus == 0 && hotes_sautes == 0 && hotes_inchanges == 0)
    l.statut = domain::StatutSource::echec;
  else
    l.statut = avis.empty() ? domain::StatutSource::vide : domain::StatutSource::ok;
  l.avis = avis;
  l.lus = lus;
  l.requetes = requetes;
  return l;
}

// Empty arguments are replaced by defaults: an in-memory log that lives as long as its holders,
// the system clock and the default platform table.
SourceAtexo::SourceAtexo(Transport transport, std::shared_ptr<Carnet> carnet, Maintenant maintenant,
                         TableDePlateformes table)
    : transport_(std::move(transport)),
      carnet_(carnet ? std::move(carnet) : std::make_shared<CarnetEnMemoire>()),
      maintenant_(maintenant ? std::move(maintenant) : Maintenant([] { return std::chrono::system_clock::now(); })),
      table_(table ? std::move(table) : TableDePlateformes(table_par_defaut)) {}

// Hosts are handled one after the other, and what goes wrong with one is recorded before moving to
// the next. Only a stopped transfer, rethrown below, is deliberately let out.
Lot SourceAtexo::interroger(const Criteres& criteres, Jour depuis, Jour aujourd_hui) {
  const auto& table = table_();
  if (!table.ok()) return desactivee(nom(), table.erreur());
  const auto plateformes = table.valeur().pour_la_zone("atexo", departements_connus(criteres));
  if (plateformes.empty() || !a_une_famille(criteres))
    return hors_perimetre(nom(), "aucune plateforme Atexo pour la zone");
  const std::string empreinte_ = empreinte(criteres);
  const Instant maintenant = maintenant_();
  const auto prefixes = criteres.prefixes();
  Releve releve;
  for (const auto& p : plateformes) {
    auto entree = carnet_->lecture(p.hote);
    // An entry noted under other criteria is dropped, which lifts both the waiting interval and
    // If-Modified-Since. Otherwise a 304 could hide notices that the former criteria had filtered
    // out.
    if (entree && entree->criteres != empreinte_) entree.reset();
    if (entree && maintenant - entree->lu_le < INTERVALLE) {
      ++releve.hotes_sautes;
      continue;
    }
    // Counted before the call, so failed requests are included.
    ++releve.requetes;
    const auto adresse = adresse_du_flux(p);
    Requete q;
    q.url = adresse.adresse;
    q.params = adresse.parametres;
    q.entetes = {{"Accept", std::string(ACCEPT_RSS)}};
    if (entree && !entree->modifie.empty()) q.entetes.emplace_back("If-Modified-Since", entree->modifie);
    FluxRss flux;
    try {
      flux = lire_rss(transport_(q));
    } catch (const TransfertArrete&) {
      // A stop must end the whole reading, not become one more failed host followed by the next
      // request.
      throw;
    } catch (const ErreurHttp& e) {
      if (e.statut() == 304) {
        ++releve.hotes_inchanges;
        // An unchanged feed renews the time of reading, which restarts the interval, and keeps the
        // former modification date for the next request.
        carnet_->noter(p.hote, Lecture{maintenant, entree ? entree->modifie : std::string(), empreinte_});
      } else {
        // The log is left untouched on failure, so the host is tried again at the next call
        // instead of waiting out the interval.
        releve.pannes.push_back(p.hote + " : HTTP " + std::to_string(e.statut()));
      }
      continue;
    } catch (const FluxIllisible& e) {
      releve.derives.push_back(p.hote + " : flux changé (" + e.what() + ")");
      continue;
    } catch (const ErreurReseau& e) {
      releve.pannes.push_back(p.hote + " : " + e.genre());
      continue;
    }
    ++releve.hotes_lus;
    releve.lus += static_cast<int>(flux.elements.size());
    // Noted only once the feed has been parsed: an unreadable one must not count as read.
    carnet_->noter(p.hote, Lecture{maintenant, flux.construit_le, empreinte_});
    for (const auto& element : flux.elements) {
      auto a = avis_atexo(element, p.hote);
      // Missing dates do not exclude a notice. With dates, it must be published on or after
      // depuis, and a deadline falling today still passes.
      if (!a || (a->publie && *a->publie < depuis) || (a->echeance && *a->echeance < aujourd_hui)) continue;
      // Either sign of the trade is enough, a CPV code under one of the prefixes or a trade word
      // in the object; the zone is required in both cases.
      const bool par_cpv = std::any_of(a->cpv.begin(), a->cpv.end(),
                                       [&](const std::string& c) { return domain::cpv_dans(c, prefixes).has_value(); });
      if (dans_la_zone(*a, criteres) && (par_cpv || !domain::mots_du_metier(a->objet, criteres).empty()))
        releve.retenir(nom(), std::move(*a));
    }
  }
  return releve.lot(nom());
}

SourceSafetender::SourceSafetender(Transport transport, TableDePlateformes table, TableDeCommunes communes)
    : transport_(std::move(transport)),
      table_(table ? std::move(table) : TableDePlateformes(table_par_defaut)),
      communes_(communes ? std::move(communes) : TableDeCommunes(communes_par_defaut)) {}

// The start date goes unused because these notices carry no publication date; only the deadline
// excludes old ones.
Lot SourceSafetender::interroger(const Criteres& criteres, Jour, Jour aujourd_hui) {
  const auto& table = table_();
  if (!table.ok()) return desactivee(nom(), table.erreur());
  const auto portails = table.valeur().pour_la_zone("safetender", departements_connus(criteres));
  if (portails.empty() || !a_une_famille(criteres))
    return hors_perimetre(nom(), "aucun portail SafeTender pour la zone");
  const auto& communes = communes_();
  // Unlike an unreadable platform table, which yields a disabled lot, this ends the call with an
  // exception.
  if (!communes.ok()) throw std::runtime_error("table des communes illisible : " + communes.erreur().message);
  Releve releve;
  for (const auto& p : portails) {
    // Pages gather here first, so a portal counts whole or not at all: a failure on page 2 also
    // discards page 1 and leaves the number read unchanged.
    std::vector<JsonLu> consultations;
    try {
      for (int page = 0; page < PAGES_SAFETENDER; ++page) {
        const auto adresse = adresse_du_flux(p, page * PAGE_SAFETENDER);
        Requete q;
        q.url = adresse.adresse;
        q.params = adresse.parametres;
        ++releve.requetes;
        auto lue = lire_safetender(transport_(q));
        const std::size_t n = lue.consultations.size();
        for (auto& c : lue.consultations) consultations.push_back(std::move(c));
        // An incomplete page is the last. The total spares a request when the list ends on a full
        // page: with pages of 100 and a total of 200, the second page ends the loop without asking
        // for an empty third.
        if (static_cast<int>(n) < PAGE_SAFETENDER ||
            (lue.total && static_cast<long long>(consultations.size()) >= *lue.total))
          break;
      }
    } catch (const TransfertArrete&) {
      throw;
    } catch (const SourceChangee& e) {
      releve.derives.push_back(p.hote + " : source changée (" + e.what() + ")");
      continue;
    } catch (const ErreurHttp& e) {
      releve.pannes.push_back(p.hote + " : HTTP " + std::to_string(e.statut()));
      continue;
    } catch (const ErreurReseau& e) {
      releve.pannes.push_back(p.hote + " : " + e.genre());
      continue;
    }
    ++releve.hotes_lus;
    releve.lus += static_cast<int>(consultations.size());
    for (const auto& c : consultations) {
      auto a = avis_safetender(c, p, communes.valeur());
      if (!a || (a->echeance && *a->echeance < aujourd_hui)) continue;
      // The trade is judged on the words of the object alone, as these notices have no CPV codes.
      if (dans_la_zone(*a, criteres) && !domain::mots_du_metier(a->objet, criteres).empty())
        releve.retenir(nom(), std::move(*a));
    }
  }
  return releve.lot(nom());
}

// Fixes the order of the sources: two official ones, Atexo, SafeTender, then the third official
// one. The official list must hold at least three, since they are taken by index. A null log or
// clock is accepted, as SourceAtexo supplies defaults.
std::vector<std::unique_ptr<SourceAvis>> sources_de_la_veille(const Transport& transport,
                                                              std::shared_ptr<Carnet> carnet, Maintenant maintenant) {
  auto officielles = sources_officielles(transport);
  std::vector<std::unique_ptr<SourceAvis>> sources;
  sources.push_back(std::move(officielles[0]));
  sources.push_back(std::move(officielles[1]));
  sources.push_back(std::make_unique<SourceAtexo>(transport, std::move(carnet), std::move(maintenant)));
  sources.push_back(std::make_unique<SourceSafetender>(transport));
  sources.push_back(std::move(officielles[2]));
  return sources;
}

}  // namespace orvalin::tenders::adapters
